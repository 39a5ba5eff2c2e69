#pragma once

// What the configuration centre answers the Pellum sign-in: the HTTP reply, its JSON envelope,
// the session a login or an account-set change hands back and the list of account sets. The
// decoding is kept apart from the client so that it can be exercised without a network.

#include "base/json.h"
#include "records/provider/pellum_session.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vandrel {

// The failures of the configuration-centre sign-in calls, in this order.
enum class PellumConfcFailureKind { invalidInput, unauthorized, rateLimited, unavailable, badResponse };

// "invalidInput", "unauthorized", ...
QString pellumConfcFailureKindName(PellumConfcFailureKind kind);

// The one failure of the configuration-centre sign-in calls. The code is the HTTP status of a
// failed status, the envelope's numeric code of a refused call, and absent otherwise.
class PellumConfcException : public std::runtime_error {
public:
    explicit PellumConfcException(PellumConfcFailureKind kind, std::optional<qint64> code = std::nullopt);

    PellumConfcFailureKind kind() const { return m_kind; }
    const std::optional<qint64>& code() const { return m_code; }
    // "PellumConfcException(kind: <kind>, code: <code or null>)"
    QString toString() const;

private:
    PellumConfcFailureKind m_kind;
    std::optional<qint64> m_code;
};

// One HTTP reply of the configuration centre: its status and its body decoded as UTF-8.
struct PellumConfcHttpResponse {
    int statusCode = 0;
    QString body;

    friend bool operator==(const PellumConfcHttpResponse&, const PellumConfcHttpResponse&) = default;
};

// A session read from a reply, with the reply's extension properties, which the login still
// reads after the session is made.
struct ParsedPellumSession {
    PellumBusinessSession session;
    Json extProps;
};

// The rules by which a configuration-centre reply is read. Every refusal is a
// PellumConfcException; nothing else is thrown.
class PellumConfcReply {
public:
    // The "data" object of a successful reply. A status outside 2xx fails with `rateLimited`
    // (429) or `unavailable`, the status as code; a body that is not a JSON object with
    // `badResponse`; a refused envelope with mapEnvelopeFailure(). A success whose data is not
    // an object is `badResponse`, except that absent or null data reads as an empty object when
    // `absentDataAllowed` (the send-code call answers without data).
    static Json dataOf(const PellumConfcHttpResponse& response, bool absentDataAllowed);

    // The failure a refused envelope stands for: its kind from the words of "msgId" and "msg",
    // its code the envelope's numeric "code" (truncated), if any.
    static PellumConfcException mapEnvelopeFailure(const Json& envelope);

    // The session of a login or regeneration reply's data; `badResponse` for any broken rule.
    static ParsedPellumSession parseSession(const Json& data);

    // Whether the login reply's extension properties announce more than one account set.
    static bool hasMultipleAccounts(const Json& extProps);

    // The account sets of a listing reply's data, in row order, each business unit once (its
    // first row wins); `badResponse` when "rows" is not a list of objects with positive
    // business-unit numbers.
    static QList<PellumAccessibleTenant> accessibleTenantsFrom(const Json& data);

    // The entry count of a value that is a list or the JSON text of one; 0 for anything else
    // (nullptr included).
    static qsizetype jsonListLength(const Json* value);

    // A positive integer given as a JSON integer, a whole JSON number or decimal text; none for
    // anything else (nullptr included).
    static std::optional<qint64> requiredPositiveInt(const Json* value);
};

} // namespace vandrel
