/*
 * Compares the first bytes with fixed signatures one after another, and the first match decides
 * the extension and MIME type. Nothing behind the signature is read, so a truncated picture that
 * begins correctly still gets its format.
 */
#include "records/composer/image_signature.h"

namespace vandrel {

std::optional<ImClipboardImageFormat> detectImClipboardImageFormat(const QByteArray& bytes)
{
    // The size test comes first because sliced() requires the range to lie inside the bytes.
    const auto at = [&bytes](qsizetype offset, QByteArrayView signature) {
        return bytes.size() >= offset + signature.size()
               && QByteArrayView(bytes).sliced(offset, signature.size()) == signature;
    };
    if (at(0, QByteArrayView("\x89PNG\r\n\x1A\n", 8)))
        return ImClipboardImageFormat{.extension = QStringLiteral("png"),
                                      .mime = QStringLiteral("image/png")};
    if (at(0, "BM"))
        return ImClipboardImageFormat{.extension = QStringLiteral("bmp"),
                                      .mime = QStringLiteral("image/bmp")};
    if (at(0, QByteArrayView("\xFF\xD8\xFF", 3)))
        return ImClipboardImageFormat{.extension = QStringLiteral("jpg"),
                                      .mime = QStringLiteral("image/jpeg")};
    if (at(0, "GIF87a") || at(0, "GIF89a"))
        return ImClipboardImageFormat{.extension = QStringLiteral("gif"),
                                      .mime = QStringLiteral("image/gif")};
    // RIFF also begins WAV and AVI files, so the second word decides. Bytes 4 to 7 hold a size
    // that varies and are skipped.
    if (bytes.size() >= 12 && at(0, "RIFF") && at(8, "WEBP"))
        return ImClipboardImageFormat{.extension = QStringLiteral("webp"),
                                      .mime = QStringLiteral("image/webp")};
    return std::nullopt;
}

} // namespace vandrel
