/*
 * Asks the user for a save path through one of two dialogs and reduces the answer to a local path
 * or nothing. The function handed out by desktopSavePathChooser first asks the bus whether the
 * portal service is running, then awaits either the portal call or a Qt Quick dialog built from
 * inline QML. Both routes keep the same contract: an empty optional means no usable path was
 * chosen, while ImFileDesktopUnavailable means the user could not be asked.
 */
#include "ui/filecache/save_file_chooser.h"

#include "base/log/log.h"
#include "state/filecache/im_file_actions.h"
#include "ui/composer/quick_file_dialog.h"
#include "ui/portal/desktop_portal_request.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <QCoroSignal>

#include <memory>

namespace vandrel {

namespace {

const QString kSaveChooserTag = QStringLiteral("im-file");
const QByteArray kQuickSaveDialog = R"(
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.SaveFile
}
)";

// Asks the bus daemon whether the portal's name has an owner at this moment. A missing connection
// or an error reply counts as no portal, so the caller goes on to the Qt Quick dialog.
QCoro::Task<bool> savePortalPresent(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kDesktopPortalService;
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
    // The choice is made once per request. If the portal is present but refuses the call, its
    // exception goes to the caller and the Qt Quick dialog is not tried.
    if (portal)
        co_return co_await choosePortalSavePath(bus, std::move(title), std::move(suggestedName));
    co_return co_await chooseQuickSavePath(std::move(context), std::move(title), std::move(suggestedName));
}

} // namespace

QCoro::Task<std::optional<QString>> choosePortalSavePath(QDBusConnection bus, QString title,
                                                         QString suggestedName)
{
    if (!bus.isConnected())
        throw ImFileDesktopUnavailable();
    // The suggested name travels as a value of the call: the portal's dialog shows it, and the
    // path the user picks comes back as a file URI.
    const DesktopPortalAnswer answer = co_await callDesktopPortal(
        bus, QStringLiteral("org.freedesktop.portal.FileChooser"), QStringLiteral("SaveFile"),
        {QString(), title},
        {{QStringLiteral("modal"), true}, {QStringLiteral("current_name"), suggestedName}},
        QStringLiteral("vandrel_save"));
    // A failed call and a dismissed dialog must stay apart: the first throws, while a nonzero
    // response below is an ordinary empty answer.
    if (answer.callError) {
        Log::w(kSaveChooserTag,
               QStringLiteral("save portal refused the call (") + answer.callError->name() + u')');
        throw ImFileDesktopUnavailable();
    }
    if (answer.response != 0)
        co_return std::nullopt;
    const QStringList uris = answer.results.value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty())
        co_return std::nullopt;
    // Only the first URI counts. A file URI for /home/u/a.txt gives that path, while a URI with
    // another scheme gives nothing.
    const QUrl uri(uris.first());
    // Only a local file is a place to copy to.
    if (!uri.isLocalFile() || uri.toLocalFile().isEmpty())
        co_return std::nullopt;
    co_return uri.toLocalFile();
}

QCoro::Task<std::optional<QString>> chooseQuickSavePath(QPointer<QQuickItem> context, QString title,
                                                        QString suggestedName)
{
    // The item may have been destroyed while the bus was being asked; the QPointer is then null
    // and no engine is found.
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        throw ImFileDesktopUnavailable();
    QQmlComponent component(engine);
    component.setData(kQuickSaveDialog, QUrl(QStringLiteral("qrc:/vandrel/SaveFileDialog.qml")));
    // Owned by the coroutine frame, so the dialog lives through the wait below and is destroyed on
    // each way out, exceptions included.
    std::unique_ptr<QObject> dialog(component.create());
    if (!dialog)
        throw ImFileDesktopUnavailable();
    dialog->setProperty("title", title);
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(suggestedName));
    if (context->window())
        dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(context->window())));
    // Declared after the dialog and therefore destroyed before it, which drops the connections
    // first. They are made by signal name because the QML dialog is known here only as a QObject,
    // and before open() so that an early answer is not missed.
    QuickFileDialogAnswer answer;
    QObject::connect(dialog.get(), SIGNAL(accepted()), &answer, SLOT(accept()));
    QObject::connect(dialog.get(), SIGNAL(rejected()), &answer, SLOT(reject()));
    QMetaObject::invokeMethod(dialog.get(), "open");
    // Waiting for a signal that has already been emitted would suspend for good, hence the check
    // first.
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
    // The context and bus are copied into the chooser and again into each request, so a running
    // request does not depend on the chooser staying alive.
    return [context, bus](QString title, QString suggestedName) {
        return chooseDesktopSavePath(context, bus, std::move(title), std::move(suggestedName));
    };
}

} // namespace vandrel
