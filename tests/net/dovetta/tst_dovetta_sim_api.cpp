/*
 * Checks a login client from the outside: the exact bytes it sends, the session it builds from a
 * reply, and the kind, message and status of a failed sign-in. Most tests queue a reply on a
 * loopback server, call signIn, and compare the Outcome that outcomeOf makes from either the
 * returned session or the caught exception. The time limit tests install a fake clock first, start
 * login themselves and hold the task while they move the clock, because awaiting it at once would
 * leave nobody to advance the time. The clock instance is process-wide state, so cleanup resets it
 * after each run.
 */
#include "net/dovetta/dovetta_sim_api.h"

#include "net/http/timed_http_exchange.h"
#include "net/sign_in_test_setup.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

// The failures table keeps this enum in a typed column and fetches it back by type, which Qt does
// through the metatype system. The macro belongs at global scope, so it stands before the unnamed
// namespace.
Q_DECLARE_METATYPE(DovettaSimFailureKind)

namespace {

// The first address goes out in the request and the second comes back in the reply. They differ in
// host, so a session built from the wrong one fails its comparison.
const QString kWholesale = QStringLiteral("https://wholesale.example.com:8443/pellum/");
const QString kErp = QStringLiteral("https://erp.example.com:8443/pellum/");
const QString kLoginPath = QStringLiteral("/api/sim/login");

const QString kBadReply = QStringLiteral("Dovetta登录服务返回数据异常，请稍后再试");
const QString kRefused = QStringLiteral("Dovetta登录失败，请稍后再试");
const QString kUnreachable = QStringLiteral("Dovetta服务暂不可用，请稍后再试");
const QString kTimedOut = QStringLiteral("Dovetta登录超时，请稍后再试");
const QString kTakenOver = QStringLiteral("该账号已在其他设备登录，是否强制接管？");

// The blanks around sess-1 are deliberate input: the tests expect the session to hold "sess-1", so
// a sign-in that stops trimming the id is caught.
Json okData()
{
    return Json{{"status", "ok"},
                {"baseUrl", kErp.toStdString()},
                {"sessionId", " sess-1 "},
                {"simSessionId", "sim-1"}};
}

// The code is a Json and not an int so that rows can send 0.0, 1 or the text "0". The message
// stays "success" even with code 1, and the table expects the fallback text there, so this message
// must not reach the user.
Json envelope(Json data, Json code = 0)
{
    return Json{{"code", std::move(code)}, {"message", "success"}, {"data", std::move(data)}};
}

Json okReply() { return envelope(okData()); }

Json withData(const char* key, Json value)
{
    // Starts from a good reply and changes one key, so a row fails for that key alone. A discarded
    // value is the mark for removing the key, which keeps a JSON null free to be sent as a real
    // value.
    Json data = okData();
    if (value.is_discarded())
        data.erase(key);
    else
        data[key] = std::move(value);
    return envelope(std::move(data));
}

// The code stays 0 here, because the service reports a held account inside a successful envelope.
// With nullopt the message key is absent, not null, which leads to the client's own question in
// kTakenOver.
Json kicked(std::optional<Json> message)
{
    Json data{{"status", "session_kicked"}};
    if (message)
        data["message"] = *message;
    return envelope(std::move(data));
}

// Puts the message at the top level and sends no data, the shape used for refused HTTP statuses. A
// conflict carries its message inside data instead, so the two builders are not interchangeable.
Json withMessage(Json message) { return Json{{"code", 1}, {"message", std::move(message)}}; }

// The result of one sign-in: the session, or how it failed.
struct Outcome {
    // After outcomeOf, either session or kind is set and never both. Where session is set, the
    // message is empty and the status is absent.
    std::optional<DovettaBusinessSession> session;
    std::optional<DovettaSimFailureKind> kind;
    QString message;
    std::optional<int> status;
    QString text;
    QString what;
};

// Only DovettaSimException becomes an Outcome. Another exception type leaves this function, so a
// login that lets a transport's own error through cannot pass for a described failure.
Outcome outcomeOf(QCoro::Task<DovettaBusinessSession> task)
{
    Outcome outcome;
    try {
        outcome.session = awaitTask(std::move(task));
    } catch (const DovettaSimException& error) {
        outcome.kind = error.kind();
        outcome.message = error.message();
        outcome.status = error.statusCode();
        outcome.text = error.toString();
        outcome.what = QString::fromUtf8(error.what());
    }
    return outcome;
}

// The task is finished when this returns, so it does not outlast the api it was started on. Tests
// that must act while a login is pending call login directly instead.
Outcome signIn(const DovettaSimApi& api, const QString& account = QStringLiteral("shop-7"),
               const QString& password = QStringLiteral("secret"), bool force = false)
{
    return outcomeOf(api.login(account, password, force));
}

// Table columns hold plain ints, with a negative number for no status: -1 gives nullopt and 429
// gives optional(429).
std::optional<int> statusOf(int status) { return status < 0 ? std::nullopt : std::optional<int>(status); }

// A transport that behaves as a test tells it to, on the process clock.
class ScriptedTransport final : public DovettaJsonTransport {
public:
    enum class Script { answer, hang, refuse, crash };

