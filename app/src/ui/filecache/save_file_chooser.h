#pragma once

#include <QDBusConnection>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// The system's save dialog for the desktop's file actions. Where the session bus has the
// desktop portal, its file chooser (org.freedesktop.portal.FileChooser.SaveFile) asks the user
// in the desktop's own dialog; elsewhere Qt Quick's file dialog opens over the window of the
// given item. Both answer the chosen local path, or nothing when the user cancels; neither
// blocks the UI thread while the user chooses.

// The portal's dialog; raises ImFileDesktopUnavailable when no portal answers the call.
QCoro::Task<std::optional<QString>> choosePortalSavePath(QDBusConnection bus, QString title,
                                                         QString suggestedName);
// Qt Quick's dialog; raises ImFileDesktopUnavailable without an engine or a dialog.
QCoro::Task<std::optional<QString>> chooseQuickSavePath(QPointer<QQuickItem> context, QString title,
                                                        QString suggestedName);

// The chooser of PlatformImFileDesktop: the portal where its service is on the bus, else Qt
// Quick's dialog over `context`.
std::function<QCoro::Task<std::optional<QString>>(QString, QString)>
desktopSavePathChooser(QPointer<QQuickItem> context, QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace vandrel
