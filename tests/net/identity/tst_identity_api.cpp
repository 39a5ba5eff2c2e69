/*
 * Runs QuorlinIdentityApi against an HTTP server on loopback and pins down what it sends, which
 * replies it accepts and how it reports failure. A test that makes calls builds its own Service,
 * sets the reply first, then awaits the call. Failures are compared as text: failureOf turns the
 * thrown error into a string, and kindText builds the string a table row expects. The tables vary
 * one detail at a time around a good reply or argument, so a failing row points at the rule that
 * changed.
 */
#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"

#include "net/sign_in_test_setup.h"

#include <QTest>

namespace {

const QString kPath = QStringLiteral("/quorlin/api.do");
// The order matters: the same two scopes in the other order count as a contract failure in the
// reply table below.
const QStringList kRoomScopes = {QStringLiteral("im.read"), QStringLiteral("im.write")};

// The identity service on loopback, answering every call with the given reply.
struct Service {
    // Must stay declared before api, whose initializer asks the running server for its URL.
    // Members are destroyed in reverse, so the client also goes away before the server it talks
    // to.
    FakeHttpServer server;
    // The session holds a blank and a plus sign on purpose, since form encoding treats the two
    // differently and a mix-up would show in the request body.
    QuorlinIdentityApi api{QStringLiteral("sess a+b"), server.url(kPath).toString()};

    void answer(const Reply& reply) { server.setFallback("POST", kPath, reply); }
};

Reply envelope(const Json& json) { return Reply::json(200, json); }

// A reply that passes the checks for audience "room-service" with kRoomScopes. The reply table
// starts from it and spoils a single key per row, so its values must keep matching the arguments
// used there.
Json tokenData()
{
    return Json{{"access_token", "tok-1"},
                {"audience", "room-service"},
                {"expires_in", 300},
                {"scope", "im.read im.write"}};
}

// The failure of a call, or "<ok>".
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    // The result of a successful call is dropped; only the outcome counts here. Exceptions of
    // other types are not caught, so they cannot be mistaken for an expected failure text.
    try {
        awaitTask(std::move(task));
        return QStringLiteral("<ok>");
    } catch (const IdentityApiException& error) {
        return error.toString();
    } catch (const ArgumentError& error) {
        return error.toString();
    }
}

// The extra part goes in right after the kind and has to bring its own comma: "rejected" with ",
// actionCode: 7" ends in "IdentityApiErrorKind.rejected, actionCode: 7)". Without it the bracket
// closes directly after the kind.
QString kindText(const char* kind, const char* extra = "")
{
    return QStringLiteral("IdentityApiException(kind: IdentityApiErrorKind.%1%2)")
        .arg(QLatin1String(kind), QLatin1String(extra));
}

} // namespace

// Qt Test finds a table by name: the slot called X_data fills it, then X runs once per row.
// Renaming one of a pair without the other breaks the link.
class TestIdentityApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, so events left by one
    // row are drained before the next begins.
    void cleanup() { drainEvents(); }
    void constructorRefusesBadSettingsWithoutShowingThem_data();
    void constructorRefusesBadSettingsWithoutShowingThem();
    void callsGoOutAsOneFormPost();
    void currentIdentityIsParsedStrictly();
    void envelopesAndStatusesMapToKinds_data();
    void envelopesAndStatusesMapToKinds();
    void directoryContractIsStricter_data();
    void directoryContractIsStricter();
    void tokenExchangeChecksItsArgumentsBeforeSending_data();
    void tokenExchangeChecksItsArgumentsBeforeSending();
    void tokenExchangeChecksTheReply_data();
    void tokenExchangeChecksTheReply();
    void aSilentServiceTimesOutAfterFifteenSeconds();
};

