/*
 * Answers sign-in calls that all arrive at one path and are told apart by the "apiKey" form field,
 * with their arguments as a JSON object in "jsonParam". The garment sign-in goes from login to
 * tenants to selectTenant; the Pellum one from login to pellumAccountSets to regenerateSession.
 * The class stores no session: login makes the id, the client sends it back, and the later steps
 * only ask isStandinToken() about it. A choice of tenant or account set therefore lives only in
 * the reply that confirms it.
 */
#include "standin_user_centre.h"

#include "records/json_input.h"
#include "standin_account.h"

#include <QUrl>
#include <QUuid>

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// These ids appear in several replies that have to agree: the tenant id listed by tenants() is the
// one selectTenant() accepts.
constexpr qint64 kGarmentUserId = 2001;
constexpr qint64 kWholesaleTenantId = 3001;
constexpr qint64 kSaasId = 29;

Reply success(Json data)
{
    Json body = Json::object();
    body["code"] = 0;
    body["success"] = true;
    body["msg"] = "ok";
    body["data"] = std::move(data);
    return Reply::json(200, body);
}

// An envelope the client maps by its message: "验证码" reads as a refused sign-in.
Reply failure(int code, const char* message)
{
    // The HTTP status stays 200 for a refusal too, so only the body's "code", "success" and "msg"
    // tell it from a success.
    Json body = Json::object();
    body["code"] = code;
    body["success"] = false;
    body["msg"] = message;
    body["msgId"] = nullptr;
    return Reply::json(200, body);
}

// Gives an empty string for a missing key and for a value of another type, so a number sent where
// text is expected fails the comparisons below.
std::string textOf(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Without a tenant the session is signed in but not bound, and the tenant fields are left out
// rather than set to null. With tenant 3001, "tenantId" is 3001 and "bizTenantSn" is "T3001".
Json session(const std::string& sessionId, std::optional<qint64> tenantId)
{
    Json data = Json::object();
    data["sessionId"] = sessionId;
    data["guid"] = kGarmentUserId;
    data["saasId"] = kSaasId;
    data["displayName"] = kDemoName;
    Json extras = Json::object();
    extras["_cid"] = "standin-cid-2001";
    if (tenantId) {
        data["tenantId"] = *tenantId;
        extras["bizUnitId"] = 1;
        extras["bizTenantSn"] = "T" + std::to_string(*tenantId);
    }
    data["extProps"] = std::move(extras);
    return data;
}

// The Pellum sign-in's account sets of the demo account.
constexpr qint64 kPellumBookMain = 1;
constexpr qint64 kPellumBookOutlet = 2;

} // namespace

StandinUserCentre::StandinUserCentre(QString origin)
    : m_origin(std::move(origin))
{
}

std::optional<Reply> StandinUserCentre::handle(const Request& request)
{
    if (request.path != QLatin1String("/confc/api.do"))
        return std::nullopt;
    const QString apiKey = request.formValue(QStringLiteral("apiKey"));
    const std::optional<Json> parameters = parseOutsideJson(request.formValue(QStringLiteral("jsonParam")));
    // This comes before the look at `apiKey`, so even a call that uses no parameters, such as the
    // logout, must send a JSON object.
    if (!parameters || !parameters->is_object())
        return failure(400, "参数错误");
    if (apiKey == QLatin1String("nv-confc-nvSmsCaptcha-sendCaptcha")) {
        // Nothing is sent to the phone: login() compares with the fixed kDemoCode, whether or not
        // a code was asked for first.
        if (textOf(*parameters, "mobile") != kDemoPhone)
            return failure(40301, "该手机号未开通 forbidden");
        return success(Json::object());
    }
    if (apiKey == QLatin1String("nv-confc-nvUserAuthc-userCaptchaLogin"))
        return login(*parameters);
    if (apiKey == QLatin1String("nv-confc-nvUserTenant-findAccessibleTenantsBySaas"))
        return tenants(*parameters);
    if (apiKey == QLatin1String("nv-confc-nvAuthc-selectTenant"))
        return selectTenant(*parameters);
    if (apiKey == QLatin1String("nv-confc-nvUserTenant-findAccessibleTenants"))
        return pellumAccountSets(*parameters);
    if (apiKey == QLatin1String("nv-confc-nvAuthc-regenSession"))
        return regenerateSession(*parameters);
    // There is no stored session to end, so the id is not looked at.
    if (apiKey == QLatin1String("nv-confc-nvAuthc-logout"))
        return success(Json::object());
    // An unknown key on this path still gets a reply, not nullopt. The header sets it apart from a
    // refusal by a call that is served.
    return failure(40400, "接口不存在").withHeader("X-Standin-Unserved", "1");
}

