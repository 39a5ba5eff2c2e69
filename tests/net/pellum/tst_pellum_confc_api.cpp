/*
 * Exercises PellumConfcApi against a local fake HTTP server and checks both what goes out on the
 * wire and how replies become sessions, account-set lists or a PellumConfcException. Data rows
 * name an operation with Call, answerByKey picks the scripted reply by the apiKey form field, and
 * failureOf turns the outcome into an optional that a test can compare. A login may send two
 * requests: the listing follows when the session reply announces more than one account set. The
 * timing cases run on a fake clock. The replaceable-transport cases skip the network and use plain
 * coroutines, one of which records into the global g_posted, so that list is cleared before use.
 */
#include "net/pellum/pellum_confc_api.h"

#include "net/http/timed_http_exchange.h"
#include "net/sign_in_test_setup.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

using FailureKind = PellumConfcFailureKind;

// These keys tell the operations apart, since the path is the same for them. The tests use them
// twice: to choose the scripted reply and to check the apiKey field that was sent.
const QString kSendKey = QStringLiteral("nv-confc-nvSmsCaptcha-sendCaptcha");
const QString kLoginKey = QStringLiteral("nv-confc-nvUserAuthc-userCaptchaLogin");
const QString kListKey = QStringLiteral("nv-confc-nvUserTenant-findAccessibleTenants");
const QString kRegenKey = QStringLiteral("nv-confc-nvAuthc-regenSession");
const QString kApiPath = QStringLiteral("/confc/api.do");
const QString kMobile = QStringLiteral("13800138000");
// Kept as std::string because it is put into Json values; where the API takes Qt text it is
// converted with QString::fromStdString.
const std::string kPellumUrl = "https://pellum.example.com/pellum/";

// Lets a data row name an operation. failureOf holds the matching call with its fixed arguments,
// so a new value needs a case there and a key in failuresGiveTheirKindAndCode.
enum class Call { sendCaptcha, login, regenerate };

// The data of a session reply for business unit `bizUnitId`, with `ext` merged into its
// extension properties.
Json sessionData(qint64 bizUnitId = 7, const Json& ext = Json::object())
{
    Json extProps{{"bizUnitId", bizUnitId}, {"pellumUrls", Json::array({kPellumUrl})}};
    for (const auto& item : ext.items())
        extProps[item.key()] = item.value();
    return Json{{"sessionId", "sess-1"}, {"userId", 42}, {"userName", "王五"}, {"extProps", extProps}};
}

// Wraps data in the envelope of an accepted call: status 200, a numeric code 0 and success true.
// Rows that test the envelope itself build their own instead.
Reply success(const Json& data)
{
    return Reply::json(200, Json{{"code", 0}, {"success", true}, {"data", data}});
}

Reply tenantRows(const Json& rows) { return success(Json{{"rows", rows}}); }

// Equals what a login decodes from sessionData(7), where the number 42 for the user has become the
// text "42". It serves both as the expected login result and as the session that a regeneration
// starts from, so it has to change together with sessionData.
PellumBusinessSession currentSession()
{
    return PellumBusinessSession::create(
        QStringLiteral("sess-1"), QStringLiteral("42"), QStringLiteral("王五"), 7, std::nullopt,
        {QString::fromStdString(kPellumUrl)}, QString::fromStdString(kPellumUrl));
}

// The nested object with an integer and a real number is there to show that a row survives whole,
// including a field that the client has no use for.
const Json kBranchRow{{"bizUnitId", 9}, {"bizUnitName", "分店"}, {"extra", {{"b", Json::array({1, 2.5})}}}};

PellumAccessibleTenant branchTenant()
{
    // The third argument is the row as received. Regeneration sends it back as extProps, so a
    // tenant built without it would not give the expected request.
    return PellumAccessibleTenant::create(9, QStringLiteral("分店"), kBranchRow);
}

// Runs `call` on `api` and gives its failure, or none when it succeeded.
std::optional<PellumConfcException> failureOf(const PellumConfcApi& api, Call call)
{
    // Just PellumConfcException is caught. An exception of another type leaves this function and
    // fails the test, which is how the broken-transport case shows that such errors are converted.
    try {
        switch (call) {
        case Call::sendCaptcha:
            awaitTask(api.sendCaptcha(kMobile));
            break;
        case Call::login:
            // The blanks around the code are deliberate: the request is expected to carry them
            // untrimmed.
            awaitTask(api.login(kMobile, QStringLiteral(" 1234 ")));
            break;
        case Call::regenerate:
            awaitTask(api.regenerateSession(currentSession(), branchTenant()));
            break;
        }
    } catch (const PellumConfcException& error) {
        return error;
    }
    return std::nullopt;
}

