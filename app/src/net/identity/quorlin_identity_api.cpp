#include "net/identity/quorlin_identity_api.h"

#include "base/errors.h"
#include "net/identity/identity_api_exception.h"
#include "records/identity/identity_api_url.h"
#include "records/identity/identity_format_error.h"
#include "net/http/timed_http_exchange.h"
#include "base/log/log.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace vandrel {

namespace {

using Json = nlohmann::ordered_json;
using Kind = IdentityApiErrorKind;

const QString kIdentityTag = QStringLiteral("identity");
constexpr qint64 kSessionRejectedCode = 46101;

// An internal rule of the envelope was broken; the caller only ever sees `contract`.
struct ContractBreach {
    const char* rule;
};

// A form field as a URI query component: UTF-8, percent-encoded, a blank as "+".
QByteArray formComponent(const QString& value)
{
    return value.toUtf8().toPercentEncoding(QByteArray(), QByteArray(" ")).replace("%20", "+");
}

std::optional<qint64> integerValue(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

bool isStringOrNull(const Json& envelope, const char* key)
{
    const auto it = envelope.find(key);
    return it == envelope.end() || it->is_null() || it->is_string();
}

void checkDirectoryEnvelope(const Json& envelope, qint64 code)
{
    static const QSet<QString> known = {QStringLiteral("code"),  QStringLiteral("data"),     QStringLiteral("msg"),
                                        QStringLiteral("msgId"), QStringLiteral("success"),  QStringLiteral("globalId"),
                                        QStringLiteral("reqSn"), QStringLiteral("time")};
    for (const auto& item : envelope.items()) {
        if (!known.contains(QString::fromStdString(item.key())))
            throw ContractBreach{"ActionResult contains unknown fields"};
    }
    if (!isStringOrNull(envelope, "msg"))
        throw ContractBreach{"ActionResult msg has an invalid type"};
    if (!isStringOrNull(envelope, "msgId"))
        throw ContractBreach{"ActionResult msgId has an invalid type"};
    if (const auto success = envelope.find("success"); success != envelope.end()) {
        if (!success->is_boolean() || success->get<bool>() != (code == 0))
            throw ContractBreach{"ActionResult success contradicts its code"};
    }
}

Json dataOf(const QByteArray& body, bool directoryContract)
{
    Json envelope;
    try {
        // Malformed UTF-8 is replaced, not refused; the JSON decides.
        envelope = Json::parse(QString::fromUtf8(body).toStdString());
    } catch (const Json::exception&) {
        throw ContractBreach{"ActionResult is not JSON"};
    }
    if (!envelope.is_object())
        throw ContractBreach{"ActionResult is not an object"};
    const auto codeField = envelope.find("code");
    const std::optional<qint64> code = codeField == envelope.end() ? std::nullopt : integerValue(*codeField);
    if (!code)
        throw ContractBreach{"ActionResult code is not an integer"};
    if (directoryContract)
        checkDirectoryEnvelope(envelope, *code);
    if (*code == 0) {
        const auto data = envelope.find("data");
        if (data == envelope.end() || !data->is_object())
            throw ContractBreach{"ActionResult data is not an object"};
        return *data;
    }
    if (*code == kSessionRejectedCode)
        throw IdentityApiException(Kind::unauthorized, {.actionCode = *code});
    throw IdentityApiException(Kind::rejected, {.actionCode = *code});
}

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

QCoro::Task<Json> runCall(std::shared_ptr<QNetworkAccessManager> network, QUrl endpoint, QString apiKey,
                          QByteArray jsonParam, bool directoryContract)
{
    QNetworkRequest request(endpoint);
    request.setRawHeader("content-type", "application/x-www-form-urlencoded; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    const QByteArray body = "apiKey=" + formComponent(apiKey) + "&jsonParam=" + formComponent(QString::fromUtf8(jsonParam));

    const TimedHttpExchange::Result result =
        co_await TimedHttpExchange::post(std::move(network), std::move(request), body, QuorlinIdentityApi::kCallTimeout);
    if (result.outcome != TimedHttpExchange::Outcome::replied) {
        Log::w(kIdentityTag, QStringLiteral("%1 transport failed: %2").arg(apiKey, result.failure));
        throw IdentityApiException(Kind::network);
    }
    if (result.status < 200 || result.status > 299) {
        Log::w(kIdentityTag, QStringLiteral("%1 failed status=%2").arg(apiKey).arg(result.status));
        throw IdentityApiException(kindForStatus(result.status), {.statusCode = result.status});
    }
    try {
        co_return dataOf(result.body, directoryContract);
    } catch (const IdentityApiException& error) {
        Log::w(kIdentityTag, QStringLiteral("%1 refused: %2").arg(apiKey, error.toString()));
        throw;
    } catch (const ContractBreach& breach) {
        Log::w(kIdentityTag, QStringLiteral("%1 broke the contract: %2").arg(apiKey, QLatin1String(breach.rule)));
        throw IdentityApiException(Kind::contract);
    }
}

QCoro::Task<Me> meFrom(QCoro::Task<Json> call)
{
    const Json data = co_await std::move(call);
    try {
        co_return Me::fromJsonStrict(data);
    } catch (const IdentityFormatError& error) {
        Log::w(kIdentityTag, QStringLiteral("current identity refused: ") + error.message());
        throw IdentityApiException(Kind::contract);
    }
}

QCoro::Task<ServiceToken> tokenFrom(QCoro::Task<Json> call, QString audience, QStringList scopes)
{
    const Json data = co_await std::move(call);
    const auto token = data.find("access_token");
    const auto replyAudience = data.find("audience");
    const auto expiresIn = data.find("expires_in");
    const auto scope = data.find("scope");
    const std::optional<qint64> seconds = expiresIn == data.end() ? std::nullopt : integerValue(*expiresIn);
    const bool valid = token != data.end() && token->is_string()
        && ServiceToken::isOneToken(QString::fromStdString(token->get<std::string>()))
        && replyAudience != data.end() && replyAudience->is_string() && QString::fromStdString(replyAudience->get<std::string>()) == audience
        && seconds && *seconds > 0 && scope != data.end() && scope->is_string()
        && QString::fromStdString(scope->get<std::string>()) == scopes.join(QLatin1Char(' '));
    if (!valid) {
        Log::w(kIdentityTag, QStringLiteral("token exchange for %1 broke the contract").arg(audience));
        throw IdentityApiException(Kind::contract);
    }
    co_return ServiceToken(QString::fromStdString(token->get<std::string>()), audience, *seconds, scopes);
}

} // namespace

QuorlinIdentityApi::QuorlinIdentityApi(const QString& appSession, const QString& identityApiUrl)
{
    if (!isValidIdentityApiUrl(identityApiUrl))
        throw ArgumentError(QStringLiteral("identityApiUrl"),
                            QStringLiteral("must be an absolute http(s) api.do URL without user info/query/fragment"),
                            QStringLiteral("<redacted>"));
    if (appSession.isEmpty() || appSession != appSession.trimmed())
        throw ArgumentError(QStringLiteral("appSession"), QStringLiteral("must be non-empty"),
                            QStringLiteral("<redacted>"));
    m_endpoint = QUrl(identityApiUrl, QUrl::StrictMode);
    m_appSession = appSession;
    m_network = TimedHttpExchange::makeNetworkManager();
}

QCoro::Task<Json> QuorlinIdentityApi::call(const QString& apiKey, const Json& parameters, bool directoryContract) const
{
    Json params = Json::object();
    params["app_session"] = m_appSession.toStdString();
    if (parameters.is_object()) {
        for (const auto& item : parameters.items())
            params[item.key()] = item.value();
    }
    return runCall(m_network, m_endpoint, apiKey, QByteArray::fromStdString(params.dump()), directoryContract);
}

QCoro::Task<Me> QuorlinIdentityApi::me() const
{
    // Nothing of `this` is touched after the first suspension: the call keeps what it needs.
    co_return co_await meFrom(call(QStringLiteral("nv-quorlin-auth-me"), Json::object()));
}

QCoro::Task<ServiceToken> QuorlinIdentityApi::tokenExchange(QString audience, QStringList expectedScopes) const
{
    if (!ServiceToken::isOneToken(audience))
        throw ArgumentError(QStringLiteral("audience"), QStringLiteral("must be one non-empty token"));
    if (expectedScopes.isEmpty())
        throw ArgumentError(QStringLiteral("expectedScopes"), QStringLiteral("must not be empty"));
    static const QRegularExpression canonical(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:-]*")));
    QSet<QString> seen;
    for (const QString& scope : expectedScopes) {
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

} // namespace vandrel
