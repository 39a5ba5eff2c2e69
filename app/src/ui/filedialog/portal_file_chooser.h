#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWindow>

#include <QCoroTask>

#include <optional>

namespace vandrel {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser): the desktop's own
// dialog, drawn outside the program, wherever the session bus has the portal.

// One file-type group of a dialog: "图片" with its glob patterns ("*.png").
struct FileDialogFilter {
    QString label;
    QStringList globs;

    friend bool operator==(const FileDialogFilter&, const FileDialogFilter&) = default;
};

// Whether the portal's service has an owner on `bus`, asked without blocking.
QCoro::Task<bool> desktopPortalPresent(QDBusConnection bus);

// "x11:<window id in hex>" for a window of an X11 desktop, so the chooser stands over it;
// empty elsewhere.
QString portalParentWindow(const QWindow* window);

// OpenFile: the chosen local files (several when `multiple`), empty when the user cancelled or
// the portal left the bus; answers that are no local files are dropped. Raises
// ImFileDesktopUnavailable when the portal refuses the call.
QCoro::Task<QStringList> choosePortalOpenFiles(QDBusConnection bus, QString parentWindow, QString title,
                                               bool multiple, QList<FileDialogFilter> filters);

// SaveFile: the chosen local path; nothing when the user cancelled, the answer is no local file
// or the portal left the bus. Raises ImFileDesktopUnavailable when the portal refuses the call.
QCoro::Task<std::optional<QString>> choosePortalSaveFile(QDBusConnection bus, QString parentWindow,
                                                         QString title, QString suggestedName);

// The filters' wire form, one (sa(us)) each.
QDBusArgument& operator<<(QDBusArgument& argument, const FileDialogFilter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, FileDialogFilter& filter);

} // namespace vandrel

Q_DECLARE_METATYPE(vandrel::FileDialogFilter)
