/*
 * Turns the JSON content of a file message into a checked ImFileMeta and back into JSON text.
 * Incoming content passes from fromContent through the shared parser to fromObject, which builds a
 * record only after the id, name, size, MIME, voice and URL checks have passed. The constructor
 * itself checks nothing, so a record built directly is held only to the id and length rules of
 * encode. An id made of blanks counts as unset throughout.
 */
#include "records/im/im_file_meta.h"

#include "records/im/im_file_content_rules.h"

#include <cmath>
#include <stdexcept>

namespace vandrel {

using namespace im_file_content;

ImFileMeta::ImFileMeta(QString docId, std::optional<QString> vodFileId, QString url, QString name, qint64 size,
                       QString mime, std::optional<qint64> width, std::optional<qint64> height,
                       std::optional<QString> kind, std::optional<qint64> durationMs)
    : m_docId(std::move(docId))
    , m_vodFileId(std::move(vodFileId))
    , m_url(std::move(url))
    , m_name(std::move(name))
    , m_size(size)
    , m_mime(std::move(mime))
    , m_width(width)
    , m_height(height)
    , m_kind(std::move(kind))
    , m_durationMs(durationMs)
{
}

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

// Exceptions raised in here become null only by way of fromContent; a caller that comes straight
// to this method has to handle them itself.
std::optional<ImFileMeta> ImFileMeta::fromObject(const Json& object, const ImUrlAllowLists& allowLists)
{
    const QString docId = stringOrEmpty(object, "doc_id");
    const std::optional<QString> vodFileId = stringOrNull(object, "vod_file_id");
    const QString url = stringOrEmpty(object, "url");
    const QString name = stringOrEmpty(object, "name");
    const QString mime = stringOrEmpty(object, "mime");
    const std::optional<qint64> size = fileSize(imField(object, "size"));
    if (!size)
        return std::nullopt;
    // These two flags are compared below: equal flags mean both ids or neither, and either way the
    // storage kind, and with it the allow-list to use, would be undecided.
    const bool hasDoc = !isImBlank(docId);
    const bool hasVod = vodFileId.has_value() && !isImBlank(*vodFileId);
    const std::optional<qint64> durationMs = optDimension(imField(object, "duration_ms"));
    const std::optional<QString> kind = stringOrNull(object, "kind");

    // A VOD entry whose kind is "voice" makes no voice claim; it goes on as a video and must meet
    // the video rules.
    const bool voiceClaim = kind == QStringLiteral("voice") && !hasVod;
    if (hasDoc == hasVod || url.isEmpty() || !isAcceptableName(name) || isImBlank(mime))
        return std::nullopt;
    if (voiceClaim && !isAcceptableVoice(hasDoc, mime, durationMs))
        return std::nullopt;
    if (hasDoc) {
        if (!allowLists.allowsFileUrl(url))
            return std::nullopt;
    } else {
        // "video/" has six characters, so more than 6 means that a subtype follows. A document
        // needs only a MIME type that is not blank, so this stricter test applies to VOD entries
        // alone.
        const bool videoMime = isCanonicalMime(mime) && mime.startsWith(QLatin1String("video/"))
                               && mime.size() > 6;
        if (!videoMime || !allowLists.allowsVodUrl(url))
            return std::nullopt;
    }
    // A blank VOD id is stored as null, so records made from "" and from a missing key compare
    // equal. A bad width or height just becomes null and does not refuse the file.
    return ImFileMeta(docId, hasVod ? vodFileId : std::nullopt, url, name, *size, mime,
                      optDimension(imField(object, "w")), optDimension(imField(object, "h")), kind, durationMs);
}

QString ImFileMeta::encode() const
{
    const bool hasDoc = !isImBlank(m_docId);
    const bool hasVod = m_vodFileId.has_value() && !isImBlank(*m_vodFileId);
    if (hasDoc == hasVod)
        throw std::logic_error("file metadata requires exactly one resource id");
    Json object = Json::object();
    if (hasDoc)
        object["doc_id"] = utf8Of(m_docId);
    if (hasVod)
        object["vod_file_id"] = utf8Of(*m_vodFileId);
    object["url"] = utf8Of(m_url);
    object["name"] = utf8Of(m_name);
    object["size"] = m_size;
    object["mime"] = utf8Of(m_mime);
    if (m_width)
        object["w"] = *m_width;
    if (m_height)
        object["h"] = *m_height;
    if (m_kind)
        object["kind"] = utf8Of(*m_kind);
    if (m_durationMs)
        object["duration_ms"] = *m_durationMs;
    // Compact output with non-ASCII text left unescaped, which keeps a Chinese name at three bytes
    // a character rather than six. The replace handler puts U+FFFD in place of invalid UTF-8,
    // where the default one would throw.
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Every receiver refuses larger content; sending it would post a message nobody can open.
    if (static_cast<qsizetype>(text.size()) > kMaxContentBytes)
        throw std::logic_error("file metadata exceeds 4096 bytes");
    return qStringOf(text);
}

QString ImFileMeta::resourceId() const
{
    if (!isImBlank(m_docId))
        return m_docId;
    return m_vodFileId.value_or(QString());
}

bool ImFileMeta::isVod() const
{
    return m_vodFileId.has_value() && !isImBlank(*m_vodFileId);
}

bool ImFileMeta::isImage() const
{
    return m_mime.startsWith(QLatin1String("image/"));
}

bool ImFileMeta::isVoice() const
{
    // Looks at the claim alone, not at MIME type or duration. Those were checked if the record
    // came from fromObject, but not if it was built directly.
    return m_kind == QStringLiteral("voice") && !isVod();
}

QString ImFileMeta::sizeLabel() const
{
    return imFileSizeLabel(m_size);
}

QString imFileSizeLabel(qint64 size)
{
    if (size < 1)
        return QString();
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(size);
    int unit = 0;
    // Stops at GB, so larger values keep growing in that unit: 2^41 bytes read "2048 GB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    QString number;
    // Bytes and values from 10 up are shown whole, smaller ones with one decimal: 1536 bytes
    // become 1.5 and read "1.5 KB", 10240 bytes read "10 KB".
    if (value >= 10 || unit == 0)
        number = QString::number(static_cast<qint64>(std::round(value)));
    else
        number = QString::number(std::round(value * 10) / 10, 'f', 1);
    return number + u' ' + QLatin1String(units[unit]);
}

} // namespace vandrel
