/*
 * Reads tar archives as a forward-only stream and refuses entries whose paths or link targets
 * could lead out of the folder they are unpacked in. A byte source, in memory or inflated from
 * gzip, feeds TarReader: next() reads headers up to a real entry, readData() hands out that
 * entry's bytes, and the following next() skips what was left unread. The reader judges one entry
 * at a time; listTarArchive runs it to the end and adds the checks that need the entries together,
 * with the paths met so far kept in a TarPathTree. Once next() has refused, the reader stays
 * refused.
 */
#include "host/update/tar_archive.h"

#include <QIODevice>
#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vandrel {

namespace {

// Headers take one block, and data is padded to a whole number of them.
constexpr qint64 kTarBlock = 512;
// The cast comes before the shift because 4 << 30 does not fit a 32-bit int.
constexpr qint64 kTarMaxEntryBytes = qint64(4) << 30;
constexpr qint64 kTarMaxTotalBytes = qint64(8) << 30;
constexpr qsizetype kTarMaxEntries = 200000;
// Long names and pax headers are held in memory whole, so their claimed size is capped before
// anything is allocated.
constexpr qint64 kTarMaxLongText = 64 * 1024;
constexpr qsizetype kTarMaxPathLength = 4096;

// Reads a numeric header field: leading blanks or NULs, octal digits, then only blanks or NULs.
// "0000644" and a NUL give 420, and a blank field gives 0. Anything else, such as a binary-coded
// size, yields none.
std::optional<qint64> tarOctal(const char* field, int width)
{
    qint64 value = 0;
    int i = 0;
    while (i < width && (field[i] == ' ' || field[i] == '\0'))
        ++i;
    if (i == width)
        return 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        // At exactly max >> 3, eight times the value plus a last digit of 7 is still the maximum;
        // one more would overflow.
        if (value > (std::numeric_limits<qint64>::max() >> 3))
            return std::nullopt;
        value = value * 8 + (field[i] - '0');
    }
    for (; i < width; ++i) {
        if (field[i] != ' ' && field[i] != '\0')
            return std::nullopt;
    }
    return value;
}

// A field filled to its full width has no closing NUL, so the search for one must stop at the
// width.
QByteArray tarField(const char* field, int width) { return QByteArray(field, int(strnlen(field, width))); }

