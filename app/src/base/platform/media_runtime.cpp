#include "base/platform/media_runtime.h"

#include "base/log/log.h"
#include "base/platform/heap_retention.h"

#include <QLibrary>
#include <QScopeGuard>

// Only the types and signatures: libmpv itself is loaded at run time, see probeLibmpv().
#include <mpv/client.h>

#include <clocale>

namespace vandrel {

namespace {

ImMediaRuntimeAvailability g_availability = ImMediaRuntimeAvailability::unavailable;
ImMediaRuntimeProbe g_probe;
QString g_libraryOverride;

// Under AddressSanitizer the probe keeps libmpv loaded: the leak checker names (and so lets
// the suppressions match) only leaks of libraries still loaded at exit, and libmpv's
// libraries keep some allocations for the life of the process.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnloadAfterProbe = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnloadAfterProbe = false;
#else
constexpr bool kUnloadAfterProbe = true;
#endif
#else
constexpr bool kUnloadAfterProbe = true;
#endif

// The part of libmpv's API the probe calls, resolved from the loaded library.
struct LibmpvFunctions {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;

    bool resolve(QLibrary& library)
    {
        create = reinterpret_cast<decltype(create)>(library.resolve("mpv_create"));
        setOptionString =
            reinterpret_cast<decltype(setOptionString)>(library.resolve("mpv_set_option_string"));
        initialize = reinterpret_cast<decltype(initialize)>(library.resolve("mpv_initialize"));
        terminateDestroy =
            reinterpret_cast<decltype(terminateDestroy)>(library.resolve("mpv_terminate_destroy"));
        return create && setOptionString && initialize && terminateDestroy;
    }
};

// libmpv is opened here rather than linked: it brings a couple of hundred libraries of its
// own, which at load time would all come in before the first frame, and a machine without
// it could not start the program at all. The probe lets go of it again once it knows the
// answer: nothing plays until a player opens the library itself, and until then its
// libraries would hold some 30 MB of memory for nothing.
bool probeLibmpv()
{
    // By its full run-time name: QLibrary then tries that name first, and its error says
    // why that file did not load rather than why some other spelling was not found.
    QLibrary library(g_libraryOverride.isEmpty() ? QStringLiteral("libmpv.so.2") : g_libraryOverride);
    const auto letGo = qScopeGuard([&library] {
        if (kUnloadAfterProbe)
            library.unload();
    });
    LibmpvFunctions mpv;
    if (!library.load() || !mpv.resolve(library)) {
        // Why, for whoever reads the log; the outcome line is the caller's.
        Log::d(QStringLiteral("im.media"), QStringLiteral("libmpv not loaded: ") + library.errorString());
        return false;
    }
    // libmpv refuses to start unless numbers are formatted the C way; the players need the
    // same setting later, and Qt formats numbers through QLocale, not the C locale.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv.create();
    if (!handle)
        return false;
    // A probe must not read the user's mpv configuration or print to the terminal.
    mpv.setOptionString(handle, "config", "no");
    mpv.setOptionString(handle, "terminal", "no");
    mpv.setOptionString(handle, "idle", "yes");
    mpv.setOptionString(handle, "vo", "null");
    mpv.setOptionString(handle, "ao", "null");
    // Nor start the scripts libmpv brings (on-screen controller, stream hook, overlays):
    // each starts a Lua interpreter, which made bringing the handle up and down ten times
    // slower, and the root view waits for the probe. An option this libmpv does not know
    // is refused and changes nothing.
    for (const char* option :
         {"load-scripts", "osc", "ytdl", "load-stats-overlay", "load-osd-console", "load-auto-profiles"})
        mpv.setOptionString(handle, option, "no");
    const int result = mpv.initialize(handle);
    mpv.terminateDestroy(handle);
    return result >= 0;
}

bool probeRuntime()
{
    try {
        return g_probe ? g_probe() : probeLibmpv();
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<ImMediaRuntimeAvailability> initializeImMediaRuntime(ImMediaRuntimeReady onReady)
{
    // Before the probe's core and any player: their threads' frames must not stay in arenas.
    boundHeapRetention();
    const ImMediaRuntimeAvailability availability =
        probeRuntime() ? ImMediaRuntimeAvailability::available : ImMediaRuntimeAvailability::unavailable;
    if (availability == ImMediaRuntimeAvailability::unavailable)
        Log::w(QStringLiteral("im.media"), QStringLiteral("runtime unavailable"));
    g_availability = availability;
    if (onReady)
        co_await onReady(availability);
    co_return availability;
}

ImMediaRuntimeAvailability imMediaRuntimeAvailability() { return g_availability; }

void setImMediaRuntimeProbeForTesting(ImMediaRuntimeProbe probe) { g_probe = std::move(probe); }

void setImMediaRuntimeLibraryForTesting(const QString& fileName) { g_libraryOverride = fileName; }

void resetImMediaRuntimeForTesting()
{
    g_availability = ImMediaRuntimeAvailability::unavailable;
    g_probe = {};
    g_libraryOverride.clear();
}

} // namespace vandrel