// Answers each API key with its reply; the same path carries every call.
void answerByKey(FakeHttpServer& server, QHash<QString, Reply> replies)
{
    // The handler keeps its own copy of the replies, as it is called long after answerByKey has
    // returned. A key without a reply gets a 404, so a call that the test did not foresee shows up
    // as a failure with code 404.
    server.setHandler([replies](const FakeHttpServer::Request& request) {
        return replies.value(request.formValue(QStringLiteral("apiKey")), Reply::empty(404));
    });
}

// Replaced transports. They are plain coroutines, so what they see is kept here.
QList<std::pair<QUrl, PellumConfcApi::FormFields>> g_posted;

QCoro::Task<PellumConfcHttpResponse> cannedPost(QUrl url, PellumConfcApi::FormFields fields)
{
    // Recorded before the reply is given, so the test finds the address and the fields in the
    // order they were passed. The body has no data, which is enough for sendCaptcha but would fail
    // a login.
    g_posted.append({url, fields});
    co_return PellumConfcHttpResponse{.statusCode = 200, .body = QStringLiteral(R"({"code":0})")};
}

QCoro::Task<PellumConfcHttpResponse> brokenPost(QUrl, PellumConfcApi::FormFields)
{
    throw std::runtime_error("the transport broke");
    // Control does not get here, but the co_return makes the function a coroutine. The exception
    // is therefore stored in the task and rises when the task is awaited, not at the call.
    co_return PellumConfcHttpResponse{};
}

QCoro::Task<PellumConfcHttpResponse> refusingPost(QUrl, PellumConfcApi::FormFields)
{
    // The kind and the code differ from what a converted foreign exception gives (unavailable, no
    // code), so the test can tell passing through from wrapping.
    throw PellumConfcException(FailureKind::rateLimited, 7);
    co_return PellumConfcHttpResponse{};
}

// How the far end behaves in a timing case.
enum class Peer {
    silentTls, // takes the connection and never answers the TLS handshake: the request never goes out
    hang,      // reads the request and never answers
    slowBody,  // answers the head and the first part of the body, then nothing for an hour
};

} // namespace

// QTest::addColumn and QFETCH need these types known to the meta-type system. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(FailureKind)

class TestPellumConfcApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each data row too, so events left over from one case are handled
    // before the next one begins.
    void cleanup() { drainEvents(); }
    void callsGoOutAsForms_data();
    void callsGoOutAsForms();
    void callsGoToApiDoBelowTheBase();
    void accountSetsAreListedOnlyWhenSeveral_data();
    void accountSetsAreListedOnlyWhenSeveral();
    void regenerationGivesTheSessionOfTheChosenAccountSet();
    void captchaNeedsNoData_data();
    void captchaNeedsNoData();
    void failuresGiveTheirKindAndCode_data();
    void failuresGiveTheirKindAndCode();
    void eachPhaseHasItsLimit_data();
    void eachPhaseHasItsLimit();
    void theTransportCanBeReplaced();
    void aCallOutlivesItsClient();
};

// The jsonParam column is the exact text, not just equal JSON: the key order and the absence of
// blanks count, because the test compares the encoded bytes.
void TestPellumConfcApi::callsGoOutAsForms_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("jsonParam");
    QTest::newRow("send code") << Call::sendCaptcha << kSendKey
                               << R"({"mobile":"13800138000","productCode":"zintaraPellum"})";
    QTest::newRow("login, the code as entered")
        << Call::login << kLoginKey
        << R"({"saasId":15,"code":"13800138000","captcha":" 1234 ","productCode":"zintaraPellum"})";
    // The chosen row travels as a text inside the JSON, hence the escaped quotes. The session id
    // is that of the current session for unit 7, while bizUnitId is already 9, the unit being
    // changed to.
    QTest::newRow("regeneration sends the chosen row back whole")
        << Call::regenerate << kRegenKey
        << R"({"sessionId":"sess-1","bizUnitId":9,"extProps":"{\"bizUnitId\":9,\"bizUnitName\":\"分店\",\"extra\":{\"b\":[1,2.5]}}"})";
}

