/*
 * Checks the requests CustomerUserCenterClient sends, the records it decodes and the failure kind
 * it reports when something goes wrong. Most tests start a fake HTTP server through Fixture,
 * choose its reply and call run(), which turns an Operation into a client call and the exception,
 * if one comes, into an Outcome. Good replies come from envelope(), sessionData() and
 * tenantsData(), and merged() alters them to make bad ones. Other tests replace the clock or the
 * post function. The log buffer is global, so it is reset before and after each test.
 */
#include "net/customer/customer_user_center_client.h"

#include "base/log/log.h"
#include "net/http/timed_http_exchange.h"
#include "net/sign_in_test_setup.h"

#include <QCoroTask>
#include <QTest>

#include <functional>

// Needed for the failure kind to be a test table column; it has to be seen before the first
// addColumn() with this type.
Q_DECLARE_METATYPE(vandrel::CustomerApiFailureKind)
namespace {

// logsNeverCarryTheSecrets() searches the log for this text as a literal of its own, so a change
// here has to be made there too.
const QString kCaptcha = QStringLiteral("zq-8841");

// Overwrites top-level keys and keeps the others; a nested object is replaced whole. Taking json
// by value leaves the caller's copy alone. For example, merged(sessionData(), {"saasId": 15})
// changes 29 to 15 and keeps the guid.
Json merged(Json json, const Json& changes)
{
    json.update(changes);
    return json;
}

// The operations share this one path and are told apart by the apiKey form field, so a reply set
// for it serves whichever operation comes next.
const QString kApiPath = QStringLiteral("/confc/api.do");
// Eleven digits starting with 1, the form isMobileNumber() accepts. The expected request bodies
// and the log test repeat it as a literal.
const QString kMobile = QStringLiteral("13800138000");

// The signed-in user that the session operations act for. Its guid 7 and saasId 29 match the
// defaults of sessionData(); a selection reply that differs in either is refused.
CustomerSession session(qint64 guid = 7, std::optional<qint64> tenantId = std::nullopt)
{
    return CustomerSession::create(CustomerSession{
        .sessionId = QStringLiteral("sess-secret"), .guid = guid, .saasId = 29, .tenantId = tenantId});
}

// Wraps data in a reply that reports success. Null data leaves the "data" key out altogether
// instead of writing a null, which is how the tests get a successful reply without data.
Json envelope(Json data)
{
    Json reply{{"code", 0}, {"success", true}, {"msgId", nullptr}, {"msg", "ok"}};
    if (!data.is_null())
        reply["data"] = std::move(data);
    return reply;
}

// tenantId is a Json so that callers can pass it as a number or as text; the client reads both 11
// and "11" as tenant 11. Null leaves the key out.
Json sessionData(qint64 guid = 7, Json tenantId = nullptr)
{
    Json data{{"guid", guid}, {"sessionId", "sess-secret"}, {"saasId", 29}, {"_cid", "cid-1"}};
    if (!tenantId.is_null())
        data["tenantId"] = std::move(tenantId);
    return data;
}

// One row holding two tenants. count and total go by rows, so they are 1 although two tenants
// decode from it; raising count to 2 makes the page contradict itself.
Json tenantsData()
{
    return Json{
        {"count", 1},
        {"total", 1},
        {"rows",
         Json::array(
             {Json{{"sn", "E1"},
                   {"snName", "织里"},
                   {"nvTenants", Json::array({Json{{"saasId", 29}, {"id", 11}, {"bizProductType", 2}},
                                              Json{{"saasId", 29}, {"id", 12}, {"bizProductType", 8}}})}}})}};
}

enum class Operation { sendCaptcha, login, accessibleTenants, selectTenant, logout };

} // namespace

// The macro must stand at global scope and after the enum, which is why the unnamed namespace is
// closed above and opened again below.
Q_DECLARE_METATYPE(Operation)

