#include "base/app_paths.h"

#include <QDir>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

// Worker threads (photo re-encoding, PDF rendering) ask for paths too.
QMutex g_mutex;
QString g_rootOverride;
QString g_temporary;
QString g_temporaryRoot;
// Held for as long as the process runs and never released: the lock file stays behind with
// the process id of a run that has ended, which is how the next start tells the private
// folders of ended runs from those of living ones (sweepStaleTemporaryFoldersUnder).
QLockFile* g_temporaryOwner = nullptr;

QString makePrivateFolder(const QString& parent)
{
    QDir().mkpath(parent);
    QByteArray pattern = QDir(parent).filePath(QStringLiteral("vandrel-XXXXXX")).toLocal8Bit();
    // mkdtemp creates the folder exclusively with mode 0700, so no other user can plant
    // files in it or race us to its name.
    if (!::mkdtemp(pattern.data()))
        return {};
    const QString folder = QString::fromLocal8Bit(pattern);
    auto* owner = new QLockFile(folder + QStringLiteral("/owner.lock"));
    owner->setStaleLockTime(0);
    if (owner->tryLock(0)) {
        // A folder given up (removed behind our back, or a test's new root) keeps no lock.
        delete g_temporaryOwner;
        g_temporaryOwner = owner;
    } else {
        delete owner;
    }
    return folder;
}

} // namespace

QString AppPaths::applicationSupport()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_rootOverride.isEmpty())
            return g_rootOverride;
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString AppPaths::documents()
{
    const QString support = applicationSupport();
    // Without application support there is no documents folder: "/documents" at the root of
    // the file system is not one.
    if (support.isEmpty())
        return {};
    return support + QStringLiteral("/documents");
}

QString AppPaths::temporary()
{
    QMutexLocker lock(&g_mutex);
    const QString parent =
        g_rootOverride.isEmpty() ? QDir::tempPath() : g_rootOverride + QStringLiteral("/tmp");
    if (g_temporary.isEmpty() || g_temporaryRoot != parent || !QDir(g_temporary).exists()) {
        g_temporary = makePrivateFolder(parent);
        g_temporaryRoot = parent;
    }
    return g_temporary;
}

void AppPaths::setRootOverride(const QString& dir)
{
    QMutexLocker lock(&g_mutex);
    g_rootOverride = dir;
}

} // namespace vandrel
