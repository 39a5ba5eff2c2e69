/*
 * Asks the hub sign-in service for an SMS code and exchanges the mobile number and code for a
 * LoginResult. Both public calls build a JSON body and pass it by value to free coroutines, which
 * meet in postJson: one POST, with transport, decoding and status failures turned into
 * CrmSignInException. A login reply then goes through readLoginReply, which tells the two reply
 * formats apart by their keys and adds a hub configuration where one is due. The client remembers
 * nothing between calls, so the two steps are linked only by what the caller passes.
 */
#include "net/signin/crm_sign_in_client.h"

#include "base/log/log.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <initializer_list>
#include <optional>

namespace vandrel {

namespace {

const QString kSignInTag = QStringLiteral("auth");
const QString kNetworkMessage = QStringLiteral("网络异常，请检查网络后重试");
const QString kContractMessage = QStringLiteral("服务返回数据异常，请稍后再试");
const QString kUnavailableMessage = QStringLiteral("服务暂不可用，请稍后再试");
const QString kAgentMessage = QStringLiteral("Agent 能力未开通，请联系管理员");

// The 502 is set here and not received: the HTTP status was 2xx but the content is unusable. It is
// also handed to the JSON field readers as their failure handler, so a bad field ends in the same
// exception.
[[noreturn]] void failContract() { throw CrmSignInException(502, kContractMessage); }

// A key whose value is null counts as present. A reply with "me": null is therefore taken for the
// newer format and refused there, not read as a legacy one.
bool hasKey(const Json& json, const char* key) { return json.contains(key); }

bool hasAnyKey(const Json& json, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (hasKey(json, key))
            return true;
    }
    return false;
}

bool hasAllKeys(const Json& json, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!hasKey(json, key))
            return false;
    }
    return true;
}

// An empty string is refused like a contract breach, so no hub configuration carries a blank id or
// token.
QString nonEmptyText(const Json& json, const char* key)
{
    QString text = requiredString(json, key, failContract);
    if (text.isEmpty())
        failContract();
    return text;
}

// Shared by what() and toString() so that they agree. The message is filled in last, so a "%1"
// inside server text stays as it is.
QString describeSignInFailure(int statusCode, const QString& message)
{
    return QStringLiteral("CrmSignInException(%1): %2").arg(statusCode).arg(message);
}

} // namespace

QString CrmSignInClient::hubUrlFor(const QString& baseUrl)
{
    const QUrl base(baseUrl);
    QString scheme = base.scheme();
    if (scheme == QLatin1String("https"))
        scheme = QStringLiteral("wss");
    else if (scheme == QLatin1String("http"))
        scheme = QStringLiteral("ws");
    // Built from nothing instead of editing `base`, so a path or query of the base address is
    // dropped. An https base with port 8443 and path /api gives wss, the same host, port 8443 and
    // path /ws.
    QUrl hub;
    hub.setScheme(scheme);
    hub.setHost(base.host());
    // QUrl reports -1 when the address names no port; the hub address then names none either.
    if (base.port() >= 0)
        hub.setPort(base.port());
    hub.setPath(QStringLiteral("/ws"));
    return hub.toString(QUrl::FullyEncoded);
}

