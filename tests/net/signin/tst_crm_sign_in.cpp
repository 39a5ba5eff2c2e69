/*
 * Drives the CRM sign-in client against a fake HTTP server and checks the bytes it sends, the
 * result it builds and the status and message of its failures. JSON helpers build replies for
 * identities with or without the hub capability, and the tests alter single keys to break them.
 * The login and sendCaptcha helpers wait for a call and turn its result or CrmSignInException into
 * an Outcome, so that one table can cover both endpoints. Replies must be scripted before a call
 * is awaited. The timeout test runs on a fake clock and needs no real waiting.
 */
#include "net/signin/crm_sign_in_client.h"

#include "net/http/timed_http_exchange.h"
#include "net/sign_in_test_setup.h"

#include <QCoroTask>
#include <QTest>

namespace {

const QString kCrmMobile = QStringLiteral("13800138000");
// Packaging may choose another review number, so the tests use the one this build was made with.
const QString kReviewMobile = CrmSignInSettings{}.appReviewMobile;

// `body` with the build's review number in place of "<review>".
QByteArray withReviewMobile(QByteArray body) { return body.replace("<review>", kReviewMobile.toUtf8()); }

// With `hub` set, three things change together: the principal gains a hub user id, the roles gain
// "team_member" and the "lumadeck" capability turns true. Without it the identity is plain staff,
// which the client must not give a hub credential.
Json staffMe(bool hub)
{
    Json principal = {{"sub", "staff:41"}, {"principal_type", "staff"}, {"staff_id", 41}, {"name", "赵六"}};
    Json roles = Json::array({"staff"});
    if (hub) {
        principal["lumadeck_user_id"] = "lu-41";
        roles.push_back("team_member");
    }
    return Json{
        {"principal", principal}, {"roles", roles}, {"capabilities", {{"im", true}, {"lumadeck", hub}}}};
}

// The blanks around the session are deliberate: the sign-in test expects "sess-1", so the client
// has to trim the value.
Json v2Reply(bool hub)
{
    return Json{{"app_session", " sess-1 "},
                {"identity_api_url", "https://id.example.com/quorlin/api.do"},
                {"me", staffMe(hub)}};
}

// Adds the three keys the hub credential needs. The optional "asr_token" is left out so that tests
// can add it, and "user_id" matches the hub user id that staffMe(true) puts in the principal.
Json withCredential(Json reply)
{
    reply["client_id"] = "cid";
    reply["user_id"] = "lu-41";
    reply["token"] = "hub-token";
    return reply;
}

// What one call came to. `result` is set by a successful login alone. `status` stays -1 after such
// a login, is 0 after an accepted captcha request, and otherwise holds the exception's code. That
// code is also 0 for network failures, so only an empty `message` tells an accepted captcha
// request from a failed one.
struct Outcome {
    std::optional<LoginResult> result;
    int status = -1;
    QString message;
};

Outcome login(const CrmSignInClient& client, const QString& mobile = kCrmMobile)
{
    Outcome outcome;
    try {
        // The captcha is padded with blanks so that the body check can show it is sent as typed.
        // Exceptions other than CrmSignInException are not caught, so an unexpected type fails the
        // test.
        outcome.result = awaitTask(client.login(mobile, QStringLiteral(" 1234 ")));
    } catch (const CrmSignInException& error) {
        outcome.status = error.statusCode();
        outcome.message = error.message();
    }
    return outcome;
}

Outcome sendCaptcha(const CrmSignInClient& client, const QString& mobile = kCrmMobile)
{
    Outcome outcome;
    try {
        awaitTask(client.sendCaptcha(mobile));
        // Reached only when the await did not throw.
        outcome.status = 0;
    } catch (const CrmSignInException& error) {
        outcome.status = error.statusCode();
        outcome.message = error.message();
    }
    return outcome;
}

} // namespace

class TestCrmSignInClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void captchaRequestGoesOutAsSpecified_data();
    void captchaRequestGoesOutAsSpecified();
    void captchaAcceptsAnEmptyOrJsonBody();
    void signInCompletesIntoAnAppSession();
    void signInWithoutHubCapabilityDropsTheHubCredential();
    void legacyTeamSignInGivesTheHubCredential_data();
    void legacyTeamSignInGivesTheHubCredential();
    void failuresGiveTheirStatusAndMessage_data();
    void failuresGiveTheirStatusAndMessage();
    void aSilentServiceTimesOutAfterThirtySeconds();
};

void TestCrmSignInClient::captchaRequestGoesOutAsSpecified_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("ordinary") << kCrmMobile << QByteArray(R"({"contract_version":2,"mobile":"13800138000"})");
    // The exact review number adds "login_mode" to the request, at the end of the body.
    QTest::newRow("app review")
        << kReviewMobile
        << withReviewMobile(R"({"contract_version":2,"mobile":"<review>","login_mode":"APP_REVIEW"})");
    // One trailing blank is enough to make the number an ordinary one: "login_mode" is absent and
    // the blank goes out unchanged. The match is therefore exact, with no trimming.
    QTest::newRow("review with blank") << kReviewMobile + QLatin1Char(' ')
                                       << withReviewMobile(R"({"contract_version":2,"mobile":"<review> "})");
}

