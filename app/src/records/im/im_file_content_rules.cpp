/*
 * Parses message content into a JSON object and judges single fields of it: name, size,
 * dimensions, MIME type and voice claim. The functions share no state and answer a bad value with
 * null or false, so each caller decides whether one bad field sinks the whole message or is just
 * dropped.
 */
#include "records/im/im_file_content_rules.h"

#include "records/im/im_media_presentation.h"

#include <cmath>

namespace vandrel::im_file_content {

std::optional<Json> parseContentObject(const QString& content)
{
    if (content.isEmpty())
        return std::nullopt;
    // The limit is in UTF-8 bytes, while QString counts UTF-16 units, so the text is converted
    // before it is measured.
    const QByteArray utf8 = content.toUtf8();
    if (utf8.size() > kMaxContentBytes)
        return std::nullopt;
    Json parsed = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<qint64> optDimension(const Json* value)
{
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    if (value->is_number_float() && !std::isfinite(value->get<double>()))
        return std::nullopt;
    // The sign is tested after truncation: 640.9 gives 640, but 0.9 becomes 0 and is refused.
    const qint64 whole = truncatedInteger(*value);
    if (whole <= 0)
        return std::nullopt;
    return whole;
}

std::optional<qint64> fileSize(const Json* value)
{
    if (value == nullptr || !value->is_number_integer())
        return std::nullopt;
    const qint64 size = truncatedInteger(*value);
    if (size < 1 || size > kMaxFileBytes)
        return std::nullopt;
    return size;
}

bool isAcceptableName(const QString& name)
{
    return isSafeImMediaDisplayName(name) && codePointCount(name) <= kMaxNameCodePoints;
}

bool isCanonicalMime(const QString& mime)
{
    return mime == imTrimmed(mime) && mime == mime.toLower();
}

bool isAcceptableVoice(bool hasDoc, const QString& mime, std::optional<qint64> durationMs)
{
    // "audio/" has six characters, so a length of 7 demands a subtype. The duration's lower bound
    // is not tested here; it holds when the value comes from optDimension.
    return hasDoc && isCanonicalMime(mime) && mime.startsWith(QLatin1String("audio/")) && mime.size() >= 7
           && durationMs.has_value() && *durationMs <= kMaxVoiceDurationMs;
}

} // namespace vandrel::im_file_content
