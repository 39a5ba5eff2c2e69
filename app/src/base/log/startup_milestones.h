#pragma once

namespace vandrel {

// The start-up benchmark and the test of what loads late time the program by lines on its
// standard output ("vandrel: <what>"), which it prints only when started with
// VANDREL_REPORT_FIRST_FRAME=1 (the host prints "vandrel: first frame" the same way).
void reportStartupMilestone(const char* what);

} // namespace vandrel
