/*
 * Does the file system side of an update: swapping two folders in one kernel call, naming staging
 * folders and clearing old ones. The naming and the cleanup share a prefix helper, so a change of
 * the pattern reaches both; folders made under the earlier pattern would then no longer be found.
 */
#include "host/update/installation_swap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace vandrel {

namespace {

// Staging folders: ".<installation>.update-XXXXXX". Older engines set the installation aside as
// "<installation>.old-<hex>" for the moment between two renames.
QString leftoverStagingPrefix(const QString& installName)
{
    return QLatin1Char('.') + installName + QStringLiteral(".update-");
}
QString leftoverAsidePrefix(const QString& installName) { return installName + QStringLiteral(".old-"); }

} // namespace

int exchangeFolders(const QString& first, const QString& second)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                    QFile::encodeName(second).constData(), RENAME_EXCHANGE)
        == 0)
        return 0;
    return errno;
}

bool exchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS; }

QString updateStagingTemplate(const QString& installDir)
{
    // For "/opt/app" this gives "/opt/.app.update-XXXXXX". The folder lies beside the installation
    // because an exchange works only within one file system.
    const QFileInfo install(installDir);
    return install.absolutePath() + QLatin1Char('/') + leftoverStagingPrefix(install.fileName())
           + QStringLiteral("XXXXXX");
}

int removeUpdateLeftovers(const QString& installDir)
{
    const QFileInfo install(QFileInfo(installDir).absoluteFilePath());
    const QString name = install.fileName();
    // Without a name, as for the root folder, the patterns would match folders that belong to no
    // installation.
    if (name.isEmpty())
        return 0;
    const QDir parent = install.dir();
    int removed = 0;
    // Hidden is needed because the staging names begin with a dot.
    const QStringList candidates = parent.entryList(
        {leftoverStagingPrefix(name) + QLatin1Char('*'), leftoverAsidePrefix(name) + QLatin1Char('*')},
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& candidate : candidates) {
        const QFileInfo folder(parent.filePath(candidate));
        if (folder.isSymLink() || !folder.isDir())
            continue;
        if (QDir(folder.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace vandrel
