#pragma once

#include "records/identity/directory_records.h"
#include "records/identity/me.h"
#include "records/identity/service_token.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include "base/json.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vandrel {

class HttpNetwork;

// How a call to the identity service failed. `unauthorized` means the app session or the
// service token is no longer accepted; `network` and `unavailable` are transient; `contract`
// is a reply of the wrong shape; the rest are final for the request.
enum class IdentityApiErrorKind {
    network,
    contract,
    unauthorized,
    forbidden,
    rateLimited,
    rejected,
    unavailable
};

QString identityApiErrorKindName(IdentityApiErrorKind kind);

class IdentityApiException : public std::runtime_error {
public:
    struct Details {
        std::optional<int> statusCode;
        std::optional<qint64> actionCode;
        // The company directory's code text, for calls under the directory contract.
        std::optional<QString> directoryCode;
        std::optional<qint64> uniqueTotal;
    };

    explicit IdentityApiException(IdentityApiErrorKind kind, Details details = {});

    IdentityApiErrorKind kind() const { return m_kind; }
    std::optional<int> statusCode() const { return m_details.statusCode; }
    std::optional<qint64> actionCode() const { return m_details.actionCode; }
    const std::optional<QString>& directoryCode() const { return m_details.directoryCode; }
    std::optional<qint64> uniqueTotal() const { return m_details.uniqueTotal; }

    // "IdentityApiException(kind: IdentityApiErrorKind.<kind>[, statusCode: n][, actionCode: n]...)"
    QString toString() const;

private:
    IdentityApiErrorKind m_kind;
    Details m_details;
};

// The service's replies read apart from the network, as every call reads them; both throw the
// IdentityApiException a call would. The data object of an "ActionResult" body (with
// `directoryContract`, under the company directory's stricter envelope rules):
Json identityReplyData(const QByteArray& body, bool directoryContract);
// The token of a token exchange's data, checked against what was asked for.
ServiceToken serviceTokenFromReply(const Json& data, const QString& audience, const QStringList& scopes);

// Client of the CRM identity service. Every call is one form POST of an operation name (sent as
// the form field "apiKey") and a JSON parameter object to the service's api.do address, answered
// by an "ActionResult" envelope. Made per signed-in CRM identity; holds nothing but its
// settings. A call that is still running when the client goes away finishes on its own (each
// call keeps what it needs).
class QuorlinIdentityApi {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{15000};

    // Throws ArgumentError ("identityApiUrl", then "appSession"); neither value is ever shown.
    QuorlinIdentityApi(const QString& appSession, const QString& identityApiUrl);

    const QUrl& endpoint() const { return m_endpoint; }

    // The current identity; a reply that is not a valid identity is a contract failure.
    QCoro::Task<Me> me() const;
    // A token of one audience with exactly the expected scopes. The arguments are checked
    // before anything is sent (ArgumentError "audience" or "expectedScopes").
    QCoro::Task<ServiceToken> tokenExchange(QString audience, QStringList expectedScopes) const;

    // The company directory. People by text (the query is sent trimmed); departments by text or
    // below a parent (directory contract); a selection resolved into its members (directory
    // contract). A reply of the wrong shape is a contract failure; a directory refusal is
    // `rejected` with the directory's code (and, for a selection that is too large, its size).
    QCoro::Task<QList<DirectoryPerson>> directorySearch(QString query) const;
    QCoro::Task<DirectoryDepartmentPage> departmentSearch(DirectoryDepartmentSearchRequest request) const;
    QCoro::Task<DirectorySelectionSnapshot> selectionResolve(DirectorySelectionRequest request) const;

    // The common path of every operation: "jsonParam" holds "app_session" followed by
    // `parameters`' members. Gives the envelope's "data" object; fails with IdentityApiException.
    // The directory contract also refuses unknown envelope keys and mistyped "msg", "msgId"
    // and "success".
    QCoro::Task<Json> call(const QString& operation, const Json& parameters,
                           bool directoryContract = false) const;

private:
    QUrl m_endpoint;
    QString m_appSession;
    std::shared_ptr<HttpNetwork> m_network;
};

} // namespace vandrel
