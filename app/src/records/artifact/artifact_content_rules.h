#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace vandrel {

// The limits the artifact renderers hold a downloaded file to before anything of it is shown.
// A renderer reads only the local file it is given; these keep a hostile or oversized file
// from costing more than a window's worth of memory and time.

// Raw bytes of a text or CSV artifact, checked before any decoding.
inline constexpr qint64 kArtifactTextByteLimit = 5'242'880;
// Rows of a CSV artifact, checked before any row is built.
inline constexpr qsizetype kArtifactCsvLineLimit = 100'000;
// The widest an image is decoded, in device pixels, whatever its own size.
inline constexpr int kArtifactImageDecodeWidthLimit = 6'324;
// Pages of a PDF artifact.
inline constexpr int kArtifactPdfPageLimit = 500;
// libmpv's demuxer cache, forward and backward, for an artifact being played.
inline constexpr qint64 kArtifactMediaDemuxerBytes = 33'554'432;

// The text of a text artifact's bytes: none when there are more than kArtifactTextByteLimit of
// them or they are not well-formed UTF-8 (a broken file is refused rather than shown with
// replacement characters). A leading byte order mark is dropped.
std::optional<QString> decodeArtifactText(QByteArrayView bytes);

// The rows of a CSV artifact: its lines as they are (a line ends at LF, CR LF or CR; a
// terminator at the very end opens no empty row), none when there are more than
// kArtifactCsvLineLimit. Fields are not split and quotes are not read: the rows show the file.
std::optional<QStringList> splitArtifactCsvLines(const QString& text);

// The pieces a plain text artifact is shown in, each at most `maxCharacters` long: whole lines
// where they fit (the line break between two pieces is dropped, each piece starts a line), a
// longer line cut where the limit falls (never inside a surrogate pair). One text block of a
// few megabytes would be laid out whole on the UI thread, for seconds; pieces are laid out as
// they scroll in.
QStringList splitArtifactTextBlocks(const QString& text, qsizetype maxCharacters);
// Where each of those pieces starts in `text`.
QList<qsizetype> artifactTextBlockStarts(const QString& text, qsizetype maxCharacters);

// The width an image artifact is decoded at: the window's width in device pixels, rounded,
// within 1..kArtifactImageDecodeWidthLimit.
int artifactImageDecodeWidth(qreal windowWidth, qreal devicePixelRatio);

// Whether a PDF file declares encryption anywhere (an /Encrypt entry in a trailer or a
// cross-reference stream). Those dictionaries are never encrypted themselves, so a
// protected file always shows the key in the clear. A document that merely names the key in
// an uncompressed content stream is refused too, which errs on the safe side.
bool pdfDeclaresEncryption(QByteArrayView bytes);

// Whether a PDF may be shown: not protected and within the page limit.
bool artifactPdfAcceptable(bool encrypted, int pageCount);

} // namespace vandrel