void TestPellumConfcApi::callsGoOutAsForms()
{
    QFETCH(Call, call);
    QFETCH(QString, apiKey);
    QFETCH(QString, jsonParam);
    FakeHttpServer server;
    // The regeneration reply has to be for unit 9, the one that failureOf asks for; a session for
    // another unit is refused. The captcha reply needs no data.
    answerByKey(server, {{kSendKey, Reply::json(200, R"({"code":0})")},
                         {kLoginKey, success(sessionData())},
                         {kRegenKey, success(sessionData(9))}});
    const PellumConfcApi api(server.url(QStringLiteral("/confc/")).toString());
    const std::optional<PellumConfcException> failure = failureOf(api, call);
    // The message is chosen by a test of its own, since there is no failure to print when the call
    // succeeded.
    QVERIFY2(!failure, failure ? qPrintable(failure->toString()) : "");

    // One request holds for the login too, because plain sessionData() announces no account sets
    // and so no listing follows.
    QCOMPARE(server.requestCount(), 1);
    const FakeHttpServer::Request request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, kApiPath);
    QCOMPARE(request.headerValues("content-type"), QList<QByteArray>{"application/x-www-form-urlencoded"});
    // The expected body is built with TimedHttpExchange's own encoder, so this line proves the
    // fields and their order but not the encoding. The literal bytes compared for sendCaptcha
    // cover that part.
    QCOMPARE(request.body, TimedHttpExchange::formUrlEncoded({{QStringLiteral("apiKey"), apiKey},
                                                              {QStringLiteral("jsonParam"), jsonParam}}));
    QCOMPARE(request.formValue(QStringLiteral("jsonParam")), jsonParam);
    QVERIFY(!request.hasHeader("cookie"));
    if (call == Call::sendCaptcha) {
        // The bytes themselves, once: the key first, each value percent-encoded.
        QCOMPARE(request.body,
                 QByteArray("apiKey=nv-confc-nvSmsCaptcha-sendCaptcha&jsonParam=%7B%22mobile%22%3A%22"
                            "13800138000%22%2C%22productCode%22%3A%22zintaraPellum%22%7D"));
    }
}

void TestPellumConfcApi::callsGoToApiDoBelowTheBase()
{
    // A base with and without the closing slash must give the same address. Plain URL resolution
    // of "api.do" against ".../confc" would replace the last segment and lose "confc".
    QCOMPARE(PellumConfcApi(QStringLiteral("https://confc.example.com/confc")).apiUri(),
             QUrl(QStringLiteral("https://confc.example.com/confc/api.do")));
    QCOMPARE(PellumConfcApi(QStringLiteral("https://confc.example.com/confc/")).apiUri(),
             QUrl(QStringLiteral("https://confc.example.com/confc/api.do")));
    // Without an argument the base comes from the configuration, so just the end of the address is
    // fixed here and not the host.
    const PellumConfcApi built;
    QCOMPARE(built.baseAddress(), configurationCentreBaseUrl());
    QVERIFY(built.apiUri().toString().endsWith(QStringLiteral("/confc/api.do")));
}

// The ext column is merged into the login reply's extension properties; listed says whether they
// announce more than one account set and so cause a second request.
void TestPellumConfcApi::accountSetsAreListedOnlyWhenSeveral_data()
{
    QTest::addColumn<Json>("ext");
    QTest::addColumn<bool>("listed");
    // This announcement is a text that has to be parsed before its entries are counted: two ids
    // here give a listing, the one id further down gives none. The demoItemsStr row holds a real
    // array instead.
    QTest::newRow("two account sets as JSON text") << Json{{"allErpItems", R"([{"id":3},{"id":9}])"}} << true;
    QTest::newRow("two demo items") << Json{{"demoItemsStr", Json::array({1, 2})}} << true;
    QTest::newRow("one account set") << Json{{"allErpItems", "[{\"id\":3}]"}} << false;
    QTest::newRow("nothing announced") << Json::object() << false;
}