void TestCrmSignInClient::captchaRequestGoesOutAsSpecified()
{
    QFETCH(QString, mobile);
    QFETCH(QByteArray, body);
    FakeHttpServer server;
    server.enqueue("POST", QStringLiteral("/auth/send-captcha"), Reply::empty(204));
    const CrmSignInClient client(server.url().toString());
    QCOMPARE(sendCaptcha(client, mobile).status, 0);
    const FakeHttpServer::Request request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QStringLiteral("/auth/send-captcha"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
    // Compares raw bytes and not parsed JSON, so key order and spacing count too.
    QCOMPARE(request.body, body);
    QVERIFY(!request.hasHeader("cookie"));
}

void TestCrmSignInClient::captchaAcceptsAnEmptyOrJsonBody()
{
    FakeHttpServer server;
    // The queued replies answer the three calls below in this order, so the plain text one belongs
    // to the third.
    server.enqueue("POST", QStringLiteral("/auth/send-captcha"), Reply::json(200, R"({"ok":true})"));
    server.enqueue("POST", QStringLiteral("/auth/send-captcha"), Reply::json(200, "[1]"));
    server.enqueue("POST", QStringLiteral("/auth/send-captcha"), Reply::text(200, "sent"));
    const CrmSignInClient client(server.url().toString());
    QCOMPARE(sendCaptcha(client).status, 0);
    QCOMPARE(sendCaptcha(client).status, 0);
    // Status 0 cannot tell this failure from the two successes before it. The message does: a
    // non-empty body that is not JSON counts as a network failure, although the server answered
    // 200.
    const Outcome notJson = sendCaptcha(client);
    QCOMPARE(notJson.status, 0);
    QCOMPARE(notJson.message, QStringLiteral("网络异常，请检查网络后重试"));
}

void TestCrmSignInClient::signInCompletesIntoAnAppSession()
{
    FakeHttpServer server;
    Json reply = withCredential(v2Reply(true));
    reply["asr_token"] = "asr-1";
    server.enqueue("POST", QStringLiteral("/auth/login"), Reply::json(200, reply));
    const CrmSignInClient client(server.url().toString());
    const Outcome outcome = login(client, kReviewMobile);
    QVERIFY2(outcome.result, qPrintable(outcome.message));

    QCOMPARE(server.lastRequest().path, QStringLiteral("/auth/login"));
    // The captcha keeps its blanks, unlike the session in the reply, which is trimmed.
    QCOMPARE(
        server.lastRequest().body,
        withReviewMobile(
            R"({"contract_version":2,"mobile":"<review>","captcha":" 1234 ","login_mode":"APP_REVIEW"})"));

    const LoginResult& result = *outcome.result;
    QVERIFY(result.isV2());
    QCOMPARE(result.appSession, std::optional<QString>(QStringLiteral("sess-1")));
    QCOMPARE(result.identityApiUrl,
             std::optional<QString>(QStringLiteral("https://id.example.com/quorlin/api.do")));
    // The identity must equal what the strict parser makes of the same JSON, so nothing may be
    // lost or added on the way into the result.
    QCOMPARE(result.me, Me::fromJsonStrict(staffMe(true)));
    QCOMPARE(result.me.roles, (QStringList{QStringLiteral("staff"), QStringLiteral("team_member")}));
    QVERIFY(result.hubConfig);
    const QString origin = QStringLiteral("127.0.0.1:%1").arg(server.port());
    QCOMPARE(result.hubConfig->hubUrl, QStringLiteral("ws://") + origin + QStringLiteral("/ws"));
    QCOMPARE(result.hubConfig->clientId, QStringLiteral("cid"));
    QCOMPARE(result.hubConfig->token, QStringLiteral("hub-token"));
    QCOMPARE(result.hubConfig->userId, QStringLiteral("lu-41"));
    QCOMPARE(result.hubConfig->asrToken, QStringLiteral("asr-1"));
    QCOMPARE(result.hubConfig->asrBaseUrl, QStringLiteral("http://") + origin);

    // Without any hub credential key the result simply has none.
    server.enqueue("POST", QStringLiteral("/auth/login"), Reply::json(200, v2Reply(true)));
    // The identity may open the hub here, so a missing credential is accepted as long as none of
    // its keys is present. A partial one is refused, as the failure table shows.
    const Outcome bare = login(client);
    QVERIFY(bare.result);
    QCOMPARE(bare.result->hubConfig, std::nullopt);
}

void TestCrmSignInClient::signInWithoutHubCapabilityDropsTheHubCredential()
{
    FakeHttpServer server;
    // This credential is complete, so the missing capability is the sole reason for it to be
    // dropped.
    server.enqueue("POST", QStringLiteral("/auth/login"), Reply::json(200, withCredential(v2Reply(false))));
    // Even a broken credential does not matter to an identity that cannot open the hub.
    Json broken = v2Reply(false);
    // A number where text is expected, and the required keys are missing as well. The sign-in must
    // still succeed, which shows that the capability is looked at before the credential is judged.
    broken["asr_token"] = 5;
    server.enqueue("POST", QStringLiteral("/auth/login"), Reply::json(200, broken));
    const CrmSignInClient client(server.url().toString());
    // The first pass takes the complete credential and the second the broken one. Both must end in
    // the same result.
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = login(client);
        QVERIFY2(outcome.result, qPrintable(outcome.message));
        QCOMPARE(outcome.result->hubConfig, std::nullopt);
        QVERIFY(!outcome.result->me.capabilities.lumadeck);
    }
}

// The scheme maps https to wss and http to ws, the port is kept if there is one, and "/ws" is
// added. The last column is the way back from the hub address to the origin.
void TestCrmSignInClient::legacyTeamSignInGivesTheHubCredential_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("hubUrl");
    QTest::addColumn<QString>("asrBase");
    QTest::newRow("https with port") << "https://hub.example.com:8443"
                                     << "wss://hub.example.com:8443/ws"
                                     << "https://hub.example.com:8443";
    QTest::newRow("https without port") << "https://hub.example.com"
                                        << "wss://hub.example.com/ws"
                                        << "https://hub.example.com";
    QTest::newRow("http") << "http://10.0.0.5:8080"
                          << "ws://10.0.0.5:8080/ws"
                          << "http://10.0.0.5:8080";
}

