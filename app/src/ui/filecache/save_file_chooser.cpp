#include "ui/filecache/save_file_chooser.h"

#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"
#include "ui/composer/quick_file_dialog.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

namespace {

const QString kSaveChooserTag = QStringLiteral("im-file");
const QString kSavePortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kSavePortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSaveRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

QString savePortalRequestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    sender.replace(u'.', u'_');
    return kSavePortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

const QByteArray kQuickSaveDialog = R"(
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.SaveFile
}
)";

QCoro::Task<bool> savePortalPresent(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kSavePortalService;
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<bool> reply = watcher;
    co_return !reply.isError() && reply.value();
}

QCoro::Task<std::optional<QString>> chooseDesktopSavePath(QPointer<QQuickItem> context, QDBusConnection bus,
                                                          QString title, QString suggestedName)
{
    const bool portal = co_await savePortalPresent(bus);
    if (portal)
        co_return co_await choosePortalSavePath(bus, std::move(title), std::move(suggestedName));
    co_return co_await chooseQuickSavePath(std::move(context), std::move(title), std::move(suggestedName));
}

quint64 g_savePortalRequests = 0;

} // namespace

void PortalSaveRequest::onResponse(uint response, const QVariantMap& results)
{
    if (m_answered)
        return;
    m_answered = true;
    m_response = response;
    m_results = results;
    Q_EMIT finished();
}

void PortalSaveRequest::onPortalGone()
{
    if (m_answered)
        return;
    m_answered = true;
    Q_EMIT finished();
}

QCoro::Task<std::optional<QString>> choosePortalSavePath(QDBusConnection bus, QString title,
                                                         QString suggestedName)
{
    if (!bus.isConnected())
        throw ImFileDesktopUnavailable();
    const QString token = QStringLiteral("vandrel_save_%1").arg(++g_savePortalRequests);
    QString requestPath = savePortalRequestPath(bus, token);
    // Listening before the call, so an answer that comes at once is not missed.
    auto request = std::make_unique<PortalSaveRequest>();
    bus.connect(kSavePortalService, requestPath, kSaveRequestInterface, QStringLiteral("Response"),
                request.get(), SLOT(onResponse(uint, QVariantMap)));
    QDBusServiceWatcher portalWatcher(kSavePortalService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&portalWatcher, &QDBusServiceWatcher::serviceUnregistered, request.get(),
                     &PortalSaveRequest::onPortalGone);

    QDBusMessage call = QDBusMessage::createMethodCall(kSavePortalService, kSavePortalPath,
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("SaveFile"));
    // The suggested name travels as a value of the call: the portal's dialog shows it, and the
    // path the user picks comes back as a file URI.
    call << QString() << title
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("current_name"), suggestedName}};
    QDBusPendingCallWatcher pending(bus.asyncCall(call));
    if (!pending.isFinished())
        co_await qCoro(&pending, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = pending;
    if (reply.isError()) {
        Log::w(kSaveChooserTag,
               QStringLiteral("save portal refused the call (") + reply.error().name() + u')');
        throw ImFileDesktopUnavailable();
    }
    // An older portal answers with a path of its own making.
    const QString answeredPath = reply.value().path();
    if (answeredPath != requestPath && !request->answered()) {
        bus.disconnect(kSavePortalService, requestPath, kSaveRequestInterface, QStringLiteral("Response"),
                       request.get(), SLOT(onResponse(uint, QVariantMap)));
        requestPath = answeredPath;
        bus.connect(kSavePortalService, requestPath, kSaveRequestInterface, QStringLiteral("Response"),
                    request.get(), SLOT(onResponse(uint, QVariantMap)));
    }
    if (!request->answered())
        co_await qCoro(request.get(), &PortalSaveRequest::finished);
    bus.disconnect(kSavePortalService, requestPath, kSaveRequestInterface, QStringLiteral("Response"),
                   request.get(), SLOT(onResponse(uint, QVariantMap)));
    if (request->response() != 0)
        co_return std::nullopt;
    const QStringList uris = request->results().value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty())
        co_return std::nullopt;
    const QUrl uri(uris.first());
    // Only a local file is a place to copy to.
    if (!uri.isLocalFile() || uri.toLocalFile().isEmpty())
        co_return std::nullopt;
    co_return uri.toLocalFile();
}

QCoro::Task<std::optional<QString>> chooseQuickSavePath(QPointer<QQuickItem> context, QString title,
                                                        QString suggestedName)
{
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        throw ImFileDesktopUnavailable();
    QQmlComponent component(engine);
    component.setData(kQuickSaveDialog, QUrl(QStringLiteral("qrc:/vandrel/SaveFileDialog.qml")));
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog)
        throw ImFileDesktopUnavailable();
    dialog->setProperty("title", title);
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(suggestedName));
    if (context->window())
        dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(context->window())));
    QuickFileDialogAnswer answer;
    QObject::connect(dialog.get(), SIGNAL(accepted()), &answer, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &answer, SLOT(reject()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    if (!answer.isAnswered())
        co_await qCoro(&answer, &QuickFileDialogAnswer::answered);
    if (!answer.isAccepted())
        co_return std::nullopt;
    const QUrl chosen = dialog->property("selectedFile").toUrl();
    if (!chosen.isLocalFile() || chosen.toLocalFile().isEmpty())
        co_return std::nullopt;
    co_return chosen.toLocalFile();
}

std::function<QCoro::Task<std::optional<QString>>(QString, QString)>
desktopSavePathChooser(QPointer<QQuickItem> context, QDBusConnection bus)
{
    return [context, bus](QString title, QString suggestedName) {
        return chooseDesktopSavePath(context, bus, std::move(title), std::move(suggestedName));
    };
}

} // namespace vandrel
