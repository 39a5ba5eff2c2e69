#pragma once

#include "records/im/im_error_kind.h"
#include "records/im/im_forward_results.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vandrel {

// The failure of every IM service call: what kind of failure it was, and whatever the server
// said about it. Callers decide on retries with isRetriable() and show texts by kind.
class ImApiException : public std::runtime_error {
public:
    explicit ImApiException(ImErrorKind kind, std::optional<int> status = std::nullopt,
                            std::optional<QString> error = std::nullopt,
                            std::optional<QString> code = std::nullopt,
                            std::optional<Json> details = std::nullopt,
                            std::optional<qint64> retryAfterSeconds = std::nullopt,
                            QList<ImForwardInvalidItem> invalidItems = {});

    // The server's code decides first (exact, case-sensitive), the HTTP status second.
    static ImErrorKind kindFor(int status, const std::optional<QString>& code);

    ImErrorKind kind() const { return m_kind; }
    // The HTTP status; none when no reply arrived.
    std::optional<int> status() const { return m_status; }
    // The server's error text, or the start of a body that was not an error object.
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& code() const { return m_code; }
    // The server's "details" object.
    const std::optional<Json>& details() const { return m_details; }
    // How long the server asked the client to wait before trying again.
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    // Rows of a forward that the server refused.
    const QList<ImForwardInvalidItem>& invalidItems() const { return m_invalidItems; }

    bool isRetriable() const { return isRetriableImErrorKind(m_kind); }

    // "ImApiException(ImErrorKind.<kind>, status=<status>, code=<code>, error=<error>)", absent
    // values as "null".
    QString toString() const;

private:
    ImErrorKind m_kind;
    std::optional<int> m_status;
    std::optional<QString> m_error;
    std::optional<QString> m_code;
    std::optional<Json> m_details;
    std::optional<qint64> m_retryAfterSeconds;
    QList<ImForwardInvalidItem> m_invalidItems;
};

} // namespace vandrel