void TestCrmSignInClient::legacyTeamSignInGivesTheHubCredential()
{
    QFETCH(QString, base);
    QFETCH(QString, hubUrl);
    QFETCH(QString, asrBase);
    // The address is only a name here: the request itself goes to the loopback server.
    FakeHttpServer server;
    // Answers with the flat older form, which has neither a session nor an identity. The unknown
    // key "extra" must not get in the way.
    server.setHandler([](const FakeHttpServer::Request&) {
        return Reply::json(200, R"({"client_id":"c","user_id":"u-3","token":"t","extra":1})");
    });
    const CrmSignInClient client(server.url().toString());
    const Outcome outcome = login(client);
    QVERIFY2(outcome.result, qPrintable(outcome.message));
    QVERIFY(!outcome.result->isV2());
    // This form brings no identity, so the subject is filled from "user_id". A missing "asr_token"
    // becomes an empty string and is no error.
    QCOMPARE(outcome.result->me.principal.sub, QStringLiteral("u-3"));
    QCOMPARE(outcome.result->hubConfig->asrToken, QString());
    QCOMPARE(outcome.result->hubConfig->token, QStringLiteral("t"));

    // How the hub address follows the sign-in origin, for origins a loopback server cannot have.
    QCOMPARE(CrmSignInClient::hubUrlFor(base), hubUrl);
    // Feeds the expected hub address back in, so the two derivations are checked against each
    // other for the same origin.
    QCOMPARE(HubConfig::deriveAsrBaseUrl(hubUrl), asrBase);
}