    explicit ScriptedTransport(Script script)
        : m_script(script)
    {
    }

    // Ignores the address and body and hands the script by value to a static coroutine. The
    // coroutine frame then holds its own copy and no pointer to this transport.
    QCoro::Task<DovettaHttpResponse> postJson(QUrl, Json) override { return run(m_script); }

private:
    static QCoro::Task<DovettaHttpResponse> run(Script script)
    {
        // The sleep is long but finite. Once the fake clock passes the hour, the coroutine falls
        // through the two checks below and returns the good reply, which is how a late answer to
        // an abandoned login comes about.
        if (script == Script::hang)
            co_await Clock::instance().sleep(std::chrono::hours(1));
        // Throws the login's own exception type, with a kind, message and status that the caller
        // has to receive unaltered.
        if (script == Script::refuse)
            throw DovettaSimException(DovettaSimFailureKind::rateLimited, QStringLiteral("稍后再试"), 429);
        // A foreign exception type, which login has to turn into its own before the caller sees
        // it.
        if (script == Script::crash)
            throw std::runtime_error("socket gone");
        co_return DovettaHttpResponse{200, QString::fromStdString(okReply().dump())};
    }

    Script m_script;
};

} // namespace

class TestDovettaSimApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each row, also when a failed check made the test return early. No
    // fake clock is then left installed for the next row, and events still queued are handled here
    // and not in a later test.
    void cleanup()
    {
        Clock::setInstance(nullptr);
        drainEvents();
    }

    // Qt Test finds the rows by name, as the slot's name plus _data, and runs the slot once for
    // each row. Rename the two together, or the QFETCH calls will find no data.
    void requestGoesOutAsTheServiceExpects_data();
    void requestGoesOutAsTheServiceExpects();
    void signedInSessionNamesBothServices();
    void replyVariantsThatStillSignIn_data();
    void replyVariantsThatStillSignIn();
    void endpointKeepsOnlyTheServiceOrigin_data();
    void endpointKeepsOnlyTheServiceOrigin();
    void emptyInputIsRefusedWithoutARequest_data();
    void emptyInputIsRefusedWithoutARequest();
    void brokenServiceAddressIsRefusedWithoutARequest_data();
    void brokenServiceAddressIsRefusedWithoutARequest();
    void failuresFollowTheTable_data();
    void failuresFollowTheTable();
    void accountHeldElsewhereIsTakenOverByAForcedSignIn();
    void wholeLoginEndsAfterFortyFiveSeconds();
    void loginLimitHoldsWhateverTheTransport_data();
    void loginLimitHoldsWhateverTheTransport();
    void connectLimitGivesTheUnavailableMessage();
};

