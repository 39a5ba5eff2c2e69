#include "records/artifact/artifact_content_rules.h"

#include <QByteArrayMatcher>
#include <QStringDecoder>

#include <cmath>

namespace vandrel {

std::optional<QString> decodeArtifactText(QByteArrayView bytes)
{
    if (bytes.size() > kArtifactTextByteLimit)
        return std::nullopt;
    // Stateless: a sequence cut off at the end is an error rather than a tail kept pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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

int artifactImageDecodeWidth(qreal windowWidth, qreal devicePixelRatio)
{
    const qreal width = windowWidth * devicePixelRatio;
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

bool artifactPdfAcceptable(bool encrypted, int pageCount)
{
    return !encrypted && pageCount >= 0 && pageCount <= kArtifactPdfPageLimit;
}

} // namespace vandrel
