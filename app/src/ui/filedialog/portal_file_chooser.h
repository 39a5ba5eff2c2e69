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

// OpenFile: the chosen local files (several when `multiple`), empty when the user cancelled;
// answers that are no local files are dropped. Raises ImFileDesktopUnavailable when the portal
// refuses the call or ends it without the user's answer (its chooser could not be shown, or the
// portal left the bus).
QCoro::Task<QStringList> choosePortalOpenFiles(QDBusConnection bus, QString parentWindow, QString title,
                                               bool multiple, QList<FileDialogFilter> filters);

// SaveFile: the chosen local path; nothing when the user cancelled or the answer is no local
// file. Raises ImFileDesktopUnavailable as OpenFile does. The portal's own chooser asks before
// its choice replaces a file (the interface has no say in it), so its answer is taken as given.
QCoro::Task<std::optional<QString>> choosePortalSaveFile(QDBusConnection bus, QString parentWindow,
                                                         QString title, QString suggestedName);

// The filters' wire form, one (sa(us)) each.
QDBusArgument& operator<<(QDBusArgument& argument, const FileDialogFilter& filter);
const QDBusArgument& operator>>(const QDBusArgument& argument, FileDialogFilter& filter);

} // namespace vandrel

Q_DECLARE_METATYPE(vandrel::FileDialogFilter)
