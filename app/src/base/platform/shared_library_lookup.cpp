/*
 * Finds a library by reading file headers, without asking the loader. findSharedLibrary() takes a
 * name with a slash as a path; for a bare name it walks loaderFolders(), which joins the
 * environment, the parsed /etc/ld.so.conf and four fixed folders in that order. A candidate counts
 * only when loadableHere() finds that its ELF header fits the running executable's, so in a 64-bit
 * process a 32-bit copy in an earlier folder is passed over for a 64-bit one further on.
 */
#include "base/platform/shared_library_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <elf.h>

namespace vandrel {

namespace {

// The fields of an ELF header that decide whether a library can be loaded into this process:
// class, byte order, type and machine.
struct ElfIdentity {
    unsigned char elfClass = 0;
    unsigned char byteOrder = 0;
    quint16 type = 0;
    quint16 machine = 0;
};

bool readElfIdentity(const QString& path, ElfIdentity& identity)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // e_ident, then e_type and e_machine: the same offsets for both classes.
    const QByteArray head = file.read(EI_NIDENT + 4);
    if (head.size() < EI_NIDENT + 4 || !head.startsWith(QByteArrayLiteral(ELFMAG)))
        return false;
    identity.elfClass = uchar(head[EI_CLASS]);
    identity.byteOrder = uchar(head[EI_DATA]);
    // Joins two header bytes in the file's own byte order. ET_DYN is 3: a little-endian file holds
    // it as 03 00, so low is 3 and high is 0, giving 0 << 8 | 3 = 3; a big-endian file holds 00 03
    // and the roles swap.
    const auto half = [&head, &identity](int at) {
        const quint16 low = uchar(head[at]);
        const quint16 high = uchar(head[at + 1]);
        return identity.byteOrder == ELFDATA2MSB ? quint16(low << 8 | high) : quint16(high << 8 | low);
    };
    identity.type = half(EI_NIDENT);
    identity.machine = half(EI_NIDENT + 2);
    return true;
}

const ElfIdentity& processIdentity()
{
    static const ElfIdentity identity = [] {
        ElfIdentity own;
        readElfIdentity(QStringLiteral("/proc/self/exe"), own);
        return own;
    }();
    return identity;
}

bool loadableHere(const QString& path)
{
    ElfIdentity candidate;
    if (!readElfIdentity(path, candidate))
        return false;
    const ElfIdentity& own = processIdentity();
    // The process's own type is left out of the comparison: an executable may be ET_EXEC, while a
    // library has to be ET_DYN.
    return candidate.type == ET_DYN && candidate.elfClass == own.elfClass
           && candidate.byteOrder == own.byteOrder && candidate.machine == own.machine;
}

// The folders one ld.so.conf file names, following its "include" lines (globs, relative to
// the file's folder); `visited` stops a file that includes itself.
void readLoaderConfig(const QString& path, QStringList& folders, QSet<QString>& visited)
{
    // The set is shared by the whole recursion, so its size also bounds the work: after 65
    // different paths no further file is opened.
    if (visited.contains(path) || visited.size() > 64)
        return;
    visited.insert(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString base = QFileInfo(path).absolutePath();
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine(4096));
        // Without a '#', indexOf() gives -1, and left(-1) keeps the whole line.
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("include")) && line.size() > 7 && line[7].isSpace()) {
            const QString pattern = line.mid(8).trimmed();
            const QString absolute =
                QDir::isAbsolutePath(pattern) ? pattern : base + QLatin1Char('/') + pattern;
            const QFileInfo where(absolute);
            QStringList names =
                QDir(where.absolutePath()).entryList({where.fileName()}, QDir::Files, QDir::Name);
            for (const QString& name : names)
                readLoaderConfig(where.absolutePath() + QLatin1Char('/') + name, folders, visited);
            continue;
        }
        if (QDir::isAbsolutePath(line))
            folders << line;
    }
}

QStringList loaderFolders()
{
    QStringList folders;
    // An empty entry would be the working folder: not a place to take a library from.
    for (const QString& entry :
         qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(entry))
            folders << entry;
    QSet<QString> visited;
    readLoaderConfig(QStringLiteral("/etc/ld.so.conf"), folders, visited);
    folders << QStringLiteral("/lib64") << QStringLiteral("/usr/lib64") << QStringLiteral("/lib")
            << QStringLiteral("/usr/lib");
    // Keeps the first occurrence of each folder, so the search order holds.
    folders.removeDuplicates();
    return folders;
}

} // namespace

QString findSharedLibrary(const QString& name, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (name.contains(QLatin1Char('/'))) {
        if (!QFileInfo::exists(name))
            return refuse(name + QStringLiteral(": no such file"));
        if (!loadableHere(name))
            return refuse(name + QStringLiteral(": not a shared library of this machine"));
        return name;
    }
    bool seen = false;
    for (const QString& folder : loaderFolders()) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (!QFileInfo::exists(candidate))
            continue;
        // Remembered only to give the right reason when no candidate fits.
        seen = true;
        if (loadableHere(candidate))
            return candidate;
    }
    return refuse(name
                  + (seen ? QStringLiteral(": no shared library of this machine under that name")
                          : QStringLiteral(": not found")));
}

} // namespace vandrel
