/*
 * Runs the three business auth clients against loopback servers and checks what each call returns,
 * which exception it throws and what went over the wire. Each test sets the server's replies
 * first, builds a client on that server's address, then waits for its calls one by one. Failures
 * are compared by kind, status, message and, in the tests that check it, the takeover flag. Tests
 * of input refused locally also count requests, since the exception alone would not show that
 * nothing was sent. Each test function makes its own server and client, so no replies or recorded
 * requests carry over.
 */
#include "net/signin/business_auth_client.h"

#include "net/signin/business_sign_in_kit.h"

#include <QTest>

class TestBusinessAuthClients : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls this after each test function and after each row of a data-driven one.
    void cleanup() { drainEvents(); }

    void crmSignInWrapsTheLoginResult();
    // QTest pairs a _data slot with the test of the same name, so both must be renamed together.
    void crmFailuresTakeTheirKindFromTheStatus_data();
    void crmFailuresTakeTheirKindFromTheStatus();
    void crmCaptchaFailuresAreMappedAlike();
    void crmIdentityWithoutSubjectIsABadResponse();

    void pellumSignInGivesTheAccountSets();
    void pellumRefusesMalformedMobilesWithoutARequest_data();
    void pellumRefusesMalformedMobilesWithoutARequest();
    void pellumRefusesABlankCodeWithoutARequest();
    void pellumFailuresHaveAFixedMessagePerKind_data();
    void pellumFailuresHaveAFixedMessagePerKind();
    void pellumTenantChoiceRegeneratesTheSession();
    void pellumRefusesATenantNotOffered();
    void pellumCallOutlivesItsClient();

    void dovettaSignInWithAndWithoutForce();
    void dovettaFailuresKeepTheirMessage_data();
    void dovettaFailuresKeepTheirMessage();
    void dovettaNeverSendsACaptcha();
};

// --- CRM -----------------------------------------------------------------------------------

void TestBusinessAuthClients::crmSignInWrapsTheLoginResult()
{
    FakeHttpServer server;
    server.enqueue("POST", kCrmLoginPath, Reply::json(200, crmReply()));
    const CrmBusinessAuthClient client(crmApiAt(server));
    QCOMPARE(client.providerCode(), BusinessProviderCode::crm);

    const BusinessLoginOutcome outcome = awaitTask(client.login(kMobile, QStringLiteral(" 1234 ")));
    QCOMPARE(outcome.providerCode(), BusinessProviderCode::crm);
    QCOMPARE(outcome.stableSubject(), QStringLiteral("staff:41"));
    const CrmBusinessLoginOutcome* crm = outcome.as<CrmBusinessLoginOutcome>();
    // A failed QVERIFY returns from the test, which keeps the lines below from using a null
    // pointer.
    QVERIFY(crm);
    QCOMPARE(crm->loginResult().appSession, std::optional<QString>(QStringLiteral("sess-1")));
    QCOMPARE(crm->loginResult().me.principal.sub, QStringLiteral("staff:41"));
    // The service judges the inputs: they go out as typed.
    QVERIFY(server.lastRequest().json().at("captcha") == Json(" 1234 "));
}

