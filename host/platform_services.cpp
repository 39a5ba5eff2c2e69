/*
 * Holds one table that pairs each platform service key with what provides it, and writes the keys
 * as a single line to the log at start-up. The logging walks the same table the accessor hands
 * out, so an entry added there reaches the log with no further change.
 */
#include "host/platform_services.h"

#include <QDebug>
#include <QStringList>

namespace vandrel {

const std::vector<PlatformServices::Service>& PlatformServices::list()
{
    // Built on the first call and kept until the process exits, so callers may hold on to the
    // reference. Entries without a third value keep libraryOnly at false.
    static const std::vector<Service> services{
        {QStringLiteral("file_drop"), QStringLiteral("Qt drag and drop")},
        {QStringLiteral("file_picking"), QStringLiteral("XDG desktop portal file chooser")},
        {QStringLiteral("file_selection"), QStringLiteral("XDG desktop portal file chooser")},
        {QStringLiteral("keyring_storage"), QStringLiteral("Secret Service through qtkeychain")},
        {QStringLiteral("media_libs"), QStringLiteral("libmpv"), true},
        {QStringLiteral("media_video"), QStringLiteral("libmpv render API")},
        {QStringLiteral("package_info"), QStringLiteral("build definitions")},
        {QStringLiteral("pasteboard"), QStringLiteral("Qt clipboard")},
        {QStringLiteral("pdf_render"), QStringLiteral("PDF renderer"), true},
        {QStringLiteral("record_audio"), QStringLiteral("PipeWire/PulseAudio capture")},
        {QStringLiteral("screen_capture"), QStringLiteral("XDG desktop portal screenshot")},
        {QStringLiteral("screen_info"), QStringLiteral("Qt screens")},
        {QStringLiteral("share"), QStringLiteral("XDG open")},
        {QStringLiteral("url_launcher"), QStringLiteral("Qt desktop services")},
        {QStringLiteral("wake_lock"), QStringLiteral("XDG desktop portal inhibit")},
        {QStringLiteral("web_view"), QStringLiteral("system browser")},
        {QStringLiteral("window_manager"), QStringLiteral("Qt window")},
    };
    return services;
}

QStringList PlatformServices::noteAtStartup()
{
    QStringList keys;
    for (const Service& service : list())
        keys << service.key;
    // Limits only the log line to the first call; the keys are gathered anew each time, so a
    // second call still answers the full list.
    static bool noted = false;
    if (!noted) {
        noted = true;
        qInfo().noquote() << "VandrelAI plug-ins:" << keys.join(QStringLiteral(", "));
    }
    return keys;
}

} // namespace vandrel
