/*
 * Prepares artifact content for display within fixed limits: strict UTF-8 decoding, CSV lines,
 * text blocks, the image decode width and the PDFs to accept. Text over a limit is refused whole
 * with nullopt, while an image width is clamped. Blocks and their start offsets come from one
 * range helper, so entry i of either list describes the same piece.
 */
#include "records/artifact/artifact_content_rules.h"

#include <QByteArrayMatcher>
#include <QStringDecoder>

#include <cmath>
#include <utility>

namespace vandrel {

std::optional<QString> decodeArtifactText(QByteArrayView bytes)
{
    if (bytes.size() > kArtifactTextByteLimit)
        return std::nullopt;
    // Stateless: a sequence cut off at the end is an error rather than a tail kept pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Without ConvertInitialBom a byte order mark at the start is dropped.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A break ends a line rather than starting one: "a\n\nb\n" gives "a", "" and "b", with no empty
// line after the last break.
std::optional<QStringList> splitArtifactCsvLines(const QString& text)
{
    QStringList lines;
    const qsizetype size = text.size();
    qsizetype start = 0;
    qsizetype at = 0;
    while (at < size) {
        const QChar c = text.at(at);
        if (c != u'\n' && c != u'\r') {
            ++at;
            continue;
        }
        if (lines.size() == kArtifactCsvLineLimit)
            return std::nullopt;
        lines.append(text.mid(start, at - start));
        at += (c == u'\r' && at + 1 < size && text.at(at + 1) == u'\n') ? 2 : 1;
        start = at;
    }
    if (start < size) {
        if (lines.size() == kArtifactCsvLineLimit)
            return std::nullopt;
        lines.append(text.mid(start));
    }
    return lines;
}

namespace {

// The pieces of splitArtifactTextBlocks as [start, end) ranges of the text.
QList<std::pair<qsizetype, qsizetype>> artifactTextBlockRanges(const QString& text, qsizetype maxCharacters)
{
    // At least 2, because stepping back from a surrogate pair takes one character off the piece;
    // with 1 the piece would be empty and the loop would never advance.
    maxCharacters = qMax<qsizetype>(2, maxCharacters);
    QList<std::pair<qsizetype, qsizetype>> blocks;
    const qsizetype size = text.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start + maxCharacters;
        qsizetype next = end;
        if (end >= size) {
            end = size;
            next = size;
        } else {
            // The last line end within reach; its break (LF, CR or CR LF) goes with neither piece.
            qsizetype at = end;
            // Starts at end itself, so a full-length piece followed by a break stays whole. With a
            // maximum of 3, "ab\ncd" gives [0, 2) and [3, 5).
            while (at > start && text.at(at) != u'\n' && text.at(at) != u'\r')
                --at;
            if (at > start) {
                next = at + 1;
                if (text.at(at) == u'\r' && next < size && text.at(next) == u'\n')
                    ++next;
                else if (text.at(at) == u'\n' && text.at(at - 1) == u'\r')
                    --at;
                // No break to cut at, and a cut here would split a surrogate pair, so the pair
                // moves whole to the next piece.
                end = at;
            } else if (text.at(end - 1).isHighSurrogate()) {
                --end;
                next = end;
            }
        }
        blocks.append({start, end});
        start = next;
    }
    return blocks;
}

} // namespace

QStringList splitArtifactTextBlocks(const QString& text, qsizetype maxCharacters)
{
    QStringList blocks;
    for (const auto& [start, end] : artifactTextBlockRanges(text, maxCharacters))
        blocks.append(text.mid(start, end - start));
    return blocks;
}

QList<qsizetype> artifactTextBlockStarts(const QString& text, qsizetype maxCharacters)
{
    QList<qsizetype> starts;
    for (const auto& range : artifactTextBlockRanges(text, maxCharacters))
        starts.append(range.first);
    return starts;
}

int artifactImageDecodeWidth(qreal windowWidth, qreal devicePixelRatio)
{
    const qreal width = windowWidth * devicePixelRatio;
    // NaN fails each comparison, so it is tested by name. Both bounds are applied before lround,
    // which keeps the conversion to int in range.
    if (std::isnan(width) || width < 1)
        return 1;
    if (width >= kArtifactImageDecodeWidthLimit)
        return kArtifactImageDecodeWidthLimit;
    return qMax(1, int(std::lround(width)));
}

bool pdfDeclaresEncryption(QByteArrayView bytes)
{
    static const QByteArrayMatcher encryptKey(QByteArrayLiteral("/Encrypt"));
    qsizetype from = 0;
    while (true) {
        const qsizetype found = encryptKey.indexIn(bytes.data(), bytes.size(), from);
        if (found < 0)
            return false;
        // "/EncryptMetadata" is another key (of a crypt filter), not a declaration.
        const qsizetype next = found + 8;
        if (next >= bytes.size())
            return true;
        const char c = bytes.at(next);
        const bool nameGoesOn = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                                || c == '_' || c == '#' || c == '.' || c == '-';
        if (!nameGoesOn)
            return true;
        from = next;
    }
}

// Zero pages and exactly the limit both pass; a negative count is refused.
bool artifactPdfAcceptable(bool encrypted, int pageCount)
{
    return !encrypted && pageCount >= 0 && pageCount <= kArtifactPdfPageLimit;
}

} // namespace vandrel
