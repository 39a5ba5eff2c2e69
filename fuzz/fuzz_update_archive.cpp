#include "fuzz_support.h"
#include "host/update/tar_archive.h"
#include "host/update/tar_unpack.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

using namespace vandrel;

namespace {

// Bounds on what one input may write, so a small gzip input cannot keep the fuzzer on the disk.
constexpr qsizetype kFuzzMaxUnpackedEntries = 20000;
constexpr qint64 kFuzzMaxUnpackedBytes = qint64(16) << 20;

// Whatever the listing accepts stays inside the archive's folder.
void checkListing(const std::optional<TarListing>& listing)
{
    if (!listing)
        return;
    for (const TarEntry& entry : listing->entries) {
        if (entry.path.startsWith(QLatin1Char('/'))
            || entry.path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            __builtin_trap();
        if (entry.kind == TarEntry::Kind::symlink
            && (entry.linkTarget.startsWith(QLatin1Char('/'))
                || entry.linkTarget.split(QLatin1Char('/')).contains(QStringLiteral(".."))))
            __builtin_trap();
        if (entry.size < 0)
            __builtin_trap();
    }
}

// The gzip stream over a copy of the input, read from its start on each opening.
class FuzzGzipSource final : public ArchiveByteSource {
public:
    explicit FuzzGzipSource(QByteArrayView input)
        : m_bytes(input.toByteArray())
    {
        m_buffer.setBuffer(&m_bytes);
        m_buffer.open(QIODevice::ReadOnly);
        m_gzip = std::make_unique<GzipArchiveSource>(m_buffer);
    }
    qint64 read(char* into, qint64 max) override { return m_gzip->read(into, max); }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<GzipArchiveSource> m_gzip;
};

bool fuzzInside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Beside the destination lies a fence folder; after unpacking, nothing but the destination and
// the empty fence may be in the scratch folder, every link beneath the destination must resolve
// inside it, and an accepted archive must have left each listed entry in place.
void checkUnpacking(const TarSourceOpener& open, const std::optional<TarListing>& listing)
{
    if (!listing || listing->entries.size() > kFuzzMaxUnpackedEntries
        || listing->totalBytes > kFuzzMaxUnpackedBytes)
        return;
    static QTemporaryDir scratch;
    const QDir root(scratch.path());
    const QString out = root.filePath(QStringLiteral("out"));
    const QString fence = root.filePath(QStringLiteral("fence"));
    if (!QDir(out).removeRecursively() || !root.mkpath(QStringLiteral("out"))
        || !root.mkpath(QStringLiteral("fence")))
        __builtin_trap();

    const TarUnpackResult result = extractTarArchive(open, out);

    const QStringList around =
        root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (around != QStringList{QStringLiteral("fence"), QStringLiteral("out")})
        __builtin_trap();
    if (!QDir(fence).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        __builtin_trap();
    const QString canonicalOut = QFileInfo(out).canonicalFilePath();
    QDirIterator walk(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo found(walk.next());
        if (!found.isSymLink())
            continue;
        const QString resolved = found.canonicalFilePath(); // empty for a link to nothing
        if (!resolved.isEmpty() && !fuzzInside(resolved, canonicalOut))
            __builtin_trap();
    }
    if (result.ok()) {
        for (const TarEntry& entry : listing->entries) {
            struct stat status {};
            if (::lstat(QFile::encodeName(out + QLatin1Char('/') + entry.path).constData(), &status) != 0)
                __builtin_trap();
        }
    }
    QDir(out).removeRecursively();
}

} // namespace

// An update archive: read as a plain tar stream, and as gzip when it says it is one; what the
// listing accepts is then unpacked for real.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    MemoryArchiveSource plain(input);
    const std::optional<TarListing> plainListing = listTarArchive(plain);
    checkListing(plainListing);
    checkUnpacking([input] { return std::make_unique<MemoryArchiveSource>(input); }, plainListing);
    if (input.size() >= 2 && uchar(input[0]) == 0x1f && uchar(input[1]) == 0x8b) {
        FuzzGzipSource gzip(input);
        const std::optional<TarListing> gzipListing = listTarArchive(gzip);
        checkListing(gzipListing);
        checkUnpacking([input] { return std::make_unique<FuzzGzipSource>(input); }, gzipListing);
    }
    return 0;
}
