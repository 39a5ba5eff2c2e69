#pragma once

#include <QByteArray>

#include <optional>

namespace vandrel {

// The EXIF block of a camera photo, read and edited without decoding the picture: the photo is
// turned upright by its orientation tag and re-encoded, and its other EXIF data go into the new
// JPEG with the tag taken out (it would turn the upright picture once more).

// The EXIF data (the TIFF structure after "Exif\0\0") of the first APP1 segment of a JPEG that
// holds one before its scan; none for anything else, a broken marker chain included.
std::optional<QByteArray> jpegExifPayload(const QByteArray& jpeg);

// The orientation (1 to 8) that IFD0 of the EXIF data names; none when it names none, or names
// something else, or the structure is broken.
std::optional<int> exifOrientation(const QByteArray& exif);

// The EXIF data with IFD0's orientation entries removed; unchanged when there is none; none
// when the structure is broken. The other entries keep their offsets: the entries after the removed
// one move up by one place and the freed place at the end of the directory is zeroed.
std::optional<QByteArray> exifWithoutOrientation(const QByteArray& exif);

} // namespace vandrel