void TestDovettaSimApi::requestGoesOutAsTheServiceExpects_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("force");
    // The body is compared byte for byte, so key order counts: baseUrl, account, password, then
    // force. An ordinary sign-in leaves force out altogether and does not send false.
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("ordinary") << "shop-7"
                              << "secret" << false
                              << QByteArray(R"({"baseUrl":"https://wholesale.example.com:8443/pellum/",)"
                                            R"("account":"shop-7","password":"secret"})");
    QTest::newRow("forced") << "shop-7"
                            << "secret" << true
                            << QByteArray(R"({"baseUrl":"https://wholesale.example.com:8443/pellum/",)"
                                          R"("account":"shop-7","password":"secret","force":true})");
    // Pasted input: the account is trimmed; the password loses blanks, zero-width spaces and
    // byte-order marks at its ends and nothing inside.
    QTest::newRow("pasted input") << QStringLiteral(" \uFEFFshop-7\t")
                                  << QStringLiteral("\u200B\uFEFF pass\u200B word \u3000\u200B") << false
                                  << QByteArray(R"({"baseUrl":"https://wholesale.example.com:8443/pellum/",)"
                                                R"("account":"shop-7","password":"pass)"
                                                "\xE2\x80\x8B"
                                                R"( word"})");
    // Chinese text goes out as plain UTF-8, while the quote, backslash and line break are escaped.
    // The password typed as p, backslash, w, line break, 1 appears in the body as p\\w\n1.
    QTest::newRow("texts that need escaping")
        << QStringLiteral("门店\"7\"") << QStringLiteral("p\\w\n1") << false
        << QByteArray(R"({"baseUrl":"https://wholesale.example.com:8443/pellum/",)"
                      R"("account":"门店\"7\"","password":"p\\w\n1"})");
}

void TestDovettaSimApi::requestGoesOutAsTheServiceExpects()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, force);
    QFETCH(QByteArray, body);
    FakeHttpServer server;
    server.enqueue("POST", kLoginPath, Reply::json(200, okReply()));
    const DovettaSimApi api(server.url().toString(), kWholesale);

    const Outcome outcome = signIn(api, account, password, force);
    // The text form of the failure becomes the check's message, so a broken row shows its kind and
    // status in the log.
    QVERIFY2(outcome.session, qPrintable(outcome.text));
    QCOMPARE(server.requestCount(), 1);
    const FakeHttpServer::Request request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/sim/login"));
    // The whole list of values is compared, so a header sent twice fails just as a wrong value
    // does.
    QCOMPARE(request.headerValues("content-type"), QList<QByteArray>{"application/json; charset=utf-8"});
    QCOMPARE(request.headerValues("accept"), QList<QByteArray>{"application/json"});
    QVERIFY(!request.hasHeader("cookie"));
    QCOMPARE(request.body, body);
}

void TestDovettaSimApi::signedInSessionNamesBothServices()
{
    FakeHttpServer server;
    server.enqueue("POST", kLoginPath, Reply::json(200, okReply()));
    const QString service = server.url().toString();
    const DovettaSimApi api(service, kWholesale);

    const Outcome outcome = signIn(api, QStringLiteral("  shop-7 "));
    // This check has to come before the session is dereferenced below, since the optional is empty
    // after a failed login and QVERIFY2 returns from the test.
    QVERIFY2(outcome.session, qPrintable(outcome.text));
    // The account was given with blanks and the reply's sessionId has them too; neither keeps them
    // here. The service address is expected exactly as it was passed in.
    const DovettaBusinessSession expected = DovettaBusinessSession::create(
        QStringLiteral("shop-7"), service, kErp, QStringLiteral("sess-1"), QStringLiteral("sim-1"));
    QCOMPARE(*outcome.session, expected);
    QCOMPARE(outcome.session->apiBaseUrl, service);
    QCOMPARE(outcome.session->stableSubject(),
             QStringLiteral("erp-account:") + kErp + QStringLiteral(":shop-7"));
}

void TestDovettaSimApi::replyVariantsThatStillSignIn_data()
{
    QTest::addColumn<Reply>("reply");
    // A numeric zero is accepted in either spelling, 0 or 0.0. The failures table holds the other
    // side of the rule, where the text "0" is refused.
    QTest::newRow("code written as a real") << Reply::json(200, envelope(okData(), 0.0));
    QTest::newRow("status 201") << Reply::json(201, okReply());
    // Adds one unknown key inside data and one beside it, so both levels have to tolerate fields
    // the client does not read.
    Json extra = okReply();
    extra["data"]["userName"] = "店长";
    extra["trace"] = "t-1";
    QTest::newRow("keys beyond the contract") << Reply::json(200, extra);
    // The same JSON under another content type: the body decides whether the reply is usable, not
    // its label.
    QTest::newRow("served as text") << Reply::text(200, QByteArray::fromStdString(okReply().dump()));
}