void TestPellumConfcApi::accountSetsAreListedOnlyWhenSeveral()
{
    QFETCH(Json, ext);
    QFETCH(bool, listed);
    FakeHttpServer server;
    // Four rows go in and three tenants are expected. The second repeats unit 3 and is dropped, so
    // the first name stays. The last has its unit as the text "12" and no name, which gives the
    // number 12 and a label made from it.
    const Json rows =
        Json::array({Json{{"bizUnitId", 3}, {"bizUnitName", "总店"}},
                     Json{{"bizUnitId", 3}, {"bizUnitName", "重复"}}, kBranchRow, Json{{"bizUnitId", "12"}}});
    answerByKey(server, {{kLoginKey, success(sessionData(7, ext))}, {kListKey, tenantRows(rows)}});
    const PellumConfcApi api(server.url(QStringLiteral("/confc")).toString());

    const PellumLoginExchange exchange = awaitTask(api.login(kMobile, QStringLiteral("1234")));
    // The session is the same for all data rows: announcing account sets changes the tenant list
    // and the number of requests, not the session itself.
    QCOMPARE(exchange.session, currentSession());
    QCOMPARE(server.requestCount(), listed ? 2 : 1);
    if (!listed) {
        QVERIFY(exchange.accessibleTenants.isEmpty());
        return;
    }
    const FakeHttpServer::Request listing = server.lastRequest();
    QCOMPARE(listing.path, kApiPath);
    QCOMPARE(listing.formValue(QStringLiteral("apiKey")), kListKey);
    // The session id comes from the login reply just received, so the listing cannot be sent
    // before that reply has been decoded.
    QCOMPARE(listing.formValue(QStringLiteral("jsonParam")),
             QStringLiteral(R"({"sessionId":"sess-1","appBits":1})"));
    QCOMPARE(exchange.accessibleTenants.size(), 3);
    QCOMPARE(exchange.accessibleTenants[0].label(), QStringLiteral("总店"));
    QCOMPARE(exchange.accessibleTenants[1], branchTenant());
    QCOMPARE(exchange.accessibleTenants[2].bizUnitId(), qint64(12));
    QCOMPARE(exchange.accessibleTenants[2].label(), QStringLiteral("账套 12"));
    // Every call has a client of its own, which lets its connection go when the call ends.
    QCOMPARE(server.connectionCount(), 2);
    // The server learns of a closed connection through the event loop, so the count is waited for
    // and not read once.
    QVERIFY(waitFor([&server] { return server.openConnectionCount() == 0; }));
}

void TestPellumConfcApi::regenerationGivesTheSessionOfTheChosenAccountSet()
{
    FakeHttpServer server;
    Json data = sessionData(9, Json{{"bizTenantSn", "SN-9"}});
    // The reply has another session id and unit than currentSession(), so the checks below prove
    // that the result is built from the reply and not copied from the session passed in.
    data["sessionId"] = "sess-9";
    answerByKey(server, {{kRegenKey, success(data)}});
    const PellumConfcApi api(server.url(QStringLiteral("/confc/")).toString());
    const PellumBusinessSession session = awaitTask(api.regenerateSession(currentSession(), branchTenant()));
    QCOMPARE(session.sessionId(), QStringLiteral("sess-9"));
    QCOMPARE(session.bizUnitId(), qint64(9));
    QCOMPARE(session.bizTenantSn(), std::optional<QString>(QStringLiteral("SN-9")));
    QCOMPARE(session.selectedPellumBaseUrl(), QString::fromStdString(kPellumUrl));
}

// For sendCaptcha a numeric zero code decides. Data may be missing, null or an object, and success
// may be missing or null. The failure table holds the other side: a list as data is refused.
void TestPellumConfcApi::captchaNeedsNoData_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no data") << QByteArray(R"({"code":0})");
    QTest::newRow("null data") << QByteArray(R"({"code":0,"data":null,"success":true})");
    QTest::newRow("object data") << QByteArray(R"({"code":0,"data":{"sent":1}})");
    QTest::newRow("code as a real zero") << QByteArray(R"({"code":0.0,"success":null})");
}

// The body is sent as given, without success() around it, because the shape of the envelope is
// what varies here.
void TestPellumConfcApi::captchaNeedsNoData()
{
    QFETCH(QByteArray, body);
    FakeHttpServer server;
    answerByKey(server, {{kSendKey, Reply::json(200, body)}});
    const PellumConfcApi api(server.url(QStringLiteral("/confc/")).toString());
    const std::optional<PellumConfcException> failure = failureOf(api, Call::sendCaptcha);
    QVERIFY2(!failure, failure ? qPrintable(failure->toString()) : "");
}