// `onLogin` picks the endpoint, and `status` is the code in the exception, which need not be the
// HTTP status. A 2xx reply of the wrong shape gives 502, and a reply that cannot be read at all
// gives 0.
void TestCrmSignInClient::failuresGiveTheirStatusAndMessage_data()
{
    QTest::addColumn<bool>("onLogin");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString network = QStringLiteral("网络异常，请检查网络后重试");
    const QString contract = QStringLiteral("服务返回数据异常，请稍后再试");
    const QString unavailable = QStringLiteral("服务暂不可用，请稍后再试");
    const QString agent = QStringLiteral("Agent 能力未开通，请联系管理员");

    // An empty body is a broken contract for a login, whereas the captcha request accepts one.
    QTest::newRow("2xx empty body") << true << Reply::empty(200) << 502 << contract;
    QTest::newRow("2xx array") << true << Reply::json(200, "[]") << 502 << contract;
    // Compare with the row above: "[]" is valid JSON of the wrong shape and gives 502, while "ok"
    // is not JSON and gives 0.
    QTest::newRow("2xx not json") << true << Reply::text(200, "ok") << 0 << network;
    // The byte 0xC3 opens a two-byte UTF-8 sequence, but a quote follows it instead of a
    // continuation byte. The body is refused as unreadable.
    QTest::newRow("2xx not utf-8") << true << Reply::json(200, QByteArray("{\"a\":\"\xc3\"}")) << 0
                                   << network;
    // An identity without a session must not pass for the older form, nor for a sign-in with a
    // session left out.
    QTest::newRow("me without session")
        << true << Reply::json(200, Json{{"identity_api_url", "https://h/api.do"}, {"me", staffMe(false)}})
        << 502 << contract;
    QTest::newRow("session not a string") << true
                                          << Reply::json(200, Json{{"app_session", 1},
                                                                   {"identity_api_url", "https://h/api.do"},
                                                                   {"me", staffMe(false)}})
                                          << 502 << contract;
    // A session of one blank is empty once trimmed, so it counts as missing.
    QTest::newRow("blank session") << true
                                   << Reply::json(200, Json{{"app_session", " "},
                                                            {"identity_api_url", "https://h/api.do"},
                                                            {"me", staffMe(false)}})
                                   << 502 << contract;
    QTest::newRow("identity url with query")
        << true
        << Reply::json(200, Json{{"app_session", "s"},
                                 {"identity_api_url", "https://h/api.do?a=1"},
                                 {"me", staffMe(false)}})
        << 502 << contract;
    QTest::newRow("strict identity refused")
        << true
        << Reply::json(200, Json{{"app_session", "s"},
                                 {"identity_api_url", "https://h/api.do"},
                                 {"me", Json{{"roles", 1}}}})
        << 502 << contract;
    // The identity has the hub capability and the reply has one credential key, so the credential
    // counts as present but incomplete. With no such key at all the sign-in would succeed.
    Json onlyAsr = v2Reply(true);
    onlyAsr["asr_token"] = "a";
    QTest::newRow("hub credential with asr only") << true << Reply::json(200, onlyAsr) << 502 << contract;
    Json blankHubToken = withCredential(v2Reply(true));
    blankHubToken["token"] = "";
    QTest::newRow("hub credential with empty token")
        << true << Reply::json(200, blankHubToken) << 502 << contract;
    // The older form is held to the same rules: the token must not be empty, the user must be
    // there, and an optional key that is present must have the right type.
    QTest::newRow("legacy empty token")
        << true << Reply::json(200, R"({"client_id":"c","user_id":"u","token":""})") << 502 << contract;
    QTest::newRow("legacy missing user")
        << true << Reply::json(200, R"({"client_id":"c","token":"t"})") << 502 << contract;
    QTest::newRow("legacy asr number")
        << true << Reply::json(200, R"({"client_id":"c","user_id":"u","token":"t","asr_token":1})") << 502
        << contract;

    // Error replies with no body get a fixed text chosen by status, and the exception keeps the
    // HTTP status.
    QTest::newRow("400") << true << Reply::empty(400) << 400 << "请求参数有误";
    // A 401 means different things at the two endpoints: at login the code was wrong, at the
    // captcha request the number may not sign in.
    QTest::newRow("401 login") << true << Reply::empty(401) << 401 << "验证码不正确或已过期";
    QTest::newRow("401 captcha") << false << Reply::empty(401) << 401 << "该手机号无法登录";
    // Text from the server replaces the built-in 401 message. An empty text, as in the next row,
    // does not, so the user is never shown a blank error.
    QTest::newRow("401 with server text")
        << false << Reply::json(401, R"({"error":"账号已停用"})") << 401 << "账号已停用";
    QTest::newRow("401 blank server text")
        << true << Reply::json(401, R"({"error":""})") << 401 << "验证码不正确或已过期";
    QTest::newRow("403") << false << Reply::empty(403) << 403 << agent;
    // Server text that mentions Lumadeck is replaced by the product's own wording. The next row
    // shows that this hangs on the text and not on 403: a 400 is reworded too and keeps its
    // status.
    QTest::newRow("403 lumadeck text")
        << true << Reply::json(403, R"({"error":"该账号Lumadeck能力未开通"})") << 403 << agent;
    QTest::newRow("400 lumadeck text")
        << true << Reply::json(400, R"({"error":"Lumadeck未开通"})") << 400 << agent;
    QTest::newRow("429") << true << Reply::text(429, "slow down") << 429 << "操作太频繁，请稍后再试";
    // Statuses without a text of their own put the number in the message, so 418 gives
    // "登录失败（418）". The wording is the same for the captcha request, as 402 shows.
    QTest::newRow("418") << true << Reply::empty(418) << 418 << "登录失败（418）";
    QTest::newRow("402") << false << Reply::empty(402) << 402 << "登录失败（402）";
    // The redirect itself is the outcome. Were it followed, the status of "/elsewhere" would be
    // reported in place of 302.
    QTest::newRow("302 not followed")
        << true << Reply::empty(302).withHeader("Location", "/elsewhere") << 302 << "登录失败（302）";
    QTest::newRow("500") << true << Reply::empty(500) << 500 << unavailable;
    // A 5xx body of an unexpected shape does no harm, as the status alone decides here.
    QTest::newRow("502") << true << Reply::json(502, "[]") << 502 << unavailable;
    QTest::newRow("503") << false << Reply::empty(503) << 503 << unavailable;
    QTest::newRow("504") << true << Reply::empty(504) << 504 << unavailable;
    // An undecodable body outweighs the status: the result is 0 with the network text and not 500.
    QTest::newRow("error status not utf-8") << true << Reply::text(500, "\xff") << 0 << network;
    QTest::newRow("reset") << true << Reply::reset() << 0 << network;
    // The connection ends after 10 bytes of an otherwise good reply, so a partial body must not be
    // parsed as a sign-in.
    QTest::newRow("truncated") << true << Reply::json(200, withCredential(v2Reply(true))).truncatedAfter(10)
                               << 0 << network;
    // 65 arrays inside one object make 66 levels. The JSON is well formed, so it is the depth
    // alone that gets it refused. The captcha request would accept any shallower JSON shape tried
    // above.
    QTest::newRow("2xx nested too deep")
        << false << Reply::json(200, "{\"a\":" + QByteArray(65, '[') + QByteArray(65, ']') + "}") << 0
        << network;
    // The two quotes bring the body to kMaxReplyBytes + 2, just past the bound.
    QTest::newRow("2xx past the size bound")
        << false << Reply::text(200, "\"" + QByteArray(TimedHttpExchange::kMaxReplyBytes, 'x') + "\"") << 0
        << network;
    // The wrapper adds 12 bytes, so this body is too long as well. The bound holds for error
    // replies too, and the 401 is lost to status 0.
    QTest::newRow("error body past the size bound")
        << false
        << Reply::json(401, R"({"error":")" + QByteArray(TimedHttpExchange::kMaxReplyBytes, 'x') + "\"}") << 0
        << network;
}

