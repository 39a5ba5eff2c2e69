/*
 * Signs a customer in at the user centre through five operations that share one path: check the
 * input where there is some to check, write the parameters as JSON text, post them under the
 * operation's key, take the data out of the reply and decode it where a result is wanted. The
 * public methods only pass copies of the post function and the address to free coroutines, so the
 * client may go away while a call runs. login() yields the session that the tenant calls and
 * logout() need, and the caller keeps it.
 */
#include "net/customer/customer_user_center_client.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/http/confc_form_post.h"
#include "net/http/timed_http_exchange.h"
#include "records/wire_rules.h"

#include <QNetworkRequest>

#include <chrono>

namespace vandrel {

namespace {

using CustomerKind = CustomerApiFailureKind;

const QString kCustomerTag = QStringLiteral("garment");

// The operations share one address; the key sent as "apiKey" is what tells them apart.
const QString kCustomerSendCaptchaKey = QStringLiteral("nv-confc-nvSmsCaptcha-sendCaptcha");
const QString kCustomerLoginKey = QStringLiteral("nv-confc-nvUserAuthc-userCaptchaLogin");
const QString kCustomerTenantsKey = QStringLiteral("nv-confc-nvUserTenant-findAccessibleTenantsBySaas");
const QString kCustomerSelectTenantKey = QStringLiteral("nv-confc-nvAuthc-selectTenant");
const QString kCustomerLogoutKey = QStringLiteral("nv-confc-nvAuthc-logout");

// One call's identity: which operation (for logs) and its API key.
struct CustomerCall {
    QString operation;
    QString apiKey;
};

// Thrown before anything is posted and outside customerCall(), so refused input leaves no log
// line.
[[noreturn]] void failCustomerInput() { throw CustomerApiException(CustomerKind::invalidInput); }

// The parameters object in the given order, every value a text.
QString customerJsonParam(const QList<std::pair<const char*, QString>>& parameters)
{
    Json object = Json::object();
    for (const auto& [name, value] : parameters)
        object[name] = utf8Of(value);
    // Compact output on one line, such as {"sessionId":"abc"}, with non-ASCII text left unescaped.
    // The replace handler matters: by default dump() throws on invalid UTF-8, here the bad bytes
    // become replacement characters.
    return qStringOf(object.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Arguments are taken by value because the coroutine frame must own them while it is suspended;
// references to a caller's temporaries could dangle by then.
QCoro::Task<CustomerConfcHttpResponse> customerPost(CustomerUserCenterClient::PostFunction post,
                                                    QUrl endpoint,
                                                    CustomerUserCenterClient::FormFields fields)
{
    try {
        // The await has to stand inside the try, since a failure of the post function surfaces
        // here and not when its task is created.
        co_return co_await post(std::move(endpoint), std::move(fields));
    } catch (const CustomerApiException&) {
        // Passed on unchanged to keep its kind and code; anything else is narrowed to unavailable
        // below.
        throw;
    } catch (...) {
        throw CustomerApiException(CustomerKind::unavailable);
    }
}

void logCustomerFailure(const QString& operation, const CustomerApiException& error)
{
    Log::w(kCustomerTag, QStringLiteral("user centre %1 failed: kind=%2 code=%3")
                             .arg(operation, customerApiFailureKindName(error.kind()),
                                  error.code() ? QString::number(*error.code()) : QStringLiteral("none")));
}

// One exchange: the reply's data, or the failure it stands for (logged by kind and code only).
QCoro::Task<Json> customerCall(CustomerUserCenterClient::PostFunction post, QUrl endpoint, CustomerCall call,
                               QString jsonParam, bool allowEmptyData)
{
    CustomerUserCenterClient::FormFields fields;
    fields.append({QString::fromLatin1("apiKey"), call.apiKey});
    fields.append({QString::fromLatin1("jsonParam"), jsonParam});
    // The try spans both the post and the reading of the reply, so a failure of either is logged
    // once, here.
    try {
        const CustomerConfcHttpResponse response =
            co_await customerPost(std::move(post), std::move(endpoint), std::move(fields));
        // Empty data is accepted for sendCaptcha and logout, whose results are not used; the three
        // calls that decode their data ask for it to be present.
        co_return customerReplyData(response, allowEmptyData);
    } catch (const CustomerApiException& error) {
        logCustomerFailure(call.operation, error);
        throw;
    }
}

// Decodes a reply's data; a broken format rule means the service broke the contract.
template <typename Decode> auto customerDecoded(const QString& operation, const Json& data, Decode decode)
{
    // Decoding runs after customerCall() has returned, outside its logging, so a refused reply is
    // logged here. Only FormatError is translated; other exceptions pass through.
    try {
        return decode(data);
    } catch (const FormatError& error) {
        Log::w(kCustomerTag,
               QString::fromLatin1("user centre %1 reply refused: %2").arg(operation, error.message()));
        throw CustomerApiException(CustomerKind::badResponse);
    }
}

QCoro::Task<> customerSendCaptcha(CustomerUserCenterClient::PostFunction post, QUrl endpoint, QString mobile)
{
    // The number is checked and sent exactly as given, so one with a leading space is refused
    // rather than trimmed.
    if (!CustomerUserCenterClient::isMobileNumber(mobile))
        failCustomerInput();
    const QString param = customerJsonParam(
        {{"mobile", mobile}, {"productCode", QString::fromLatin1(CustomerUserCenterClient::kProductCode)}});
    co_await customerCall(std::move(post), std::move(endpoint),
                          {QStringLiteral("sendCaptcha"), kCustomerSendCaptchaKey}, param, true);
}

QCoro::Task<CustomerSession> customerLogin(CustomerUserCenterClient::PostFunction post, QUrl endpoint,
                                           QString mobile, QString captcha)
{
    // The captcha is trimmed for this test only: one made of blanks is refused, while " 1234" is
    // sent with its space.
    if (!CustomerUserCenterClient::isMobileNumber(mobile) || imTrimmed(captcha).isEmpty())
        failCustomerInput();
    // The mobile number travels as "code" and the SMS code as "captcha"; swapping them would still
    // make valid JSON.
    const QString param =
        customerJsonParam({{"saasId", QString::number(CustomerSession::kSaasId)},
                           {"code", mobile},
                           {"captcha", captcha},
                           {"productCode", QString::fromLatin1(CustomerUserCenterClient::kProductCode)}});
    const Json data = co_await customerCall(std::move(post), std::move(endpoint),
                                            {QStringLiteral("login"), kCustomerLoginKey}, param, false);
    co_return customerDecoded(QStringLiteral("login"), data, &CustomerSession::fromJson);
}

QCoro::Task<QList<CustomerTenant>> customerAccessibleTenants(CustomerUserCenterClient::PostFunction post,
                                                             QUrl endpoint, CustomerSession session)
{
    // Of the session only its id is sent; it is not checked here, so a stale one is for the
    // service to refuse.
    const QString param = customerJsonParam({{"sessionId", session.sessionId}});
    const Json data =
        co_await customerCall(std::move(post), std::move(endpoint),
                              {QStringLiteral("accessibleTenants"), kCustomerTenantsKey}, param, false);
    co_return customerDecoded(QStringLiteral("accessibleTenants"), data, &CustomerTenant::decodeAccessible);
}

QCoro::Task<CustomerSession> customerSelectTenant(CustomerUserCenterClient::PostFunction post, QUrl endpoint,
                                                  CustomerSession session, qint64 tenantId)
{
    // Tenant ids start at 1, so 0 or a negative id never reaches the service.
    if (tenantId < 1)
        failCustomerInput();
    const QString param =
        customerJsonParam({{"sessionId", session.sessionId}, {"tenantId", QString::number(tenantId)}});
    const Json data =
        co_await customerCall(std::move(post), std::move(endpoint),
                              {QStringLiteral("selectTenant"), kCustomerSelectTenantKey}, param, false);
    const CustomerSession bound =
        customerDecoded(QStringLiteral("selectTenant"), data, &CustomerSession::fromJson);
    // A well-formed reply can still belong to someone else. Asking for tenant 42 and getting 43
    // back, or another guid, is a bad response, so the caller never receives a session bound to
    // the wrong place.
    if (bound.guid != session.guid || bound.tenantId != tenantId) {
        Log::w(kCustomerTag, QStringLiteral("user centre selectTenant answered for another user or tenant"));
        throw CustomerApiException(CustomerKind::badResponse);
    }
    // The session passed in is a copy and stays as it was; the caller has to go on with the
    // returned one.
    co_return bound;
}

QCoro::Task<> customerLogout(CustomerUserCenterClient::PostFunction post, QUrl endpoint,
                             CustomerSession session)
{
    // Nothing is cleared on this side, as the client stores no session; dropping it is up to the
    // caller.
    const QString param = customerJsonParam({{"sessionId", session.sessionId}});
    co_await customerCall(std::move(post), std::move(endpoint),
                          {QStringLiteral("logout"), kCustomerLogoutKey}, param, true);
}

} // namespace

CustomerUserCenterClient::CustomerUserCenterClient(QString baseAddress, PostFunction post)
    : m_baseAddress(std::move(baseAddress))
    , m_post(post ? std::move(post) : PostFunction(&CustomerUserCenterClient::defaultPost))
{
}

QUrl CustomerUserCenterClient::endpoint() const { return confcApiAddress(m_baseAddress); }

bool CustomerUserCenterClient::isMobileNumber(const QString& mobile)
{
    // The qualification is needed: unqualified, the name would find this member first and call
    // itself without end.
    return vandrel::isMobileNumber(mobile);
}

QCoro::Task<> CustomerUserCenterClient::sendCaptcha(QString mobile) const
{
    // Not a coroutine itself: the members are read and copied before the task is returned, so the
    // task holds no pointer to this client. The methods below work the same way.
    return customerSendCaptcha(m_post, endpoint(), std::move(mobile));
}

QCoro::Task<CustomerSession> CustomerUserCenterClient::login(QString mobile, QString captcha) const
{
    return customerLogin(m_post, endpoint(), std::move(mobile), std::move(captcha));
}

QCoro::Task<QList<CustomerTenant>> CustomerUserCenterClient::accessibleTenants(CustomerSession session) const
{
    return customerAccessibleTenants(m_post, endpoint(), std::move(session));
}

QCoro::Task<CustomerSession> CustomerUserCenterClient::selectTenant(CustomerSession session,
                                                                    qint64 tenantId) const
{
    return customerSelectTenant(m_post, endpoint(), std::move(session), tenantId);
}

QCoro::Task<> CustomerUserCenterClient::logout(CustomerSession session) const
{
    return customerLogout(m_post, endpoint(), std::move(session));
}

QCoro::Task<CustomerConfcHttpResponse> CustomerUserCenterClient::defaultPost(QUrl address, FormFields fields)
{
    std::optional<ConfcFormReply> reply =
        co_await postConfcForm(std::move(address), std::move(fields), kCustomerTag);
    // No reply at all is a failure here, whereas a reply with any HTTP status is returned as a
    // result and left to customerReplyData().
    if (!reply)
        throw CustomerApiException(CustomerKind::unavailable);
    co_return CustomerConfcHttpResponse{.statusCode = reply->status, .body = std::move(reply->body)};
}

} // namespace vandrel