namespace {

// Runs one operation of the client; the failure's kind and code, or none on success.
struct Outcome {
    // Empty means success, so the tests compare it with std::nullopt to see that a call went
    // through.
    std::optional<CustomerApiFailureKind> kind;
    // The HTTP status when that was the failure, such as 429, or the code from the reply's
    // envelope, such as 40001. It stays empty when there is neither, as after a reset connection.
    std::optional<qint64> code;
    std::optional<QString> msgId;
};

Outcome run(const CustomerUserCenterClient& client, Operation operation)
{
    Outcome outcome;
    // Decoded values are dropped, as callers look only at failures. An exception of another type
    // is not caught, so it fails the test instead of passing for a success.
    try {
        switch (operation) {
        case Operation::sendCaptcha:
            awaitTask(client.sendCaptcha(kMobile));
            break;
        case Operation::login:
            awaitTask(client.login(kMobile, kCaptcha));
            break;
        case Operation::accessibleTenants:
            awaitTask(client.accessibleTenants(session()));
            break;
        case Operation::selectTenant:
            // A good reply to this has to name tenant 11 and the guid of session().
            awaitTask(client.selectTenant(session(), 11));
            break;
        case Operation::logout:
            awaitTask(client.logout(session()));
            break;
        }
    } catch (const CustomerApiException& error) {
        outcome.kind = error.kind();
        outcome.code = error.code();
        outcome.msgId = error.msgId();
    }
    return outcome;
}

// Takes over the task and waits for it. A task that succeeds leads to a std::runtime_error, which
// fails the test, so a missing failure cannot be mistaken for one of the kinds.
CustomerApiFailureKind failureOf(QCoro::Task<> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const CustomerApiException& error) {
        return error.kind();
    }
    throw std::runtime_error("the operation did not fail");
}

// Turns a task with a value into one without, so that failureOf() can take login() and
// selectTenant(). The task is a by-value parameter and so lives in the coroutine until it is done;
// its exception passes through the co_await.
template <typename T> QCoro::Task<> discardValue(QCoro::Task<T> task) { co_await std::move(task); }

struct Fixture {
    // The reply when nothing is enqueued: success without data. That is enough for sendCaptcha()
    // and logout() but counts as a bad response for the operations that return records.
    Fixture() { server.setFallback("POST", kApiPath, Reply::json(200, envelope(nullptr))); }

    CustomerUserCenterClient client() const
    {
        return CustomerUserCenterClient(server.url("/confc/").toString());
    }

    FakeHttpServer server;
};

// A post function that is not the network: answers every call with `response`, or throws.
struct ScriptedPost {
    // Has to be set before a call that does not throw, since function() dereferences it unchecked.
    std::optional<CustomerConfcHttpResponse> response;
    // Runs in the post function itself, before a task exists, so an exception from it reaches the
    // client at the call and not at the await.
    std::function<void()> fail;
    QList<std::pair<QUrl, CustomerUserCenterClient::FormFields>> calls;

    // The returned function holds this object's address, so the object must stay in place and
    // outlive the client that uses it.
    CustomerUserCenterClient::PostFunction function()
    {
        return [this](QUrl url, CustomerUserCenterClient::FormFields fields) {
            // Recorded before fail runs, so a call that throws is listed too.
            calls.append({url, fields});
            if (fail)
                fail();
            return answer(*response);
        };
    }
    // A coroutine apart from the lambda: its by-value parameter is kept in the coroutine's own
    // frame, so the task depends on neither the lambda nor the ScriptedPost once it has been
    // created.
    static QCoro::Task<CustomerConfcHttpResponse> answer(CustomerConfcHttpResponse response)
    {
        co_return response;
    }
};

} // namespace

class TestCustomerUserCenterClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Log::resetForTesting(); }
    void cleanup()
    {
        // Lets leftover events run first, so that log lines they cause are cleared below and do
        // not turn up in the next test.
        drainEvents();
        Log::resetForTesting();
    }

    void requestsAreFormsOfApiKeyAndParameters_data();
    void requestsAreFormsOfApiKeyAndParameters();
    void addressGainsApiDoWithOneSlash_data();
    void addressGainsApiDoWithOneSlash();
    void inputIsCheckedBeforeAnyRequest_data();
    void inputIsCheckedBeforeAnyRequest();
    void repliesDecodeIntoRecords();
    void dataIsOptionalOnlyWhereNothingIsReturned();
    void selectionMustAnswerForTheSameUserAndTenant_data();
    void selectionMustAnswerForTheSameUserAndTenant();
    void failuresMapToKinds_data();
    void failuresMapToKinds();
    void phasesTimeOutOnTheClock_data();
    void phasesTimeOutOnTheClock();
    void replacedPostFunctionSeesTheCallAndItsFailuresBecomeUnavailable();
    void logsNeverCarryTheSecrets();
};

void TestCustomerUserCenterClient::requestsAreFormsOfApiKeyAndParameters_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("apiKey");
    // Compared byte for byte, so key order and the lack of spaces count. Ids are expected as JSON
    // strings, such as "29" and "11", although the client takes the tenant as a number.
    QTest::addColumn<QByteArray>("jsonParam");
    QTest::newRow("send code") << Operation::sendCaptcha << "nv-confc-nvSmsCaptcha-sendCaptcha"
                               << QByteArray(R"({"mobile":"13800138000","productCode":"vandrel"})");
    // The mobile number travels as "code", and the captcha keeps its outer and inner blanks: the
    // client must send it as typed.
    QTest::newRow("login")
        << Operation::login << "nv-confc-nvUserAuthc-userCaptchaLogin"
        << QByteArray(R"({"saasId":"29","code":"13800138000","captcha":" 12 34 ","productCode":"vandrel"})");
    QTest::newRow("tenants") << Operation::accessibleTenants
                             << "nv-confc-nvUserTenant-findAccessibleTenantsBySaas"
                             << QByteArray(R"({"sessionId":"sess-secret"})");
    QTest::newRow("select") << Operation::selectTenant << "nv-confc-nvAuthc-selectTenant"
                            << QByteArray(R"({"sessionId":"sess-secret","tenantId":"11"})");
    QTest::newRow("logout") << Operation::logout << "nv-confc-nvAuthc-logout"
                            << QByteArray(R"({"sessionId":"sess-secret"})");
}

void TestCustomerUserCenterClient::requestsAreFormsOfApiKeyAndParameters()
{
    QFETCH(Operation, operation);
    QFETCH(QString, apiKey);
    QFETCH(QByteArray, jsonParam);
    Fixture fixture;
    const CustomerUserCenterClient client = fixture.client();
    try {
        switch (operation) {
        // run() would send kCaptcha; this row needs a captcha with blanks in it.
        case Operation::login:
            awaitTask(discardValue(client.login(kMobile, QStringLiteral(" 12 34 "))));
            break;
        // The fallback reply has no data, so this call ends in an exception after the request has
        // gone out, and so does the login.
        case Operation::selectTenant:
            awaitTask(discardValue(client.selectTenant(session(), 11)));
            break;
        default:
            run(client, operation);
        }
    } catch (const CustomerApiException&) {
        // Only the request matters here.
    }
    // Also shows that the client does not repeat a request by itself after a reply it cannot use.
    QCOMPARE(fixture.server.requestCount(), 1);
    const FakeHttpServer::Request request = fixture.server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kApiPath);
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    QVERIFY(!request.hasHeader("cookie"));
    // Compares the whole body, which fixes the field order with apiKey first; the decoded fields
    // are then checked one by one.
    QCOMPARE(request.body, TimedHttpExchange::formUrlEncoded(
                               {{QStringLiteral("apiKey"), apiKey},
                                {QStringLiteral("jsonParam"), QString::fromUtf8(jsonParam)}}));
    QCOMPARE(request.formValue(QStringLiteral("apiKey")), apiKey);
    QCOMPARE(request.formValue(QStringLiteral("jsonParam")).toUtf8(), jsonParam);
    // The comparison above builds its expected value with formUrlEncoded(), so an error in that
    // function could go unnoticed. This literal does not depend on it: %7B is a brace, %22 a
    // quote, %3A a colon and %2C a comma.
    if (operation == Operation::sendCaptcha) {
        // The form encoding itself, byte for byte.
        QCOMPARE(request.body,
                 QByteArray("apiKey=nv-confc-nvSmsCaptcha-sendCaptcha&jsonParam=%7B%22mobile%22%3A%"
                            "2213800138000%22%2C%22productCode%22%3A%22vandrel%22%7D"));
    }
}