void TestBusinessAuthClients::crmFailuresTakeTheirKindFromTheStatus_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<ErrorKind>("kind");
    // Unlike the Pellum and Dovetta tables, this one has no row without a status: 0 is the value
    // expected when no usable reply was read.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // The server's own text travels under "error", and the rows using this helper expect it to
    // replace the default message.
    const auto withError = [](int status, const char* text) {
        return Reply::json(status, Json{{"error", text}});
    };
    // QTest stores a char literal as a QString, so plain UTF-8 literals fit the message column.
    QTest::newRow("no reply read: 0")
        << Reply::reset() << ErrorKind::unavailable << 0 << "网络异常，请检查网络后重试";
    // A 200 whose body cannot be parsed counts as no reply at all, with status 0. The later row
    // with the body [1] parses but has the wrong shape, and becomes badResponse with 502.
    QTest::newRow("2xx not JSON: 0") << Reply::text(200, "ok") << ErrorKind::unavailable << 0
                                     << "网络异常，请检查网络后重试";
    QTest::newRow("400") << Reply::empty(400) << ErrorKind::invalidInput << 400 << "请求参数有误";
    QTest::newRow("401") << Reply::empty(401) << ErrorKind::unauthorized << 401 << "验证码不正确或已过期";
    // Same kind as 401 but another message, so the kind alone does not choose the text.
    QTest::newRow("403") << Reply::empty(403) << ErrorKind::unauthorized << 403
                         << "Agent 能力未开通，请联系管理员";
    // A status with no mapping of its own falls to badResponse, and its number goes into the
    // message.
    QTest::newRow("404") << Reply::empty(404) << ErrorKind::badResponse << 404 << "登录失败（404）";
    QTest::newRow("418 with server text")
        << withError(418, "账号已停用") << ErrorKind::badResponse << 418 << "账号已停用";
    QTest::newRow("429") << Reply::empty(429) << ErrorKind::rateLimited << 429 << "操作太频繁，请稍后再试";
    QTest::newRow("500") << Reply::empty(500) << ErrorKind::unavailable << 500 << "服务暂不可用，请稍后再试";
    // The three 502 rows belong together: no text gives the default message, other text is kept
    // and stays unavailable, and only the contract text turns the kind to badResponse.
    QTest::newRow("502 without text")
        << Reply::empty(502) << ErrorKind::unavailable << 502 << "服务暂不可用，请稍后再试";
    QTest::newRow("502 with another text")
        << withError(502, "网关超时") << ErrorKind::unavailable << 502 << "网关超时";
    QTest::newRow("502 with the contract text")
        << withError(502, "服务返回数据异常，请稍后再试") << ErrorKind::badResponse << 502
        << "服务返回数据异常，请稍后再试";
    // The server answered 200, yet 502 is expected: a broken contract is reported as if the
    // service itself had said so.
    QTest::newRow("2xx breaking the contract")
        << Reply::json(200, "[1]") << ErrorKind::badResponse << 502 << "服务返回数据异常，请稍后再试";
    QTest::newRow("503") << Reply::empty(503) << ErrorKind::unavailable << 503 << "服务暂不可用，请稍后再试";
}

void TestBusinessAuthClients::crmFailuresTakeTheirKindFromTheStatus()
{
    QFETCH(Reply, reply);
    QFETCH(ErrorKind, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    FakeHttpServer server;
    // A fallback rather than a queued reply: Qt sends a request once more after a reset.
    server.setFallback("POST", kCrmLoginPath, reply);
    const CrmBusinessAuthClient client(crmApiAt(server));
    // Only the reply varies between rows; the mobile number and code stay the same, so a
    // difference in outcome comes from the reply.
    const std::optional<BusinessAuthException> failure =
        authFailureOf(client.login(kMobile, QStringLiteral("1234")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), kind);
    QCOMPARE(failure->statusCode(), std::optional<qint64>(status));
    QCOMPARE(failure->message(), message);
    QVERIFY(!failure->takeoverRequired());
}

void TestBusinessAuthClients::crmCaptchaFailuresAreMappedAlike()
{
    FakeHttpServer server;
    // Queued replies are used up in order: the first call gets the 401, the second the 204.
    server.enqueue("POST", kCrmCaptchaPath, Reply::empty(401));
    server.enqueue("POST", kCrmCaptchaPath, Reply::empty(204));
    const CrmBusinessAuthClient client(crmApiAt(server));
    const std::optional<BusinessAuthException> failure = authFailureOf(client.sendCaptcha(kMobile));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ErrorKind::unauthorized);
    QCOMPARE(failure->statusCode(), std::optional<qint64>(401));
    // On login a 401 speaks of a wrong or expired code; here no code exists yet, so the message is
    // about the number.
    QCOMPARE(failure->message(), QStringLiteral("该手机号无法登录"));

    // A 204 has no body, so success must not depend on parsing one.
    QCOMPARE(authFailureOf(client.sendCaptcha(kMobile)), std::nullopt);
    // Two calls made two requests, so the 401 was not retried.
    QCOMPARE(server.requestsTo("POST", kCrmCaptchaPath).size(), 2);
}

