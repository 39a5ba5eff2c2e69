/*
 * Calls the identity service: an operation's parameters are joined with the app session, posted as
 * a form to one endpoint, and the data of the reply envelope is decoded. call builds the
 * parameters, runCall sends them and dataOf checks the envelope; a small coroutine for each kind
 * of result then awaits that JSON and decodes it. Failures of transport, status or shape become
 * IdentityApiException, while bad arguments raise ArgumentError. The coroutines behind call hold
 * their inputs by value or shared pointer, so a request under way does not depend on the API
 * object.
 */
#include "net/identity/quorlin_identity_api.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/http/timed_http_exchange.h"
#include "records/identity/login_result.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

namespace vandrel {

namespace {

using Kind = IdentityApiErrorKind;

const QString kIdentityTag = QStringLiteral("identity");
constexpr qint64 kSessionRejectedCode = 46101;

// An internal rule of the envelope was broken; the caller only ever sees `contract`.
struct ContractBreach {
    // Points to a string literal at every throw here, so it stays valid while the stack unwinds,
    // and logging it reveals nothing of the reply.
    const char* rule;
};

// Runs before the code is acted on, so a refusal in a malformed envelope is reported as a broken
// contract and not as a rejection.
void checkDirectoryEnvelope(const Json& envelope, qint64 code)
{
    if (!hasOnlyKeys(envelope, {"code", "data", "msg", "msgId", "success", "globalId", "reqSn", "time"}))
        throw ContractBreach{"ActionResult contains unknown fields"};
    if (!isStringOrNull(envelope, "msg"))
        throw ContractBreach{"ActionResult msg has an invalid type"};
    if (!isStringOrNull(envelope, "msgId"))
        throw ContractBreach{"ActionResult msgId has an invalid type"};
    // success may be absent, but when present it must agree with the code: true with code 0, false
    // with any other. Code 5 with success true is a breach.
    if (const auto success = envelope.find("success"); success != envelope.end()) {
        if (!success->is_boolean() || success->get<bool>() != (code == 0))
            throw ContractBreach{"ActionResult success contradicts its code"};
    }
}

// Does not return: it throws either the rejection with its directory details or, when those
// details cannot be read, a ContractBreach.
[[noreturn]] void throwDirectoryRejection(const Json& envelope, qint64 code)
{
    DirectoryRejection rejection;
    try {
        rejection = DirectoryRejection::fromEnvelope(code, imField(envelope, "data"));
    } catch (const FormatError&) {
        throw ContractBreach{"directory error breaks its contract"};
    }
    throw IdentityApiException(Kind::rejected, {.actionCode = code,
                                                .directoryCode = directoryCodeText(rejection.code),
                                                .uniqueTotal = rejection.uniqueTotal});
}

// Returns the data object for code 0 only. A wrong shape throws ContractBreach, which callers must
// translate, while a well-formed refusal throws IdentityApiException, which can pass through as it
// is.
Json dataOf(const QByteArray& body, bool directoryContract)
{
    // Malformed UTF-8 is replaced, not refused; the JSON decides.
    const std::optional<Json> parsed = parseOutsideJson(QString::fromUtf8(body));
    if (!parsed)
        throw ContractBreach{"ActionResult is not JSON"};
    const Json& envelope = *parsed;
    if (!envelope.is_object())
        throw ContractBreach{"ActionResult is not an object"};
    const std::optional<qint64> code = exactIntegerValue(imField(envelope, "code"));
    if (!code)
        throw ContractBreach{"ActionResult code is not an integer"};
    if (directoryContract)
        checkDirectoryEnvelope(envelope, *code);
    if (*code == 0) {
        const auto data = envelope.find("data");
        if (data == envelope.end() || !data->is_object())
            throw ContractBreach{"ActionResult data is not an object"};
        // This copies the object, as it must: envelope refers into parsed, which ends with this
        // function.
        return *data;
    }
    // Tested before the directory branch, so a refused session is unauthorized under both
    // contracts and its data is not read as a directory rejection.
    if (*code == kSessionRejectedCode)
        throw IdentityApiException(Kind::unauthorized, {.actionCode = *code});
    if (directoryContract)
        throwDirectoryRejection(envelope, *code);
    throw IdentityApiException(Kind::rejected, {.actionCode = *code});
}

// Serves both the constructor and toString. A rejection with action code 7 and total 3 ends in
// "rejected, actionCode: 7, uniqueTotal: 3)".
QString describeIdentityFailure(IdentityApiErrorKind kind, const IdentityApiException::Details& details)
{
    QString text =
        QStringLiteral("IdentityApiException(kind: IdentityApiErrorKind.") + identityApiErrorKindName(kind);
    if (details.statusCode)
        text += QStringLiteral(", statusCode: %1").arg(*details.statusCode);
    if (details.actionCode)
        text += QStringLiteral(", actionCode: %1").arg(*details.actionCode);
    if (details.directoryCode)
        text += QStringLiteral(", directoryCode: ") + *details.directoryCode;
    if (details.uniqueTotal)
        text += QStringLiteral(", uniqueTotal: %1").arg(*details.uniqueTotal);
    return text + QLatin1Char(')');
}

// runCall asks this only for statuses outside 200 to 299. What no test catches is rejected, so 404
// and an unfollowed 302 both end there, while 503 is unavailable.
Kind kindForStatus(int status)
{
    if (status == 401)
        return Kind::unauthorized;
    if (status == 403)
        return Kind::forbidden;
    if (status == 429)
        return Kind::rateLimited;
    if (status >= 500)
        return Kind::unavailable;
    return Kind::rejected;
}

// The parameters are taken by value because the frame must own them while the request is under
// way; the caller's originals may be gone when it resumes.
QCoro::Task<Json> runCall(std::shared_ptr<HttpNetwork> network, QUrl endpoint, QString operation,
                          QByteArray jsonParam, bool directoryContract)
{
    QNetworkRequest request(endpoint);
    request.setRawHeader("content-type", "application/x-www-form-urlencoded; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    const QByteArray body = TimedHttpExchange::formUrlEncoded(
        {{QStringLiteral("apiKey"), operation}, {QStringLiteral("jsonParam"), QString::fromUtf8(jsonParam)}});

    const TimedHttpExchange::Result result = co_await TimedHttpExchange::post(
        std::move(network), std::move(request), body,
        HttpLimits::exchange(QuorlinIdentityApi::kCallTimeout, QuorlinIdentityApi::kCallTimeout,
                             TimedHttpExchange::kMaxReplyBytes));
    // Timeouts, broken connections and replies past the size bound all become network here; only
    // the log keeps the transport's own name for the failure.
    if (result.outcome != TimedHttpExchange::Outcome::replied) {
        Log::w(kIdentityTag, QStringLiteral("%1 transport failed: %2").arg(operation, result.failure));
        throw IdentityApiException(Kind::network);
    }
    // The status is judged before the body, so the envelope of an error reply is not parsed and
    // its action code does not reach the caller.
    if (result.status < 200 || result.status > 299) {
        Log::w(kIdentityTag, QStringLiteral("%1 failed status=%2").arg(operation).arg(result.status));
        throw IdentityApiException(kindForStatus(result.status), {.statusCode = result.status});
    }
    try {
        co_return dataOf(result.body, directoryContract);
    } catch (const IdentityApiException& error) {
        Log::w(kIdentityTag, QStringLiteral("%1 refused: %2").arg(operation, error.toString()));
        // Rethrows the same exception, so the kind and codes set in dataOf survive.
        throw;
    } catch (const ContractBreach& breach) {
        // The broken rule goes to the log alone; the caller gets the kind contract without
        // details.
        Log::w(kIdentityTag,
               QStringLiteral("%1 broke the contract: %2").arg(operation, QLatin1String(breach.rule)));
        throw IdentityApiException(Kind::contract);
    }
}

QCoro::Task<Me> meFrom(QCoro::Task<Json> call)
{
    // Awaited outside the try, so a failure of the call itself keeps its kind; only a refused
    // identity record turns into contract.
    const Json data = co_await std::move(call);
    try {
        co_return Me::fromJsonStrict(data);
    } catch (const IdentityFormatError& error) {
        Log::w(kIdentityTag, QStringLiteral("current identity refused: ") + error.message());
        throw IdentityApiException(Kind::contract);
    }
}

// Holds the audience and scopes by value until the reply is in, since they are what the reply is
// compared with.
QCoro::Task<ServiceToken> tokenFrom(QCoro::Task<Json> call, QString audience, QStringList scopes)
{
    const Json data = co_await std::move(call);
    co_return serviceTokenFromReply(data, audience, scopes);
}

// The reply's data decoded by `decode`; a broken rule is a contract failure.
template <typename T, typename Decode>
QCoro::Task<T> directoryReplyFrom(QCoro::Task<Json> call, QString operation, Decode decode)
{
    // call and decode live in this frame, so the function that started the request may return long
    // before the reply is decoded.
    const Json data = co_await std::move(call);
    try {
        co_return decode(data);
    } catch (const FormatError& error) {
        Log::w(kIdentityTag, operation + QStringLiteral(" broke the contract: ") + error.message());
        throw IdentityApiException(Kind::contract);
    }
}

Json directoryQueryParameters(const QString& query)
{
    Json parameters = Json::object();
    parameters["query"] = utf8Of(imTrimmed(query));
    return parameters;
}

} // namespace

// Applies the same envelope checks as runCall to a body already at hand, without logging.
// ContractBreach is private to this unit and has to be translated before it leaves; refusals pass
// through unchanged.
Json identityReplyData(const QByteArray& body, bool directoryContract)
{
    try {
        return dataOf(body, directoryContract);
    } catch (const ContractBreach&) {
        throw IdentityApiException(Kind::contract);
    }
}

// Accepts a reply only if it grants exactly what was asked. The audience must match, the lifetime
// must be above zero, and the scopes must come in the requested order: for "a" and "b", "a b"
// passes and "b a" does not.
ServiceToken serviceTokenFromReply(const Json& data, const QString& audience, const QStringList& scopes)
{
    const auto token = data.find("access_token");
    const auto replyAudience = data.find("audience");
    const auto scope = data.find("scope");
    const std::optional<qint64> seconds = exactIntegerValue(imField(data, "expires_in"));
    // The order of the tests matters: each presence and type check stands before the read it
    // guards, and && stops at the first that fails.
    const bool valid = token != data.end() && token->is_string()
                       && ServiceToken::isOneToken(QString::fromStdString(token->get<std::string>()))
                       && replyAudience != data.end() && replyAudience->is_string()
                       && QString::fromStdString(replyAudience->get<std::string>()) == audience && seconds
                       && *seconds > 0 && scope != data.end() && scope->is_string()
                       && QString::fromStdString(scope->get<std::string>()) == scopes.join(QLatin1Char(' '));
    if (!valid) {
        // Names the audience only, so the token stays out of the log.
        Log::w(kIdentityTag, QStringLiteral("token exchange for %1 broke the contract").arg(audience));
        throw IdentityApiException(Kind::contract);
    }
    // The lifetime is handed on as the number of seconds in the reply, not turned into a point in
    // time.
    return ServiceToken{QString::fromStdString(token->get<std::string>()), audience, *seconds, scopes};
}

QString identityApiErrorKindName(IdentityApiErrorKind kind)
{
    switch (kind) {
    case IdentityApiErrorKind::network:
        return QStringLiteral("network");
    case IdentityApiErrorKind::contract:
        return QStringLiteral("contract");
    case IdentityApiErrorKind::unauthorized:
        return QStringLiteral("unauthorized");
    case IdentityApiErrorKind::forbidden:
        return QStringLiteral("forbidden");
    case IdentityApiErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case IdentityApiErrorKind::rejected:
        return QStringLiteral("rejected");
    case IdentityApiErrorKind::unavailable:
        return QStringLiteral("unavailable");
    }
    // Reached only for a value that is not one of the enumerators.
    return {};
}

// The text is built in the base initializer, which runs before details are moved from. Moving them
// any earlier would leave the text without its codes.
IdentityApiException::IdentityApiException(IdentityApiErrorKind kind, Details details)
    : std::runtime_error(describeIdentityFailure(kind, details).toStdString())
    , m_kind(kind)
    , m_details(std::move(details))
{
}

QString IdentityApiException::toString() const { return describeIdentityFailure(m_kind, m_details); }

// Checks both arguments before setting a member. The errors carry a placeholder in place of the
// value, which keeps the session and the address out of messages and logs.
QuorlinIdentityApi::QuorlinIdentityApi(const QString& appSession, const QString& identityApiUrl)
{
    if (!isValidIdentityApiUrl(identityApiUrl))
        throw ArgumentError(
            QStringLiteral("identityApiUrl"),
            QStringLiteral("must be an absolute http(s) api.do URL without user info/query/fragment"),
            QStringLiteral("<redacted>"));
    // A session with blanks around it is refused, not trimmed, so the caller must pass the exact
    // text.
    if (appSession.isEmpty() || appSession != appSession.trimmed())
        throw ArgumentError(QStringLiteral("appSession"), QStringLiteral("must be non-empty"),
                            QStringLiteral("<redacted>"));
    m_endpoint = QUrl(identityApiUrl, QUrl::StrictMode);
    m_appSession = appSession;
    m_network = HttpNetwork::create();
}

// A plain function: it copies the network, endpoint and operation into runCall's frame, so its
// reference arguments need to live only until it returns.
QCoro::Task<Json> QuorlinIdentityApi::call(const QString& operation, const Json& parameters,
                                           bool directoryContract) const
{
    Json params = Json::object();
    params["app_session"] = m_appSession.toStdString();
    if (parameters.is_object()) {
        // Written after the session, so parameters must not use the key "app_session": such an
        // entry would replace the one set above.
        for (const auto& item : parameters.items())
            params[item.key()] = item.value();
    }
    return runCall(m_network, m_endpoint, operation, QByteArray::fromStdString(params.dump()),
                   directoryContract);
}

// Sends no parameters of its own; the app session that call adds is what identifies the user.
QCoro::Task<Me> QuorlinIdentityApi::me() const
{
    // Nothing of `this` is touched after the first suspension: the call keeps what it needs.
    co_return co_await meFrom(call(QStringLiteral("nv-quorlin-auth-me"), Json::object()));
}

// Being a coroutine, this reports a bad argument when the task is awaited, not at the call. The
// checks run before call, so bad input sends no request.
QCoro::Task<ServiceToken> QuorlinIdentityApi::tokenExchange(QString audience,
                                                            QStringList expectedScopes) const
{
    if (!ServiceToken::isOneToken(audience))
        throw ArgumentError(QStringLiteral("audience"), QStringLiteral("must be one non-empty token"));
    if (expectedScopes.isEmpty())
        throw ArgumentError(QStringLiteral("expectedScopes"), QStringLiteral("must not be empty"));
    // The pattern must match the whole scope, so "crm:read" passes while "-read" and "a b" fail.
    // Ruling out blanks matters because the reply lists the scopes joined by blanks. Being static,
    // the expression is built once.
    static const QRegularExpression canonical(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:-]*")));
    QSet<QString> seen;
    for (const QString& scope : expectedScopes) {
        // A repeated scope is refused as well, before anything is sent.
        if (!canonical.match(scope).hasMatch() || seen.contains(scope))
            throw ArgumentError(QStringLiteral("expectedScopes"),
                                QStringLiteral("must contain unique canonical scope tokens"));
        seen.insert(scope);
    }
    Json parameters = Json::object();
    parameters["audience"] = audience.toStdString();
    co_return co_await tokenFrom(call(QStringLiteral("nv-quorlin-auth-tokenExchange"), parameters), audience,
                                 expectedScopes);
}

// Not a coroutine: the request is prepared by call at once, and its task passes into
// directoryReplyFrom, which owns it from then on.
QCoro::Task<QList<DirectoryPerson>> QuorlinIdentityApi::directorySearch(QString query) const
{
    const QString operation = QStringLiteral("nv-quorlin-directory-search");
    return directoryReplyFrom<QList<DirectoryPerson>>(call(operation, directoryQueryParameters(query)),
                                                      operation, directoryPeopleFromData);
}

QCoro::Task<DirectoryDepartmentPage>
QuorlinIdentityApi::departmentSearch(DirectoryDepartmentSearchRequest request) const
{
    const QString operation = QStringLiteral("nv-quorlin-directory-departmentSearch");
    // The true selects the directory contract: the envelope is checked strictly, and a rejection
    // carries the directory code and total.
    return directoryReplyFrom<DirectoryDepartmentPage>(call(operation, request.toJson(), true), operation,
                                                       directoryDepartmentPageFromData);
}

// Follows the same path as departmentSearch, with strict envelope checks, and differs in the
// operation and the decoder. A FormatError from that decoder reaches the caller as contract.
QCoro::Task<DirectorySelectionSnapshot>
QuorlinIdentityApi::selectionResolve(DirectorySelectionRequest request) const
{
    const QString operation = QStringLiteral("nv-quorlin-directory-selectionResolve");
    return directoryReplyFrom<DirectorySelectionSnapshot>(call(operation, request.toJson(), true), operation,
                                                          directorySelectionSnapshotFromData);
}

} // namespace vandrel