void TestIdentityApi::constructorRefusesBadSettingsWithoutShowingThem_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    // The refused part of this URL contains the word "secret", which the test then looks for in
    // the error text.
    QTest::newRow("query") << "s"
                           << "https://h/api.do?k=secret"
                           << "identityApiUrl";
    QTest::newRow("user info") << "s"
                               << "https://secret@h/api.do"
                               << "identityApiUrl";
    // The session rows below use the same host with "/api.do" and get past the URL check, so it is
    // the path alone that is refused here.
    QTest::newRow("path") << "s"
                          << "https://h/api"
                          << "identityApiUrl";
    // Both settings are bad, and the error must name the URL: it is checked before the session.
    QTest::newRow("url first") << ""
                               << "ftp://h/api.do"
                               << "identityApiUrl";
    QTest::newRow("empty session") << ""
                                   << "https://h/api.do"
                                   << "appSession";
    // A leading blank is refused rather than trimmed away.
    QTest::newRow("padded session") << " secret"
                                    << "https://h/api.do"
                                    << "appSession";
}

void TestIdentityApi::constructorRefusesBadSettingsWithoutShowingThem()
{
    QFETCH(QString, session);
    QFETCH(QString, url);
    QFETCH(QString, name);
    try {
        QuorlinIdentityApi api(session, url);
        QFAIL("accepted");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), name);
        QCOMPARE(error.shownValue(), QStringLiteral("<redacted>"));
        // The message is checked apart from shownValue, because a masked field does not prove that
        // the full text leaves the value out.
        QVERIFY(!QString::fromUtf8(error.what()).contains(QLatin1String("secret")));
    }
}

void TestIdentityApi::callsGoOutAsOneFormPost()
{
    Service service;
    service.answer(envelope(Json{{"code", 0}, {"data", tokenData()}}));
    const ServiceToken token =
        awaitTask(service.api.tokenExchange(QStringLiteral("room-service"), kRoomScopes));
    QCOMPARE(token.accessToken, QStringLiteral("tok-1"));
    QCOMPARE(token.expiresIn, 300);
    QCOMPARE(token.scopes, kRoomScopes);
    // The printable form of a token must not give away the access token itself.
    QVERIFY(!token.toString().contains(QLatin1String("tok-1")));

    const FakeHttpServer::Request request = service.server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kPath);
    QCOMPARE(request.header("content-type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    QCOMPARE(request.header("accept"), QByteArray("application/json"));
    // Compared byte for byte, so key order and escaping are fixed too: "sess a+b" becomes
    // "sess+a%2Bb", the blank as a plus and the plus as %2B. The scopes do not appear in the body;
    // they serve to check the reply.
    QCOMPARE(
        request.body,
        QByteArray("apiKey=nv-quorlin-auth-tokenExchange&jsonParam=%7B%22app_session%22%3A%22sess+a%2Bb%22%2C"
                   "%22audience%22%3A%22room-service%22%7D"));
    QCOMPARE(request.formValue(QStringLiteral("jsonParam")),
             QStringLiteral(R"({"app_session":"sess a+b","audience":"room-service"})"));
}

void TestIdentityApi::currentIdentityIsParsedStrictly()
{
    Service service;
    const Json me = {{"principal", {{"sub", "staff:8"}, {"principal_type", "staff"}, {"staff_id", 8}}},
                     {"roles", Json::array({"staff"})},
                     {"capabilities", {{"im", true}, {"lumadeck", false}}}};
    service.server.enqueue("POST", kPath, envelope(Json{{"code", 0}, {"data", me}, {"msg", "ok"}}));
    // The expected value comes from the same strict parser, so this shows that the data object
    // reaches it intact, not that the parser itself is right.
    QCOMPARE(awaitTask(service.api.me()), Me::fromJsonStrict(me));
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("apiKey")),
             QStringLiteral("nv-quorlin-auth-me"));
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("jsonParam")),
             QStringLiteral(R"({"app_session":"sess a+b"})"));

    // The copy keeps its staff id and changes just the number type: 8.0 equals 8 but is a
    // floating-point JSON number, and strict parsing refuses it.
    Json staffless = me;
    staffless["principal"]["staff_id"] = 8.0;
    service.server.enqueue("POST", kPath, envelope(Json{{"code", 0}, {"data", staffless}}));
    QCOMPARE(failureOf(service.api.me()), kindText("contract"));
}

