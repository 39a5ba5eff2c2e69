#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace vandrel {

// Raised by a desktop whose platform offers no such service; the file actions log it and
// answer false or nothing.
class ImFileDesktopUnavailable : public std::runtime_error {
public:
    ImFileDesktopUnavailable()
        : std::runtime_error("desktop service unavailable")
    {
    }
};

// The platform services the file actions use, injectable so tests see what would be opened,
// revealed or saved without touching the desktop.
class ImFileDesktop {
public:
    virtual ~ImFileDesktop() = default;

    // Shows a save panel; nothing when the user cancels.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName) = 0;
    // Opens the URL with the default application; whether the platform took the request.
    virtual bool openUrl(const QUrl& url) = 0;
    // Selects the file in the file manager; false when no file manager answered.
    virtual QCoro::Task<bool> showInFileManager(QString absolutePath) = 0;
};

inline constexpr char16_t kImFileSavePanelTitle[] = u"保存到电脑";

// The file actions on a local file (usually one the file cache returned). None raises: each
// answers nothing or false and logs one line under "im-file".

// Offers a save panel and copies the file to the chosen path; the chosen path, or nothing.
QCoro::Task<std::optional<QString>> saveImFileToPath(ImFileDesktop& desktop, QString localPath, QString mime,
                                                     QString name);
QCoro::Task<bool> saveImFile(ImFileDesktop& desktop, QString localPath, QString mime, QString name);

// Opens the file with its default application. A file that could run (an executable, a
// script, a desktop launcher) is revealed in the file manager instead: a file someone sent
// must never start a program by a click on it.
QCoro::Task<bool> openImFile(ImFileDesktop& desktop, QString localPath, QString mime);

// Selects the file in the file manager, or opens its folder when no file manager takes the
// selection; false for a file that does not exist.
QCoro::Task<bool> revealImFile(ImFileDesktop& desktop, QString localPath);

// This desktop has no share sheet; views hide the action when this is false.
bool isImFileSharingAvailable();
// Always false after logging; kept so callers need no platform test of their own.
QCoro::Task<bool> shareImFile(QString localPath, QString mime);

// Whether the file's type can execute: the executable permission, or a content or name type
// of a program, script or launcher.
bool isImFileExecutableType(const QString& localPath);

} // namespace vandrel
