#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vandrel {

// An image format told by its leading bytes: the file extension and MIME type a pasted or
// dropped image is stored and sent with.
struct ImClipboardImageFormat {
    QString extension;
    QString mime;

    friend bool operator==(const ImClipboardImageFormat&, const ImClipboardImageFormat&) = default;
};

// The format whose signature `bytes` begin with, tested in this order: PNG, BMP ("BM"), JPEG
// (FF D8 FF), GIF ("GIF87a", "GIF89a"), WEBP ("RIFF" at 0 and "WEBP" at 8, so at least 12
// bytes). Fewer bytes than a signature never match it; no match gives none.
std::optional<ImClipboardImageFormat> detectImClipboardImageFormat(const QByteArray& bytes);

} // namespace vandrel
