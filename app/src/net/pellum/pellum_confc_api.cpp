/*
 * Runs the three Pellum sign-in operations as free coroutines that build a JSON parameter object,
 * post it and parse the answer. Each goes through callPellumConfc(), which wraps the parameters in
 * the form, sends it by postPellumConfcForm() and lets PellumConfcReply open the envelope. Login
 * may need a second call for the account sets, and the session it yields is what
 * regenerateSession() later sends back with the chosen set. The public methods only copy the
 * transport and the address into these coroutines. Failures are logged once per operation, where
 * its name is known, and then passed on.
 */
#include "net/pellum/pellum_confc_api.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/http/confc_form_post.h"
#include "net/http/timed_http_exchange.h"
#include "records/wire_rules.h"

#include <QNetworkRequest>

#include <exception>

namespace vandrel {

namespace {

using PellumConfcFailure = PellumConfcFailureKind;

const QString kPellumConfcTag = QStringLiteral("pellum");

// All operations post to the same address, so the key sent as "apiKey" alone decides which one the
// service runs.
const QString kPellumSendCaptchaKey = QStringLiteral("nv-confc-nvSmsCaptcha-sendCaptcha");
const QString kPellumLoginKey = QStringLiteral("nv-confc-nvUserAuthc-userCaptchaLogin");
const QString kPellumTenantListKey = QStringLiteral("nv-confc-nvUserTenant-findAccessibleTenants");
const QString kPellumRegenerateKey = QStringLiteral("nv-confc-nvAuthc-regenSession");

// The product code goes with the captcha request and the login, the SaaS id with the login only,
// and the app bits with the account set listing only.
constexpr const char* kPellumProductCode = "zintaraPellum";
constexpr int kPellumSaasId = 15;
constexpr int kPellumAppBits = 1;

// Names the failure for the log: its kind and code, never anything the user typed or the
// service sent.
void logPellumConfcFailure(const char* operation, const PellumConfcException& error)
{
    Log::w(kPellumConfcTag, QLatin1String(operation) + QStringLiteral(" failed: ") + error.toString());
}

// Gives compact JSON on one line. The replace handler puts a substitute character where a text is
// not valid UTF-8, where the default handler would throw an exception that is no
// PellumConfcException.
QString pellumConfcJsonParam(const Json& parameters)
{
    // Every text of the parameters came from a QString, so it is valid UTF-8 already.
    return qStringOf(parameters.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A transport that fails in a way of its own still fails the call as `unavailable`: callers
// see no error type but PellumConfcException.
QCoro::Task<PellumConfcHttpResponse> postPellumConfcForm(PellumConfcApi::PostFunction post, QUrl url,
                                                         PellumConfcApi::FormFields fields)
{
    try {
        // Awaited here instead of handing the task on, so that a failure during the call, and not
        // only one while starting it, is raised inside this try.
        co_return co_await post(std::move(url), std::move(fields));
    } catch (const PellumConfcException&) {
        // Must come before the catch-all, which would otherwise flatten every kind and code to
        // `unavailable`.
        throw;
    } catch (...) {
        throw PellumConfcException(PellumConfcFailure::unavailable);
    }
}

// One configuration-centre call: the "data" object of its successful envelope.
QCoro::Task<Json> callPellumConfc(PellumConfcApi::PostFunction post, QUrl url, QString apiKey,
                                  Json parameters, bool absentDataAllowed)
{
    // The parameters travel as one JSON text inside a form field. For a captcha request the fields
    // are apiKey=nv-confc-nvSmsCaptcha-sendCaptcha and
    // jsonParam={"mobile":"...","productCode":"zintaraPellum"}, before form encoding.
    PellumConfcApi::FormFields fields{{QStringLiteral("apiKey"), apiKey},
                                      {QStringLiteral("jsonParam"), pellumConfcJsonParam(parameters)}};
    const PellumConfcHttpResponse response =
        co_await postPellumConfcForm(std::move(post), std::move(url), std::move(fields));
    // Only the captcha request passes true for `absentDataAllowed`, because it reads nothing from
    // the answer. The other operations parse the object and cannot do without it.
    co_return PellumConfcReply::dataOf(response, absentDataAllowed);
}

QCoro::Task<> sendPellumConfcCaptcha(PellumConfcApi::PostFunction post, QUrl url, QString mobile)
{
    Json parameters = Json::object();
    parameters["mobile"] = utf8Of(mobile);
    parameters["productCode"] = kPellumProductCode;
    try {
        // The returned data is dropped: coming back without an exception is the whole success
        // signal.
        co_await callPellumConfc(std::move(post), std::move(url), kPellumSendCaptchaKey,
                                 std::move(parameters), true);
    } catch (const PellumConfcException& error) {
        logPellumConfcFailure("sendCaptcha", error);
        throw;
    }
    Log::i(kPellumConfcTag, QStringLiteral("sendCaptcha succeeded"));
}

// Has no catch of its own. It runs inside the try of pellumConfcLogin(), which logs the failure as
// part of the login; logging here too would report it twice.
QCoro::Task<QList<PellumAccessibleTenant>> findPellumConfcAccessibleTenants(PellumConfcApi::PostFunction post,
                                                                            QUrl url, QString sessionId)
{
    Json parameters = Json::object();
    parameters["sessionId"] = utf8Of(sessionId);
    parameters["appBits"] = kPellumAppBits;
    const Json data = co_await callPellumConfc(std::move(post), std::move(url), kPellumTenantListKey,
                                               std::move(parameters), false);
    co_return PellumConfcReply::accessibleTenantsFrom(data);
}

QCoro::Task<PellumLoginExchange> pellumConfcLogin(PellumConfcApi::PostFunction post, QUrl url, QString mobile,
                                                  QString captcha)
{
    Json parameters = Json::object();
    parameters["saasId"] = kPellumSaasId;
    parameters["code"] = utf8Of(mobile);
    parameters["captcha"] = utf8Of(captcha);
    parameters["productCode"] = kPellumProductCode;
    try {
        // `post` and `url` are copied, not moved, because the account set listing below may need
        // them again.
        const Json data = co_await callPellumConfc(post, url, kPellumLoginKey, std::move(parameters), false);
        ParsedPellumSession parsed = PellumConfcReply::parseSession(data);
        // The login answer only hints at several account sets through its extra properties. With
        // one set the login ends here after a single request, and the empty list tells the caller
        // that there is nothing to choose.
        if (!PellumConfcReply::hasMultipleAccounts(parsed.extProps)) {
            Log::i(kPellumConfcTag, QStringLiteral("login succeeded with one account set"));
            co_return PellumLoginExchange{.session = std::move(parsed.session), .accessibleTenants = {}};
        }
        // The listing is asked for with the session id just received, so it can only follow the
        // login. `parsed.session` must stay intact until this call is made and is moved out only
        // in the final result.
        QList<PellumAccessibleTenant> tenants = co_await findPellumConfcAccessibleTenants(
            std::move(post), std::move(url), parsed.session.sessionId());
        // An empty list in the result means "one account set", so returning it here would make an
        // unfinished choice look like a completed login.
        if (tenants.isEmpty()) {
            Log::w(kPellumConfcTag,
                   QStringLiteral("login announced several account sets but none was listed"));
            throw PellumConfcException(PellumConfcFailure::badResponse);
        }
        Log::i(kPellumConfcTag, QStringLiteral("login succeeded with %1 account sets").arg(tenants.size()));
        co_return PellumLoginExchange{.session = std::move(parsed.session),
                                      .accessibleTenants = std::move(tenants)};
    } catch (const PellumConfcException& error) {
        // Also reached by the badResponse thrown above, so that case leaves two warnings: the
        // specific one and this general one.
        logPellumConfcFailure("login", error);
        throw;
    }
}

QCoro::Task<PellumBusinessSession> regeneratePellumConfcSession(PellumConfcApi::PostFunction post, QUrl url,
                                                                PellumBusinessSession session,
                                                                PellumAccessibleTenant tenant)
{
    Json parameters = Json::object();
    parameters["sessionId"] = utf8Of(session.sessionId());
    parameters["bizUnitId"] = tenant.bizUnitId();
    // The account set goes back as the service described it, but as a text within the JSON, not as
    // a nested object: {"a":1} is sent as "extProps":"{\"a\":1}".
    parameters["extProps"] = tenant.raw().dump(-1, ' ', false, Json::error_handler_t::replace);
    try {
        const Json data = co_await callPellumConfc(std::move(post), std::move(url), kPellumRegenerateKey,
                                                   std::move(parameters), false);
        ParsedPellumSession parsed = PellumConfcReply::parseSession(data);
        // A session is bound to one account set. Accepting one for a different set would let the
        // user work in a set they did not pick, so a mismatch fails the call even though the
        // service reported success.
        if (parsed.session.bizUnitId() != tenant.bizUnitId()) {
            Log::w(kPellumConfcTag, QStringLiteral("regenerateSession answered for another account set"));
            throw PellumConfcException(PellumConfcFailure::badResponse);
        }
        Log::i(kPellumConfcTag, QStringLiteral("regenerateSession succeeded"));
        co_return std::move(parsed.session);
    } catch (const PellumConfcException& error) {
        logPellumConfcFailure("regenerateSession", error);
        throw;
    }
}

} // namespace

// `m_post` is never empty after this. An empty function would throw when called, and
// postPellumConfcForm() would report that as `unavailable`, hiding the cause.
PellumConfcApi::PellumConfcApi(QString baseAddress, PostFunction post)
    : m_baseAddress(std::move(baseAddress))
    , m_post(post ? std::move(post) : PostFunction(&PellumConfcApi::defaultPost))
{
}

QUrl PellumConfcApi::apiUri() const { return confcApiAddress(m_baseAddress); }

QCoro::Task<> PellumConfcApi::sendCaptcha(QString mobile) const
{
    // Not a coroutine itself: the transport and the address are copied into the parameters of the
    // free coroutine before this returns, so nothing in the running call points back to the
    // object. login() and regenerateSession() work the same way.
    return sendPellumConfcCaptcha(m_post, apiUri(), std::move(mobile));
}

QCoro::Task<PellumLoginExchange> PellumConfcApi::login(QString mobile, QString captcha) const
{
    return pellumConfcLogin(m_post, apiUri(), std::move(mobile), std::move(captcha));
}

QCoro::Task<PellumBusinessSession> PellumConfcApi::regenerateSession(PellumBusinessSession session,
                                                                     PellumAccessibleTenant tenant) const
{
    return regeneratePellumConfcSession(m_post, apiUri(), std::move(session), std::move(tenant));
}

QCoro::Task<PellumConfcHttpResponse> PellumConfcApi::defaultPost(QUrl url, FormFields fields)
{
    try {
        std::optional<ConfcFormReply> reply =
            co_await postConfcForm(std::move(url), std::move(fields), kPellumConfcTag);
        // No reply at all becomes `unavailable`. The status of a reply is not judged here but
        // passed on with the body, for PellumConfcReply::dataOf() to deal with.
        if (!reply)
            throw PellumConfcException(PellumConfcFailure::unavailable);
        co_return PellumConfcHttpResponse{.statusCode = reply->status, .body = std::move(reply->body)};
    } catch (const PellumConfcException&) {
        // Lets the exception thrown just above through, so that it is not logged as an unexpected
        // error by the catch-all.
        throw;
    } catch (...) {
        // Logs the type of the exception only, which keeps its message, and whatever request
        // details that may hold, out of the log.
        Log::w(kPellumConfcTag,
               QStringLiteral("request failed: ") + exceptionTypeName(std::current_exception()));
        throw PellumConfcException(PellumConfcFailure::unavailable);
    }
}

} // namespace vandrel
