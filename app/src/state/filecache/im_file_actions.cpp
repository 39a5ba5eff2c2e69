/*
 * Saves, opens and reveals local files through the desktop interface the caller passes in. Opening
 * first tests whether the file could run, by permission, name and content, and sends such a file
 * to the reveal path instead of its default application. Saving asks for a target and copies on
 * the thread pool. Exceptions are caught inside each action and become a log line and an empty or
 * false answer. The desktop is held by reference across suspensions, so it must outlive the
 * returned task.
 */
#include "state/filecache/im_file_actions.h"

#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/thread_pool.h"
#include "records/filecache/file_cache_names.h"
#include "state/filecache/im_file_cache.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <array>

namespace vandrel {

namespace {

const QString kImFileActionTag = QStringLiteral("im-file");

// Types a desktop would run, or hand to an interpreter, when asked to open them.
constexpr std::array<const char*, 16> kImFileExecutableMimeTypes{
    "application/x-executable",
    "application/x-pie-executable",
    "application/x-sharedlib",
    "application/x-desktop",
    "application/x-shellscript",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-java-archive",
    "application/java-archive",
    "application/vnd.appimage",
    "application/x-executable-script",
    "text/x-python",
    "text/x-python3",
    "application/x-perl",
    "application/x-ruby",
};

// Names that some desktops run or install without looking at the content.
constexpr std::array<const char*, 14> kImFileExecutableSuffixes{
    "desktop", "sh", "bash", "zsh", "csh", "run", "appimage", "py", "pl", "rb", "jar", "exe", "bat", "msi",
};

// inherits is true for the type itself and for types derived from it, so a subtype of a listed
// type counts as executable without being listed.
bool isImFileExecutableMime(const QMimeType& type)
{
    if (!type.isValid())
        return false;
    for (const char* name : kImFileExecutableMimeTypes) {
        if (type.inherits(QLatin1String(name)))
            return true;
    }
    return false;
}

} // namespace

bool isImFileExecutableType(const QString& localPath)
{
    const QFileInfo info(localPath);
    // The isFile test matters because directories normally carry the execute permission too, where
    // it only means that they may be entered.
    if (info.isFile() && info.isExecutable())
        return true;
    // Only the part after the last dot counts, in lower case: "Setup.tar.SH" gives "sh" and
    // matches. This test needs no file on disk.
    const QString suffix = info.suffix().toLower();
    for (const char* executable : kImFileExecutableSuffixes) {
        if (suffix == QLatin1String(executable))
            return true;
    }
    const QMimeDatabase types;
    // Content and name are asked separately because either can give a program away: a script
    // renamed to "photo.jpg" is found by its content, while a launcher with unremarkable content
    // is found by its name. A combined lookup would settle on one answer and could hide the other.
    return isImFileExecutableMime(types.mimeTypeForFile(localPath, QMimeDatabase::MatchContent))
           || isImFileExecutableMime(types.mimeTypeForFile(localPath, QMimeDatabase::MatchExtension));
}

// The strings are taken by value because the coroutine suspends while the panel is open, and
// references to a caller's temporaries could dangle by then.
QCoro::Task<std::optional<QString>> saveImFileToPath(ImFileDesktop& desktop, QString localPath, QString mime,
                                                     QString name)
{
    try {
        const QString suggested = imFileSaveSuggestedName(localPath, mime, name);
        const std::optional<QString> chosen =
            co_await desktop.chooseSavePath(QString::fromUtf16(kImFileSavePanelTitle), suggested);
        // Cancelling is an ordinary outcome, so it answers nothing without a log line.
        if (!chosen || chosen->isEmpty())
            co_return std::nullopt;
        const QString source = QFileInfo(localPath).absoluteFilePath();
        const QString target = QFileInfo(*chosen).absoluteFilePath();
        // Choosing the file's own path counts as saved without copying it onto itself. Both paths
        // are made absolute first so that a relative and an absolute spelling compare equal.
        if (source != target) {
            // The file there, if any, is replaced only by a whole copy: a copy that fails must
            // not cost the user the file they had. The copy may be 100 MiB: off the UI thread.
            const bool copied =
                co_await runOnThreadPool([source, target] { return copyFileAtomically(source, target); });
            if (!copied)
                throw ImFileTransferError(QStringLiteral("copy failed"));
        }
        co_return target;
    } catch (...) {
        Log::w(kImFileActionTag,
               QStringLiteral("save failed err=") + imFileErrorName(std::current_exception()));
    }
    co_return std::nullopt;
}

// Reduces the outcome to yes or no; a cancelled panel and a failed copy both give false.
QCoro::Task<bool> saveImFile(ImFileDesktop& desktop, QString localPath, QString mime, QString name)
{
    co_return (co_await saveImFileToPath(desktop, std::move(localPath), std::move(mime), std::move(name)))
        .has_value();
}

QCoro::Task<bool> openImFile(ImFileDesktop& desktop, QString localPath, QString mime)
{
    Q_UNUSED(mime);
    try {
        // This test must come before openUrl, which would hand the file straight to its default
        // application.
        if (isImFileExecutableType(localPath))
            co_return co_await revealImFile(desktop, localPath);
        // True means only that the platform accepted the request, not that an application has
        // shown the file.
        co_return desktop.openUrl(QUrl::fromLocalFile(QFileInfo(localPath).absoluteFilePath()));
    } catch (...) {
        Log::w(kImFileActionTag,
               QStringLiteral("open failed err=") + imFileErrorName(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> revealImFile(ImFileDesktop& desktop, QString localPath)
{
    try {
        const QFileInfo info(localPath);
        // Checked first because the fallback below opens only the folder: for a missing file it
        // could succeed and wrongly report the file as revealed.
        if (!info.exists()) {
            Log::w(kImFileActionTag, QStringLiteral("reveal failed err=missing"));
            co_return false;
        }
        const QString absolute = info.absoluteFilePath();
        if (co_await desktop.showInFileManager(absolute))
            co_return true;
        // Without a file manager that selects, the folder is the next best thing; opening a
        // folder runs nothing.
        if (desktop.openUrl(QUrl::fromLocalFile(info.absolutePath())))
            co_return true;
        Log::w(kImFileActionTag, QStringLiteral("reveal failed err=no file manager"));
    } catch (...) {
        Log::w(kImFileActionTag,
               QStringLiteral("reveal failed err=") + imFileErrorName(std::current_exception()));
    }
    co_return false;
}

bool isImFileSharingAvailable() { return false; }

QCoro::Task<bool> shareImFile(QString localPath, QString mime)
{
    Q_UNUSED(localPath);
    Q_UNUSED(mime);
    Log::w(kImFileActionTag, QStringLiteral("share failed err=unavailable"));
    co_return false;
}

} // namespace vandrel
