#include "base/platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <unistd.h>

namespace vandrel {

QString atomicWriteTemporaryPath(const QString& path) { return path + QStringLiteral(".tmp"); }

bool replaceFileAtomically(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString temporary = atomicWriteTemporaryPath(path);
    bool written = false;
    {
        QFile file(temporary);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
            file.close();
            written = written && file.error() == QFileDevice::NoError;
        }
    }
    // rename(2) replaces an existing file atomically; QFile::rename refuses to.
    if (written)
        written =
            std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
    if (!written)
        QFile::remove(temporary);
    return written;
}

} // namespace vandrel