void TestPellumConfcApi::failuresGiveTheirKindAndCode_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<Reply>("reply");
    // The reply to the account-set listing, where the login asks for one.
    QTest::addColumn<Reply>("listing");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<qint64>("code"); // -1: none

    // Fills the listing column where no listing should be asked for. If one were sent all the
    // same, the failure would carry the code 404 and not the expected one.
    const Reply noListing = Reply::empty(404);
    // The status stays 200, so the kind and the code of these rows come from the envelope alone.
    const auto envelope = [](Json fields) { return Reply::json(200, fields); };

    // Transport.
    QTest::newRow("connection reset")
        << Call::login << Reply::reset() << noListing << FailureKind::unavailable << qint64(-1);
    // A reply that breaks off is a transport failure, so it gives unavailable and not the
    // badResponse of a complete body that is not JSON.
    QTest::newRow("truncated body") << Call::sendCaptcha
                                    << Reply::json(200, R"({"code":0})").truncatedAfter(4) << noListing
                                    << FailureKind::unavailable << qint64(-1);
    // The byte C3 opens a two-byte UTF-8 sequence, but a quote follows it. The text is refused
    // before it is read as JSON, which is why the kind is unavailable although code is 0.
    QTest::newRow("body not UTF-8") << Call::login
                                    << Reply::json(200, QByteArray("{\"code\":0,\"m\":\"\xc3\"}"))
                                    << noListing << FailureKind::unavailable << qint64(-1);
    // The status alone would give the code 500, as a later row shows. No code here means that the
    // unreadable body is noticed before the status is judged.
    QTest::newRow("error body not UTF-8")
        << Call::login << Reply::text(500, "\xff") << noListing << FailureKind::unavailable << qint64(-1);
    // The two quotes bring the body to two bytes over kMaxReplyBytes. It would be a valid JSON
    // text otherwise, so its size is the one reason for this kind.
    QTest::newRow("body past the size bound")
        << Call::login << Reply::text(200, "\"" + QByteArray(TimedHttpExchange::kMaxReplyBytes, 'x') + "\"")
        << noListing << FailureKind::unavailable << qint64(-1);

    // Status.
    Reply tooMany = success(sessionData());
    // The body is a complete, successful session, so a client that looked at the body before the
    // status would report a login.
    tooMany.status = 429;
    QTest::newRow("429 whatever its body")
        << Call::login << tooMany << noListing << FailureKind::rateLimited << qint64(429);
    QTest::newRow("429") << Call::sendCaptcha << Reply::json(429, R"({"code":0})") << noListing
                         << FailureKind::rateLimited << qint64(429);
    // A failing status wins over the code 0 in the body, and the status itself becomes the code of
    // the failure.
    QTest::newRow("500") << Call::regenerate << Reply::json(500, R"({"code":0})") << noListing
                         << FailureKind::unavailable << qint64(500);
    QTest::newRow("404") << Call::login << Reply::empty(404) << noListing << FailureKind::unavailable
                         << qint64(404);
    // The redirect is reported as it came: the failure has the code 302, and /elsewhere is not
    // asked for, which would have given another code.
    QTest::newRow("302 not followed") << Call::login << Reply::empty(302).withHeader("Location", "/elsewhere")
                                      << noListing << FailureKind::unavailable << qint64(302);

    // Body.
    QTest::newRow("not JSON") << Call::sendCaptcha << Reply::text(200, "ok") << noListing
                              << FailureKind::badResponse << qint64(-1);
    QTest::newRow("empty body") << Call::sendCaptcha << Reply::empty(200) << noListing
                                << FailureKind::badResponse << qint64(-1);
    QTest::newRow("a list") << Call::login << Reply::json(200, "[]") << noListing << FailureKind::badResponse
                            << qint64(-1);
    // 65 lists inside one object make 66 levels. The text is well formed, so the depth alone
    // causes the refusal.
    QTest::newRow("nested too deep") << Call::login
                                     << Reply::json(200, "{\"a\":" + QByteArray(65, '[') + QByteArray(65, ']')
                                                             + "}")
                                     << noListing << FailureKind::badResponse << qint64(-1);

    // Envelope.
    QTest::newRow("success false with the code word")
        << Call::login << envelope({{"code", 0}, {"success", false}, {"msg", "验证码错误"}}) << noListing
        << FailureKind::unauthorized << qint64(0);
    // The text "0" is not the number zero, so the call does not pass, and it is not reported as a
    // code either. With no words to sort the failure by, unavailable is what remains.
    QTest::newRow("code as text, no words") << Call::sendCaptcha << envelope({{"code", "0"}}) << noListing
                                            << FailureKind::unavailable << qint64(-1);
    QTest::newRow("code missing") << Call::sendCaptcha << envelope({{"success", true}}) << noListing
                                  << FailureKind::unavailable << qint64(-1);
    // The word is found in msgId although it is in capitals there, so the comparison ignores case.
    QTest::newRow("captcha in the message id, any case")
        << Call::login << envelope({{"code", 1001}, {"msgId", "CAPTCHA_INVALID"}}) << noListing
        << FailureKind::unauthorized << qint64(1001);
    QTest::newRow("not signed in") << Call::regenerate << envelope({{"code", 401}, {"msg", "用户未登录"}})
                                   << noListing << FailureKind::unauthorized << qint64(401);
    QTest::newRow("session expired") << Call::regenerate
                                     << envelope({{"code", 7}, {"msgId", "SESSION_EXPIRED"}}) << noListing
                                     << FailureKind::unauthorized << qint64(7);
    // The message holds both the word for the captcha and the word for too often. The captcha rule
    // comes first and gives unauthorized; the next row has just the second word and gives
    // rateLimited. Changing the order of the rules would break this row.
    QTest::newRow("the first rule wins")
        << Call::sendCaptcha << envelope({{"code", 9}, {"msg", "验证码发送频繁"}}) << noListing
        << FailureKind::unauthorized << qint64(9);
    QTest::newRow("too often") << Call::sendCaptcha << envelope({{"code", 9}, {"msg", "发送过于频繁"}})
                               << noListing << FailureKind::rateLimited << qint64(9);
    QTest::newRow("rate in the message id")
        << Call::sendCaptcha << envelope({{"code", 9}, {"msgId", "Rate_Limit"}, {"msg", "稍后"}}) << noListing
        << FailureKind::rateLimited << qint64(9);
    QTest::newRow("parameter") << Call::sendCaptcha << envelope({{"code", 3}, {"msg", "参数错误"}})
                               << noListing << FailureKind::invalidInput << qint64(3);
    QTest::newRow("mobile") << Call::sendCaptcha << envelope({{"code", 3}, {"msgId", "MOBILE_INVALID"}})
                            << noListing << FailureKind::invalidInput << qint64(3);
    // The real code 12.7 is cut to 12, not rounded to 13. Its words match none of the rules, so
    // the kind falls back to unavailable.
    QTest::newRow("other words, real code truncated")
        << Call::login << envelope({{"code", 12.7}, {"msg", "系统错误"}}) << noListing
        << FailureKind::unavailable << qint64(12);
    // The captcha word sits inside a list here. A msg that is not a text takes no part in the
    // sorting, so this does not become unauthorized.
    QTest::newRow("words that are not texts")
        << Call::login << envelope({{"code", 5}, {"msg", Json::array({"验证码"})}}) << noListing
        << FailureKind::unavailable << qint64(5);

    // Data.
    QTest::newRow("login without data")
        << Call::login << envelope({{"code", 0}}) << noListing << FailureKind::badResponse << qint64(-1);
    QTest::newRow("login with null data") << Call::login << envelope({{"code", 0}, {"data", nullptr}})
                                          << noListing << FailureKind::badResponse << qint64(-1);
    QTest::newRow("send code with a list as data")
        << Call::sendCaptcha << envelope({{"code", 0}, {"data", Json::array()}}) << noListing
        << FailureKind::badResponse << qint64(-1);
    QTest::newRow("session without id")
        << Call::login << success(Json{{"userId", 1}}) << noListing << FailureKind::badResponse << qint64(-1);
    // The override replaces the usual address, so the session is left with none that is accepted,
    // and the login fails instead of giving a session without an address.
    QTest::newRow("session with only short addresses")
        << Call::login << success(sessionData(7, Json{{"pellumUrls", Json::array({"https://a.cn"})}}))
        << noListing << FailureKind::badResponse << qint64(-1);
    // The request asks for unit 9 and the reply is a well-formed session for unit 3. Without this
    // check the user would go on working in the wrong account set.
    QTest::newRow("regeneration for another account set")
        << Call::regenerate << success(sessionData(3)) << noListing << FailureKind::badResponse << qint64(-1);

    // The account-set listing inside the login.
    const Reply several = success(sessionData(7, Json{{"allErpItems", "[1,2]"}}));
    // The text "[1,2]" announces two account sets, so the login goes on to the listing. An empty
    // list then contradicts the announcement and is refused.
    QTest::newRow("several announced, none listed")
        << Call::login << several << tenantRows(Json::array()) << FailureKind::badResponse << qint64(-1);
    // A text is accepted for allErpItems but not for rows, which must be a real array.
    QTest::newRow("listing rows not a list")
        << Call::login << several << success(Json{{"rows", "[]"}}) << FailureKind::badResponse << qint64(-1);
    QTest::newRow("listing row without business unit")
        << Call::login << several << tenantRows(Json::array({Json{{"bizUnitName", "总店"}}}))
        << FailureKind::badResponse << qint64(-1);
    // A failed listing fails the whole login with the listing's own kind and code, although the
    // session had already been received. The caller gets no half result.
    QTest::newRow("listing refused") << Call::login << several
                                     << Reply::json(200, Json{{"code", 401}, {"msg", "未登录"}})
                                     << FailureKind::unauthorized << qint64(401);
    QTest::newRow("listing unavailable")
        << Call::login << several << Reply::empty(503) << FailureKind::unavailable << qint64(503);
}

