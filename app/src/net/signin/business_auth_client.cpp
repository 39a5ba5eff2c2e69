/*
 * Adapts three providers' sign-in clients to one interface and one failure type. The public
 * methods are thin: they pass the provider's call, or a shared pointer to its API, to a free
 * coroutine in the unnamed namespace, which awaits the call and rethrows the provider's exception
 * as BusinessAuthException. Successful results are wrapped in the provider's outcome and, for
 * login(), in the neutral BusinessLoginOutcome. CRM and Dovetta failures keep their own message,
 * while Pellum failures get a fixed text chosen by kind.
 */
#include "net/signin/business_auth_client.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "records/wire_rules.h"

#include <optional>
#include <utility>

namespace vandrel {

namespace {

const QString kBizAuthTag = QStringLiteral("auth");
// The hub sign-in's own text for a reply that breaks its contract; with status 502 it marks a
// reply that was read but not understood, rather than a service that is down.
const QString kBizAuthContractMessage = QStringLiteral("服务返回数据异常，请稍后再试");

using BizAuthKind = BusinessAuthErrorKind;

// Called from the constructors' initializer lists, so a client without an API never comes into
// being.
template <typename Api> std::shared_ptr<const Api> requiredBizAuthApi(std::shared_ptr<const Api> api)
{
    if (!api)
        throw ArgumentError(QStringLiteral("api"), QStringLiteral("must not be null"));
    return api;
}

// --- CRM ---------------------------------------------------------------------------------

BizAuthKind crmBusinessErrorKind(int status, const QString& message)
{
    switch (status) {
    case 0:
        // Status 0 means there was no reply to judge, so it counts as an outage.
        return BizAuthKind::unavailable;
    case 400:
        return BizAuthKind::invalidInput;
    case 401:
    case 403:
        return BizAuthKind::unauthorized;
    case 429:
        return BizAuthKind::rateLimited;
    default:
        break;
    }
    // Must come before the general rule, which would turn every 502 into unavailable. Status and
    // text are both needed, because a 502 with another text is an ordinary outage.
    if (status == 502 && message == kBizAuthContractMessage)
        return BizAuthKind::badResponse;
    // What remains is split at 500: 404 becomes badResponse, 503 becomes unavailable.
    return status < 500 ? BizAuthKind::badResponse : BizAuthKind::unavailable;
}

BusinessAuthException crmBusinessFailure(const CrmSignInException& error)
{
    return BusinessAuthException(crmBusinessErrorKind(error.statusCode(), error.message()), error.message(),
                                 error.statusCode());
}

// Takes a task that is already running; its exception surfaces at the await, which is why the
// await stands inside the try.
QCoro::Task<> crmBusinessSendCaptcha(QCoro::Task<> call)
{
    try {
        co_await std::move(call);
    } catch (const CrmSignInException& error) {
        throw crmBusinessFailure(error);
    }
}

QCoro::Task<BusinessLoginOutcome> crmBusinessLogin(QCoro::Task<LoginResult> call)
{
    // Filled in the first try and used in the second, so that a FormatError from the call itself
    // passes through and only one from building the outcome is read as a missing subject.
    std::optional<LoginResult> result;
    try {
        result.emplace(co_await std::move(call));
    } catch (const CrmSignInException& error) {
        throw crmBusinessFailure(error);
    }
    try {
        co_return BusinessLoginOutcome(CrmBusinessLoginOutcome(std::move(*result)));
    } catch (const FormatError&) {
        // A signed-in identity without a subject cannot key its caches; the service broke its
        // contract.
        Log::w(kBizAuthTag, QStringLiteral("crm sign-in refused: the identity has no subject"));
        // The same status and text that crmBusinessErrorKind() reads as badResponse, so both ways
        // of breaking the contract look alike to the caller.
        throw BusinessAuthException(BizAuthKind::badResponse, kBizAuthContractMessage, 502);
    }
}

// --- Pellum ------------------------------------------------------------------------------

QString pellumBusinessMessage(BizAuthKind kind)
{
    switch (kind) {
    case BizAuthKind::invalidInput:
        return QStringLiteral("请求参数有误");
    case BizAuthKind::unauthorized:
        return QStringLiteral("验证码不正确或已过期");
    case BizAuthKind::rateLimited:
        return QStringLiteral("操作太频繁，请稍后再试");
    case BizAuthKind::unavailable:
        return QStringLiteral("Pellum服务暂不可用，请稍后再试");
    case BizAuthKind::badResponse:
        return QStringLiteral("服务返回数据异常，请稍后再试");
    }
    // Reached only by a value outside the enumeration, as each kind returns above.
    return {};
}

BizAuthKind pellumBusinessErrorKind(PellumConfcFailureKind kind)
{
    switch (kind) {
    case PellumConfcFailureKind::invalidInput:
        return BizAuthKind::invalidInput;
    case PellumConfcFailureKind::unauthorized:
        return BizAuthKind::unauthorized;
    case PellumConfcFailureKind::rateLimited:
        return BizAuthKind::rateLimited;
    case PellumConfcFailureKind::unavailable:
        return BizAuthKind::unavailable;
    case PellumConfcFailureKind::badResponse:
        return BizAuthKind::badResponse;
    }
    // A value outside the listed kinds is treated as an outage.
    return BizAuthKind::unavailable;
}

// The message is picked by the mapped kind, so the text carried by the provider's exception is not
// passed on; its code is.
BusinessAuthException pellumBusinessFailure(const PellumConfcException& error)
{
    const BizAuthKind kind = pellumBusinessErrorKind(error.kind());
    return BusinessAuthException(kind, pellumBusinessMessage(kind), error.code());
}

// Throws before any request is made. Both callers are coroutines, so the refusal reaches their
// caller at the await, like a failure of the service.
void requirePellumMobile(const QString& mobile)
{
    if (!PellumBusinessAuthClient::isValidMobile(mobile)) {
        Log::d(kBizAuthTag, QStringLiteral("pellum sign-in refused: malformed mobile number"));
        throw BusinessAuthException(BizAuthKind::invalidInput, QStringLiteral("请输入正确的手机号"), 400);
    }
}

// The parameters are taken by value and live in the coroutine frame: the shared pointer keeps the
// API alive while the call is suspended, even if the client object is gone.
QCoro::Task<> pellumBusinessSendCaptcha(std::shared_ptr<const PellumConfcApi> api, QString mobile)
{
    requirePellumMobile(mobile);
    try {
        co_await api->sendCaptcha(std::move(mobile));
    } catch (const PellumConfcException& error) {
        throw pellumBusinessFailure(error);
    }
}

QCoro::Task<BusinessLoginOutcome> pellumBusinessLogin(std::shared_ptr<const PellumConfcApi> api,
                                                      QString mobile, QString code)
{
    requirePellumMobile(mobile);
    // Blankness is only tested; the code itself goes to the service untrimmed.
    if (isImBlank(code)) {
        Log::d(kBizAuthTag, QStringLiteral("pellum sign-in refused: no code"));
        throw BusinessAuthException(BizAuthKind::invalidInput, QStringLiteral("请输入验证码"), 400);
    }
    std::optional<PellumLoginExchange> exchange;
    try {
        exchange.emplace(co_await api->login(std::move(mobile), std::move(code)));
    } catch (const PellumConfcException& error) {
        throw pellumBusinessFailure(error);
    }
    // Built outside the try, so only failures of the exchange itself are translated.
    co_return BusinessLoginOutcome(
        PellumBusinessLoginOutcome(std::move(exchange->session), std::move(exchange->accessibleTenants)));
}

// Tenants are matched by business unit id alone. An outcome without account sets matches none, so
// a selection cannot be repeated on the outcome it returned.
bool offersPellumTenant(const PellumBusinessLoginOutcome& outcome, const PellumAccessibleTenant& tenant)
{
    for (const PellumAccessibleTenant& offered : outcome.accessibleTenants()) {
        if (offered.bizUnitId() == tenant.bizUnitId())
            return true;
    }
    return false;
}

QCoro::Task<PellumBusinessLoginOutcome> pellumBusinessSelectTenant(std::shared_ptr<const PellumConfcApi> api,
                                                                   PellumBusinessLoginOutcome outcome,
                                                                   PellumAccessibleTenant tenant)
{
    if (!offersPellumTenant(outcome, tenant)) {
        Log::d(kBizAuthTag, QStringLiteral("pellum account set refused: not offered by the sign-in"));
        throw BusinessAuthException(BizAuthKind::invalidInput, QStringLiteral("请选择有效账套"), 400);
    }
    std::optional<PellumBusinessSession> session;
    try {
        // The outcome is a parameter held in the coroutine frame, so its session stays valid until
        // the await is over.
        session.emplace(co_await api->regenerateSession(outcome.session(), std::move(tenant)));
    } catch (const PellumConfcException& error) {
        throw pellumBusinessFailure(error);
    }
    // Built from the session alone, which leaves no account sets to choose from.
    co_return PellumBusinessLoginOutcome(std::move(*session));
}

// --- Dovetta -----------------------------------------------------------------------------

BusinessAuthException dovettaBusinessFailure(const DovettaSimException& error)
{
    // These defaults stand for a kind that no case below covers.
    BizAuthKind kind = BizAuthKind::unavailable;
    bool takeover = false;
    switch (error.kind()) {
    case DovettaSimFailureKind::invalidInput:
        kind = BizAuthKind::invalidInput;
        break;
    case DovettaSimFailureKind::unauthorized:
        kind = BizAuthKind::unauthorized;
        break;
    case DovettaSimFailureKind::rateLimited:
        kind = BizAuthKind::rateLimited;
        break;
    case DovettaSimFailureKind::unavailable:
        kind = BizAuthKind::unavailable;
        break;
    case DovettaSimFailureKind::badResponse:
        kind = BizAuthKind::badResponse;
        break;
    // A conflict shares the kind unauthorized with a plain refusal; only the takeover flag tells
    // the caller that repeating with force can help.
    case DovettaSimFailureKind::sessionConflict:
        kind = BizAuthKind::unauthorized;
        takeover = true;
        break;
    }
    // Stays empty when the provider's error has no status, instead of turning into 0.
    std::optional<qint64> status;
    if (error.statusCode())
        status = *error.statusCode();
    return BusinessAuthException(kind, error.message(), status, takeover);
}

QCoro::Task<DovettaBusinessLoginOutcome> dovettaBusinessLogin(QCoro::Task<DovettaBusinessSession> call)
{
    std::optional<DovettaBusinessSession> session;
    try {
        session.emplace(co_await std::move(call));
    } catch (const DovettaSimException& error) {
        throw dovettaBusinessFailure(error);
    }
    co_return DovettaBusinessLoginOutcome(std::move(*session));
}

// Adds only the neutral wrapper. Failures were already translated by dovettaBusinessLogin() and
// pass through.
QCoro::Task<BusinessLoginOutcome> dovettaBusinessNeutralLogin(QCoro::Task<DovettaBusinessLoginOutcome> call)
{
    co_return BusinessLoginOutcome(co_await std::move(call));
}

QCoro::Task<> refuseDovettaCaptcha()
{
    throw BusinessAuthException(BizAuthKind::invalidInput,
                                QStringLiteral("Dovetta使用账号密码登录，无需发送验证码"), 400);
    // Never reached, but it makes this function a coroutine: the exception is stored in the task
    // and thrown at the await. Without it the throw would strike the caller at the call itself.
    co_return;
}

} // namespace

BusinessAuthClient::~BusinessAuthClient() = default;

CrmBusinessAuthClient::CrmBusinessAuthClient(std::shared_ptr<const CrmSignInClient> api)
    : m_api(requiredBizAuthApi(std::move(api)))
{
}

QCoro::Task<> CrmBusinessAuthClient::sendCaptcha(QString mobile) const
{
    // The provider's call is made here, before the wrapper is entered; the wrapper only awaits and
    // translates it.
    return crmBusinessSendCaptcha(m_api->sendCaptcha(mobile));
}

QCoro::Task<BusinessLoginOutcome> CrmBusinessAuthClient::login(QString mobile, QString captcha) const
{
    return crmBusinessLogin(m_api->login(mobile, captcha));
}

PellumBusinessAuthClient::PellumBusinessAuthClient(std::shared_ptr<const PellumConfcApi> api)
    : m_api(requiredBizAuthApi(std::move(api)))
{
}

QCoro::Task<> PellumBusinessAuthClient::sendCaptcha(QString mobile) const
{
    // The wrapper gets its own copy of the shared pointer, so the returned task does not refer to
    // this object.
    return pellumBusinessSendCaptcha(m_api, std::move(mobile));
}

QCoro::Task<BusinessLoginOutcome> PellumBusinessAuthClient::login(QString mobile, QString code) const
{
    return pellumBusinessLogin(m_api, std::move(mobile), std::move(code));
}

QCoro::Task<PellumBusinessLoginOutcome>
PellumBusinessAuthClient::selectTenant(PellumBusinessLoginOutcome outcome,
                                       PellumAccessibleTenant tenant) const
{
    return pellumBusinessSelectTenant(m_api, std::move(outcome), std::move(tenant));
}

bool PellumBusinessAuthClient::isValidMobile(const QString& mobile) { return isMobileNumber(mobile); }

DovettaBusinessAuthClient::DovettaBusinessAuthClient(std::shared_ptr<const DovettaSimApi> api)
    : m_api(requiredBizAuthApi(std::move(api)))
{
}

QCoro::Task<> DovettaBusinessAuthClient::sendCaptcha(QString) const { return refuseDovettaCaptcha(); }

QCoro::Task<BusinessLoginOutcome> DovettaBusinessAuthClient::login(QString account, QString password) const
{
    // Without force an account in use elsewhere is not taken over; the conflict comes back as a
    // failure with the takeover flag. The caller then repeats through loginWithPassword(), since
    // login() has no such argument.
    return dovettaBusinessNeutralLogin(loginWithPassword(std::move(account), std::move(password), false));
}

QCoro::Task<DovettaBusinessLoginOutcome>
DovettaBusinessAuthClient::loginWithPassword(QString account, QString password, bool force) const
{
    return dovettaBusinessLogin(m_api->login(std::move(account), std::move(password), force));
}

} // namespace vandrel