void TestBusinessAuthClients::crmIdentityWithoutSubjectIsABadResponse()
{
    // A legacy team reply whose hub user is only blanks signs in nobody the caches could key.
    FakeHttpServer server;
    // user_id is three blanks, which must count as no subject even though the field is present and
    // the status is 200.
    server.enqueue("POST", kCrmLoginPath,
                   Reply::json(200, Json{{"client_id", "cid"}, {"user_id", "   "}, {"token", "hub-token"}}));
    // Same shape with a real user_id. Its success shows that the blank id, not the older reply
    // form, caused the first refusal.
    server.enqueue("POST", kCrmLoginPath,
                   Reply::json(200, Json{{"client_id", "cid"}, {"user_id", "lu-7"}, {"token", "hub-token"}}));
    const CrmBusinessAuthClient client(crmApiAt(server));
    const std::optional<BusinessAuthException> failure =
        authFailureOf(client.login(kMobile, QStringLiteral("1234")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ErrorKind::badResponse);
    QCOMPARE(failure->statusCode(), std::optional<qint64>(502));
    QCOMPARE(failure->message(), kCrmContractMessage);

    const BusinessLoginOutcome legacy = awaitTask(client.login(kMobile, QStringLiteral("1234")));
    QCOMPARE(legacy.stableSubject(), QStringLiteral("lu-7"));
}

// --- Pellum --------------------------------------------------------------------------------

void TestBusinessAuthClients::pellumSignInGivesTheAccountSets()
{
    FakeHttpServer server;
    // Two allErpItems go with a fetch of the tenant list after the login. The accepted-mobile test
    // leaves the field out and expects no such request.
    answerConfc(server, {{kLoginKey, confcSuccess(pellumData(7, QStringLiteral("sess-1"),
                                                             Json{{"allErpItems", Json::array({1, 2})}}))},
                         {kListKey, confcSuccess(Json{{"rows", Json::array({kHeadRow, kBranchRow})}})},
                         {kSendKey, Reply::json(200, R"({"code":0})")}});
    const PellumBusinessAuthClient client(pellumApiAt(server));
    QCOMPARE(client.providerCode(), BusinessProviderCode::pellum);

    QCOMPARE(authFailureOf(client.sendCaptcha(kMobile)), std::nullopt);
    QCOMPARE(server.lastRequest().formValue(QStringLiteral("apiKey")), kSendKey);

    const BusinessLoginOutcome outcome = awaitTask(client.login(kMobile, QStringLiteral(" 1234 ")));
    QCOMPARE(outcome.providerCode(), BusinessProviderCode::pellum);
    // The subject is a fixed prefix and the user id 42 from the reply, with no part taken from the
    // session id.
    QCOMPARE(outcome.stableSubject(), QStringLiteral("pellum-user:42"));
    const PellumBusinessLoginOutcome* pellum = outcome.as<PellumBusinessLoginOutcome>();
    QVERIFY(pellum);
    // Equal to the plain session although the reply also carried allErpItems.
    QCOMPARE(pellum->session(), pellumSession());
    // QList compares in order, so the tenants must come in the order of the reply's rows, each
    // with its full row.
    QCOMPARE(pellum->accessibleTenants(),
             (QList<PellumAccessibleTenant>{tenantOf(kHeadRow), tenantOf(kBranchRow)}));
    // The code is checked trimmed but sent as entered.
    const QList<FakeHttpServer::Request> logins = server.requestsTo("POST", kConfcPath);
    // One captcha request, then two from the single login: the login itself at index 1 and the
    // tenant list at index 2.
    QCOMPARE(logins.size(), 3);
    QCOMPARE(logins[1].formValue(QStringLiteral("apiKey")), kLoginKey);
    QVERIFY(Json::parse(logins[1].formValue(QStringLiteral("jsonParam")).toStdString()).at("captcha")
            == Json(" 1234 "));
}

void TestBusinessAuthClients::pellumRefusesMalformedMobilesWithoutARequest_data()
{
    QTest::addColumn<QString>("mobile");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("eleven digits from 1") << kMobile << true;
    // Blanks around the number are refused, not trimmed, unlike the code, whose check ignores
    // them.
    QTest::newRow("leading blank") << " 13800138000" << false;
    QTest::newRow("trailing blank") << "13800138000 " << false;
    QTest::newRow("ten digits") << "1380013800" << false;
    QTest::newRow("twelve digits") << "138001380001" << false;
    QTest::newRow("not from 1") << "23800138000" << false;
    // This row and the next hold characters Unicode classes as digits, so a check built on
    // QChar::isDigit would wrongly let them through. Only ASCII 0 to 9 may pass.
    QTest::newRow("full-width digits") << QString::fromUtf8("１３８００１３８０００") << false;
    QTest::newRow("an Arabic-Indic digit") << QString::fromUtf8("1٣800138000") << false;
    QTest::newRow("a letter") << "1380013800a" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBusinessAuthClients::pellumRefusesMalformedMobilesWithoutARequest()
{
    QFETCH(QString, mobile);
    QFETCH(bool, accepted);
    // The static check and the two calls below must agree on every row.
    QCOMPARE(PellumBusinessAuthClient::isValidMobile(mobile), accepted);

    FakeHttpServer server;
    // Both calls have good replies ready, so a bad number that slipped through would succeed and
    // fail the test, rather than be hidden by a server error.
    answerConfc(server,
                {{kSendKey, Reply::json(200, R"({"code":0})")}, {kLoginKey, confcSuccess(pellumData(7))}});
    const PellumBusinessAuthClient client(pellumApiAt(server));
    const std::optional<BusinessAuthException> sent = authFailureOf(client.sendCaptcha(mobile));
    const std::optional<BusinessAuthException> login =
        authFailureOf(client.login(mobile, QStringLiteral("1234")));
    if (accepted) {
        QCOMPARE(sent, std::nullopt);
        QCOMPARE(login, std::nullopt);
        // One captcha and one login. The login reply has no allErpItems, and a tenant list request
        // would make this 3.
        QCOMPARE(server.requestCount(), 2);
        return;
    }
    for (const std::optional<BusinessAuthException>& failure : {sent, login}) {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ErrorKind::invalidInput);
        QCOMPARE(failure->message(), QStringLiteral("请输入正确的手机号"));
        // No server was asked; the client itself supplies 400 for input it refuses.
        QCOMPARE(failure->statusCode(), std::optional<qint64>(400));
    }
    // Checked last because the helper sends a request of its own.
    QCOMPARE(strayPellumRequests(server, client), 0);
}

void TestBusinessAuthClients::pellumRefusesABlankCodeWithoutARequest()
{
    FakeHttpServer server;
    answerConfc(server,
                {{kLoginKey, confcSuccess(pellumData(7))}, {kSendKey, Reply::json(200, R"({"code":0})")}});
    const PellumBusinessAuthClient client(pellumApiAt(server));
    // A null string, ASCII blanks and the ideographic space U+3000, so trimming must know more
    // than ASCII.
    for (const QString& code : {QString(), QStringLiteral(" \t"), QString::fromUtf8("\u3000")}) {
        const std::optional<BusinessAuthException> failure = authFailureOf(client.login(kMobile, code));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ErrorKind::invalidInput);
        QCOMPARE(failure->message(), QStringLiteral("请输入验证码"));
        QCOMPARE(failure->statusCode(), std::optional<qint64>(400));
    }
    // The mobile number is checked first.
    const std::optional<BusinessAuthException> both =
        authFailureOf(client.login(QStringLiteral("1"), QString()));
    QVERIFY(both);
    QCOMPARE(both->message(), QStringLiteral("请输入正确的手机号"));
    QCOMPARE(strayPellumRequests(server, client), 0);
}