void TestPellumConfcApi::failuresGiveTheirKindAndCode()
{
    QFETCH(Call, call);
    QFETCH(Reply, reply);
    QFETCH(Reply, listing);
    QFETCH(FailureKind, kind);
    QFETCH(qint64, code);
    FakeHttpServer server;
    // The reply under test goes under the key of the operation being called, and the listing keeps
    // a key of its own, so a login row can script its two requests separately.
    const QString mainKey = call == Call::sendCaptcha ? kSendKey
                            : call == Call::login     ? kLoginKey
                                                      : kRegenKey;
    answerByKey(server, {{mainKey, reply}, {kListKey, listing}});
    const PellumConfcApi api(server.url(QStringLiteral("/confc/")).toString());
    const std::optional<PellumConfcException> failure = failureOf(api, call);
    // QVERIFY2 leaves the function when the check fails, so the accesses through failure below it
    // are reached with a value present.
    QVERIFY2(failure, "the call succeeded");
    QCOMPARE(failure->kind(), kind);
    // A negative number in the table stands for no code. Zero is a real code and is compared as
    // such, as in the row where success is false.
    QCOMPARE(failure->code(), code < 0 ? std::nullopt : std::optional<qint64>(code));
}

// Each phase of the default transport has its own limit, started when the phase begins; the
// call fails as `unavailable` once it is reached and not 1 ms before. A phase that begins when
// the peer's bytes arrive may begin a little after the clock's start, never before it.
void TestPellumConfcApi::eachPhaseHasItsLimit_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<int>("limitMs");
    // Whether the phase's start is known to the millisecond: the body phase begins when the
    // reply head is taken in, which the event loop may do only after the clock has moved.
    QTest::addColumn<bool>("exact");
    QTest::newRow("connecting") << Peer::silentTls << 20000 << true;
    QTest::newRow("waiting for the head") << Peer::hang << 30000 << true;
    QTest::newRow("reading the body") << Peer::slowBody << 30000 << false;
}

