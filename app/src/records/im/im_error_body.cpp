/*
 * Extracts the error text, code, details and rejected items from a failed IM reply, and works out
 * how long to wait before a retry. parse falls back to a piece of the raw body when the JSON is
 * unusable. retryAfterSeconds takes the details separately, so it can be given those that parse
 * kept.
 */
#include "records/im/im_error_body.h"

namespace vandrel {

ImErrorBody ImErrorBody::parse(const QString& body) {
    ImErrorBody result;
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return result;

    const std::optional<Json> decoded = tryParseJson(trimmed);
    if (decoded && decoded->is_object()) {
        try {
            const Json* invalid = imField(*decoded, "invalid_items");
            const Json* details = imField(*decoded, "details");
            // A top-level null counts as absent, but another non-array value does not: it blocks
            // the look into details and yields an empty list.
            if ((invalid == nullptr || invalid->is_null()) && details != nullptr && details->is_object())
                invalid = imField(*details, "invalid_items");
            result.m_invalidItems = ImForwardInvalidItem::decodeList(invalid);
            result.m_error = stringOrNull(*decoded, "error");
            if (!result.m_error)
                result.m_error = stringOrNull(*decoded, "message");
            result.m_code = stringOrNull(*decoded, "code");
            if (details != nullptr && details->is_object())
                result.m_details = *details;
            return result;
        } catch (const ImWireTypeError&) {
            // Drops the fields already filled in, so a half-read object never mixes with the raw
            // text set below.
            result = ImErrorBody();
        }
    }
    result.m_error = trimmed.left(kMaxRawErrorLength);
    return result;
}

std::optional<qint64> ImErrorBody::retryAfterSeconds(const ImHttpResponse& response,
                                                     const std::optional<Json>& details) {
    if (const std::optional<QString> header = response.header(QStringLiteral("Retry-After"))) {
        bool ok = false;
        const qint64 seconds = header->trimmed().toLongLong(&ok, 10);
        // "120" gives 120, while "-1" or a date falls through to the details.
        if (ok && seconds >= 0)
            return seconds;
    }
    if (details) {
        const Json* value = imField(*details, "retry_after_seconds");
        if (value != nullptr && value->is_number())
            return truncatedInteger(*value);
    }
    return std::nullopt;
}

} // namespace vandrel
