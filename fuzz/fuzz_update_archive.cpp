#include "fuzz_support.h"
#include "host/update/tar_archive.h"

#include <QBuffer>

using namespace vandrel;

namespace {

// Whatever the listing accepts stays inside the archive's folder.
void checkListing(const std::optional<TarListing>& listing)
{
    if (!listing)
        return;
    for (const TarEntry& entry : listing->entries) {
        if (entry.path.startsWith(QLatin1Char('/'))
            || entry.path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            __builtin_trap();
        if (entry.kind == TarEntry::Kind::symlink && entry.linkTarget.startsWith(QLatin1Char('/')))
            __builtin_trap();
        if (entry.size < 0)
            __builtin_trap();
    }
}

} // namespace

// An update archive: read as a plain tar stream, and as gzip when it says it is one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input = fuzz::bytes(data, size);
    MemoryArchiveSource plain(input);
    checkListing(listTarArchive(plain));
    if (input.size() >= 2 && uchar(input[0]) == 0x1f && uchar(input[1]) == 0x8b) {
        QByteArray copy = input.toByteArray();
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        GzipArchiveSource gzip(buffer);
        checkListing(listTarArchive(gzip));
    }
    return 0;
}