void TestCustomerUserCenterClient::addressGainsApiDoWithOneSlash_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("with slash") << "/confc/";
    QTest::newRow("without slash") << "/confc";
}

void TestCustomerUserCenterClient::addressGainsApiDoWithOneSlash()
{
    QFETCH(QString, base);
    Fixture fixture;
    const CustomerUserCenterClient client(fixture.server.url(base).toString());
    // Both bases must give /confc/api.do, with neither a doubled nor a missing slash.
    QCOMPARE(client.endpoint(), fixture.server.url(kApiPath));
    QCOMPARE(run(client, Operation::logout).kind, std::nullopt);
    QCOMPARE(fixture.server.lastRequest().path, kApiPath);
    // The default address is checked by plain concatenation, so this expects
    // configurationCentreBaseUrl() to end in a slash.
    QCOMPARE(CustomerUserCenterClient().endpoint(),
             QUrl(configurationCentreBaseUrl() + QStringLiteral("api.do")));
}

void TestCustomerUserCenterClient::inputIsCheckedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QString>("captcha");
    QTest::addColumn<qint64>("tenantId");
    // The expected answer of isMobileNumber(). Rows with true have a good number and break the
    // captcha or the tenant instead.
    QTest::addColumn<bool>("mobileValid");
    QTest::newRow("ten digits") << "1380013800"
                                << "1234" << qint64(1) << false;
    QTest::newRow("twelve digits") << "138001380001"
                                   << "1234" << qint64(1) << false;
    QTest::newRow("trailing blank") << "13800138000 "
                                    << "1234" << qint64(1) << false;
    QTest::newRow("leading blank") << " 13800138000"
                                   << "1234" << qint64(1) << false;
    // A pattern that ends in $ would let this through, since $ also matches just before a final
    // line break.
    QTest::newRow("trailing line break") << "13800138000\n"
                                         << "1234" << qint64(1) << false;
    QTest::newRow("not starting with 1") << "23800138000"
                                         << "1234" << qint64(1) << false;
    QTest::newRow("a letter") << "1380013800a"
                              << "1234" << qint64(1) << false;
    // Full-width digits count as digits in Unicode, so a check with QChar::isDigit() would accept
    // them; only ASCII digits are valid here.
    QTest::newRow("wide digits") << "１３８００１３８０００"
                                 << "1234" << qint64(1) << false;
    QTest::newRow("empty captcha") << "13800138000"
                                   << "" << qint64(1) << true;
    // A space, a tab and an ideographic space, all of which trimmed() removes.
    QTest::newRow("blank captcha") << "13800138000"
                                   << " \t　" << qint64(1) << true;
    // Just below the lowest valid tenant id, 1.
    QTest::newRow("tenant 0") << "13800138000"
                              << "1234" << qint64(0) << true;
    QTest::newRow("negative tenant") << "13800138000"
                                     << "1234" << qint64(-5) << true;
}

