#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace vandrel {

// Where the archive's bytes come from.
class ArchiveByteSource {
public:
    virtual ~ArchiveByteSource() = default;
    // Up to `max` bytes into `into`: the count, 0 at the end, -1 on a broken stream.
    virtual qint64 read(char* into, qint64 max) = 0;
};

class MemoryArchiveSource final : public ArchiveByteSource {
public:
    explicit MemoryArchiveSource(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    qint64 read(char* into, qint64 max) override;

private:
    QByteArrayView m_bytes;
    qint64 m_offset = 0;
};

// A gzip stream inflated as it is read.
class GzipArchiveSource final : public ArchiveByteSource {
public:
    explicit GzipArchiveSource(QIODevice& compressed);
    ~GzipArchiveSource() override;
    qint64 read(char* into, qint64 max) override;

private:
    struct Inflater;
    QIODevice& m_device;
    std::unique_ptr<Inflater> m_inflater;
};

struct TarEntry {
    enum class Kind { file, directory, symlink };
    QString path; // relative, normalised, never leaving the archive's folder
    Kind kind = Kind::file;
    qint64 size = 0;
    QString linkTarget; // relative and never climbing (no ".."), for symbolic links
    bool executable = false;
};

// Reads a tar stream (ustar, with GNU long names and pax paths) entry by entry. Every path is
// checked as it is read: absolute paths and ".." are refused, in entry paths and in link
// targets alike, as are hard links, devices and anything else that is no plain file, folder or
// symbolic link.
class TarReader {
public:
    explicit TarReader(ArchiveByteSource& source);

    enum class Step { entry, end, refused };
    // The next entry; data the caller did not read is skipped first.
    Step next(TarEntry& entry);
    // Hands the current entry's data to `sink` piece by piece; false when the stream breaks or
    // the sink says stop.
    bool readData(const std::function<bool(QByteArrayView)>& sink);
    QString error() const { return m_error; }

private:
    bool readBlock(char* block);
    bool readExact(char* into, qint64 size);
    bool skip(qint64 size);
    bool readLongText(qint64 size, QByteArray& into);
    Step refuse(const QString& why);

    ArchiveByteSource& m_source;
    qint64 m_remaining = 0; // data bytes of the current entry not yet read
    qint64 m_padding = 0;   // padding after them
    QString m_error;
};

struct TarListing {
    QList<TarEntry> entries;
    qint64 totalBytes = 0;
};

// Reads the whole archive and checks every entry together: no duplicates, nothing beneath a
// symbolic link, within the size limits. None, with `error` set, when anything is refused.
std::optional<TarListing> listTarArchive(ArchiveByteSource& source, QString* error = nullptr);

} // namespace vandrel
