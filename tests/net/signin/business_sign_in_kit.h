/*
 * Builds the replies, API objects and expected values for sign-in tests, so that what a fake
 * answers and what a test expects come from the same constants. A test loads a FakeHttpServer with
 * these replies, points an API object at that server's address and gives it to a client. The
 * client's calls are QCoro tasks, and authFailureOf waits for one and turns its exception into a
 * value to compare. pellumData and pellumSession describe one session, as sent and as read, so a
 * change to one needs the same change in the other.
 */
#pragma once

// What the business sign-in suites share: loopback fakes of the three sign-in services, their
// good replies and the way a sign-in's failure is caught.

#include "net/sign_in_test_setup.h"
#include "net/signin/business_auth_client.h"

#include <QCoroTask>
#include <QHash>

#include "test_metatypes.h"
#include <memory>
#include <optional>

// QTest data columns and QFETCH carry values through Qt's meta-type system, so the enum is
// declared to it for the tables of expected kinds.
Q_DECLARE_METATYPE(BusinessAuthErrorKind)
using ErrorKind = BusinessAuthErrorKind;

// Must differ from the number strayPellumRequests sends, or requests made with it would not be
// counted as stray.
inline const QString kMobile = QStringLiteral("13800138000");

// --- the CRM hub sign-in ---------------------------------------------------------------------

inline const QString kCrmLoginPath = QStringLiteral("/auth/login");
inline const QString kCrmCaptchaPath = QStringLiteral("/auth/send-captcha");
// A 502 with exactly this text is expected as badResponse, while a 502 with other text or none is
// unavailable.
inline const QString kCrmContractMessage = QStringLiteral("服务返回数据异常，请稍后再试");

inline Json crmReply()
{
    return Json{{"app_session", "sess-1"},
                {"identity_api_url", "https://id.example.com/quorlin/api.do"},
                {"me",
                 {{"principal", {{"sub", "staff:41"}, {"principal_type", "staff"}, {"staff_id", 41}}},
                  {"roles", Json::array({"staff"})},
                  {"capabilities", {{"im", true}, {"lumadeck", false}}}}}};
}

inline std::shared_ptr<const CrmSignInClient> crmApiAt(const FakeHttpServer& server)
{
    return std::make_shared<const CrmSignInClient>(server.url().toString());
}

// --- the Pellum configuration centre -------------------------------------------------------

inline const QString kConfcPath = QStringLiteral("/confc/api.do");
// These calls share kConfcPath, so the apiKey form field, not the path, tells them apart.
inline const QString kSendKey = QStringLiteral("nv-confc-nvSmsCaptcha-sendCaptcha");
inline const QString kLoginKey = QStringLiteral("nv-confc-nvUserAuthc-userCaptchaLogin");
inline const QString kListKey = QStringLiteral("nv-confc-nvUserTenant-findAccessibleTenants");
inline const QString kRegenKey = QStringLiteral("nv-confc-nvAuthc-regenSession");
inline const QString kPellumUrl = QStringLiteral("https://pellum.example.com/pellum/");

// Entries of `ext` are written last and win over the defaults: an `ext` holding bizUnitId 8 would
// replace the id passed as argument.
inline Json pellumData(qint64 bizUnitId, const QString& sessionId = QStringLiteral("sess-1"),
                       const Json& ext = Json::object())
{
    Json extProps{{"bizUnitId", bizUnitId}, {"pellumUrls", Json::array({kPellumUrl.toStdString()})}};
    for (const auto& item : ext.items())
        extProps[item.key()] = item.value();
    return Json{
        {"sessionId", sessionId.toStdString()}, {"userId", 42}, {"userName", "王五"}, {"extProps", extProps}};
}

inline Reply confcSuccess(const Json& data)
{
    return Reply::json(200, Json{{"code", 0}, {"success", true}, {"data", data}});
}

