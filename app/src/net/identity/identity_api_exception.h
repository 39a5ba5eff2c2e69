#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace vandrel {

// How a call to the identity service failed. `unauthorized` means the app session or the
// service token is no longer accepted; `network` and `unavailable` are transient; `contract`
// is a reply of the wrong shape; the rest are final for the request.
enum class IdentityApiErrorKind { network, contract, unauthorized, forbidden, rateLimited, rejected, unavailable };

QString identityApiErrorKindName(IdentityApiErrorKind kind);

class IdentityApiException : public std::runtime_error {
public:
    struct Details {
        std::optional<int> statusCode;
        std::optional<qint64> actionCode;
        // The company directory's code text, for calls under the directory contract.
        std::optional<QString> directoryCode;
        std::optional<int> uniqueTotal;
    };

    explicit IdentityApiException(IdentityApiErrorKind kind, Details details = {});

    IdentityApiErrorKind kind() const { return m_kind; }
    std::optional<int> statusCode() const { return m_details.statusCode; }
    std::optional<qint64> actionCode() const { return m_details.actionCode; }
    const std::optional<QString>& directoryCode() const { return m_details.directoryCode; }
    std::optional<int> uniqueTotal() const { return m_details.uniqueTotal; }

    // "IdentityApiException(kind: IdentityApiErrorKind.<kind>[, statusCode: n][, actionCode: n]...)"
    QString toString() const;

private:
    IdentityApiErrorKind m_kind;
    Details m_details;
};

} // namespace vandrel