void TestDovettaSimApi::replyVariantsThatStillSignIn()
{
    QFETCH(Reply, reply);
    FakeHttpServer server;
    server.enqueue("POST", kLoginPath, reply);
    const DovettaSimApi api(server.url().toString(), kWholesale);
    const Outcome outcome = signIn(api);
    QVERIFY2(outcome.session, qPrintable(outcome.text));
    QCOMPARE(outcome.session->sessionId, QStringLiteral("sess-1"));
}

void TestDovettaSimApi::endpointKeepsOnlyTheServiceOrigin_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("origin") << "https://diary.example.com"
                            << "https://diary.example.com/api/sim/login";
    QTest::newRow("path, query and fragment dropped") << "https://diary.example.com:8443/app/?x=1#top"
                                                      << "https://diary.example.com:8443/api/sim/login";
    // Plain http is accepted as well as https, and a port that was given is kept.
    QTest::newRow("http") << "http://10.0.0.5:8080/"
                          << "http://10.0.0.5:8080/api/sim/login";
}

void TestDovettaSimApi::endpointKeepsOnlyTheServiceOrigin()
{
    QFETCH(QString, base);
    QFETCH(QString, endpoint);
    // Asks the static function for the address without starting a request. The fully encoded form
    // is the one compared, so no display decoding can hide a difference.
    QCOMPARE(DovettaSimApi::endpoint(base).toString(QUrl::FullyEncoded), endpoint);

    // And on the wire: a service address with a path and a query still posts to the login path.
    FakeHttpServer server;
    // This part takes nothing from the row, so it repeats the same check on each run.
    server.enqueue("POST", kLoginPath, Reply::json(200, okReply()));
    const DovettaSimApi api(server.url(QStringLiteral("/app/?x=1#top")).toString(), kWholesale);
    const Outcome outcome = signIn(api);
    QVERIFY2(outcome.session, qPrintable(outcome.text));
    QCOMPARE(server.lastRequest().target, QByteArray("/api/sim/login"));
}

void TestDovettaSimApi::emptyInputIsRefusedWithoutARequest_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString noAccount = QStringLiteral("请输入Dovetta账号");
    const QString noPassword = QStringLiteral("请输入密码");
    QTest::newRow("no account") << ""
                                << "secret" << noAccount;
    QTest::newRow("blank account") << QStringLiteral(" \t\uFEFF\u3000") << "secret" << noAccount;
    // Both inputs are empty here, and only the account's message may appear, which fixes the order
    // of the two checks.
    QTest::newRow("account checked first") << " "
                                           << "" << noAccount;
    QTest::newRow("no password") << "shop-7"
                                 << "" << noPassword;
    QTest::newRow("password of blanks and zero-width spaces")
        << "shop-7" << QStringLiteral(" \u200B\t\uFEFF\u3000\u200B ") << noPassword;
}

void TestDovettaSimApi::emptyInputIsRefusedWithoutARequest()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, message);
    FakeHttpServer server;
    // The server would answer with a good session, so a request sent by mistake ends in a sign-in
    // and fails the kind check below.
    server.setFallback("POST", kLoginPath, Reply::json(200, okReply()));
    const DovettaSimApi api(server.url().toString(), kWholesale);

    const Outcome outcome = signIn(api, account, password);
    QCOMPARE(outcome.kind, std::optional(DovettaSimFailureKind::invalidInput));
    QCOMPARE(outcome.message, message);
    // No server was asked, so this 400 is set by the client itself to match a refused input.
    QCOMPARE(outcome.status, std::optional(400));
    // Lets a request that was started but not yet sent reach the server before the counts are
    // read. The connection count is the stricter of the two, since it also catches a connection
    // opened without a request.
    drainEvents();
    QCOMPARE(server.requestCount(), 0);
    QCOMPARE(server.connectionCount(), 0);
}

void TestDovettaSimApi::brokenServiceAddressIsRefusedWithoutARequest_data()
{
    // The rows cover a missing scheme, a missing host, a scheme other than http or https, and text
    // that is no valid address.
    QTest::addColumn<QString>("base");
    QTest::newRow("empty") << "";
    QTest::newRow("ftp") << "ftp://diary.example.com";
    QTest::newRow("no scheme") << "diary.example.com";
    QTest::newRow("no host") << "https://";
    QTest::newRow("blank in the host") << "https://diary example.com";
}

