#pragma once

#include "records/im/im_http_response.h"
#include "records/im/im_forward_results.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// What an IM error reply says about the failure. Error replies are read without trust: any
// body that is not the expected object becomes a short error text and nothing else.
class ImErrorBody {
public:
    // Longest piece of a non-object body kept as the error text (UTF-16 code units).
    static constexpr qsizetype kMaxRawErrorLength = 200;

    static ImErrorBody parse(const QString& body);

    // The Retry-After header when it is a whole number of seconds (0 or more), else the
    // "retry_after_seconds" number of `details`, truncated; none otherwise. A header holding an
    // HTTP date does not count.
    static std::optional<qint64> retryAfterSeconds(const ImHttpResponse& response,
                                                   const std::optional<Json>& details);

    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& code() const { return m_code; }
    const std::optional<Json>& details() const { return m_details; }
    const QList<ImForwardInvalidItem>& invalidItems() const { return m_invalidItems; }

private:
    std::optional<QString> m_error;
    std::optional<QString> m_code;
    std::optional<Json> m_details;
    QList<ImForwardInvalidItem> m_invalidItems;
};

} // namespace vandrel