void TestPellumConfcApi::eachPhaseHasItsLimit()
{
    QFETCH(Peer, peer);
    QFETCH(int, limitMs);
    QFETCH(bool, exact);
    FakeClock clock;
    // The fake clock is installed before the call starts, so the limits of 20 and 30 seconds are
    // measured on it and pass without real waiting.
    ScopedClock scoped(clock);

    FakeHttpServer server;
    QTcpServer silent;
    // Holding the sockets keeps the connections open. The list is declared after the server, so it
    // is destroyed first: the sockets are children of the QTcpServer, which would otherwise delete
    // them before the unique_ptrs did so again.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QString base;
    if (peer == Peer::silentTls) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        connect(&silent, &QTcpServer::newConnection, this, [&silent, &held] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                held.emplace_back(socket);
        });
        // The https scheme makes the client begin a handshake with a plain TCP server, which
        // accepts the connection and sends nothing back.
        base = QStringLiteral("https://127.0.0.1:%1/confc/").arg(silent.serverPort());
    } else {
        // The stream sends the first half of the JSON at once and the rest an hour later, far past
        // the 30 seconds allowed for the body.
        server.setFallback("POST", kApiPath,
                           peer == Peer::hang
                               ? Reply::hang()
                               : Reply::stream({QByteArray("{\"code\":"), QByteArray("0}")}, 1h));
        base = server.url(QStringLiteral("/confc/")).toString();
    }
    const PellumConfcApi api(base);
    // The task runs as soon as it is created and is awaited only at the end, so the test can move
    // the clock while the call is waiting.
    QCoro::Task<> call = api.sendCaptcha(kMobile);
    // The clock must not move before the phase under test has begun. The accepted connection or
    // the received request is the sign that the call has got that far.
    if (peer == Peer::silentTls)
        QVERIFY(waitFor([&held] { return !held.empty(); }));
    else
        QVERIFY(server.waitForRequests(1));
    drainEvents();

    // For the connecting row this moves to 19999 ms, where the call must still be waiting; the
    // next millisecond reaches 20000 and ends it.
    clock.advance(std::chrono::milliseconds(limitMs - 1));
    drainEvents();
    QVERIFY(!call.isReady());
    clock.advance(1ms);
    drainEvents();
    // For the body phase, whose start is not exact, up to 60 further steps of one second are
    // allowed. With exact set the loop does not run, and the call must have ended on the
    // millisecond.
    for (int step = 0; !exact && step < 60 && !call.isReady(); ++step) {
        clock.advance(1s);
        drainEvents();
    }
    QVERIFY(call.isReady());
    try {
        awaitTask(std::move(call));
        QFAIL("a silent service answered");
    } catch (const PellumConfcException& error) {
        QCOMPARE(error.kind(), FailureKind::unavailable);
        // There is no code even for slowBody, where a reply head had already arrived: a call that
        // runs out of time does not report a status.
        QCOMPARE(error.code(), std::nullopt);
    }
    // A call that was given up must also let its connection go. The silent server is left out, as
    // the fake HTTP server took no part in that row.
    if (peer != Peer::silentTls)
        QVERIFY(waitFor([&server] { return server.openConnectionCount() == 0; }));
}

