/*
 * Signs an account in by posting it with its password as JSON and turning the reply into a session
 * or a failure that can be shown to the user. login() checks the input, builds the address, posts
 * through the transport and then reads the reply. The post runs as its own task and shares a race
 * object with the login waiting for it, so a 45 s timer can release the caller while the post is
 * still under way. Transport errors, timeouts and malformed replies are folded into
 * DovettaSimException on the way out.
 */
#include "net/dovetta/dovetta_sim_api.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/http/network_reply.h"
#include "net/http/timed_http_exchange.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QNetworkRequest>

#include <QCoroSignal>

#include <utility>

namespace vandrel {

namespace {

const QString kDovettaSimTag = QStringLiteral("dovetta");

const QString kDovettaAccountMissing = QStringLiteral("请输入Dovetta账号");
const QString kDovettaPasswordMissing = QStringLiteral("请输入密码");
const QString kDovettaAddressBroken = QStringLiteral("Dovetta服务地址配置错误");
const QString kDovettaTimedOut = QStringLiteral("Dovetta登录超时，请稍后再试");
const QString kDovettaUnreachable = QStringLiteral("Dovetta服务暂不可用，请稍后再试");
const QString kDovettaBadReply = QStringLiteral("Dovetta登录服务返回数据异常，请稍后再试");
const QString kDovettaRefused = QStringLiteral("Dovetta登录失败，请稍后再试");
// The fallback when the server sends no usable text. A yes to this question can be carried out by
// calling login() again with `force` set.
const QString kDovettaTakenOver = QStringLiteral("该账号已在其他设备登录，是否强制接管？");

// Counted in UTF-16 units, so a character outside the basic plane uses up two of the 200.
constexpr int kDovettaMaxServerMessage = 200;

// The 502 is set here and says nothing about the reply's own status, which may well have been 200.
DovettaSimException dovettaBadReply()
{
    return DovettaSimException(DovettaSimFailureKind::badResponse, kDovettaBadReply, 502);
}

// The characters a password loses at either end: what a regular expression's \s matches
// (U+0085 is not among them), the zero-width space and the byte-order mark. Pasted passwords
// bring them along; nobody types them on purpose.
bool isDovettaPasswordPadding(char16_t c) { return c == 0x200B || (c != 0x85 && isImWhiteSpace(c)); }

// True for 0 and 0.0 but not for the string "0", null or false, so a code sent in another type
// makes the reply count as broken.
bool isDovettaZero(const Json& value)
{
    if (value.is_number_integer())
        return value.get<Json::number_integer_t>() == 0;
    if (value.is_number_unsigned())
        return value.get<Json::number_unsigned_t>() == 0;
    return value.is_number_float() && value.get<double>() == 0.0;
}

bool isDovettaText(const Json* value, const char* text)
{
    return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// A field of an "ok" reply: a string that is not blank.
std::optional<QString> dovettaReplyText(const Json& data, const char* key)
{
    return nonBlankTextValue(imField(data, key));
}

// A free function because the exception's constructor needs this text for its base class, before
// its own members exist.
QString describeDovettaFailure(DovettaSimFailureKind kind, std::optional<int> statusCode)
{
    return QStringLiteral("DovettaSimException(") + toString(kind) + QStringLiteral(", statusCode: ")
           + (statusCode ? QString::number(*statusCode) : QStringLiteral("null")) + QLatin1Char(')');
}

// Takes its arguments by value: they live in the coroutine's frame and so stay valid across the
// await.
QCoro::Task<DovettaHttpResponse> postDovettaJson(std::shared_ptr<HttpNetwork> network, QUrl url, Json body)
{
    QNetworkRequest request(url);
    request.setRawHeader("content-type", "application/json; charset=utf-8");
    request.setRawHeader("accept", "application/json");
    // 20 s of connecting plus 30 s of body would make 50 s, so the 45 s total can end a post that
    // kept within both narrower limits.
    const HttpLimits limits =
        HttpLimits::exchange(DovettaSimApi::kLoginLimit, IoDovettaJsonTransport::kBodyLimit,
                             TimedHttpExchange::kMaxReplyBytes)
            .connectWithin(IoDovettaJsonTransport::kConnectLimit)
            .bodyWithin(IoDovettaJsonTransport::kBodyLimit);
    const TimedHttpExchange::Result result = co_await TimedHttpExchange::post(
        std::move(network), std::move(request), QByteArray::fromStdString(body.dump()), limits);
    // Only the total limit is marked as the whole post running out of time. A connect or body
    // timeout leaves the flag false, and the user is then told that the service is unreachable
    // rather than that the login timed out.
    if (result.outcome == TimedHttpExchange::Outcome::timedOut)
        throw DovettaTransportError(result.failure, result.expired == HttpExchange::Limit::total);
    if (result.outcome != TimedHttpExchange::Outcome::replied)
        throw DovettaTransportError(result.failure, false);
    std::optional<QString> text = strictUtf8(result.body);
    if (!text)
        throw DovettaTransportError(QStringLiteral("MalformedUtf8Body"), false);
    co_return DovettaHttpResponse{result.status, std::move(*text)};
}

// Runs the post to its end, whoever still waits for it, and reports how it ended.
QCoro::Task<> runDovettaPost(std::shared_ptr<DovettaJsonTransport> transport, QUrl url, Json body,
                             std::shared_ptr<detail::DovettaPostRace> race)
{
    try {
        DovettaHttpResponse response = co_await transport->postJson(std::move(url), std::move(body));
        race->response = std::move(response);
    } catch (...) {
        // Kept for the waiting login to rethrow, since nobody awaits this task for its result.
        race->error = std::current_exception();
    }
    // The outcome and this flag are in place before the signal, because the waiter may resume
    // inside the emit and read them at once.
    race->postEnded = true;
    if (!race->limitPassed)
        Q_EMIT race->ended();
}

// Shared by both ways of running out of time, our own timer and the transport's total limit, so
// the user reads the same message for either.
DovettaSimException dovettaTimedOut()
{
    Log::w(kDovettaSimTag, QStringLiteral("sim login timed out"));
    return DovettaSimException(DovettaSimFailureKind::unavailable, kDovettaTimedOut);
}

// The reply of the post, within the login limit. A transport that is still running when the
// limit passes is left to end by its own limits; its outcome is dropped.
QCoro::Task<DovettaHttpResponse> postWithinDovettaLimit(std::shared_ptr<DovettaJsonTransport> transport,
                                                        QUrl url, Json body)
{
    auto race = std::make_shared<detail::DovettaPostRace>();
    detail::DovettaPostRace* watched = race.get();
    // Deletion is deferred because the login may resume, and finish, from within this timer's own
    // timeout signal; deleting the timer on the spot would destroy it while it is still emitting.
    std::unique_ptr<Timer, DeleteLater> limit(Clock::instance().createTimer().release());
    QObject::connect(limit.get(), &Timer::timeout, watched, [watched] {
        if (watched->postEnded)
            return;
        watched->limitPassed = true;
        Q_EMIT watched->ended();
    });
    limit->start(DovettaSimApi::kLoginLimit);
    guardedStart(runDovettaPost(std::move(transport), std::move(url), std::move(body), race),
                 "dovetta.sim-login");
    // A post that ends without suspending has already emitted `ended` with nobody listening, and
    // the timer then stays quiet because `postEnded` is set. Awaiting without this check would
    // never return.
    if (!race->postEnded && !race->limitPassed)
        co_await qCoro(watched, &detail::DovettaPostRace::ended);
    limit->stop();

    // Tested before the outcome: once the limit has passed the login has failed, even if the post
    // ends before this line runs.
    if (race->limitPassed)
        throw dovettaTimedOut();
    if (!race->error)
        co_return std::move(*race->response);
    try {
        // Rethrown only to sort it by type. A DovettaSimException goes through unchanged; the
        // other failures leave the handlers after logging and reach the common throw at the end,
        // unless the whole limit had passed.
        std::rethrow_exception(race->error);
    } catch (const DovettaSimException&) {
        throw;
    } catch (const DovettaTransportError& failure) {
        // The transport's own copy of the login limit may fire a moment before ours.
        if (failure.wholeLimitPassed())
            throw dovettaTimedOut();
        Log::w(kDovettaSimTag, QStringLiteral("sim login transport failed: ") + failure.failure());
    } catch (...) {
        Log::w(kDovettaSimTag,
               QStringLiteral("sim login transport failed: ") + exceptionTypeName(race->error));
    }
    throw DovettaSimException(DovettaSimFailureKind::unavailable, kDovettaUnreachable);
}

QCoro::Task<DovettaBusinessSession> dovettaLogin(QString serviceBaseUrl, QString wholesaleBaseUrl,
                                                 std::shared_ptr<DovettaJsonTransport> transport,
                                                 QString account, QString password, bool force)
{
    const QString trimmedAccount = imTrimmed(account);
    const QString normalizedPassword = DovettaSimApi::normalizePasswordInput(password);
    if (trimmedAccount.isEmpty())
        throw DovettaSimException(DovettaSimFailureKind::invalidInput, kDovettaAccountMissing, 400);
    if (normalizedPassword.isEmpty())
        throw DovettaSimException(DovettaSimFailureKind::invalidInput, kDovettaPasswordMissing, 400);
    // Throws on a broken service address, so nothing has been sent by then.
    const QUrl url = DovettaSimApi::endpoint(serviceBaseUrl);

    Json body = Json::object();
    body["baseUrl"] = utf8Of(wholesaleBaseUrl);
    body["account"] = utf8Of(trimmedAccount);
    body["password"] = utf8Of(normalizedPassword);
    // The key is left out of an ordinary login rather than sent as false.
    if (force)
        body["force"] = true;
    Log::i(kDovettaSimTag, force ? QStringLiteral("sim login, taking over") : QStringLiteral("sim login"));

    const DovettaHttpResponse response =
        co_await postWithinDovettaLimit(std::move(transport), url, std::move(body));
    // The post stays outside this block because its timeouts and transport failures have already
    // been logged where they arose.
    try {
        DovettaBusinessSession session =
            DovettaSimApi::readLoginReply(response, trimmedAccount, serviceBaseUrl);
        Log::i(kDovettaSimTag, QStringLiteral("sim login succeeded"));
        co_return session;
    } catch (const DovettaSimException& failure) {
        // toString() leaves the message out, so text sent by the server does not reach the log.
        Log::w(kDovettaSimTag, QStringLiteral("sim login refused: ") + failure.toString());
        throw;
    }
}

} // namespace

DovettaJsonTransport::~DovettaJsonTransport() = default;

DovettaTransportError::DovettaTransportError(const QString& failure, bool wholeLimitPassed)
    : std::runtime_error("DovettaTransportError(" + failure.toStdString() + ")")
    , m_failure(failure)
    , m_wholeLimitPassed(wholeLimitPassed)
{
}

// An empty factory is replaced here, as calling an empty std::function would throw at the first
// post.
IoDovettaJsonTransport::IoDovettaJsonTransport(NetworkFactory networkFactory)
    : m_networkFactory(networkFactory ? std::move(networkFactory) : &HttpNetwork::create)
{
}

// Not a coroutine itself: the factory runs during the call, and the task holds the network,
// address and body but not this object, which may be destroyed meanwhile.
QCoro::Task<DovettaHttpResponse> IoDovettaJsonTransport::postJson(QUrl url, Json body)
{
    return postDovettaJson(m_networkFactory(), std::move(url), std::move(body));
}

QString toString(DovettaSimFailureKind kind)
{
    switch (kind) {
    case DovettaSimFailureKind::invalidInput:
        return QStringLiteral("invalidInput");
    case DovettaSimFailureKind::unauthorized:
        return QStringLiteral("unauthorized");
    case DovettaSimFailureKind::rateLimited:
        return QStringLiteral("rateLimited");
    case DovettaSimFailureKind::unavailable:
        return QStringLiteral("unavailable");
    case DovettaSimFailureKind::badResponse:
        return QStringLiteral("badResponse");
    case DovettaSimFailureKind::sessionConflict:
        return QStringLiteral("sessionConflict");
    }
    return {};
}

DovettaSimException::DovettaSimException(DovettaSimFailureKind kind, const QString& message,
                                         std::optional<int> statusCode)
    : std::runtime_error(describeDovettaFailure(kind, statusCode).toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_statusCode(statusCode)
{
}

QString DovettaSimException::toString() const { return describeDovettaFailure(m_kind, m_statusCode); }

DovettaSimApi::DovettaSimApi(QString serviceBaseUrl, QString wholesaleBaseUrl,
                             std::shared_ptr<DovettaJsonTransport> transport)
    : m_serviceBaseUrl(std::move(serviceBaseUrl))
    , m_wholesaleBaseUrl(std::move(wholesaleBaseUrl))
    , m_transport(transport ? std::move(transport) : std::make_shared<IoDovettaJsonTransport>())
{
}

// Hands copies of the members to a free coroutine, so the returned task does not refer to this
// object and may outlive it.
QCoro::Task<DovettaBusinessSession> DovettaSimApi::login(QString account, QString password, bool force) const
{
    return dovettaLogin(m_serviceBaseUrl, m_wholesaleBaseUrl, m_transport, std::move(account),
                        std::move(password), force);
}

// Moves two indexes inwards and cuts once. For a space, "ab c" and a zero-width space (6 units),
// `begin` stops at 1 and `end` at 5, which leaves "ab c". Input made of padding alone ends with
// both equal and gives an empty string, which login refuses.
QString DovettaSimApi::normalizePasswordInput(const QString& password)
{
    qsizetype begin = 0;
    qsizetype end = password.size();
    while (begin < end && isDovettaPasswordPadding(password.at(begin).unicode()))
        ++begin;
    while (end > begin && isDovettaPasswordPadding(password.at(end - 1).unicode()))
        --end;
    return password.mid(begin, end - begin);
}

QUrl DovettaSimApi::endpoint(const QString& serviceBaseUrl)
{
    const QUrl base(serviceBaseUrl, QUrl::StrictMode);
    const QString scheme = base.scheme();
    if (!base.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || base.host().isEmpty())
        throw DovettaSimException(DovettaSimFailureKind::unavailable, kDovettaAddressBroken);
    // Starting from a copy keeps the scheme, host and port; a base with port 8443 and path "/x"
    // keeps the port and loses the path.
    QUrl url = base;
    url.setPath(QStringLiteral("/api/sim/login"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

DovettaBusinessSession DovettaSimApi::readLoginReply(const DovettaHttpResponse& response,
                                                     const QString& account, const QString& apiBaseUrl)
{
    // The body has to be a JSON object before the status is looked at: a 503 with a plain text
    // body ends as badResponse with 502, not as unavailable.
    const std::optional<Json> reply = parseOutsideJson(response.body);
    if (!reply || !reply->is_object())
        throw dovettaBadReply();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw httpFailure(response.statusCode, imField(*reply, "message"));

    const Json* code = imField(*reply, "code");
    const Json* data = imField(*reply, "data");
    if (code == nullptr || !isDovettaZero(*code) || data == nullptr || !data->is_object())
        throw dovettaBadReply();
    // A takeover conflict arrives inside a successful reply, with a 2xx status and code 0, so only
    // this field tells it from a sign-in. The 409 is assigned here.
    const Json* status = imField(*data, "status");
    if (isDovettaText(status, "session_kicked"))
        throw DovettaSimException(DovettaSimFailureKind::sessionConflict,
                                  safeMessage(imField(*data, "message"), kDovettaTakenOver), 409);
    if (!isDovettaText(status, "ok"))
        throw dovettaBadReply();

    const std::optional<QString> erpBaseUrl = dovettaReplyText(*data, "baseUrl");
    const std::optional<QString> sessionId = dovettaReplyText(*data, "sessionId");
    const std::optional<QString> simSessionId = dovettaReplyText(*data, "simSessionId");
    if (!erpBaseUrl || !sessionId || !simSessionId)
        throw dovettaBadReply();
    // The session's own rules may still refuse the values. That error is translated, so callers of
    // login() have one exception type to handle.
    try {
        return DovettaBusinessSession::create(account, apiBaseUrl, *erpBaseUrl, *sessionId, *simSessionId);
    } catch (const FormatError& error) {
        // The rule's text names a field, never a value.
        Log::w(kDovettaSimTag, QStringLiteral("sim login reply refused: ") + error.message());
        throw dovettaBadReply();
    }
}

DovettaSimException DovettaSimApi::httpFailure(int statusCode, const Json* message)
{
    // 429 must be tested before the general range below 500, which would otherwise claim it. So
    // 403 gives unauthorized, 404 gives invalidInput and 503 keeps the initial unavailable.
    DovettaSimFailureKind kind = DovettaSimFailureKind::unavailable;
    if (statusCode == 401 || statusCode == 403)
        kind = DovettaSimFailureKind::unauthorized;
    else if (statusCode == 429)
        kind = DovettaSimFailureKind::rateLimited;
    else if (statusCode < 500)
        kind = DovettaSimFailureKind::invalidInput;
    return DovettaSimException(kind, safeMessage(message, kDovettaRefused), statusCode);
}

QString DovettaSimApi::safeMessage(const Json* value, const QString& fallback)
{
    if (value == nullptr || !value->is_string())
        return fallback;
    const QString text = qStringOf(value->get_ref<const std::string&>());
    const QString trimmed = imTrimmed(text);
    // The length is taken before trimming: 198 letters followed by 3 spaces make 201 units and
    // give the fallback, although the trimmed text would fit.
    if (trimmed.isEmpty() || text.size() > kDovettaMaxServerMessage)
        return fallback;
    return trimmed;
}

} // namespace vandrel
