#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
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

// The paths of one archive as a tree, each part looked up under its folder's node: following a
// path costs its own length however deep it lies, where looking up each of its prefixes would
// cost the square of that.
class TarPathTree {
public:
    enum class Kind { impliedFolder, folder, file, link };
    static constexpr int kRoot = 0;

    // The node of the folder at `path` ("" for the root), with implied folders added for parts
    // not met before; `onAdded` hears of each, by its path, and may refuse it. -1 when a part
    // on the way is a file or a link (its kind goes to `blocker`) or `onAdded` refused.
    int reachFolder(const QString& path, Kind* blocker,
                    const std::function<bool(const QString& folder)>& onAdded = {});
    // The node of `part` inside the folder `parent`; -1 when there is none.
    int child(int parent, const QString& part) const;
    int add(int parent, const QString& part, Kind kind);
    Kind kind(int node) const { return m_kinds[node]; }
    void setKind(int node, Kind kind) { m_kinds[node] = kind; }

private:
    QHash<QPair<int, QString>, int> m_children;
    // Folders reached before, by path: the entries of one folder cost a lookup each.
    QHash<QString, int> m_reached;
    QList<Kind> m_kinds{Kind::folder};
};

struct TarListing {
    QList<TarEntry> entries;
    qint64 totalBytes = 0;
};

// Reads the whole archive and checks every entry together: no duplicates, nothing beneath a
// symbolic link or a file, within the size limits. None, with `error` set, when anything is refused.
std::optional<TarListing> listTarArchive(ArchiveByteSource& source, QString* error = nullptr);

} // namespace vandrel