namespace {

HubConfig hubConfigFrom(const Json& reply, const QString& baseUrl)
{
    const QString hubUrl = CrmSignInClient::hubUrlFor(baseUrl);
    const QString clientId = nonEmptyText(reply, "client_id");
    const QString token = nonEmptyText(reply, "token");
    const QString userId = nonEmptyText(reply, "user_id");
    // The one optional field: without it the configuration carries an empty string, while the
    // three fields above fail the sign-in.
    const QString asrToken = nullableString(reply, "asr_token", failContract).value_or(QString());
    return HubConfig{hubUrl, clientId, token, userId, asrToken, HubConfig::deriveAsrBaseUrl(hubUrl)};
}

LoginResult readLoginReply(const std::optional<Json>& reply, const QString& baseUrl)
{
    if (!reply)
        failContract();
    const Json& json = *reply;
    // One key of the newer format is enough to leave the legacy path. A reply with "me" but no
    // "app_session" is thus refused below, even if it also holds a full legacy credential.
    if (!hasAnyKey(json, {"app_session", "identity_api_url", "me"})) {
        if (!hasAllKeys(json, {"client_id", "user_id", "token"}))
            failContract();
        return LoginResult::legacyTeam(hubConfigFrom(json, baseUrl));
    }

    const auto session = json.find("app_session");
    const auto url = json.find("identity_api_url");
    const auto me = json.find("me");
    // The types are checked before get<std::string>(), which would throw a JSON library error that
    // the catch below does not handle.
    if (session == json.end() || !session->is_string() || url == json.end() || !url->is_string()
        || me == json.end() || !me->is_object())
        failContract();
    const QString appSession = QString::fromStdString(session->get<std::string>());
    const QString identityApiUrl = QString::fromStdString(url->get<std::string>());
    try {
        // Decoded a first time without a hub, because the capabilities inside `me` decide whether
        // the hub fields are looked at.
        const LoginResult identity = LoginResult::v2(appSession, identityApiUrl, *me);
        std::optional<HubConfig> hub;
        // Without the lumadeck capability, hub fields in the reply are ignored. With it they may
        // all be absent, but not partly: "asr_token" alone enters this branch and is then refused
        // for the missing three.
        if (identity.me.capabilities.lumadeck
            && hasAnyKey(json, {"client_id", "user_id", "token", "asr_token"})) {
            if (!hasAllKeys(json, {"client_id", "user_id", "token"}))
                failContract();
            hub = hubConfigFrom(json, baseUrl);
        }
        return LoginResult::v2(appSession, identityApiUrl, *me, hub);
    } catch (const IdentityFormatError& error) {
        // The precise reason goes to the log only; the user sees the general contract message.
        Log::w(kSignInTag, QStringLiteral("sign-in reply refused: ") + error.message());
        failContract();
    }
}

QString pathOf(CrmSignInClient::Endpoint endpoint)
{
    return endpoint == CrmSignInClient::Endpoint::login ? QStringLiteral("/auth/login")
                                                        : QStringLiteral("/auth/send-captcha");
}

// One request of the sign-in service: the decoded JSON object of a 2xx reply, none for an
// empty body or another JSON value.
QCoro::Task<std::optional<Json>> postJson(std::shared_ptr<HttpNetwork> network, QString baseUrl,
                                          CrmSignInClient::Endpoint endpoint, Json body,
                                          std::chrono::milliseconds timeout)
{
    const QString path = pathOf(endpoint);
    // Plain text joining: a base address ending in a slash would give a double slash before the
    // path.
    QNetworkRequest request(QUrl(baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=utf-8"));
    // The sign-in service answers small objects; the whole exchange has the one time-out, so a
    // silence may last as long.
    const TimedHttpExchange::Result result = co_await TimedHttpExchange::post(
        std::move(network), std::move(request), QByteArray::fromStdString(body.dump()),
        HttpLimits::exchange(timeout, timeout, TimedHttpExchange::kMaxReplyBytes));

    if (result.outcome != TimedHttpExchange::Outcome::replied) {
        Log::w(kSignInTag, QStringLiteral("sign-in %1 transport failed: %2").arg(path, result.failure));
        throw CrmSignInException(0, kNetworkMessage);
    }
    // Checked before the status, so an error reply with undecodable bytes is reported as status 0
    // with the network message, not under its HTTP status.
    const std::optional<QString> text = strictUtf8(result.body);
    if (!text) {
        Log::w(kSignInTag, QStringLiteral("sign-in %1 reply is not UTF-8").arg(path));
        throw CrmSignInException(0, kNetworkMessage);
    }
    // Redirect statuses that get this far count as failures too.
    if (result.status < 200 || result.status > 299) {
        Log::w(kSignInTag, QStringLiteral("sign-in %1 failed status=%2").arg(path).arg(result.status));
        throw CrmSignInException(result.status,
                                 CrmSignInClient::messageForStatus(result.status, result.body, endpoint));
    }
    // None is not an error at this level: sendCaptchaCall accepts it, while readLoginReply turns
    // it into the 502 contract failure.
    if (text->isEmpty())
        co_return std::nullopt;
    std::optional<Json> json = parseOutsideJson(result.body);
    if (!json) {
        Log::w(kSignInTag, QStringLiteral("sign-in %1 reply is not JSON").arg(path));
        throw CrmSignInException(0, kNetworkMessage);
    }
    if (!json->is_object())
        co_return std::nullopt;
    co_return json;
}

// Drops the decoded reply: a 2xx with an empty body or any valid JSON means the request was
// accepted, but a body that is not JSON still fails.
QCoro::Task<> sendCaptchaCall(std::shared_ptr<HttpNetwork> network, QString baseUrl, Json body,
                              std::chrono::milliseconds timeout)
{
    co_await postJson(std::move(network), std::move(baseUrl), CrmSignInClient::Endpoint::sendCaptcha,
                      std::move(body), timeout);
}

QCoro::Task<LoginResult> loginCall(std::shared_ptr<HttpNetwork> network, QString baseUrl, Json body,
                                   std::chrono::milliseconds timeout)
{
    // `baseUrl` is copied here while the other arguments are moved, because it is needed after the
    // wait to derive the hub address.
    const std::optional<Json> reply = co_await postJson(
        std::move(network), baseUrl, CrmSignInClient::Endpoint::login, std::move(body), timeout);
    co_return readLoginReply(reply, baseUrl);
}

} // namespace

CrmSignInException::CrmSignInException(int statusCode, const QString& message)
    : std::runtime_error(describeSignInFailure(statusCode, message).toStdString())
    , m_statusCode(statusCode)
    , m_message(message)
{
}

QString CrmSignInException::toString() const { return describeSignInFailure(m_statusCode, m_message); }

CrmSignInClient::CrmSignInClient(QString baseUrl, CrmSignInSettings settings)
    : m_baseUrl(std::move(baseUrl))
    , m_settings(std::move(settings))
    , m_network(HttpNetwork::create())
{
}

// Not a coroutine itself: the body is built at once and the coroutine gets its own copies, so the
// returned task refers neither to `mobile` nor to this client.
QCoro::Task<> CrmSignInClient::sendCaptcha(const QString& mobile) const
{
    Json body = Json::object();
    body["contract_version"] = 2;
    body["mobile"] = mobile.toStdString();
    // login() makes the same comparison. Both calls must get the number in the same form, or only
    // one of them carries the review mode.
    if (mobile == m_settings.appReviewMobile)
        body["login_mode"] = "APP_REVIEW";
    return sendCaptchaCall(m_network, m_baseUrl, std::move(body), m_settings.exchangeTimeout);
}

QCoro::Task<LoginResult> CrmSignInClient::login(const QString& mobile, const QString& captcha) const
{
    Json body = Json::object();
    body["contract_version"] = 2;
    body["mobile"] = mobile.toStdString();
    body["captcha"] = captcha.toStdString();
    if (mobile == m_settings.appReviewMobile)
        body["login_mode"] = "APP_REVIEW";
    return loginCall(m_network, m_baseUrl, std::move(body), m_settings.exchangeTimeout);
}

LoginResult CrmSignInClient::loginResultFromReply(const std::optional<Json>& reply, const QString& baseUrl)
{
    return readLoginReply(reply, baseUrl);
}

// Server text wins over the status, except that either wording for a missing Lumadeck capability
// is replaced by the message a 403 gets. Other server text is shown unchanged.
QString CrmSignInClient::messageForStatus(int status, const QByteArray& body, Endpoint endpoint)
{
    QString serverText;
    // A body that is not JSON carries no server text.
    if (const std::optional<Json> json = parseOutsideJson(body); json && json->is_object()) {
        const auto error = json->find("error");
        if (error != json->end() && error->is_string())
            serverText = QString::fromStdString(error->get<std::string>());
    }
    if (!serverText.isEmpty()) {
        if (serverText.contains(QStringLiteral("Lumadeck未开通"))
            || serverText.contains(QStringLiteral("Lumadeck能力未开通")))
            return kAgentMessage;
        return serverText;
    }
    switch (status) {
    case 400:
        return QStringLiteral("请求参数有误");
    case 401:
        // The same status means a refused number when asking for a code, and a wrong or expired
        // code when logging in.
        return endpoint == Endpoint::sendCaptcha ? QStringLiteral("该手机号无法登录")
                                                 : QStringLiteral("验证码不正确或已过期");
    case 403:
        return kAgentMessage;
    case 429:
        return QStringLiteral("操作太频繁，请稍后再试");
    case 502:
    case 503:
        return kUnavailableMessage;
    default:
        break;
    }
    // Statuses without a case of their own: 404 gives "登录失败（404）", while 500 or 504 gives the
    // unavailable message.
    if (status < 500)
        return QStringLiteral("登录失败（%1）").arg(status);
    return kUnavailableMessage;
}

} // namespace vandrel
