#include "base/platform/media_runtime.h"

#include "base/log/log.h"
#include "base/platform/shared_library_lookup.h"

#include <atomic>

namespace vandrel {

namespace {

std::atomic<ImMediaRuntimeAvailability> g_availability{ImMediaRuntimeAvailability::unavailable};
std::atomic<bool> g_loadFailureReported{false};
ImMediaRuntimeProbe g_probe;
QString g_libraryOverride;

const QString kMediaRuntimeTag = QStringLiteral("im.media");

// Only looks: opening libmpv here would map its libraries (FFmpeg's codecs, PulseAudio, X265 and
// the like) for the rest of the process, since several of them cannot be unloaded again, and
// nothing plays before the user opens a room or a preview.
bool probeLibmpv()
{
    QString why;
    if (findSharedLibrary(imMediaRuntimeLibraryName(), &why).isEmpty()) {
        // Why, for whoever reads the log; the outcome line is the caller's.
        Log::d(kMediaRuntimeTag, QStringLiteral("libmpv not loaded: ") + why);
        return false;
    }
    return true;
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
    const ImMediaRuntimeAvailability availability =
        probeRuntime() ? ImMediaRuntimeAvailability::available : ImMediaRuntimeAvailability::unavailable;
    if (availability == ImMediaRuntimeAvailability::unavailable) {
        Log::w(kMediaRuntimeTag, QStringLiteral("runtime unavailable"));
        g_loadFailureReported = true;
    }
    g_availability = availability;
    if (onReady)
        co_await onReady(availability);
    co_return availability;
}

ImMediaRuntimeAvailability imMediaRuntimeAvailability() { return g_availability; }

void reportImMediaRuntimeLoadFailure()
{
    g_availability = ImMediaRuntimeAvailability::unavailable;
    if (!g_loadFailureReported.exchange(true))
        Log::w(kMediaRuntimeTag, QStringLiteral("runtime unavailable"));
}

QString imMediaRuntimeLibraryName()
{
    return g_libraryOverride.isEmpty() ? QStringLiteral("libmpv.so.2") : g_libraryOverride;
}

void setImMediaRuntimeProbeForTesting(ImMediaRuntimeProbe probe) { g_probe = std::move(probe); }

void setImMediaRuntimeLibraryForTesting(const QString& fileName) { g_libraryOverride = fileName; }

void resetImMediaRuntimeForTesting()
{
    g_availability = ImMediaRuntimeAvailability::unavailable;
    g_loadFailureReported = false;
    g_probe = {};
    g_libraryOverride.clear();
}

} // namespace vandrel