void TestCustomerUserCenterClient::inputIsCheckedBeforeAnyRequest()
{
    QFETCH(QString, mobile);
    QFETCH(QString, captcha);
    QFETCH(qint64, tenantId);
    QFETCH(bool, mobileValid);
    Fixture fixture;
    const CustomerUserCenterClient client = fixture.client();
    QCOMPARE(CustomerUserCenterClient::isMobileNumber(mobile), mobileValid);
    // The calls are made only where the row's input is bad for them, since a good one would reach
    // the server and spoil the count of 0. "tenant 0" tries just selectTenant(), while "ten
    // digits" tries sendCaptcha() and login().
    if (!mobileValid)
        QCOMPARE(failureOf(client.sendCaptcha(mobile)), CustomerApiFailureKind::invalidInput);
    if (!mobileValid || captcha.trimmed().isEmpty())
        QCOMPARE(failureOf(discardValue(client.login(mobile, captcha))),
                 CustomerApiFailureKind::invalidInput);
    if (tenantId < 1)
        QCOMPARE(failureOf(discardValue(client.selectTenant(session(), tenantId))),
                 CustomerApiFailureKind::invalidInput);
    // Gives a request sent by mistake the chance to arrive before the count is read.
    drainEvents();
    QCOMPARE(fixture.server.requestCount(), 0);
}

void TestCustomerUserCenterClient::repliesDecodeIntoRecords()
{
    Fixture fixture;
    const CustomerUserCenterClient client = fixture.client();
    // Replies are queued one at a time, right before the call that is to receive them.
    fixture.server.enqueue("POST", kApiPath, Reply::json(200, envelope(sessionData())));
    const CustomerSession signedIn = awaitTask(client.login(kMobile, QStringLiteral("1234")));
    // The "_cid" key of the reply ends up in cid, and the tenant stays empty because a login reply
    // without one is valid.
    QCOMPARE(signedIn,
             CustomerSession::create(CustomerSession{
                 .sessionId = "sess-secret", .guid = 7, .saasId = 29, .cid = QStringLiteral("cid-1")}));

    fixture.server.enqueue("POST", kApiPath, Reply::json(200, envelope(tenantsData())));
    const QList<CustomerTenant> tenants = awaitTask(client.accessibleTenants(signedIn));
    QCOMPARE(tenants.size(), 2);
    QCOMPARE(tenants.at(0).tenantId, 11);
    QCOMPARE(tenants.at(1).businessProduct(), CustomerBusinessProduct::dovettaDiary);
    // The name stands on the surrounding row in the reply and is copied to the tenants inside it.
    QCOMPARE(tenants.at(1).snName, std::optional<QString>(QStringLiteral("织里")));

    // Here the tenant id comes as text and still has to decode to the number 11.
    fixture.server.enqueue("POST", kApiPath, Reply::json(200, envelope(sessionData(7, "11"))));
    const CustomerSession bound = awaitTask(client.selectTenant(signedIn, 11));
    QCOMPARE(bound.tenantId, std::optional<qint64>(11));
    QCOMPARE(bound.guid, 7);
}

void TestCustomerUserCenterClient::dataIsOptionalOnlyWhereNothingIsReturned()
{
    Fixture fixture;
    const CustomerUserCenterClient client = fixture.client();
    // Without data: fine for the code and the logout, a broken contract for the rest.
    QCOMPARE(run(client, Operation::sendCaptcha).kind, std::nullopt);
    QCOMPARE(run(client, Operation::logout).kind, std::nullopt);
    // The reply reports success, so the missing data alone makes these a bad response.
    QCOMPARE(run(client, Operation::login).kind, CustomerApiFailureKind::badResponse);
    QCOMPARE(run(client, Operation::accessibleTenants).kind, CustomerApiFailureKind::badResponse);
    QCOMPARE(run(client, Operation::selectTenant).kind, CustomerApiFailureKind::badResponse);
    // Whatever data a logout answers with is not read.
    fixture.server.enqueue("POST", kApiPath, Reply::json(200, envelope(Json("bye"))));
    QCOMPARE(run(client, Operation::logout).kind, std::nullopt);
}

