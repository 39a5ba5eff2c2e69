/*
 * Walks the marker segments of a JPEG to its EXIF block, and reads or edits the TIFF structure in
 * that block as raw bytes. jpegExifPayload cuts the block out; exifOrientation and
 * exifWithoutOrientation take such a block and first pass it through exifFirstDirectory. The
 * helpers that read and write numbers check no bounds themselves, so they rely on the directory
 * having been found to lie inside the data.
 */
#include "records/composer/jpeg_exif.h"

#include <cstring>

namespace vandrel {

namespace {

constexpr quint16 kOrientationTag = 0x0112;
constexpr quint16 kShortType = 3;

// IFD0 of a TIFF structure: where its entry count stands and how many entries it has.
struct ExifDirectory {
    bool bigEndian = false;
    // Counted from the start of the TIFF structure; the 12-byte entries begin 2 bytes further on.
    qsizetype countAt = 0;
    int entries = 0;
};

// The casts to quint8 matter where char is signed: 0xFF would otherwise spread into the high bits.
// Bytes 01 12 give 0x0112 big-endian and 0x1201 little-endian.
quint16 exifRead16(const QByteArray& data, qsizetype at, bool bigEndian)
{
    const auto b0 = quint8(data[at]);
    const auto b1 = quint8(data[at + 1]);
    return bigEndian ? quint16((b0 << 8) | b1) : quint16((b1 << 8) | b0);
}

// The two halves swap places with the byte order: little-endian 08 00 00 00 has its low half, 8,
// first and its high half, 0, at `at` + 2, which gives 8.
quint32 exifRead32(const QByteArray& data, qsizetype at, bool bigEndian)
{
    const quint32 high = exifRead16(data, bigEndian ? at : at + 2, bigEndian);
    const quint32 low = exifRead16(data, bigEndian ? at + 2 : at, bigEndian);
    return (high << 16) | low;
}

void exifWrite16(QByteArray& data, qsizetype at, quint16 value, bool bigEndian)
{
    data[at] = char(bigEndian ? value >> 8 : value & 0xFF);
    data[at + 1] = char(bigEndian ? value & 0xFF : value >> 8);
}

std::optional<ExifDirectory> exifFirstDirectory(const QByteArray& exif)
{
    if (exif.size() < 8)
        return std::nullopt;
    ExifDirectory directory;
    if (exif.startsWith("MM"))
        directory.bigEndian = true;
    else if (!exif.startsWith("II"))
        return std::nullopt;
    if (exifRead16(exif, 2, directory.bigEndian) != 42)
        return std::nullopt;
    const quint32 offset = exifRead32(exif, 4, directory.bigEndian);
    // An offset below 8 would point into the header itself. The sum is made in 64 bits, as adding
    // 2 to an offset near 2^32 would wrap in 32.
    if (offset < 8 || qint64(offset) + 2 > exif.size())
        return std::nullopt;
    directory.countAt = qsizetype(offset);
    directory.entries = exifRead16(exif, directory.countAt, directory.bigEndian);
    // The entries and the offset of the next directory must be inside the data.
    if (qint64(directory.countAt) + 2 + qint64(directory.entries) * 12 + 4 > exif.size())
        return std::nullopt;
    return directory;
}

// Where the orientation entry of IFD0 begins, or -1.
qsizetype exifOrientationEntry(const QByteArray& exif, const ExifDirectory& directory)
{
    for (int i = 0; i < directory.entries; ++i) {
        const qsizetype entry = directory.countAt + 2 + qsizetype(i) * 12;
        if (exifRead16(exif, entry, directory.bigEndian) == kOrientationTag)
            return entry;
    }
    return -1;
}

} // namespace

std::optional<QByteArray> jpegExifPayload(const QByteArray& jpeg)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8)
        return std::nullopt;
    qsizetype at = 2;
    while (at + 1 < jpeg.size()) {
        if (quint8(jpeg[at]) != 0xFF)
            return std::nullopt;
        // Fill bytes before a marker.
        while (at + 1 < jpeg.size() && quint8(jpeg[at + 1]) == 0xFF)
            ++at;
        if (at + 1 >= jpeg.size())
            return std::nullopt;
        const quint8 marker = quint8(jpeg[at + 1]);
        at += 2;
        // End of image or start of scan: compressed data follow a scan header, so the segment walk
        // cannot go on.
        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt;
        // These markers stand alone, without a length field, so the next marker follows at once.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (at + 2 > jpeg.size())
            return std::nullopt;
        // The length counts its own two bytes but not the marker, hence the minimum of 2 and the
        // jump by `length` from here.
        const qsizetype length = (quint8(jpeg[at]) << 8) | quint8(jpeg[at + 1]);
        if (length < 2 || at + length > jpeg.size())
            return std::nullopt;
        // Eight bytes cover the length field and "Exif\0\0", which keeps the comparison inside the
        // segment. An APP1 segment with other content, such as XMP, is stepped over.
        if (marker == 0xE1 && length >= 8 && std::memcmp(jpeg.constData() + at + 2, "Exif\0\0", 6) == 0)
            return jpeg.mid(at + 8, length - 8);
        at += length;
    }
    return std::nullopt;
}

std::optional<int> exifOrientation(const QByteArray& exif)
{
    const std::optional<ExifDirectory> directory = exifFirstDirectory(exif);
    if (!directory)
        return std::nullopt;
    const qsizetype entry = exifOrientationEntry(exif, *directory);
    // In an entry the type stands 2 bytes after the tag and the value 8 bytes after it. A short
    // fills the first two of the four value bytes in either byte order.
    if (entry < 0 || exifRead16(exif, entry + 2, directory->bigEndian) != kShortType)
        return std::nullopt;
    const int value = exifRead16(exif, entry + 8, directory->bigEndian);
    if (value < 1 || value > 8)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> exifWithoutOrientation(const QByteArray& exif)
{
    std::optional<ExifDirectory> directory = exifFirstDirectory(exif);
    if (!directory)
        return std::nullopt;
    QByteArray edited = exif;
    // Every orientation entry goes: a directory may name the tag more than once.
    for (qsizetype entry = exifOrientationEntry(edited, *directory); entry >= 0;
         entry = exifOrientationEntry(edited, *directory)) {
        // With 3 entries and the count at 8, `end` is 8 + 2 + 36 + 4 = 50. Removing the entry at
        // 22 moves bytes 34 to 49 down to 22 and zeroes 38 to 49.
        const qsizetype end = directory->countAt + 2 + qsizetype(directory->entries) * 12 + 4;
        // The entries after it and the next directory's offset move up by one entry.
        std::memmove(edited.data() + entry, edited.constData() + entry + 12, size_t(end - entry - 12));
        std::memset(edited.data() + end - 12, 0, 12);
        // The count in memory steers the next search and the one in the bytes serves later
        // readers, so both must drop together. The count shrinks on each pass, which ends the
        // loop.
        --directory->entries;
        exifWrite16(edited, directory->countAt, quint16(directory->entries), directory->bigEndian);
    }
    return edited;
}

} // namespace vandrel
