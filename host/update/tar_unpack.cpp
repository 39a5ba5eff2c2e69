/*
 * Unpacks a tar archive in two passes over its bytes. The first lists and checks the whole archive
 * before anything is written; the second opens the source anew and writes each entry as it is
 * read, so the opener must start from the beginning each time. TarFolderWriter does the file
 * system work and keeps the folders it has made in a tree of its own. Failures come back as
 * results that tell a full disk from a refusal, and what was written before one stays in the
 * destination.
 */
#include "host/update/tar_unpack.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vandrel {

namespace {

// A full disk and a spent quota are the machine's trouble, not the archive's.
bool unpackOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// `error` is an errno value. Only a lack of space or quota counts as a full disk; the rest, 0
// included, is a refusal.
TarUnpackResult unpackFailure(int error, const QString& what)
{
    if (unpackOutOfSpace(error))
        return {TarUnpackResult::Failure::diskFull, what + QStringLiteral(": no space left")};
    return {TarUnpackResult::Failure::refused, what};
}

TarUnpackResult unpackRefusal(const QString& why) { return {TarUnpackResult::Failure::refused, why}; }

// The gzip file and its inflater, read from the start on each opening.
class GzipFileArchiveSource final : public ArchiveByteSource {
public:
    explicit GzipFileArchiveSource(const QString& path)
        : m_file(path)
    {
        // A file that cannot be opened leaves m_gzip null, which isOpen() reports and read()
        // answers with -1.
        if (m_file.open(QIODevice::ReadOnly))
            m_gzip = std::make_unique<GzipArchiveSource>(m_file);
    }
    bool isOpen() const { return bool(m_gzip); }
    qint64 read(char* into, qint64 max) override { return m_gzip ? m_gzip->read(into, max) : -1; }

private:
    QFile m_file;
    // Refers to m_file, so it is declared after it and thereby destroyed before it.
    std::unique_ptr<GzipArchiveSource> m_gzip;
};

// Writes into the destination folder, remembering errno of the first failure.
class TarFolderWriter {
public:
    TarFolderWriter(const QString& destination, const TarUnpackOptions& options)
        : m_root(QFile::encodeName(destination))
        , m_write(options.write)
    {
    }

    // Every folder from the root down to `relative` (a path of the listing), made as needed. The
    // folders made so far are remembered, so each is made once and a deep path costs its length.
    TarUnpackResult makeFolders(const QString& relative)
    {
        int error = 0;
        TarPathTree::Kind blocker = TarPathTree::Kind::folder;
        // m_made knows only folders made here, not files or links, so an obstacle shows up through
        // mkdir and lstat and not through `blocker`.
        const int node = m_made.reachFolder(relative, &blocker, [this, &error](const QString& folder) {
            const QByteArray path = pathOf(folder);
            if (::mkdir(path.constData(), 0755) == 0)
                return true;
            // Saved at once, because the lstat below may overwrite errno.
            error = errno;
            struct stat existing {};
            // A folder already there is fine. lstat does not follow links, so a link to a folder
            // does not pass for one and nothing is written through it.
            return error == EEXIST && ::lstat(path.constData(), &existing) == 0 && S_ISDIR(existing.st_mode);
        });
        if (node < 0)
            return unpackFailure(error, QStringLiteral("folder cannot be made"));
        return {};
    }

    TarUnpackResult makeLink(const QString& relative, const QString& target)
    {
        // The target is stored as text and need not exist yet. symlink never replaces an existing
        // path; it fails.
        if (::symlink(QFile::encodeName(target).constData(), pathOf(relative).constData()) != 0)
            return unpackFailure(errno, QStringLiteral("link cannot be made"));
        return {};
    }