void TestDovettaSimApi::brokenServiceAddressIsRefusedWithoutARequest()
{
    QFETCH(QString, base);
    // Constructing the api with a broken address does not fail. The fault is reported by login, as
    // an unavailable service without a status, so callers need to handle it in one place only.
    const DovettaSimApi api(base, kWholesale);
    const Outcome outcome = signIn(api);
    QCOMPARE(outcome.kind, std::optional(DovettaSimFailureKind::unavailable));
    QCOMPARE(outcome.message, QStringLiteral("Dovetta服务地址配置错误"));
    QCOMPARE(outcome.status, std::nullopt);
    QCOMPARE(outcome.text, QStringLiteral("DovettaSimException(unavailable, statusCode: null)"));

    // Empty input is checked before the address.
    QCOMPARE(signIn(api, QStringLiteral(" ")).message, QStringLiteral("请输入Dovetta账号"));
}

// Among refused statuses, 401 and 403 give unauthorized, 429 rateLimited, 302, 400 and 404
// invalidInput, and 500 and 503 unavailable, each keeping its number. The client assigns 502 to a
// reply it cannot use and 409 to a held account, whatever status was sent: a 401 with an array as
// its body is expected as 502.
void TestDovettaSimApi::failuresFollowTheTable_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<DovettaSimFailureKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("status"); // -1: none

    using Kind = DovettaSimFailureKind;
    // The limit counts characters, not bytes. This character takes three bytes in UTF-8, so the
    // longest accepted message is 600 bytes on the wire.
    const QString longest(200, QChar(u'错'));
    const QString tooLong(201, QChar(u'错'));

    // A refused status: the server's message when it is fit to show, else the fallback.
    QTest::newRow("401 with a short message") << Reply::json(401, withMessage("  账号或密码错误 "))
                                              << Kind::unauthorized << "账号或密码错误" << 401;
    QTest::newRow("403 without a message")
        << Reply::json(403, Json{{"code", 403}}) << Kind::unauthorized << kRefused << 403;
    QTest::newRow("401 message of 200 characters")
        << Reply::json(401, withMessage(longest.toStdString())) << Kind::unauthorized << longest << 401;
    QTest::newRow("401 message of 201 characters")
        << Reply::json(401, withMessage(tooLong.toStdString())) << Kind::unauthorized << kRefused << 401;
    // The length is taken before trimming: 199 characters and 2 blanks make 201, which is over the
    // limit although only 199 would be shown.
    QTest::newRow("401 message past 200 only with its blanks")
        << Reply::json(401, withMessage((QString(199, QChar(u'错')) + QStringLiteral("  ")).toStdString()))
        << Kind::unauthorized << kRefused << 401;
    QTest::newRow("401 blank message")
        << Reply::json(401, withMessage(" \t")) << Kind::unauthorized << kRefused << 401;
    QTest::newRow("401 message not text")
        << Reply::json(401, withMessage(42)) << Kind::unauthorized << kRefused << 401;
    QTest::newRow("429") << Reply::json(429, withMessage("操作频繁")) << Kind::rateLimited << "操作频繁"
                         << 429;
    QTest::newRow("400") << Reply::json(400, withMessage("账号格式不正确")) << Kind::invalidInput
                         << "账号格式不正确" << 400;
    QTest::newRow("404") << Reply::json(404, "{}") << Kind::invalidInput << kRefused << 404;
    // The redirect is reported with its own status instead of being followed, and the count of one
    // request in the test confirms it.
    QTest::newRow("302 not followed") << Reply::json(302, "{}").withHeader("Location", "/elsewhere")
                                      << Kind::invalidInput << kRefused << 302;
    QTest::newRow("500 with a message")
        << Reply::json(500, withMessage("系统维护中")) << Kind::unavailable << "系统维护中" << 500;
    QTest::newRow("503") << Reply::json(503, "{}") << Kind::unavailable << kRefused << 503;
    // The body must be a JSON object before its status means anything.
    QTest::newRow("500 not JSON") << Reply::text(500, "Internal Server Error") << Kind::badResponse
                                  << kBadReply << 502;
    QTest::newRow("401 JSON array") << Reply::json(401, "[]") << Kind::badResponse << kBadReply << 502;
    QTest::newRow("200 not JSON") << Reply::text(200, "<html></html>") << Kind::badResponse << kBadReply
                                  << 502;
    QTest::newRow("200 empty") << Reply::empty(200) << Kind::badResponse << kBadReply << 502;
    // The text is well-formed JSON with an object at the top, so its depth is the only ground for
    // refusing it: 70 arrays inside one object make 71 levels.
    QTest::newRow("200 nested too deep")
        << Reply::json(200, "{\"a\":" + QByteArray(70, '[') + QByteArray(70, ']') + "}") << Kind::badResponse
        << kBadReply << 502;

    // A 2xx reply that is neither a session nor a conflict.
    QTest::newRow("code 1") << Reply::json(200, envelope(okData(), 1)) << Kind::badResponse << kBadReply
                            << 502;
    QTest::newRow("code as text") << Reply::json(200, envelope(okData(), "0")) << Kind::badResponse
                                  << kBadReply << 502;
    QTest::newRow("without code") << Reply::json(200, Json{{"data", okData()}}) << Kind::badResponse
                                  << kBadReply << 502;
    // The right fields are there but wrapped in an array, so looking inside for them is not
    // allowed.
    QTest::newRow("data not an object")
        << Reply::json(200, envelope(Json::array({okData()}))) << Kind::badResponse << kBadReply << 502;
    QTest::newRow("unknown status") << Reply::json(200, withData("status", "pending")) << Kind::badResponse
                                    << kBadReply << 502;
    QTest::newRow("status in capitals")
        << Reply::json(200, withData("status", "OK")) << Kind::badResponse << kBadReply << 502;
    // A non-zero code outweighs the kicked status. Without this rule the user would be offered a
    // takeover on a reply that reports a failure.
    QTest::newRow("kicked with code 1") << Reply::json(200,
                                                       [] {
                                                           Json r = kicked(Json("x"));
                                                           r["code"] = 1;
                                                           return r;
                                                       }())
                                        << Kind::badResponse << kBadReply << 502;

    // An account signed in elsewhere.
    QTest::newRow("kicked with a message") << Reply::json(200, kicked(Json(" 已在门店电脑登录 ")))
                                           << Kind::sessionConflict << "已在门店电脑登录" << 409;
    QTest::newRow("kicked without a message")
        << Reply::json(200, kicked(std::nullopt)) << Kind::sessionConflict << kTakenOver << 409;
    // The limit of 200 characters holds for the message inside data too, and the fallback here is
    // the takeover question, not the general refusal.
    QTest::newRow("kicked with a message of 201 characters")
        << Reply::json(200, kicked(Json(tooLong.toStdString()))) << Kind::sessionConflict << kTakenOver
        << 409;

    // An "ok" reply without what a session needs.
    QTest::newRow("blank simSessionId")
        << Reply::json(200, withData("simSessionId", " ")) << Kind::badResponse << kBadReply << 502;
    QTest::newRow("without sessionId")
        << Reply::json(200, withData("sessionId", Json(Json::value_t::discarded))) << Kind::badResponse
        << kBadReply << 502;
    QTest::newRow("baseUrl a number")
        << Reply::json(200, withData("baseUrl", 8443)) << Kind::badResponse << kBadReply << 502;
    QTest::newRow("baseUrl not http") << Reply::json(200, withData("baseUrl", "ftp://erp.example.com/"))
                                      << Kind::badResponse << kBadReply << 502;

    // No whole reply: the transport failed.
    QTest::newRow("connection reset") << Reply::reset() << Kind::unavailable << kUnreachable << -1;
    // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows it. The 200 that came with
    // the body is not reported, since the reply counts as never having arrived whole.
    QTest::newRow("body not UTF-8") << Reply::json(200, QByteArray("{\"code\":0,\"message\":\"\xc3\"}"))
                                    << Kind::unavailable << kUnreachable << -1;
    QTest::newRow("truncated") << Reply::json(200, okReply()).truncatedAfter(10) << Kind::unavailable
                               << kUnreachable << -1;
    // The two quotes bring the body to kMaxReplyBytes + 2. It is a valid JSON string, so without
    // the size check it would end as a bad reply with 502 instead.
    QTest::newRow("past the size bound")
        << Reply::text(200, "\"" + QByteArray(TimedHttpExchange::kMaxReplyBytes, 'x') + "\"")
        << Kind::unavailable << kUnreachable << -1;
}