void TestPellumConfcApi::theTransportCanBeReplaced()
{
    // The list is global and would otherwise carry over entries, which would upset the count and
    // the index used below.
    g_posted.clear();
    const PellumConfcApi canned(QStringLiteral("https://confc.example.com/confc"), &cannedPost);
    QVERIFY(!failureOf(canned, Call::sendCaptcha));
    QCOMPARE(g_posted.size(), 1);
    QCOMPARE(g_posted[0].first, QUrl(QStringLiteral("https://confc.example.com/confc/api.do")));
    QCOMPARE(g_posted[0].second,
             (PellumConfcApi::FormFields{
                 {QStringLiteral("apiKey"), kSendKey},
                 {QStringLiteral("jsonParam"),
                  QStringLiteral(R"({"mobile":"13800138000","productCode":"zintaraPellum"})")}}));

    // A transport failing in a way of its own still fails the call as the service being away.
    const std::optional<PellumConfcException> broken =
        failureOf(PellumConfcApi(QString(), &brokenPost), Call::login);
    QVERIFY(broken);
    QCOMPARE(broken->kind(), FailureKind::unavailable);
    QCOMPARE(broken->code(), std::nullopt);
    // A PellumConfcException from the transport keeps its kind and its code 7, unlike the
    // runtime_error above, which became unavailable without a code.
    const std::optional<PellumConfcException> refused =
        failureOf(PellumConfcApi(QString(), &refusingPost), Call::regenerate);
    QVERIFY(refused);
    QCOMPARE(refused->kind(), FailureKind::rateLimited);
    QCOMPARE(refused->code(), std::optional<qint64>(7));
}

void TestPellumConfcApi::aCallOutlivesItsClient()
{
    FakeHttpServer server;
    // Two announced account sets make the login send its second request after the client has been
    // destroyed, which is the part that matters here.
    answerByKey(server, {{kLoginKey, success(sessionData(7, Json{{"allErpItems", "[1,2]"}}))},
                         {kListKey, tenantRows(Json::array({kBranchRow}))}});
    auto api = std::make_unique<PellumConfcApi>(server.url(QStringLiteral("/confc/")).toString());
    QCoro::Task<PellumLoginExchange> call = api->login(kMobile, QStringLiteral("1234"));
    // The client goes away while the login is still waiting. The task therefore has to own what it
    // needs for the listing, such as the address, and must not read it from the client.
    api.reset();
    const PellumLoginExchange exchange = awaitTask(std::move(call));
    QCOMPARE(exchange.accessibleTenants, QList<PellumAccessibleTenant>{branchTenant()});
}

QTEST_GUILESS_MAIN(TestPellumConfcApi)
#include "tst_pellum_confc_api.moc"