void TestCrmSignInClient::failuresGiveTheirStatusAndMessage()
{
    QFETCH(bool, onLogin);
    QFETCH(Reply, reply);
    QFETCH(int, status);
    QFETCH(QString, message);
    FakeHttpServer server;
    // Only the endpoint under test is scripted, so a request sent to the other one would not get
    // this reply.
    server.setFallback("POST", onLogin ? QStringLiteral("/auth/login") : QStringLiteral("/auth/send-captcha"),
                       reply);
    const CrmSignInClient client(server.url().toString());
    const Outcome outcome = onLogin ? login(client) : sendCaptcha(client);
    // A captcha request never fills `result`, so for those rows the message below is the real
    // proof of failure.
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.message, message);
}

void TestCrmSignInClient::aSilentServiceTimesOutAfterThirtySeconds()
{
    FakeClock clock;
    // The client takes no clock argument, so the fake one has to be in place before the call
    // starts its timer.
    ScopedClock scoped(clock);
    FakeHttpServer server;
    server.setFallback("POST", QStringLiteral("/auth/login"), Reply::hang());
    const CrmSignInClient client(server.url().toString());

    QCoro::Task<LoginResult> call = client.login(kCrmMobile, QStringLiteral("1"));
    // The request must have reached the server before time moves. Otherwise the timeout could
    // strike before anything was sent, and the check for the closed connection would prove
    // nothing.
    QVERIFY(server.waitForRequests(1));
    QVERIFY(server.waitForConnections(1));
    // 29,999 ms leaves the call pending and one more millisecond makes 30,000, which pins the
    // limit exactly.
    clock.advance(29999ms);
    QVERIFY(!call.isReady());
    clock.advance(1ms);
    QVERIFY(call.isReady());
    try {
        awaitTask(std::move(call));
        QFAIL("a silent service signed the user in");
    } catch (const CrmSignInException& error) {
        QCOMPARE(error.statusCode(), 0);
        QCOMPARE(error.message(), QStringLiteral("网络异常，请检查网络后重试"));
        QCOMPARE(error.toString(), QStringLiteral("CrmSignInException(0): 网络异常，请检查网络后重试"));
    }
    // The request was aborted: the server sees its connection go away.
    QVERIFY(waitFor([&server] { return server.openConnectionCount() == 0; }));
}

QTEST_GUILESS_MAIN(TestCrmSignInClient)
#include "tst_crm_sign_in.moc"
