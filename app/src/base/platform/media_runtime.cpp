#include "base/platform/media_runtime.h"

#include "base/log/log.h"

#include <mpv/client.h>

#include <clocale>

namespace vandrel {

namespace {

ImMediaRuntimeAvailability g_availability = ImMediaRuntimeAvailability::unavailable;
ImMediaRuntimeProbe g_probe;

bool probeLibmpv()
{
    // libmpv refuses to start unless numbers are formatted the C way; the players need the
    // same setting later, and Qt formats numbers through QLocale, not the C locale.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (!handle)
        return false;
    // A probe must not read the user's mpv configuration or print to the terminal.
    mpv_set_option_string(handle, "config", "no");
    mpv_set_option_string(handle, "terminal", "no");
    mpv_set_option_string(handle, "idle", "yes");
    mpv_set_option_string(handle, "vo", "null");
    mpv_set_option_string(handle, "ao", "null");
    const int result = mpv_initialize(handle);
    mpv_terminate_destroy(handle);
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

void resetImMediaRuntimeForTesting()
{
    g_availability = ImMediaRuntimeAvailability::unavailable;
    g_probe = {};
}

} // namespace vandrel