void TestBusinessAuthClients::pellumFailuresHaveAFixedMessagePerKind_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<int>("status"); // -1: none
    QTest::addColumn<QString>("message");

    // The code is a Json value because one row passes text instead of a number. The HTTP status
    // stays 200, so the failure lies only in the envelope.
    const auto refused = [](Json code, const char* msg) {
        return Reply::json(200, Json{{"code", std::move(code)}, {"msg", msg}});
    };
    // The reported status is the envelope's 1001, not the HTTP 200, and the server's own msg is
    // replaced by the fixed text.
    QTest::newRow("invalid input") << refused(1001, "参数错误") << ErrorKind::invalidInput << 1001
                                   << "请求参数有误";
    QTest::newRow("unauthorized") << refused(2, "验证码错误") << ErrorKind::unauthorized << 2
                                  << "验证码不正确或已过期";
    // The HTTP status wins over the envelope: code 0 would mean success, yet 429 decides both kind
    // and status.
    QTest::newRow("rate limited by status")
        << Reply::json(429, R"({"code":0})") << ErrorKind::rateLimited << 429 << "操作太频繁，请稍后再试";
    QTest::newRow("rate limited by envelope")
        << refused(3, "请求过于频繁") << ErrorKind::rateLimited << 3 << "操作太频繁，请稍后再试";
    QTest::newRow("unavailable by status")
        << Reply::empty(503) << ErrorKind::unavailable << 503 << "Pellum服务暂不可用，请稍后再试";
    // "E1" is not a number, so there is no status to report and the failure carries none.
    QTest::newRow("unavailable without a code")
        << refused("E1", "系统维护") << ErrorKind::unavailable << -1 << "Pellum服务暂不可用，请稍后再试";
    // A reset leaves the status empty here, where the CRM client reports 0.
    QTest::newRow("transport failure")
        << Reply::reset() << ErrorKind::unavailable << -1 << "Pellum服务暂不可用，请稍后再试";
    // An unparsable 200 is badResponse for this service; the CRM table expects unavailable for the
    // same case.
    QTest::newRow("bad response") << Reply::text(200, "<html>") << ErrorKind::badResponse << -1
                                  << "服务返回数据异常，请稍后再试";
}