inline const Json kHeadRow{{"bizUnitId", 7}, {"bizUnitName", "总店"}};
inline const Json kBranchRow{{"bizUnitId", 9}, {"bizUnitName", "分店"}, {"extra", {{"b", 1}}}};

// Keeps the whole row beside the two fields read from it, because the tenant choice is expected to
// send that row back. A row without either field throws from at().
inline PellumAccessibleTenant tenantOf(const Json& row)
{
    return PellumAccessibleTenant::create(row.at("bizUnitId").get<qint64>(),
                                          QString::fromStdString(row.at("bizUnitName").get<std::string>()),
                                          row);
}

// The user id is text here though pellumData sends the number 42. With the defaults this equals
// the session read from pellumData(7).
inline PellumBusinessSession pellumSession(qint64 bizUnitId = 7,
                                           const QString& sessionId = QStringLiteral("sess-1"))
{
    return PellumBusinessSession::create(sessionId, QStringLiteral("42"), QStringLiteral("王五"), bizUnitId,
                                         std::nullopt, {kPellumUrl}, kPellumUrl);
}

// Answers each configuration-centre API key with its reply.
inline void answerConfc(FakeHttpServer& server, QHash<QString, Reply> replies)
{
    // The table is captured by value because the handler runs after answerConfc has returned. A
    // key not in the table gets an empty 404.
    server.setHandler([replies](const FakeHttpServer::Request& request) {
        return replies.value(request.formValue(QStringLiteral("apiKey")), Reply::empty(404));
    });
}

inline std::shared_ptr<const PellumConfcApi> pellumApiAt(const FakeHttpServer& server)
{
    return std::make_shared<const PellumConfcApi>(server.url(QStringLiteral("/confc/")).toString());
}

// The requests that reached `server` besides one good code request made and answered now. A call
// refused after its request had started would show here: its request goes out before this one.
inline int strayPellumRequests(FakeHttpServer& server, const PellumBusinessAuthClient& client)
{
    // The server needs a good reply under kSendKey, or this wait throws and no count is made.
    awaitTask(client.sendCaptcha(QStringLiteral("13900139000")));
    drainEvents();
    int stray = 0;
    for (const FakeHttpServer::Request& request : server.requests()) {
        // With a login for 13800138000 and the probe both recorded, only the login counts, giving
        // 1.
        if (!request.formValue(QStringLiteral("jsonParam")).contains(QStringLiteral("13900139000")))
            ++stray;
    }
    return stray;
}

// --- the Dovetta shop-diary service --------------------------------------------------------

inline const QString kDovettaPath = QStringLiteral("/api/sim/login");
inline const QString kWholesale = QStringLiteral("https://wholesale.example.com:8443/pellum/");
inline const QString kErp = QStringLiteral("https://erp.example.com:8443/pellum/");

inline Json dovettaOk()
{
    // baseUrl differs from the kWholesale address given to the API object, so a test can tell the
    // address sent from the one received.
    return Json{{"code", 0},
                {"message", "success"},
                {"data",
                 {{"status", "ok"},
                  {"baseUrl", kErp.toStdString()},
                  {"sessionId", "sess-1"},
                  {"simSessionId", "sim-1"}}}};
}

inline std::shared_ptr<const DovettaSimApi> dovettaApiAt(const FakeHttpServer& server)
{
    return std::make_shared<const DovettaSimApi>(server.url().toString(), kWholesale);
}

// --- outcomes ------------------------------------------------------------------------------

// How `task` failed with BusinessAuthException, or none when it succeeded.
template <typename T> inline std::optional<BusinessAuthException> authFailureOf(QCoro::Task<T> task)
{
    try {
        // The task's result is dropped. An exception of another type is not caught here and
        // reaches the test.
        awaitTask(std::move(task));
    } catch (const BusinessAuthException& error) {
        return error;
    }
    return std::nullopt;
}

inline std::optional<qint64> statusOf(int status)
{
    // Tables write -1 for no status; 0 stays a real value.
    return status < 0 ? std::nullopt : std::optional<qint64>(status);
}
