/*
 * Keeps an HTTP reply in memory and finds headers by linear scan, so "content-type" matches
 * "Content-Type" and list order decides between duplicates.
 */
#include "records/im/im_http_response.h"

namespace vandrel {

ImHttpResponse::ImHttpResponse(int status, QString body, Headers headers)
    : m_status(status)
    , m_body(std::move(body))
    , m_headers(std::move(headers)) {}

std::optional<QString> ImHttpResponse::header(const QString& name) const {
    const QString wanted = name.toLower();
    for (const auto& [headerName, value] : m_headers) {
        if (headerName.toLower() == wanted)
            return value;
    }
    return std::nullopt;
}

} // namespace vandrel