void TestBusinessAuthClients::pellumFailuresHaveAFixedMessagePerKind()
{
    QFETCH(Reply, reply);
    QFETCH(ErrorKind, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    FakeHttpServer server;
    // Answers by path whatever the apiKey, so the three different calls below all meet the same
    // reply.
    server.setFallback("POST", kConfcPath, reply);
    const PellumBusinessAuthClient client(pellumApiAt(server));
    // Built by hand, so no login is needed first. It must list the branch, or selectTenant would
    // refuse locally and never see the reply.
    const PellumBusinessLoginOutcome offered(pellumSession(), {tenantOf(kBranchRow)});

    // The same mapping on each of the three calls.
    const std::optional<BusinessAuthException> failures[] = {
        authFailureOf(client.sendCaptcha(kMobile)),
        authFailureOf(client.login(kMobile, QStringLiteral("1234"))),
        authFailureOf(client.selectTenant(offered, tenantOf(kBranchRow)))};
    for (const std::optional<BusinessAuthException>& failure : failures) {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), kind);
        QCOMPARE(failure->statusCode(), statusOf(status));
        QCOMPARE(failure->message(), message);
        QVERIFY(!failure->takeoverRequired());
    }
}

void TestBusinessAuthClients::pellumTenantChoiceRegeneratesTheSession()
{
    FakeHttpServer server;
    // Only the regeneration call has a reply; any other key would get a 404.
    answerConfc(server, {{kRegenKey, confcSuccess(pellumData(9, QStringLiteral("sess-9")))}});
    const PellumBusinessAuthClient client(pellumApiAt(server));
    const PellumBusinessLoginOutcome offered(pellumSession(), {tenantOf(kHeadRow), tenantOf(kBranchRow)});

    const PellumBusinessLoginOutcome chosen = awaitTask(client.selectTenant(offered, tenantOf(kBranchRow)));
    // Both the session id and the unit come from the new reply: sess-1 with unit 7 becomes sess-9
    // with unit 9.
    QCOMPARE(chosen.session(), pellumSession(9, QStringLiteral("sess-9")));
    // The result offers no further choice, the same state as alreadyChosen in the next test.
    QVERIFY(chosen.accessibleTenants().isEmpty());
    // Unchanged by the new session, so data keyed by subject survives a change of tenant.
    QCOMPARE(chosen.stableSubject(), QStringLiteral("pellum-user:42"));

    QCOMPARE(server.requestCount(), 1);
    const FakeHttpServer::Request request = server.lastRequest();
    QCOMPARE(request.formValue(QStringLiteral("apiKey")), kRegenKey);
    const Json params = Json::parse(request.formValue(QStringLiteral("jsonParam")).toStdString());
    // The request carries the old session id, the one being exchanged, while sess-9 appears only
    // in the reply.
    QVERIFY(params.at("sessionId") == Json("sess-1"));
    QVERIFY(params.at("bizUnitId") == Json(9));
    // extProps is JSON text inside JSON, hence the second parse. The nested "extra" field of
    // kBranchRow shows that the row goes back whole, not just its id and name.
    QVERIFY(Json::parse(params.at("extProps").get<std::string>()) == kBranchRow);
}