void TestDovettaSimApi::failuresFollowTheTable()
{
    QFETCH(Reply, reply);
    QFETCH(DovettaSimFailureKind, kind);
    QFETCH(QString, message);
    QFETCH(int, status);
    FakeHttpServer server;
    // A fallback answers however many requests come, which matters for the reset row: a repeated
    // request has to meet the same reply as the first.
    server.setFallback("POST", kLoginPath, reply);
    const DovettaSimApi api(server.url().toString(), kWholesale);

    const Outcome outcome = signIn(api);
    QVERIFY(!outcome.session);
    QCOMPARE(outcome.kind, std::optional(kind));
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.status, statusOf(status));
    // The text form names the kind and the status, never the message.
    const QString text = QStringLiteral("DovettaSimException(") + toString(kind)
                         + QStringLiteral(", statusCode: ")
                         + (status < 0 ? QStringLiteral("null") : QString::number(status)) + QLatin1Char(')');
    // For the 503 row this is "DovettaSimException(unavailable, statusCode: 503)"; what() has to
    // give the same text.
    QCOMPARE(outcome.text, text);
    QCOMPARE(outcome.what, text);
    // Qt itself sends a request once more when the connection drops before any reply; every
    // reply that arrived was taken as the answer.
    if (status >= 0)
        QCOMPARE(server.requestCount(), 1);
}

