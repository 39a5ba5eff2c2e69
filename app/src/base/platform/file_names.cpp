/*
 * Shortens names by counting UTF-8 bytes rather than QString's UTF-16 units, since the limit is in
 * bytes. boundedFileNameWithSuffix measures the suffix, boundedFileName takes that off the limit,
 * and a name over the rest is cut by utf8Prefix and tagged with a hash.
 */
#include "base/platform/file_names.h"

#include <QCryptographicHash>

namespace vandrel {

namespace {

constexpr qsizetype kFileNameHashDigits = 16;

qsizetype utf8LengthOfCodePoint(char32_t codePoint)
{
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    return 4;
}

// The longest prefix of `text` in whole code points whose UTF-8 form has at most `budget` bytes.
QString utf8Prefix(const QString& text, qsizetype budget)
{
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const QChar unit = text.at(end);
        const bool pair =
            unit.isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        // A lone surrogate becomes U+FFFD (three bytes) in UTF-8.
        const char32_t codePoint = pair                 ? QChar::surrogateToUcs4(unit, text.at(end + 1))
                                   : unit.isSurrogate() ? char32_t(0xFFFD)
                                                        : char32_t(unit.unicode());
        const qsizetype bytes = utf8LengthOfCodePoint(codePoint);
        if (used + bytes > budget)
            break;
        used += bytes;
        // A surrogate pair is one code point in two units, so both are passed together and never
        // split.
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

} // namespace

QString boundedFileName(const QString& name, qsizetype suffixBytes)
{
    const QByteArray utf8 = name.toUtf8();
    const qsizetype budget = kMaxFileNameBytes - suffixBytes;
    if (utf8.size() <= budget)
        return name;
    const QString tag =
        QLatin1Char('~')
        + QString::fromLatin1(
            QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(kFileNameHashDigits));
    // The tag is ASCII, so its size is its byte count. For 300 ASCII letters and a 13-byte suffix:
    // budget 242, prefix 225, tag 17, in all 255 with the suffix.
    return utf8Prefix(name, budget - tag.size()) + tag;
}

QString boundedFileNameWithSuffix(const QString& name, const QString& suffix)
{
    return boundedFileName(name, suffix.toUtf8().size()) + suffix;
}

} // namespace vandrel