void TestBusinessAuthClients::pellumRefusesATenantNotOffered()
{
    FakeHttpServer server;
    // A good regeneration reply is ready, so a stranger let through would succeed and be noticed.
    // The kSendKey reply serves the probe in strayPellumRequests.
    answerConfc(server,
                {{kRegenKey, confcSuccess(pellumData(11))}, {kSendKey, Reply::json(200, R"({"code":0})")}});
    const PellumBusinessAuthClient client(pellumApiAt(server));
    // The name equals that of the offered branch and only the id 11 differs, so matching by name
    // would wrongly accept it.
    const PellumAccessibleTenant stranger =
        PellumAccessibleTenant::create(11, QStringLiteral("分店"), Json{{"bizUnitId", 11}});

    const PellumBusinessLoginOutcome offered(pellumSession(), {tenantOf(kHeadRow), tenantOf(kBranchRow)});
    // Made without a tenant list, so there is nothing to choose from and every tenant must be
    // refused.
    const PellumBusinessLoginOutcome alreadyChosen(pellumSession());
    for (const PellumBusinessLoginOutcome& outcome : {offered, alreadyChosen}) {
        const std::optional<BusinessAuthException> failure =
            authFailureOf(client.selectTenant(outcome, stranger));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ErrorKind::invalidInput);
        QCOMPARE(failure->message(), QStringLiteral("请选择有效账套"));
        QCOMPARE(failure->statusCode(), std::optional<qint64>(400));
    }
    QCOMPARE(strayPellumRequests(server, client), 0);
}

void TestBusinessAuthClients::pellumCallOutlivesItsClient()
{
    FakeHttpServer server;
    // Two allErpItems make the login need a second request, for the tenant list, which falls after
    // the client is gone.
    answerConfc(server, {{kLoginKey, confcSuccess(pellumData(7, QStringLiteral("sess-1"),
                                                             Json{{"allErpItems", Json::array({1, 2})}}))},
                         {kListKey, confcSuccess(Json{{"rows", Json::array({kHeadRow, kBranchRow})}})}});
    auto client = std::make_unique<PellumBusinessAuthClient>(pellumApiAt(server));
    // A QCoro task starts running at once and is suspended on the network when control returns
    // here. The temporary code string ends with this statement, so the call cannot rely on it by
    // reference either.
    QCoro::Task<BusinessLoginOutcome> call = client->login(kMobile, QStringLiteral("1234"));
    // From here the running call may use only what it holds itself; any use of the client's
    // members would read freed memory.
    client.reset();
    const BusinessLoginOutcome outcome = awaitTask(std::move(call));
    // Two tenants prove that the second request was made and read after the client's end.
    QCOMPARE(outcome.as<PellumBusinessLoginOutcome>()->accessibleTenants().size(), 2);
}

