/*
 * Prints a marker line, flushed at once, if the environment switch read on the first call equals
 * 1.
 */
#include "base/log/startup_milestones.h"

#include <QtGlobal>

#include <cstdio>

namespace vandrel {

void reportStartupMilestone(const char* what)
{
    static const bool asked = qEnvironmentVariableIntValue("VANDREL_REPORT_FIRST_FRAME") == 1;
    if (!asked)
        return;
    std::printf("vandrel: %s\n", what);
    std::fflush(stdout);
}

} // namespace vandrel
