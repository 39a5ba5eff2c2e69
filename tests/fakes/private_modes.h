#pragma once

// Whether what a store keeps is the user's alone: every folder 0700, every file 0600.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace vandrel::testing {

// The mode bits of what stands at `path` (a link itself, not its target); -1 when nothing does.
inline int modeAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// What others could read or enter at `path` and below it, and in the folders from `root` down to
// it: each as "<path> <octal mode>". Empty when every folder is 0700 and every file 0600.
inline QStringList openToOthers(const QString& root, const QString& path)
{
    QStringList open;
    auto check = [&open](const QString& entry) {
        const QFileInfo info(entry);
        const int mode = modeAt(entry);
        const int wanted = info.isDir() && !info.isSymLink() ? 0700 : 0600;
        if (mode != wanted)
            open.append(entry + u' ' + QString::number(mode, 8));
    };
    const QString cleanRoot = QDir::cleanPath(root);
    QString folder = QFileInfo(path).isDir() ? QDir::cleanPath(path) : QFileInfo(path).absolutePath();
    while (folder.startsWith(cleanRoot) && folder.size() >= cleanRoot.size()) {
        check(folder);
        if (folder == cleanRoot)
            break;
        folder = QFileInfo(folder).absolutePath();
    }
    if (QFileInfo(path).isDir()) {
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            check(it.next());
    } else {
        check(path);
    }
    return open;
}

} // namespace vandrel::testing