// --- Dovetta -------------------------------------------------------------------------------

void TestBusinessAuthClients::dovettaSignInWithAndWithoutForce()
{
    FakeHttpServer server;
    // A fallback, since both sign-ins below need the same reply.
    server.setFallback("POST", kDovettaPath, Reply::json(200, dovettaOk()));
    const DovettaBusinessAuthClient client(dovettaApiAt(server));
    QCOMPARE(client.providerCode(), BusinessProviderCode::dovetta);

    // The blanks around the account are dropped, as the subject below ends in plain shop-7.
    const BusinessLoginOutcome outcome =
        awaitTask(client.login(QStringLiteral(" shop-7 "), QStringLiteral("pw")));
    QCOMPARE(outcome.providerCode(), BusinessProviderCode::dovetta);
    // The subject joins the address from the reply, kErp, with the account, so equal account names
    // on different ERP addresses stay distinct.
    QCOMPARE(outcome.stableSubject(), QStringLiteral("erp-account:") + kErp + QStringLiteral(":shop-7"));
    const DovettaBusinessLoginOutcome* dovetta = outcome.as<DovettaBusinessLoginOutcome>();
    QVERIFY(dovetta);
    // Later calls go to the service that was signed in to, not to the ERP address in its reply.
    QCOMPARE(dovetta->session().apiBaseUrl, server.url().toString());
    QCOMPARE(dovetta->session().simSessionId, QStringLiteral("sim-1"));
    // An ordinary sign-in leaves the field out altogether instead of sending false.
    QVERIFY(!server.lastRequest().json().contains("force"));

    const DovettaBusinessLoginOutcome forced =
        awaitTask(client.loginWithPassword(QStringLiteral("shop-7"), QStringLiteral("pw"), true));
    // Force changes the request only. The account was given without blanks this time, and the
    // outcome is still equal.
    QCOMPARE(forced, *dovetta);
    QVERIFY(server.lastRequest().json().at("force") == Json(true));
    // The address sent is the one the API object was built with, not kErp from the earlier reply.
    QVERIFY(server.lastRequest().json().at("baseUrl") == Json(kWholesale.toStdString()));
}