void TestIdentityApi::envelopesAndStatusesMapToKinds_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("expected");
    // An unknown key beside code and data is tolerated here; the directory table below refuses the
    // same key.
    QTest::newRow("data") << envelope(Json{{"code", 0}, {"data", Json::object()}, {"extra", 1}}) << "<ok>";
    QTest::newRow("data array") << envelope(Json{{"code", 0}, {"data", Json::array()}})
                                << kindText("contract");
    QTest::newRow("data missing") << envelope(Json{{"code", 0}}) << kindText("contract");
    // The code must be a JSON integer. Neither the text "0" nor the real number 0.0 in the next
    // row passes for success.
    QTest::newRow("code string") << envelope(Json{{"code", "0"}, {"data", Json::object()}})
                                 << kindText("contract");
    QTest::newRow("code real") << envelope(Json{{"code", 0.0}, {"data", Json::object()}})
                               << kindText("contract");
    QTest::newRow("code missing") << envelope(Json{{"data", Json::object()}}) << kindText("contract");
    QTest::newRow("array") << Reply::json(200, "[]") << kindText("contract");
    QTest::newRow("not json") << Reply::text(200, "<html>") << kindText("contract");
    // The byte 0xff cannot occur in valid UTF-8, yet the reply is accepted instead of failing as a
    // contract error.
    QTest::newRow("bad utf-8 replaced")
        << Reply::json(200, QByteArray("{\"code\":0,\"data\":{\"x\":\"\xff\"}}")) << "<ok>";
    // The data object is level 1 of the reply; its member's arrays may reach level 64.
    const auto nestedData = [](int arrays) {
        return Reply::json(200, R"({"code":0,"data":{"x":)" + QByteArray(arrays, '[')
                                    + QByteArray(arrays, ']') + "}}");
    };
    // The data object plus 63 arrays makes 64 levels, the last depth allowed; 64 arrays make 65
    // and fail.
    QTest::newRow("data nested to the limit") << nestedData(63) << "<ok>";
    QTest::newRow("data nested past the limit") << nestedData(64) << kindText("contract");
    QTest::newRow("data nested 100000 deep") << nestedData(100000) << kindText("contract");
    // In a raw string the backslash is kept, so the server sends the escape itself: a high
    // surrogate with no low one after it.
    QTest::newRow("half a surrogate pair")
        << Reply::json(200, R"({"code":0,"data":{"x":"\ud83d"}})") << "<ok>";
    // A non-zero code decides the outcome without any data member. 46101 means unauthorized, while
    // 7 in the next row falls to the general kind, rejected.
    QTest::newRow("session rejected") << envelope(Json{{"code", 46101}, {"msg", "expired"}})
                                      << kindText("unauthorized", ", actionCode: 46101");
    QTest::newRow("other code") << envelope(Json{{"code", 7}}) << kindText("rejected", ", actionCode: 7");
    QTest::newRow("401") << Reply::empty(401) << kindText("unauthorized", ", statusCode: 401");
    QTest::newRow("403") << Reply::empty(403) << kindText("forbidden", ", statusCode: 403");
    QTest::newRow("429") << Reply::empty(429) << kindText("rateLimited", ", statusCode: 429");
    QTest::newRow("402") << Reply::empty(402) << kindText("rejected", ", statusCode: 402");
    QTest::newRow("404") << Reply::empty(404) << kindText("rejected", ", statusCode: 404");
    // The redirect is reported as a failure with its own status; the Location is not followed.
    QTest::newRow("302") << Reply::empty(302).withHeader("Location", "/x")
                         << kindText("rejected", ", statusCode: 302");
    QTest::newRow("500") << Reply::empty(500) << kindText("unavailable", ", statusCode: 500");
    // The body alone would count as success, so this row proves that the status is judged before
    // the envelope.
    QTest::newRow("503") << Reply::json(503, R"({"code":0,"data":{}})")
                         << kindText("unavailable", ", statusCode: 503");
    // With the connection cut there is no status or code to report, so the text carries the kind
    // alone.
    QTest::newRow("reset") << Reply::reset() << kindText("network");
}

