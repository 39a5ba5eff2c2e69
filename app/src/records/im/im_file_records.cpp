/*
 * Holds the rules for file messages from end to end: parsing the content, checking single fields,
 * building the records, encoding them again and wording their labels. Both record types start from
 * the same parser and field checks and then part ways: ImFileMeta also demands an allow-listed URL
 * because its holders may fetch it, while ImFilePresentationFacts settles only how the message
 * looks. Nothing is kept between calls. A change to a shared check therefore shifts both what can
 * be downloaded and what is displayed.
 */
#include "records/im/im_file_records.h"
#include "records/json_input.h"

#include <cmath>
#include <stdexcept>

namespace vandrel {

QString imMediaCompactSummary(ImMediaPresentationKind kind, const QString& name)
{
    // Voice, image and video give a fixed label and ignore the name. Only the file case leaves the
    // switch and goes on to the name test below.
    switch (kind) {
    case ImMediaPresentationKind::voice:
        return QStringLiteral("[语音]");
    case ImMediaPresentationKind::image:
        return QStringLiteral("[图片]");
    case ImMediaPresentationKind::video:
        return QStringLiteral("[视频]");
    case ImMediaPresentationKind::file:
        break;
    }
    // The name comes from the sender, so it is tested again here: "report.pdf" is appended to the
    // label, while "a/report.pdf" leaves the bare label.
    if (isSafeImMediaDisplayName(name))
        return QStringLiteral("[文件] ") + name;
    return QStringLiteral("[文件]");
}

bool isSafeImMediaDisplayName(const QString& name)
{
    // The tests run on the trimmed name, so blanks around ".." do not hide it. Callers still show
    // the name untrimmed.
    const QString trimmed = imTrimmed(name);
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return false;
    // Both separators are refused whatever the platform, since the sender's system may differ from
    // the receiver's.
    if (trimmed.contains(u'/') || trimmed.contains(u'\\'))
        return false;
    return !trimmed.toLower().startsWith(QLatin1String("file:"));
}

namespace im_file_content {

std::optional<Json> parseContentObject(const QString& content)
{
    if (content.isEmpty())
        return std::nullopt;
    // Measured in UTF-8 bytes and before parsing, so the parser gets no oversized text. Chinese
    // characters take three bytes each: 1365 of them make 4095 bytes and fit, 1366 make 4098 and
    // do not.
    const QByteArray utf8 = content.toUtf8();
    if (utf8.size() > kMaxContentBytes)
        return std::nullopt;
    std::optional<Json> parsed = parseOutsideJson(utf8);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

std::optional<qint64> optDimension(const Json* value)
{
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    // Must come before the truncation: converting an infinity or NaN to an integer has no defined
    // result in C++.
    if (value->is_number_float() && !std::isfinite(value->get<double>()))
        return std::nullopt;
    const qint64 whole = truncatedInteger(*value);
    if (whole <= 0)
        return std::nullopt;
    return whole;
}

std::optional<qint64> fileSize(const Json* value)
{
    // A real is refused even when it is whole: 1024 passes, 1024.0 does not. The dimensions above
    // are more lenient and truncate.
    if (value == nullptr || !value->is_number_integer())
        return std::nullopt;
    const qint64 size = truncatedInteger(*value);
    if (size < 1 || size > kMaxFileBytes)
        return std::nullopt;
    return size;
}

bool isAcceptableName(const QString& name)
{
    // Counting code points lets a character outside the basic plane, which takes two UTF-16 units,
    // count once. The count covers the untrimmed name, so outer blanks use up the limit too.
    return isSafeImMediaDisplayName(name) && codePointCount(name) <= kMaxNameCodePoints;
}

// An empty string passes this test, which is why callers pair it with a prefix or slash test.
bool isCanonicalMime(const QString& mime) { return mime == imTrimmed(mime) && mime == mime.toLower(); }

bool isAcceptableVoice(bool hasDoc, const QString& mime, std::optional<qint64> durationMs)
{
    // A missing duration refuses the claim, and exactly 60000 ms is still accepted. Zero and
    // negative values are expected to have become null in optDimension already.
    return hasDoc && isCanonicalMime(mime) && mime.startsWith(QLatin1String("audio/")) && mime.size() >= 7
           && durationMs.has_value() && *durationMs <= kMaxVoiceDurationMs;
}

} // namespace im_file_content

using namespace im_file_content;

std::optional<ImFileMeta> ImFileMeta::fromContent(const QString& content, const ImUrlAllowLists& allowLists)
{
    try {
        const std::optional<Json> object = parseContentObject(content);
        if (!object)
            return std::nullopt;
        return fromObject(*object, allowLists);
    } catch (const std::exception&) {
        // Content from other users is never trusted: anything odd reads as unsupported.
        return std::nullopt;
    }
}

std::optional<ImFileMeta> ImFileMeta::fromObject(const Json& object, const ImUrlAllowLists& allowLists)
{
    const QString docId = stringOrEmpty(object, "doc_id");
    const std::optional<QString> vodFileId = stringOrNull(object, "vod_file_id");
    const QString url = stringOrEmpty(object, "url");
    const QString name = stringOrEmpty(object, "name");
    const QString mime = stringOrEmpty(object, "mime");
    const std::optional<qint64> size = fileSize(imField(object, "size"));
    // Size is mandatory, unlike width and height: a missing, fractional or out-of-range value ends
    // the reading here.
    if (!size)
        return std::nullopt;
    const bool hasDoc = !isImBlank(docId);
    const bool hasVod = vodFileId.has_value() && !isImBlank(*vodFileId);
    const std::optional<qint64> durationMs = optDimension(imField(object, "duration_ms"));
    const std::optional<QString> kind = stringOrNull(object, "kind");

    // With a VOD id present the word "voice" has no effect here, though the kind is still stored
    // as received.
    const bool voiceClaim = kind == QStringLiteral("voice") && !hasVod;
    if (hasDoc == hasVod || url.isEmpty() || !isAcceptableName(name) || isImBlank(mime))
        return std::nullopt;
    if (voiceClaim && !isAcceptableVoice(hasDoc, mime, durationMs))
        return std::nullopt;
    // Each storage kind has its own allow-list, so a URL accepted for documents does not thereby
    // pass for VOD, or the other way round.
    if (hasDoc) {
        if (!allowLists.allowsFileUrl(url))
            return std::nullopt;
    } else {
        const bool videoMime =
            isCanonicalMime(mime) && mime.startsWith(QLatin1String("video/")) && mime.size() > 6;
        if (!videoMime || !allowLists.allowsVodUrl(url))
            return std::nullopt;
    }
    // The values are matched to fields by position. Several neighbours share a type, such as url
    // and name or width and height, so a swapped pair would still compile.
    return ImFileMeta{docId,
                      hasVod ? vodFileId : std::nullopt,
                      url,
                      name,
                      *size,
                      mime,
                      optDimension(imField(object, "w")),
                      optDimension(imField(object, "h")),
                      kind,
                      durationMs};
}

QString ImFileMeta::encode() const
{
    const bool hasDoc = !isImBlank(docId);
    const bool hasVod = vodFileId.has_value() && !isImBlank(*vodFileId);
    // Raised for the sender's own mistake, with both ids or none. Received content in the same
    // state gives null in fromObject instead.
    if (hasDoc == hasVod)
        throw std::logic_error("file metadata requires exactly one resource id");
    Json object = Json::object();
    if (hasDoc)
        object["doc_id"] = utf8Of(docId);
    if (hasVod)
        object["vod_file_id"] = utf8Of(*vodFileId);
    object["url"] = utf8Of(url);
    object["name"] = utf8Of(name);
    object["size"] = size;
    object["mime"] = utf8Of(mime);
    // Absent facts leave their key out rather than writing null; fromObject reads a missing key
    // back as absent.
    if (width)
        object["w"] = *width;
    if (height)
        object["h"] = *height;
    if (kind)
        object["kind"] = utf8Of(*kind);
    if (durationMs)
        object["duration_ms"] = *durationMs;
    // Invalid UTF-8 is replaced rather than raised as an error, and the length test that follows
    // measures these final bytes, quotes and escapes included.
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Every receiver refuses larger content; sending it would post a message nobody can open.
    if (static_cast<qsizetype>(text.size()) > kMaxContentBytes)
        throw std::logic_error("file metadata exceeds 4096 bytes");
    return qStringOf(text);
}

QString ImFileMeta::resourceId() const
{
    if (!isImBlank(docId))
        return docId;
    return vodFileId.value_or(QString());
}

bool ImFileMeta::isVod() const { return vodFileId.has_value() && !isImBlank(*vodFileId); }

// The match is case-sensitive, and fromObject does not demand lower case from documents, so
// "Image/png" is not an image here.
bool ImFileMeta::isImage() const { return mime.startsWith(QLatin1String("image/")); }

bool ImFileMeta::isVoice() const { return kind == QStringLiteral("voice") && !isVod(); }

QString ImFileMeta::sizeLabel() const { return imFileSizeLabel(size); }

QString imFileSizeLabel(qint64 size)
{
    if (size < 1)
        return QString();
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(size);
    int unit = 0;
    // Each round moves one unit up: 2621440 bytes become 2560 KB, then 2.5 MB. The limit of 3
    // keeps the index inside the four unit names.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    QString number;
    // Below 10 the decimal is kept even when it is zero, so 2048 bytes read "2.0 KB"; plain bytes
    // are shown whole.
    if (value >= 10 || unit == 0)
        number = QString::number(static_cast<qint64>(std::round(value)));
    else
        number = QString::number(std::round(value * 10) / 10, 'f', 1);
    return number + u' ' + QLatin1String(units[unit]);
}

std::optional<ImFilePresentationFacts> ImFilePresentationFacts::fromContent(const QString& content)
{
    try {
        const std::optional<Json> object = parseContentObject(content);
        if (!object)
            return std::nullopt;
        return fromObject(*object);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ImFilePresentationFacts> ImFilePresentationFacts::fromObject(const Json& object)
{
    const QString docId = stringOrEmpty(object, "doc_id");
    const std::optional<QString> vodFileId = stringOrNull(object, "vod_file_id");
    const QString name = stringOrEmpty(object, "name");
    const QString mime = stringOrEmpty(object, "mime");
    const Json* url = imField(object, "url");
    const std::optional<qint64> durationMs = optDimension(imField(object, "duration_ms"));
    const std::optional<QString> kind = stringOrNull(object, "kind");

    const bool hasDoc = !isImBlank(docId);
    const bool hasVod = vodFileId.has_value() && !isImBlank(*vodFileId);
    const bool voiceClaim = kind == QStringLiteral("voice") && !hasVod;
    const bool wellFormedMime = isCanonicalMime(mime) && mime.contains(u'/') && !mime.endsWith(u'/');

    if (hasDoc == hasVod)
        return std::nullopt;
    // get_ref raises on a value that is not a string, so the type test has to stand before it.
    if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty())
        return std::nullopt;
    if (!isAcceptableName(name) || !fileSize(imField(object, "size")) || !wellFormedMime)
        return std::nullopt;
    // A bare "video/" needs no length test here, because wellFormedMime has already refused a
    // trailing slash.
    if (hasVod && !mime.startsWith(QLatin1String("video/")))
        return std::nullopt;
    const bool voice = voiceClaim && isAcceptableVoice(hasDoc, mime, durationMs);
    if (voiceClaim && !voice)
        return std::nullopt;

    // Anything not claimed below stays a file row, such as a PDF, or an audio document whose kind
    // is not "voice".
    ImMediaPresentationKind presented = ImMediaPresentationKind::file;
    if (voice)
        presented = ImMediaPresentationKind::voice;
    else if (mime.startsWith(QLatin1String("image/")) && mime.size() >= 7)
        presented = ImMediaPresentationKind::image;
    else if (hasVod)
        presented = ImMediaPresentationKind::video;
    return ImFilePresentationFacts{presented, name};
}

} // namespace vandrel