    // Opens a new file; never one that is there already, never through a link.
    TarUnpackResult createFile(const QString& relative, bool executable, int* fd)
    {
        *fd =
            ::open(pathOf(relative).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // When only the fchmod below fails, *fd stays open, and closing it is left to the caller.
        if (*fd < 0)
            return unpackFailure(errno, QStringLiteral("file cannot be written"));
        // Exactly these bits, whatever the umask says.
        if (::fchmod(*fd, executable ? 0755 : 0644) != 0)
            return unpackFailure(errno, QStringLiteral("file cannot be written"));
        return {};
    }

    // A write may take only part of the data, so this goes on with the rest until all of it is
    // out. A replacement given in the options must report failure as write does, with a negative
    // count and errno.
    bool writeAll(int fd, const char* data, qint64 size)
    {
        while (size > 0) {
            const qint64 written =
                m_write ? m_write(fd, data, size) : qint64(::write(fd, data, size_t(size)));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                // A count of 0 sets no errno. EIO stands in, so the loop ends and writeError() is
                // not 0.
                m_writeError = written < 0 ? errno : EIO;
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }

    int writeError() const { return m_writeError; }

private:
    QByteArray pathOf(const QString& relative) const { return m_root + '/' + QFile::encodeName(relative); }

    QByteArray m_root;
    // Empty unless the options bring one; writeAll then uses the system's write.
    TarFileWrite m_write;
    TarPathTree m_made;
    int m_writeError = 0;
};

// Writes one file and closes its descriptor on each path out. `written` runs on across the files
// of the archive, so progress covers the whole of it: 3 MiB out of 12 reports 0.25.
TarUnpackResult unpackFileEntry(TarReader& reader, TarFolderWriter& writer, const TarEntry& entry,
                                qint64 totalBytes, qint64& written, const TarUnpackOptions& options)
{
    int fd = -1;
    TarUnpackResult result = writer.createFile(entry.path, entry.executable, &fd);
    if (!result.ok()) {
        if (fd >= 0)
            ::close(fd);
        return result;
    }
    const bool complete = reader.readData([&](QByteArrayView piece) {
        if (!writer.writeAll(fd, piece.data(), piece.size()))
            return false;
        written += piece.size();
        if (options.progress && totalBytes > 0)
            options.progress(double(written) / double(totalBytes));
        return true;
    });
    // Some file systems report a full disk only when the file is closed.
    const int closed = ::close(fd);
    // Taken right after the close, before another call can change errno.
    const int closeError = closed != 0 ? errno : 0;
    if (!complete) {
        // readData fails for two reasons: a recorded write error means the disk, otherwise the
        // reader's own message says how the stream broke. Either one goes before an error from the
        // close.
        if (writer.writeError() != 0)
            return unpackFailure(writer.writeError(), QStringLiteral("file cannot be written"));
        return unpackRefusal(reader.error().isEmpty() ? QStringLiteral("file cannot be written")
                                                      : reader.error());
    }
    if (closed != 0)
        return unpackFailure(closeError, QStringLiteral("file cannot be written"));
    return {};
}

} // namespace

TarUnpackResult extractTarArchive(const TarSourceOpener& open, const QString& destination,
                                  const TarUnpackOptions& options)
{
    std::optional<TarListing> listing;
    {
        // This source lives only in this block, so it is gone before the second one is opened.
        std::unique_ptr<ArchiveByteSource> source = open();
        if (!source)
            return unpackRefusal(QStringLiteral("archive cannot be opened"));
        QString why;
        listing = listTarArchive(*source, &why);
        if (!listing)
            return unpackRefusal(why);
    }
    const QDir root(destination);
    // Hidden and system entries count too. Starting from an empty folder means that whatever is
    // met later was put there during unpacking.
    if (!root.exists()
        || !root.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return unpackRefusal(QStringLiteral("destination is not an empty folder"));

    std::unique_ptr<ArchiveByteSource> source = open();
    if (!source)
        return unpackRefusal(QStringLiteral("archive cannot be opened"));
    TarReader reader(*source);
    TarFolderWriter writer(destination, options);
    qint64 written = 0;
    TarEntry entry;
    qsizetype index = 0;
    for (;;) {
        const TarReader::Step step = reader.next(entry);
        if (step == TarReader::Step::refused)
            return unpackRefusal(reader.error());
        if (step == TarReader::Step::end)
            break;
        if (entry.path.isEmpty())
            continue;
        // The second reading must meet exactly what the first one accepted.
        while (index < listing->entries.size() && listing->entries[index].path != entry.path)
            ++index;
        if (index >= listing->entries.size())
            return unpackRefusal(QStringLiteral("archive changed while it was unpacked"));
        const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
        // An archive may leave out the entries for its folders or name them after their contents,
        // so the parents are made first.
        TarUnpackResult result = writer.makeFolders(slash < 0 ? QString() : entry.path.left(slash));
        if (!result.ok())
            return result;
        switch (entry.kind) {
        case TarEntry::Kind::directory:
            // Does nothing when an earlier entry already had the folder made.
            result = writer.makeFolders(entry.path);
            break;
        case TarEntry::Kind::symlink:
            result = writer.makeLink(entry.path, entry.linkTarget);
            break;
        case TarEntry::Kind::file:
            result = unpackFileEntry(reader, writer, entry, listing->totalBytes, written, options);
            break;
        }
        if (!result.ok())
            return result;
    }
    return {};
}

TarUnpackResult extractTarGzArchive(const QString& archivePath, const QString& destination,
                                    const TarUnpackOptions& options)
{
    // Each call gives a fresh file and inflater at the start, as both passes need. Null tells
    // extractTarArchive that the file could not be opened.
    const TarSourceOpener open = [archivePath]() -> std::unique_ptr<ArchiveByteSource> {
        auto source = std::make_unique<GzipFileArchiveSource>(archivePath);
        if (!source->isOpen())
            return nullptr;
        return source;
    };
    return extractTarArchive(open, destination, options);
}

} // namespace vandrel
