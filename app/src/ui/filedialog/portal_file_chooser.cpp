/*
 * Asks the desktop portal over D-Bus to let the user pick files, and reduces its answer to local
 * paths. Opening and saving take the same path: check the bus, await callDesktopPortal, pass the
 * answer through throwUnlessAnswered, then through portalLocalPaths. That order matters, because
 * portalLocalPaths gives an empty list for a failed request too, which would then pass for a
 * cancel. Filters go out through the stream operators here, whose types must be registered before
 * the call is made. Neither chooser looks for the portal first; desktopPortalPresent answers that
 * separately.
 */
#include "ui/filedialog/portal_file_chooser.h"

#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"
#include "ui/portal/desktop_portal_request.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QUrl>

#include <QCoroSignal>

namespace vandrel {

// One pattern of a filter on the wire: (0, glob) or (1, MIME type); only globs are sent.
struct PortalFilterPattern {
    uint kind = 0;
    QString pattern;
};

} // namespace vandrel

// The macro specialises a template at global scope, hence the namespace closed before it and
// opened again after.
Q_DECLARE_METATYPE(vandrel::PortalFilterPattern)

namespace vandrel {

// The order and types of the two fields make the wire signature (us), so the reading operator must
// take them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilterPattern& pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilterPattern& pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

namespace {

const QString kPortalChooserTag = QStringLiteral("file-dialog");
const QString kFileChooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

void registerPortalFilterTypes()
{
    // The static's initialiser runs once per process, however many dialogs are opened. The pattern
    // type is registered as well as the filter, since a filter streams an array of patterns and
    // the array needs its element's signature.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalFilterPattern>();
        qDBusRegisterMetaType<QList<PortalFilterPattern>>();
        qDBusRegisterMetaType<FileDialogFilter>();
        qDBusRegisterMetaType<QList<FileDialogFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The local paths among the portal's answer; a remote URI is no place to read or write.
QStringList portalLocalPaths(const DesktopPortalAnswer& answer)
{
    QStringList paths;
    // Response 0 means the user chose. A cancel (1) leaves the list empty.
    if (answer.response != 0)
        return paths;
    for (const QString& uri : answer.results.value(QStringLiteral("uris")).toStringList()) {
        const QUrl url(uri);
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    return paths;
}

// A call the portal refused, or a request it ended without the user's answer (its chooser did
// not show, or the portal left the bus): the user was never asked, which is no cancel.
void throwUnlessAnswered(const DesktopPortalAnswer& answer)
{
    if (answer.callError) {
        Log::w(kPortalChooserTag,
               QStringLiteral("file chooser portal refused the call (") + answer.callError->name() + u')');
        throw ImFileDesktopUnavailable();
    }
    // 0 (chosen) and 1 (cancelled) are the user's own answers and pass; a 2, for example, raises.
    if (answer.response != 0 && answer.response != 1) {
        Log::w(kPortalChooserTag, QStringLiteral("file chooser portal ended without an answer (")
                                      + QString::number(answer.response) + u')');
        throw ImFileDesktopUnavailable();
    }
}

} // namespace

// A label "Images" with "*.png" and "*.jpg" is written as ("Images", [(0, "*.png"), (0,
// "*.jpg")]).
QDBusArgument& operator<<(QDBusArgument& argument, const FileDialogFilter& filter)
{
    argument.beginStructure();
    QList<PortalFilterPattern> patterns;
    for (const QString& glob : filter.globs)
        patterns << PortalFilterPattern{.kind = 0, .pattern = glob};
    argument << filter.label << patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FileDialogFilter& filter)
{
    argument.beginStructure();
    QList<PortalFilterPattern> patterns;
    argument >> filter.label >> patterns;
    argument.endStructure();
    // The target may already hold globs, and the loop only appends. Patterns of another kind are
    // dropped, so a filter with MIME types does not survive being read and written again.
    filter.globs.clear();
    for (const PortalFilterPattern& pattern : patterns) {
        if (pattern.kind == 0)
            filter.globs << pattern.pattern;
    }
    return argument;
}

QCoro::Task<bool> desktopPortalPresent(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // The question goes to the bus itself, so a portal that could be started on demand but is not
    // running yet counts as absent.
    call << kDesktopPortalService;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    // A reply that is already in needs no wait. The watcher lives in the coroutine's frame and so
    // outlasts the suspension.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<bool> reply = watcher;
    // An error reply counts as no portal, and is ruled out before the value is read.
    co_return !reply.isError() && reply.value();
}

QString portalParentWindow(const QWindow* window)
{
    // The platform is tested before winId(), which creates the native window if there is none yet.
    // Window id 60817415 gives "x11:3a00007".
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return QString();
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

// The arguments are taken by value because the coroutine still needs its own copies after the
// caller's have gone.
QCoro::Task<QStringList> choosePortalOpenFiles(QDBusConnection bus, QString parentWindow, QString title,
                                               bool multiple, QList<FileDialogFilter> filters)
{
    if (!bus.isConnected())
        throw ImFileDesktopUnavailable();
    registerPortalFilterTypes();
    QVariantMap options{{QStringLiteral("modal"), true}, {QStringLiteral("multiple"), multiple}};
    if (!filters.isEmpty())
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    const DesktopPortalAnswer answer =
        co_await callDesktopPortal(bus, kFileChooserInterface, QStringLiteral("OpenFile"),
                                   {parentWindow, title}, options, QStringLiteral("vandrel_open"));
    throwUnlessAnswered(answer);
    QStringList paths = portalLocalPaths(answer);
    // Remote URIs are already dropped here, so the one path kept is the first local one.
    if (!multiple && paths.size() > 1)
        paths = paths.mid(0, 1);
    co_return paths;
}

QCoro::Task<std::optional<QString>> choosePortalSaveFile(QDBusConnection bus, QString parentWindow,
                                                         QString title, QString suggestedName)
{
    if (!bus.isConnected())
        throw ImFileDesktopUnavailable();
    // The suggested name travels as a value of the call: the portal's dialog shows it, and the
    // path the user picks comes back as a file URI.
    const DesktopPortalAnswer answer = co_await callDesktopPortal(
        bus, kFileChooserInterface, QStringLiteral("SaveFile"), {parentWindow, title},
        {{QStringLiteral("modal"), true}, {QStringLiteral("current_name"), suggestedName}},
        QStringLiteral("vandrel_save"));
    throwUnlessAnswered(answer);
    const QStringList paths = portalLocalPaths(answer);
    // A cancel and a choice that is no local file look the same to the caller.
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return paths.constFirst();
}

} // namespace vandrel