void TestCustomerUserCenterClient::selectionMustAnswerForTheSameUserAndTenant_data()
{
    // Replies to run()'s choice of tenant 11 for user 7. The rows depart from a good answer in one
    // respect each, so a row that passes shows that this very point is checked.
    QTest::addColumn<Json>("data");
    QTest::newRow("another user") << sessionData(8, 11);
    QTest::newRow("another tenant") << sessionData(7, 12);
    QTest::newRow("no tenant") << sessionData(7);
    QTest::newRow("not an object") << Json::array({sessionData(7, 11)});
    QTest::newRow("another saas") << merged(sessionData(7, 11), Json{{"saasId", 15}});
}

void TestCustomerUserCenterClient::selectionMustAnswerForTheSameUserAndTenant()
{
    QFETCH(Json, data);
    Fixture fixture;
    fixture.server.enqueue("POST", kApiPath, Reply::json(200, envelope(data)));
    const Outcome outcome = run(fixture.client(), Operation::selectTenant);
    QCOMPARE(outcome.kind, CustomerApiFailureKind::badResponse);
    // The envelope's own code was 0, a success; the refusal is the client's judgement of the data
    // and so carries no code.
    QCOMPARE(outcome.code, std::nullopt);
}

void TestCustomerUserCenterClient::failuresMapToKinds_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<CustomerApiFailureKind>("kind");
    QTest::addColumn<std::optional<qint64>>("code");
    using Kind = CustomerApiFailureKind;
    const std::optional<qint64> none;

    QTest::newRow("reset") << Operation::login << Reply::reset() << Kind::unavailable << none;
    // A body that breaks off is a transport failure, hence unavailable and not badResponse.
    QTest::newRow("truncated") << Operation::login
                               << Reply::json(200, envelope(sessionData())).truncatedAfter(5)
                               << Kind::unavailable << none;
    // One byte above the largest reply accepted. The kind is unavailable, whereas a short text
    // that is not JSON gives badResponse.
    QTest::newRow("past the size bound")
        << Operation::sendCaptcha << Reply::text(200, QByteArray(TimedHttpExchange::kMaxReplyBytes + 1, ' '))
        << Kind::unavailable << none;
    // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows instead of a continuation
    // byte. Text that cannot be decoded counts as unavailable.
    QTest::newRow("not utf-8") << Operation::sendCaptcha
                               << Reply::json(200, QByteArray("{\"code\":0,\"msg\":\"\xc3\"}"))
                               << Kind::unavailable << none;
    // The body alone would be a good login; the status has to win over it.
    QTest::newRow("429") << Operation::login << Reply::json(429, envelope(sessionData())) << Kind::rateLimited
                         << std::optional<qint64>(429);
    QTest::newRow("503") << Operation::logout << Reply::empty(503) << Kind::unavailable
                         << std::optional<qint64>(503);
    // The redirect itself is reported, with 302 as the code; /elsewhere must not be asked.
    QTest::newRow("redirect not followed")
        << Operation::sendCaptcha << Reply::empty(302).withHeader("Location", "/elsewhere")
        << Kind::unavailable << std::optional<qint64>(302);
    // An HTTP 401 is not read as unauthorized. That kind comes from a failure stated in the
    // envelope, as in the rows further down.
    QTest::newRow("401 status") << Operation::accessibleTenants << Reply::empty(401) << Kind::unavailable
                                << std::optional<qint64>(401);
    QTest::newRow("not json") << Operation::sendCaptcha << Reply::text(200, "ok") << Kind::badResponse
                              << none;
    QTest::newRow("json list") << Operation::logout << Reply::json(200, "[]") << Kind::badResponse << none;
    QTest::newRow("login data not an object")
        << Operation::login << Reply::json(200, envelope(Json("s"))) << Kind::badResponse << none;
    QTest::newRow("login of another saas")
        << Operation::login << Reply::json(200, envelope(merged(sessionData(), Json{{"saasId", 15}})))
        << Kind::badResponse << none;
    // count says 2 while the page holds one row.
    QTest::newRow("inconsistent tenant page")
        << Operation::accessibleTenants
        << Reply::json(200, envelope(merged(tenantsData(), Json{{"count", 2}}))) << Kind::badResponse << none;
    QTest::newRow("envelope failure")
        << Operation::login << Reply::json(200, R"({"code":40001,"msgId":"gateway_sessionid_illegal"})")
        << Kind::unauthorized << std::optional<qint64>(40001);
    // success false is enough for a failure when there is no code at all, and the code then stays
    // empty.
    QTest::newRow("envelope failure without code")
        << Operation::sendCaptcha << Reply::json(200, R"({"success":false,"msg":"验证码发送过于频繁"})")
        << Kind::unauthorized << none;
    // The envelope contradicts itself: code 0 together with success false. That is reported as
    // unavailable, not unauthorized, and the 0 is kept as the code.
    QTest::newRow("refused success") << Operation::logout << Reply::json(200, R"({"code":0,"success":false})")
                                     << Kind::unavailable << std::optional<qint64>(0);
}