void TestIdentityApi::envelopesAndStatusesMapToKinds()
{
    QFETCH(Reply, reply);
    QFETCH(QString, expected);
    Service service;
    service.answer(reply);
    // The third argument of call is left out here, which selects the tolerant envelope rules; the
    // directory test passes true.
    QCOMPARE(
        failureOf(service.api.call(QStringLiteral("nv-quorlin-directory-search"), Json{{"query", "王"}})),
        expected);
}

void TestIdentityApi::directoryContractIsStricter_data()
{
    QTest::addColumn<Json>("body");
    QTest::addColumn<QString>("expected");
    const Json data = Json::object();
    QTest::newRow("all known keys") << Json{{"code", 0},    {"data", data},    {"msg", nullptr},
                                            {"msgId", "m"}, {"success", true}, {"globalId", 1},
                                            {"reqSn", "r"}, {"time", 5}}
                                    << "<ok>";
    QTest::newRow("unknown key") << Json{{"code", 0}, {"data", data}, {"extra", 1}} << kindText("contract");
    QTest::newRow("msg number") << Json{{"code", 0}, {"data", data}, {"msg", 1}} << kindText("contract");
    QTest::newRow("msgId bool") << Json{{"code", 0}, {"data", data}, {"msgId", false}}
                                << kindText("contract");
    // The success flag has to agree with the code. Code 0 with false is a contradiction, and so is
    // 46101 with true below, which yields contract instead of unauthorized.
    QTest::newRow("success contradicts")
        << Json{{"code", 0}, {"data", data}, {"success", false}} << kindText("contract");
    QTest::newRow("success text") << Json{{"code", 0}, {"data", data}, {"success", "true"}}
                                  << kindText("contract");
    QTest::newRow("failure agrees") << Json{{"code", 46101}, {"success", false}}
                                    << kindText("unauthorized", ", actionCode: 46101");
    QTest::newRow("failure claims success")
        << Json{{"code", 46101}, {"success", true}} << kindText("contract");
}

void TestIdentityApi::directoryContractIsStricter()
{
    QFETCH(Json, body);
    QFETCH(QString, expected);
    Service service;
    service.answer(envelope(body));
    QCOMPARE(failureOf(service.api.call(QStringLiteral("nv-quorlin-directory-departmentSearch"),
                                        Json::object(), true)),
             expected);
}

void TestIdentityApi::tokenExchangeChecksItsArgumentsBeforeSending_data()
{
    QTest::addColumn<QString>("audience");
    QTest::addColumn<QStringList>("scopes");
    QTest::addColumn<QString>("expected");
    // These texts state the rule without repeating the refused value.
    const QString audience = QStringLiteral("Invalid argument (audience): must be one non-empty token");
    const QString empty = QStringLiteral("Invalid argument (expectedScopes): must not be empty");
    const QString canonical =
        QStringLiteral("Invalid argument (expectedScopes): must contain unique canonical scope tokens");
    QTest::newRow("blank inside") << "room service" << kRoomScopes << audience;
    QTest::newRow("padded") << " room-service" << kRoomScopes << audience;
    QTest::newRow("empty audience") << "" << kRoomScopes << audience;
    QTest::newRow("no scopes") << "room-service" << QStringList{} << empty;
    QTest::newRow("repeated") << "room-service" << QStringList{"im.read", "im.read"} << canonical;
    QTest::newRow("leading dash") << "room-service" << QStringList{"-im"} << canonical;
    QTest::newRow("blank scope") << "room-service" << QStringList{"im read"} << canonical;
    // A case that is easy to lose: in many regular expression dialects "$" also matches just
    // before a final newline.
    QTest::newRow("trailing newline") << "room-service" << QStringList{"im.read\n"} << canonical;
}

