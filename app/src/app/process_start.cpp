// What the process sets up before anything else runs: this file is compiled into the
// application library itself (and into the programs that measure it), not into a layer's
// static library, so the dynamic loader runs it as it maps the library, before the host's
// main() and so before Qt or libmpv has started any thread.
#include "base/platform/heap_retention.h"

namespace {

// The allocator's limits apply to the arenas made after them: set later, the threads started
// before (the D-Bus and X event threads, the QML loader, the thread pool) would already hold
// arenas of their own outside the bound.
[[gnu::constructor]] void vandrelBoundHeapBeforeAnyThread() { vandrel::boundHeapRetention(); }

} // namespace
