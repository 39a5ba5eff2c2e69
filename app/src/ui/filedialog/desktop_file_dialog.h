#pragma once

#include "records/im/im_file_picker.h"
#include "ui/filedialog/quick_file_dialog.h"

#include <QDBusConnection>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// The system's file dialogs, every picker and save panel of the program going through here:
// the desktop portal's file chooser where the session bus has the portal (the desktop's own
// dialog), else Qt Quick's file dialog over the window of `context`. Neither blocks the UI
// thread while the user chooses. A portal that refuses the call gives way to Qt's dialog; a
// dialog that cannot be shown raises ImFileDesktopUnavailable, which the pickers turn into
// their notice and the saves into "not saved".

// The chosen local paths; empty when the user cancelled.
QCoro::Task<QStringList> chooseWithDesktopDialog(QPointer<QQuickItem> context, FileDialogRequest request,
                                                 QDBusConnection bus = QDBusConnection::sessionBus());

// Any number of files of any type, as the file pickers' panel.
ImOpenFilesPanel desktopOpenFilesPanel(QPointer<QQuickItem> context,
                                       QDBusConnection bus = QDBusConnection::sessionBus());

// One file of the given types; nothing when the user cancelled.
QCoro::Task<std::optional<QString>>
chooseOneFileWithDesktopDialog(QPointer<QQuickItem> context, QList<FileDialogFilter> filters,
                               QDBusConnection bus = QDBusConnection::sessionBus());

// The save panel of the file actions (PlatformImFileDesktop): the chosen path or nothing.
std::function<QCoro::Task<std::optional<QString>>(QString, QString)>
desktopSavePathChooser(QPointer<QQuickItem> context, QDBusConnection bus = QDBusConnection::sessionBus());

} // namespace vandrel