void TestIdentityApi::tokenExchangeChecksItsArgumentsBeforeSending()
{
    QFETCH(QString, audience);
    QFETCH(QStringList, scopes);
    QFETCH(QString, expected);
    Service service;
    // A good reply stands ready, so a call that skipped its argument check could not end in the
    // expected argument text by accident.
    service.answer(envelope(Json{{"code", 0}, {"data", tokenData()}}));
    QCOMPARE(failureOf(service.api.tokenExchange(audience, scopes)), expected);
    // Gives a request that was wrongly started the chance to reach the server before the count is
    // read.
    drainEvents();
    QCOMPARE(service.server.requestCount(), 0);
}

void TestIdentityApi::tokenExchangeChecksTheReply_data()
{
    QTest::addColumn<Json>("data");
    QTest::addColumn<QString>("expected");
    // Works on a fresh copy each time, so one row's change does not leak into the next.
    auto with = [](const char* key, Json value) {
        Json data = tokenData();
        data[key] = std::move(value);
        return data;
    };
    Json missingScope = tokenData();
    missingScope.erase("scope");
    QTest::newRow("valid") << tokenData() << "<ok>";
    // The same scopes in another order are refused: the list is compared in sequence, not as a
    // set.
    QTest::newRow("scopes reordered") << with("scope", "im.write im.read") << kindText("contract");
    QTest::newRow("scope missing") << missingScope << kindText("contract");
    QTest::newRow("expiry zero") << with("expires_in", 0) << kindText("contract");
    QTest::newRow("expiry text") << with("expires_in", "300") << kindText("contract");
    QTest::newRow("expiry real") << with("expires_in", 300.0) << kindText("contract");
    QTest::newRow("other audience") << with("audience", "lumadeck-hub") << kindText("contract");
    QTest::newRow("token with blank") << with("access_token", "tok 1") << kindText("contract");
    QTest::newRow("empty token") << with("access_token", "") << kindText("contract");
}

void TestIdentityApi::tokenExchangeChecksTheReply()
{
    QFETCH(Json, data);
    QFETCH(QString, expected);
    Service service;
    service.answer(envelope(Json{{"code", 0}, {"data", data}}));
    QCOMPARE(failureOf(service.api.tokenExchange(QStringLiteral("room-service"), kRoomScopes)), expected);
}

void TestIdentityApi::aSilentServiceTimesOutAfterFifteenSeconds()
{
    // The fake clock is installed before the service is built and, through reverse destruction,
    // outlives it, so the client never runs on real time in this test.
    FakeClock clock;
    ScopedClock scoped(clock);
    Service service;
    service.answer(Reply::hang());
    QCoro::Task<Me> call = service.api.me();
    // Time may move only after the request has arrived; otherwise the clock could be advanced
    // before the call is waiting for its answer.
    QVERIFY(service.server.waitForRequests(1));
    // The limit is pinned from both sides: still pending at 14999 ms, finished at 14999 + 1 =
    // 15000 ms.
    clock.advance(14999ms);
    QVERIFY(!call.isReady());
    clock.advance(1ms);
    QVERIFY(call.isReady());
    QCOMPARE(failureOf(std::move(call)), kindText("network"));
    // The timeout must also drop the connection. The server learns of that a little later, hence
    // the polling.
    QVERIFY(waitFor([&service] { return service.server.openConnectionCount() == 0; }));
}

// Provides a QCoreApplication, enough for the event loop and networking without a display.
QTEST_GUILESS_MAIN(TestIdentityApi)
#include "tst_identity_api.moc"