void TestCustomerUserCenterClient::failuresMapToKinds()
{
    QFETCH(Operation, operation);
    QFETCH(Reply, reply);
    QFETCH(CustomerApiFailureKind, kind);
    QFETCH(std::optional<qint64>, code);
    // Every attempt gets the reply: the network stack sends a request again once when its
    // connection closes before any answer.
    Fixture fixture;
    fixture.server.setFallback("POST", kApiPath, reply);
    const Outcome outcome = run(fixture.client(), operation);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.code, code);
}

void TestCustomerUserCenterClient::phasesTimeOutOnTheClock_data()
{
    QTest::addColumn<Reply>("reply");
    // The body's limit runs from the head's arrival, which the test cannot time exactly.
    QTest::addColumn<bool>("exact");
    QTest::newRow("silent after the request") << Reply::hang() << true;
    // The first piece comes at once and the next an hour later, far beyond the limit for the body.
    QTest::newRow("body stalls") << Reply::stream({"{\"code\":0,", "\"data\":1}"}, 1h) << false;
}

void TestCustomerUserCenterClient::phasesTimeOutOnTheClock()
{
    QFETCH(Reply, reply);
    QFETCH(bool, exact);
    FakeClock clock;
    // Put in place before the call starts, so that the call's time limits are measured on the fake
    // clock from the beginning.
    ScopedClock scoped(clock);
    FakeHttpServer server;
    server.setFallback("POST", kApiPath, reply);
    const CustomerUserCenterClient client(server.url("/confc/").toString());

    // A QCoro task starts running when it is created, so the request goes out without being
    // awaited and the test can move the clock meanwhile.
    QCoro::Task<> call = client.sendCaptcha(kMobile);
    // Time must not move before the request has arrived; otherwise a limit on connecting could run
    // out instead of the one on the reply.
    QVERIFY(server.waitForRequests(1));
    drainEvents();
    // Stops 1 ms short of 30 seconds, where the call must still be pending; the next step of 1 ms
    // reaches the limit exactly.
    clock.advance(29999ms);
    drainEvents();
    QVERIFY(!call.isReady());
    clock.advance(1ms);
    drainEvents();
    // Only for the stalled body, whose limit began a little later: moves on second by second until
    // the call ends, by at most 60 seconds so that a missing limit fails the test and does not
    // hang it.
    for (int step = 0; !exact && step < 60 && !call.isReady(); ++step) {
        clock.advance(1s);
        drainEvents();
    }
    QVERIFY(call.isReady());
    QCOMPARE(failureOf(std::move(call)), CustomerApiFailureKind::unavailable);
    // A call that timed out must also let go of its connection.
    QVERIFY(waitFor([&server] { return server.openConnectionCount() == 0; }));
}