Reply StandinUserCentre::login(const Json& parameters)
{
    // In this call "code" carries the phone number and "captcha" the code the user typed.
    if (textOf(parameters, "code") != kDemoPhone || textOf(parameters, "captcha") != kDemoCode)
        return failure(40101, "验证码错误");
    // The product code decides the shape of the session. Each sign-in gets a new UUID behind
    // kTokenPrefix; the Pellum one starts in the main account set until regenerateSession() picks
    // another.
    if (textOf(parameters, "productCode") == "zintaraPellum")
        return pellumSession(std::string(kTokenPrefix) + "pellum-"
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                             kPellumBookMain);
    return success(session(std::string(kTokenPrefix) + "uc-"
                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                           std::nullopt));
}

Reply StandinUserCentre::tenants(const Json& parameters) const
{
    if (!isStandinToken(QString::fromStdString(textOf(parameters, "sessionId"))))
        return failure(40102, "session expired");
    // The tenant sits inside its enterprise: "rows" lists enterprises, and each holds its tenants
    // in "nvTenants". With one row, "count" and "total" are both 1.
    Json tenant = Json::object();
    tenant["saasId"] = kSaasId;
    tenant["id"] = kWholesaleTenantId;
    tenant["bizProductType"] = 2; // the wholesale product
    tenant["bizUnitId"] = 1;
    tenant["fullName"] = "林记服装批发";
    tenant["shortName"] = "林记";
    Json enterprise = Json::object();
    enterprise["sn"] = "E1001";
    enterprise["snName"] = "林记服装";
    enterprise["nvTenants"] = Json::array({tenant});
    Json data = Json::object();
    data["rows"] = Json::array({enterprise});
    data["count"] = 1;
    data["total"] = 1;
    return success(data);
}

Reply StandinUserCentre::selectTenant(const Json& parameters) const
{
    const std::string sessionId = textOf(parameters, "sessionId");
    if (!isStandinToken(QString::fromStdString(sessionId)))
        return failure(40102, "session expired");
    // The tenant id is compared as text: "3001" passes, while the JSON number 3001 reads as empty
    // through textOf() and is refused.
    if (textOf(parameters, "tenantId") != std::to_string(kWholesaleTenantId))
        return failure(40300, "无权进入该企业");
    // The client keeps the id it signed in with; the reply adds the tenant to it.
    return success(session(sessionId, kWholesaleTenantId));
}

// Builds the session for login() and regenerateSession() alike, so both have the same shape.
// Account set 1 gives "T3001" and set 2 gives "T3002". The wholesale address takes only the port
// from m_origin, which must name one explicitly, since QUrl::port() gives -1 otherwise.
Reply StandinUserCentre::pellumSession(const std::string& sessionId, qint64 bizUnitId) const
{
    Json extProps = Json::object();
    extProps["bizUnitId"] = bizUnitId;
    extProps["bizTenantSn"] = "T" + std::to_string(3000 + bizUnitId);
    // A host name: the Pellum AI service keeps history only for a named wholesale address.
    extProps["pellumUrls"] = Json::array(
        {QStringLiteral("https://localhost:%1/pellum/").arg(QUrl(m_origin).port()).toStdString()});
    // Both account sets are listed whichever one is current; the current one is the "bizUnitId"
    // above.
    extProps["allErpItems"] =
        Json::array({Json{{"bizUnitId", kPellumBookMain}}, Json{{"bizUnitId", kPellumBookOutlet}}});
    Json data = Json::object();
    // The user goes under "userId" and "userName" here, where session() writes "guid" and
    // "displayName".
    data["sessionId"] = sessionId;
    data["userId"] = kGarmentUserId;
    data["userName"] = kDemoName;
    data["extProps"] = std::move(extProps);
    return success(data);
}

Reply StandinUserCentre::pellumAccountSets(const Json& parameters) const
{
    if (!isStandinToken(QString::fromStdString(textOf(parameters, "sessionId"))))
        return failure(40102, "未登录或登录已过期 session_expired");
    // The ids offered here are the two that regenerateSession() accepts, so a new account set has
    // to be added in both places and in "allErpItems".
    const auto book = [](qint64 id, const char* name) {
        return Json{{"bizUnitId", id}, {"bizUnitName", name}};
    };
    return success(Json{{"rows", Json::array({book(kPellumBookMain, "林记服装批发（总店）"),
                                              book(kPellumBookOutlet, "林记服装批发（二店）")})}});
}

Reply StandinUserCentre::regenerateSession(const Json& parameters) const
{
    const std::string sessionId = textOf(parameters, "sessionId");
    if (!isStandinToken(QString::fromStdString(sessionId)))
        return failure(40102, "未登录或登录已过期 session_expired");
    const auto bizUnitId = parameters.find("bizUnitId");
    // The type is checked before get(), so a missing or textual id is refused and does not throw.
    // Unlike the tenant id in selectTenant(), this one must be a JSON integer: 2 passes, "2" does
    // not.
    if (bizUnitId == parameters.end() || !bizUnitId->is_number_integer()
        || (bizUnitId->get<qint64>() != kPellumBookMain && bizUnitId->get<qint64>() != kPellumBookOutlet))
        return failure(40300, "无权进入该账套");
    // The session id stays the same; only the account set and the values derived from it change.
    return pellumSession(sessionId, bizUnitId->get<qint64>());
}

} // namespace vandrel::standin