// The sum is taken over unsigned bytes with the checksum's own eight bytes (148 to 155) counted as
// spaces, as it was when the header was written. A blank checksum reads as 0 and cannot match,
// since those spaces alone add up to 256.
bool tarChecksumMatches(const char* block)
{
    const std::optional<qint64> stored = tarOctal(block + 148, 8);
    if (!stored)
        return false;
    qint64 sum = 0;
    for (int i = 0; i < kTarBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
    return sum == *stored;
}

// The path without "." parts and empty ones, or none when it is absolute, climbs with "..", or
// is not clean UTF-8 text. Read part by part as views: a deep path costs its length.
std::optional<QString> tarNormalPath(const QByteArray& raw)
{
    // A pax value can hold a NUL, which would cut the path short once it is passed to a C call.
    if (raw.isEmpty() || raw.startsWith('/') || raw.contains('\0') || raw.size() > kTarMaxPathLength)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(raw);
    if (decoder.hasError())
        return std::nullopt;
    QString path;
    path.reserve(text.size());
    for (const QStringView part : QStringView(text).tokenize(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..")
            return std::nullopt;
        if (!path.isEmpty())
            path += QLatin1Char('/');
        path += part;
    }
    // "./a//b/" becomes "a/b". "./" becomes an empty path, which is not a refusal: it stands for
    // the archive's own folder.
    return path;
}

// A link's target must be relative and must never climb: resolved lexically, "a/b/.." may stay
// inside, yet where "a/b" is itself a link the kernel climbs from wherever that link points.
// Without ".." no chain of links can lead above the folder that holds them.
bool tarLinkTargetAccepted(const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    bool named = false;
    for (const QStringView part : QStringView(target).tokenize(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return false;
        named = true;
    }
    return named;
}

// The "path" and "linkpath" records of a pax header.
void readPaxRecords(const QByteArray& data, QByteArray& path, QByteArray& linkPath)
{
    // Each record is "length key=value" and a newline, where the length counts the whole record,
    // its own digits included. For "12 path=a/b" the space is at 2, the record proper is the 9
    // bytes after it, and the value is the 3 bytes between "=" and the newline.
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype space = data.indexOf(' ', at);
        if (space < 0)
            return;
        bool ok = false;
        const qsizetype length = data.mid(at, space - at).toLongLong(&ok);
        // A length that covers no more than its own digits is malformed. Reading stops at the
        // first such record, and what earlier records set is kept.
        if (!ok || length <= space - at || at + length > data.size())
            return;
        const QByteArray record = data.mid(space + 1, length - (space - at) - 1);
        const qsizetype equals = record.indexOf('=');
        if (equals > 0 && record.endsWith('\n')) {
            const QByteArray key = record.left(equals);
            const QByteArray value = record.mid(equals + 1, record.size() - equals - 2);
            // A later record replaces an earlier one. An empty value leaves the header's own field
            // in use.
            if (key == "path")
                path = value;
            else if (key == "linkpath")
                linkPath = value;
        }
        at += length;
    }
}

} // namespace

// The view does not own its bytes, so the caller must keep them alive as long as the source.
qint64 MemoryArchiveSource::read(char* into, qint64 max)
{
    const qint64 count = std::min(max, qint64(m_bytes.size()) - m_offset);
    if (count <= 0)
        return 0;
    std::memcpy(into, m_bytes.data() + m_offset, size_t(count));
    m_offset += count;
    return count;
}

// Kept on the heap because zlib's state points back to its z_stream, which therefore must not
// move. `input` has to last between reads too: next_in points into it while compressed bytes are
// left over.
struct GzipArchiveSource::Inflater {
    z_stream stream{};
    QByteArray input = QByteArray(64 * 1024, Qt::Uninitialized);
    bool ready = false;
    bool finished = false;
    bool broken = false;
};

GzipArchiveSource::GzipArchiveSource(QIODevice& compressed)
    : m_device(compressed)
    , m_inflater(std::make_unique<Inflater>())
{
    // 16 + window bits: a gzip wrapper, nothing else.
    m_inflater->ready = inflateInit2(&m_inflater->stream, 16 + MAX_WBITS) == Z_OK;
}

GzipArchiveSource::~GzipArchiveSource()
{
    // inflateEnd may only follow an inflateInit2 that succeeded.
    if (m_inflater->ready)
        inflateEnd(&m_inflater->stream);
}

// May return less than asked for, at most 1 MiB a call. A broken stream stays broken: each later
// call gives -1.
qint64 GzipArchiveSource::read(char* into, qint64 max)
{
    Inflater& z = *m_inflater;
    if (!z.ready || z.broken)
        return -1;
    if (z.finished || max <= 0)
        return 0;
    z.stream.next_out = reinterpret_cast<Bytef*>(into);
    // avail_out is narrower than qint64, so the request is capped before the cast.
    z.stream.avail_out = uInt(std::min<qint64>(max, 1 << 20));
    while (z.stream.avail_out > 0) {
        if (z.stream.avail_in == 0) {
            const qint64 got = m_device.read(z.input.data(), z.input.size());
            if (got < 0) {
                z.broken = true;
                return -1;
            }
            if (got == 0) {
                // The stream ended before gzip's own end: a truncated archive.
                z.broken = true;
                return -1;
            }
            z.stream.next_in = reinterpret_cast<Bytef*>(z.input.data());
            z.stream.avail_in = uInt(got);
        }
        const int status = inflate(&z.stream, Z_NO_FLUSH);
        // zlib reports the end only after checking gzip's trailing checksum and length. Bytes put
        // out by this last call are still returned below; the next read gives 0.
        if (status == Z_STREAM_END) {
            z.finished = true;
            break;
        }
        if (status != Z_OK) {
            z.broken = true;
            return -1;
        }
        // Going on to fill the whole buffer could mean reading the device again although there is
        // already something to return.
        if (z.stream.avail_out < uInt(std::min<qint64>(max, 1 << 20)))
            break; // something came out; hand it over
    }
    return std::min<qint64>(max, 1 << 20) - z.stream.avail_out;
}

TarReader::TarReader(ArchiveByteSource& source)
    : m_source(source)
{
}

// Sources may return short counts, so this asks until `size` bytes have come. An end and a broken
// stream both count as failure.
bool TarReader::readExact(char* into, qint64 size)
{
    while (size > 0) {
        const qint64 got = m_source.read(into, size);
        if (got <= 0)
            return false;
        into += got;
        size -= got;
    }
    return true;
}

bool TarReader::readBlock(char* block) { return readExact(block, kTarBlock); }

// Sources cannot seek, so skipping means reading and throwing away.
bool TarReader::skip(qint64 size)
{
    char scratch[4096];
    while (size > 0) {
        const qint64 step = std::min<qint64>(size, sizeof scratch);
        if (!readExact(scratch, step))
            return false;
        size -= step;
    }
    return true;
}

bool TarReader::readLongText(qint64 size, QByteArray& into)
{
    if (size > kTarMaxLongText)
        return false;
    into.resize(size);
    if (!readExact(into.data(), size))
        return false;
    // 700 bytes leave 188 in the last block and so need 324 more; for 1024 the outer remainder
    // turns 512 into 0. Skipping them puts the stream at the next header.
    const qint64 padding = (kTarBlock - size % kTarBlock) % kTarBlock;
    return skip(padding);
}

TarReader::Step TarReader::refuse(const QString& why)
{
    m_error = why;
    return Step::refused;
}

TarReader::Step TarReader::next(TarEntry& entry)
{
    // After a refusal the position in the stream means nothing, so no further header is looked
    // for.
    if (!m_error.isEmpty())
        return Step::refused;
    if (!skip(m_remaining + m_padding))
        return refuse(QStringLiteral("archive ends inside an entry"));
    m_remaining = 0;
    m_padding = 0;
    // Local to the call, so a long name applies to the one entry that follows it and never to a
    // later one.
    QByteArray longName;
    QByteArray longLink;
    char block[kTarBlock];
    for (;;) {
        if (!readBlock(block))
            return refuse(QStringLiteral("archive ends without its end marker"));
        // The first all-zero block ends the archive; nothing after it is read.
        if (std::all_of(block, block + kTarBlock, [](char c) { return c == 0; }))
            return Step::end;
        if (!tarChecksumMatches(block))
            return refuse(QStringLiteral("header checksum mismatch"));
        const std::optional<qint64> size = tarOctal(block + 124, 12);
        if (!size || *size > kTarMaxEntryBytes)
            return refuse(QStringLiteral("entry size out of range"));
        const char type = block[156];
        // GNU extension: the data of an 'L' header is the next entry's name, that of a 'K' header
        // its link target.
        if (type == 'L' || type == 'K') {
            QByteArray& text = type == 'L' ? longName : longLink;
            if (!readLongText(*size, text))
                return refuse(QStringLiteral("long name out of range"));
            // Cuts the text at its closing NUL, which the header's size may include.
            text = tarField(text.constData(), int(text.size()));
            continue;
        }
        if (type == 'x' || type == 'g') {
            QByteArray pax;
            if (!readLongText(*size, pax))
                return refuse(QStringLiteral("pax header out of range"));
            // A global header ('g') is read past, but its records are not used.
            if (type == 'x')
                readPaxRecords(pax, longName, longLink);
            continue;
        }
        QByteArray name = longName.isEmpty() ? tarField(block, 100) : longName;
        const bool ustar = std::memcmp(block + 257, "ustar", 5) == 0;
        // ustar splits a path that is too long for the name field: prefix "usr/share" and name
        // "a.txt" make "usr/share/a.txt".
        if (longName.isEmpty() && ustar) {
            const QByteArray prefix = tarField(block + 345, 155);
            if (!prefix.isEmpty())
                name = prefix + '/' + name;
        }
        const QByteArray link = longLink.isEmpty() ? tarField(block + 157, 100) : longLink;
        const std::optional<qint64> mode = tarOctal(block + 100, 8);

        const std::optional<QString> path = tarNormalPath(name);
        if (!path)
            return refuse(QStringLiteral("entry path leaves the archive's folder"));
        // Clears what the previous entry left, such as a link target.
        entry = TarEntry{};
        entry.path = *path;
        // One execute bit, whether for owner, group or others, is enough. An unreadable mode
        // counts as not executable.
        entry.executable = mode && (*mode & 0111);
        switch (type) {
        case '0':
        case '\0':
        case '7':
            // Normalising has dropped a trailing slash from `path`, so the raw name is what shows
            // that the entry means a folder.
            if (path->isEmpty() || name.endsWith('/'))
                return refuse(QStringLiteral("file entry without a name"));
            entry.kind = TarEntry::Kind::file;
            entry.size = *size;
            break;
        case '5':
            entry.kind = TarEntry::Kind::directory;
            break;
        case '2': {
            if (path->isEmpty())
                return refuse(QStringLiteral("link entry without a name"));
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            entry.linkTarget = decoder.decode(link);
            // The decoder's error is known only once the text has been decoded into linkTarget, so
            // this test must come after it.
            if (decoder.hasError() || link.contains('\0') || !tarLinkTargetAccepted(entry.linkTarget))
                return refuse(QStringLiteral("link points out of the archive's folder"));
            entry.kind = TarEntry::Kind::symlink;
            break;
        }
        // Hard links, devices and pipes end up here.
        default:
            return refuse(
                QStringLiteral("entry type %1 is not accepted").arg(QLatin1Char(type ? type : '?')));
        }
        // Folders and links carry no data of their own; whatever a header claims is skipped.
        m_remaining = *size;
        // Set even for an empty entry, so that the next call knows where the following header
        // starts.
        m_padding = (kTarBlock - *size % kTarBlock) % kTarBlock;
        return Step::entry;
    }
}

bool TarReader::readData(const std::function<bool(QByteArrayView)>& sink)
{
    char buffer[64 * 1024];
    while (m_remaining > 0) {
        const qint64 step = std::min<qint64>(m_remaining, sizeof buffer);
        if (!readExact(buffer, step)) {
            m_error = QStringLiteral("archive ends inside an entry");
            return false;
        }
        // Counted before the sink runs: if it stops, next() can still skip exactly the rest.
        // error() stays empty then, which tells a stopping sink from a broken stream.
        m_remaining -= step;
        if (!sink(QByteArrayView(buffer, step)))
            return false;
    }
    return true;
}

int TarPathTree::reachFolder(const QString& path, Kind* blocker,
                             const std::function<bool(const QString& folder)>& onAdded)
{
    if (path.isEmpty())
        return kRoot;
    if (const auto known = m_reached.constFind(path); known != m_reached.cend())
        return *known;
    // Most often the folder's own folder was reached just before: go on from there.
    int node = kRoot;
    qsizetype from = 0;
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    // With "a/b" reached before, "a/b/c" starts at index 4 and looks up only "c".
    if (lastSlash > 0) {
        if (const auto parent = m_reached.constFind(path.left(lastSlash)); parent != m_reached.cend()) {
            node = *parent;
            from = lastSlash + 1;
        }
    }
    while (from <= path.size()) {
        qsizetype slash = path.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = path.size();
        if (slash > from) {
            const QString part = path.mid(from, slash - from);
            int next = child(node, part);
            if (next < 0) {
                // Asked before the node is added, so a refused folder does not stay in the tree as
                // if it existed. `blocker` is left as it was.
                if (onAdded && !onAdded(path.left(slash)))
                    return -1;
                next = add(node, part, Kind::impliedFolder);
            } else if (kind(next) == Kind::file || kind(next) == Kind::link) {
                *blocker = kind(next);
                return -1;
            }
            node = next;
        }
        from = slash + 1;
    }
    // Stays valid because nodes are never removed and keep their index. Only the full path is
    // remembered, not the folders passed on the way.
    m_reached.insert(path, node);
    return node;
}

int TarPathTree::child(int parent, const QString& part) const
{
    return m_children.value(qMakePair(parent, part), -1);
}

// The node's number is its index in m_kinds, where the root already holds 0. The part must not be
// there yet, or the old node could no longer be found.
int TarPathTree::add(int parent, const QString& part, Kind kind)
{
    const int node = int(m_kinds.size());
    m_kinds.append(kind);
    m_children.insert(qMakePair(parent, part), node);
    return node;
}

std::optional<TarListing> listTarArchive(ArchiveByteSource& source, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<TarListing> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    TarReader reader(source);
    TarListing listing;
    TarPathTree tree;
    using Kind = TarPathTree::Kind;
    TarEntry entry;
    for (;;) {
        const TarReader::Step step = reader.next(entry);
        if (step == TarReader::Step::refused)
            return fail(reader.error());
        if (step == TarReader::Step::end)
            break;
        // next() lets an empty path through only for a folder.
        if (entry.path.isEmpty())
            continue; // the archive's own folder
        if (listing.entries.size() >= kTarMaxEntries)
            return fail(QStringLiteral("too many entries"));
        // Nothing may be written through a link: the link could be swapped for one pointing out.
        // Nor beneath a file, over which no folder can be made.
        const qsizetype slash = entry.path.lastIndexOf(QLatin1Char('/'));
        Kind blocker = Kind::folder;
        const int folder = tree.reachFolder(slash < 0 ? QString() : entry.path.left(slash), &blocker);
        if (folder < 0)
            return fail(blocker == Kind::link ? QStringLiteral("entry lies beneath a link")
                                              : QStringLiteral("entry lies beneath a file"));
        // Without a slash the index is -1, so the whole path is the name.
        const QString name = entry.path.mid(slash + 1);
        const Kind kind = entry.kind == TarEntry::Kind::file        ? Kind::file
                          : entry.kind == TarEntry::Kind::directory ? Kind::folder
                                                                    : Kind::link;
        const int existing = tree.child(folder, name);
        if (existing >= 0) {
            // A folder may be named again, or after entries inside it; nothing else may.
            if (kind != Kind::folder
                || (tree.kind(existing) != Kind::folder && tree.kind(existing) != Kind::impliedFolder))
                return fail(QStringLiteral("entry appears twice"));
            // Already listed, so it is not listed a second time.
            if (tree.kind(existing) == Kind::folder)
                continue;
            // With "a/b" before "a", the folder is only implied at first; here it becomes a named
            // one and is listed.
            tree.setKind(existing, Kind::folder);
        } else {
            tree.add(folder, name, kind);
        }
        if (entry.kind == TarEntry::Kind::file) {
            listing.totalBytes += entry.size;
            // Checked after each file, and a file is at most 4 GiB, so the sum cannot overflow.
            if (listing.totalBytes > kTarMaxTotalBytes)
                return fail(QStringLiteral("archive too large"));
        }
        listing.entries << entry;
    }
    return listing;
}

} // namespace vandrel