void TestDovettaSimApi::accountHeldElsewhereIsTakenOverByAForcedSignIn()
{
    FakeHttpServer server;
    // The replies are served in the order they are queued, so the conflict has to come first.
    server.enqueue("POST", kLoginPath, Reply::json(200, kicked(Json("该账号已在门店电脑登录"))));
    server.enqueue("POST", kLoginPath, Reply::json(200, okReply()));
    const DovettaSimApi api(server.url().toString(), kWholesale);

    const Outcome refused = signIn(api);
    QCOMPARE(refused.kind, std::optional(DovettaSimFailureKind::sessionConflict));
    QCOMPARE(refused.message, QStringLiteral("该账号已在门店电脑登录"));
    QCOMPARE(refused.status, std::optional(409));
    // This has to be read before the second sign-in, whose request takes the place of this one as
    // the last.
    QVERIFY(!server.lastRequest().json().contains("force"));

    const Outcome taken = signIn(api, QStringLiteral("shop-7"), QStringLiteral("secret"), true);
    QVERIFY2(taken.session, qPrintable(taken.text));
    QVERIFY(server.lastRequest().json().at("force") == Json(true));
    // Two sign-ins make two requests: the client does not force a takeover by itself after a
    // conflict.
    QCOMPARE(server.requestCount(), 2);
}

void TestDovettaSimApi::wholeLoginEndsAfterFortyFiveSeconds()
{
    FakeClock clock;
    // The fake clock has to be in place before login starts, so that the limits are set on it and
    // not on real time.
    ScopedClock scoped(clock);
    FakeHttpServer server;
    server.setFallback("POST", kLoginPath, Reply::hang());
    const DovettaSimApi api(server.url().toString(), kWholesale);

    QCoro::Task<DovettaBusinessSession> call = api.login(QStringLiteral("shop-7"), QStringLiteral("secret"));
    QVERIFY(server.waitForRequests(1));
    // Once the request is out, its connect limit is off and nothing limits the wait for the
    // reply head but the login's limit (and the transport's copy of it).
    QVERIFY(waitFor([&clock] { return clock.activeTimerCount() == 2; }));
    // 44999 ms and then 1 ms reach exactly 45 seconds. The events are drained in between so that a
    // timer that fired too early would show in isReady.
    clock.advance(44999ms);
    drainEvents();
    QVERIFY(!call.isReady());
    clock.advance(1ms);
    QVERIFY(waitFor([&call] { return call.isReady(); }));

    const Outcome outcome = outcomeOf(std::move(call));
    QCOMPARE(outcome.kind, std::optional(DovettaSimFailureKind::unavailable));
    // A timeout shares its kind with an unreachable service, so the message is what tells the two
    // apart.
    QCOMPARE(outcome.message, kTimedOut);
    QCOMPARE(outcome.status, std::nullopt);
    // The request was aborted, not left to hang: the server sees its connection go.
    QVERIFY(waitFor([&server] { return server.openConnectionCount() == 0; }));
}