void TestBusinessAuthClients::dovettaFailuresKeepTheirMessage_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("password");
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<int>("status"); // -1: none
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("takeover");
    QTest::addColumn<bool>("sent"); // whether the sign-ins reach the service

    const QString pw = QStringLiteral("pw");
    // The message travels under "message" here, and is expected to reach the user trimmed, as the
    // 401 row shows with its surrounding blanks.
    const auto withMessage = [](int status, const char* message) {
        return Reply::json(status, Json{{"code", 1}, {"message", message}});
    };
    // A blank and a zero-width space count as empty. The reply is a good one, so a password that
    // got through would sign in and fail the row.
    QTest::newRow("empty password, no request")
        << Reply::json(200, dovettaOk()) << " \u200B" << ErrorKind::invalidInput << 400 << "请输入密码"
        << false << false;
    QTest::newRow("400") << withMessage(400, "账号格式错误") << pw << ErrorKind::invalidInput << 400
                         << "账号格式错误" << false << true;
    QTest::newRow("401") << withMessage(401, " 账号或密码错误 ") << pw << ErrorKind::unauthorized << 401
                         << "账号或密码错误" << false << true;
    QTest::newRow("403") << withMessage(403, "无权限") << pw << ErrorKind::unauthorized << 403 << "无权限"
                         << false << true;
    QTest::newRow("429") << withMessage(429, "太频繁") << pw << ErrorKind::rateLimited << 429 << "太频繁"
                         << false << true;
    // No message in the body, so the client's default text stands in.
    QTest::newRow("500") << Reply::json(500, R"({"code":1})") << pw << ErrorKind::unavailable << 500
                         << "Dovetta登录失败，请稍后再试" << false << true;
    QTest::newRow("transport failure") << Reply::reset() << pw << ErrorKind::unavailable << -1
                                       << "Dovetta服务暂不可用，请稍后再试" << false << true;
    // The unreadable body decides before the status: this 500 becomes badResponse with 502, while
    // the 500 with JSON above stays unavailable.
    QTest::newRow("not JSON") << Reply::text(500, "oops") << pw << ErrorKind::badResponse << 502
                              << "Dovetta登录服务返回数据异常，请稍后再试" << false << true;
    // HTTP 200 and code 0 look like success; only data.status marks the refusal. The client
    // reports it as 409 and sets the takeover flag, which no other kind of row here does.
    QTest::newRow("signed in elsewhere")
        << Reply::json(200, Json{{"code", 0}, {"data", {{"status", "session_kicked"}}}}) << pw
        << ErrorKind::unauthorized << 409 << "该账号已在其他设备登录，是否强制接管？" << true << true;
    // Same refusal, but data.message replaces the default question.
    QTest::newRow("signed in elsewhere, server's words") << Reply::json(
        200, Json{{"code", 0}, {"data", {{"status", "session_kicked"}, {"message", "已在门店电脑登录"}}}})
                                                         << pw << ErrorKind::unauthorized << 409
                                                         << "已在门店电脑登录" << true << true;
}

void TestBusinessAuthClients::dovettaFailuresKeepTheirMessage()
{
    QFETCH(Reply, reply);
    QFETCH(QString, password);
    QFETCH(ErrorKind, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, takeover);
    QFETCH(bool, sent);
    FakeHttpServer server;
    server.setFallback("POST", kDovettaPath, reply);
    const DovettaBusinessAuthClient client(dovettaApiAt(server));
    // Both ways in must map failures alike. The second already forces the takeover, and a kicked
    // session still reports that one is required.
    const std::optional<BusinessAuthException> failures[] = {
        authFailureOf(client.login(QStringLiteral("shop-7"), password)),
        authFailureOf(client.loginWithPassword(QStringLiteral("shop-7"), password, true))};
    for (const std::optional<BusinessAuthException>& failure : failures) {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), kind);
        QCOMPARE(failure->statusCode(), statusOf(status));
        QCOMPARE(failure->message(), message);
        QCOMPARE(failure->takeoverRequired(), takeover);
    }
    drainEvents();
    // Only whether requests arrived is compared, not how many, because Qt repeats a request after
    // a reset.
    QCOMPARE(server.requestCount() > 0, sent);
}

void TestBusinessAuthClients::dovettaNeverSendsACaptcha()
{
    FakeHttpServer server;
    server.setFallback("POST", kDovettaPath, Reply::json(200, dovettaOk()));
    const DovettaBusinessAuthClient client(dovettaApiAt(server));
    // The number is a valid one, so the refusal comes from the service having no captcha step and
    // not from the input.
    const std::optional<BusinessAuthException> failure = authFailureOf(client.sendCaptcha(kMobile));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ErrorKind::invalidInput);
    QCOMPARE(failure->message(), QStringLiteral("Dovetta使用账号密码登录，无需发送验证码"));
    QCOMPARE(failure->statusCode(), std::optional<qint64>(400));
    QVERIFY(!failure->takeoverRequired());
    drainEvents();
    // Stricter than counting requests: not even a connection may be opened.
    QCOMPARE(server.connectionCount(), 0);
}

// Runs the tests under QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBusinessAuthClients)
#include "tst_business_auth_clients.moc"