void TestCustomerUserCenterClient::replacedPostFunctionSeesTheCallAndItsFailuresBecomeUnavailable()
{
    // Declared before the client, which keeps a function pointing at this object.
    ScriptedPost post;
    post.response = CustomerConfcHttpResponse{
        .statusCode = 200, .body = QString::fromStdString(envelope(sessionData(7, 11)).dump())};
    const CustomerUserCenterClient client(QStringLiteral("https://confc.example/confc"), post.function());
    QCOMPARE(awaitTask(client.selectTenant(session(), 11)).tenantId, std::optional<qint64>(11));
    QCOMPARE(post.calls.size(), 1);
    QCOMPARE(post.calls.at(0).first, QUrl(QStringLiteral("https://confc.example/confc/api.do")));
    QCOMPARE(post.calls.at(0).second,
             (CustomerUserCenterClient::FormFields{
                 {QStringLiteral("apiKey"), QStringLiteral("nv-confc-nvAuthc-selectTenant")},
                 {QStringLiteral("jsonParam"),
                  QStringLiteral(R"({"sessionId":"sess-secret","tenantId":"11"})")}}));

    // An exception of a foreign type must not leak to callers; it becomes unavailable, without a
    // code.
    post.fail = [] { throw std::runtime_error("socket gone"); };
    const Outcome other = run(client, Operation::logout);
    QCOMPARE(other.kind, CustomerApiFailureKind::unavailable);
    QCOMPARE(other.code, std::nullopt);

    // A CustomerApiException, on the other hand, keeps its kind and code instead of being wrapped.
    post.fail = [] { throw CustomerApiException(CustomerApiFailureKind::rateLimited, 9); };
    const Outcome own = run(client, Operation::logout);
    QCOMPARE(own.kind, CustomerApiFailureKind::rateLimited);
    QCOMPARE(own.code, std::optional<qint64>(9));
}

void TestCustomerUserCenterClient::logsNeverCarryTheSecrets()
{
    Fixture fixture;
    // A login reply with a foreign saasId but a real session id and cid: the refusal has to be
    // logged without quoting the data.
    fixture.server.enqueue("POST", kApiPath,
                           Reply::json(200, envelope(merged(sessionData(), Json{{"saasId", 15}}))));
    // Here the service's own message repeats the session id, so logging that message would give it
    // away.
    fixture.server.enqueue("POST", kApiPath,
                           Reply::json(200, R"({"code":1,"msg":"session sess-secret gone"})"));
    const CustomerUserCenterClient client = fixture.client();
    QCOMPARE(run(client, Operation::login).kind, CustomerApiFailureKind::badResponse);
    QCOMPARE(run(client, Operation::accessibleTenants).kind, CustomerApiFailureKind::unauthorized);
    const QString lines = Log::pendingLinesForTesting().join(QLatin1Char('\n'));
    // These positive checks also show that log lines were captured; the search below would pass on
    // an empty log without proving anything.
    QVERIFY2(lines.contains(QStringLiteral("[garment] user centre login reply refused: unexpected saasId")),
             qPrintable(lines));
    QVERIFY(lines.contains(
        QStringLiteral("[garment] user centre accessibleTenants failed: kind=unauthorized code=1")));
    // The literals repeat the session id and cid of sessionData(), kMobile and kCaptcha. If one of
    // those changes and this list does not, the search looks for a text that was not used.
    for (const char* secret : {"sess-secret", "13800138000", "zq-8841", "cid-1"})
        QVERIFY2(!lines.contains(QString::fromLatin1(secret)), secret);
}

// Runs with a QCoreApplication: the sockets and coroutines need an event loop, but no GUI.
QTEST_GUILESS_MAIN(TestCustomerUserCenterClient)
#include "test_metatypes.h"
#include "tst_customer_user_center_client.moc"