void TestDovettaSimApi::loginLimitHoldsWhateverTheTransport_data()
{
    // The script is stored as an int and cast back to the enum where the transport is built.
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("message"); // empty: signed in
    QTest::addColumn<int>("status");
    QTest::newRow("answers") << int(ScriptedTransport::Script::answer) << QString() << -1;
    QTest::newRow("never ends") << int(ScriptedTransport::Script::hang) << kTimedOut << -1;
    QTest::newRow("sign-in failure passes unchanged")
        << int(ScriptedTransport::Script::refuse) << "稍后再试" << 429;
    QTest::newRow("any other failure") << int(ScriptedTransport::Script::crash) << kUnreachable << -1;
}

void TestDovettaSimApi::loginLimitHoldsWhateverTheTransport()
{
    QFETCH(int, script);
    QFETCH(QString, message);
    QFETCH(int, status);
    FakeClock clock;
    ScopedClock scoped(clock);
    const DovettaSimApi api(QStringLiteral("https://diary.example.com"), kWholesale,
                            std::make_shared<ScriptedTransport>(ScriptedTransport::Script(script)));

    QCoro::Task<DovettaBusinessSession> call = api.login(QStringLiteral("shop-7"), QStringLiteral("secret"));
    drainEvents();
    // Only the hanging script needs time to pass; the others have to be done without the clock
    // moving. No waiting is needed after the last millisecond, because no socket takes part.
    if (script == int(ScriptedTransport::Script::hang)) {
        clock.advance(44999ms);
        QVERIFY(!call.isReady());
        clock.advance(1ms);
    }
    QVERIFY(call.isReady());
    const Outcome outcome = outcomeOf(std::move(call));
    // An empty message in the row stands for success, and an Outcome with a session has an empty
    // message too, so the next comparison holds for both cases.
    QCOMPARE(outcome.session.has_value(), message.isEmpty());
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.status, statusOf(status));
    if (outcome.session)
        QCOMPARE(outcome.session->apiBaseUrl, QStringLiteral("https://diary.example.com"));
    // The abandoned post still ends on its own, and its late answer is dropped.
    clock.advance(1h);
    drainEvents();
}

void TestDovettaSimApi::connectLimitGivesTheUnavailableMessage()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    // Takes the connection and never answers the TLS handshake: the request never goes out.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The accepted sockets are kept and never read or written, so the client sees an open
    // connection on which nothing happens.
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&silent, &held] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held << socket;
    });
    const DovettaSimApi api(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()), kWholesale);

    QCoro::Task<DovettaBusinessSession> call = api.login(QStringLiteral("shop-7"), QStringLiteral("secret"));
    // Time may move only after the TCP connection stands; the test then shows that the connect
    // limit also covers the TLS handshake.
    QVERIFY(waitFor([&held] { return !held.isEmpty(); }));
    // 19999 ms and 1 ms reach 20 seconds, well before the 45 seconds of the whole login. The
    // message expected below is therefore the unreachable one and not the timeout.
    clock.advance(19999ms);
    drainEvents();
    QVERIFY(!call.isReady());
    clock.advance(1ms);
    QVERIFY(waitFor([&call] { return call.isReady(); }));

    const Outcome outcome = outcomeOf(std::move(call));
    QCOMPARE(outcome.kind, std::optional(DovettaSimFailureKind::unavailable));
    QCOMPARE(outcome.message, kUnreachable);
    QCOMPARE(outcome.status, std::nullopt);
    // The sockets are children of the server object, so a check that returns early does not leak
    // them; deleting them here first is fine, since a child removes itself from its parent.
    qDeleteAll(held);
}

// The guiless main provides a QCoreApplication, which sockets and events need, without a display.
// The moc output is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDovettaSimApi)
#include "tst_dovetta_sim_api.moc"
