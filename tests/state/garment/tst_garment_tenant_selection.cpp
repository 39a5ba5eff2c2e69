/*
 * Checks the step from the tenant page to a wholesale sign-in, with a local HTTP server playing
 * the user centre. A login through the coordinator lists two tenants, the selection binds the
 * tapped one, the adapter turns the bound session into a sign-in, and a callback receives it for
 * installation. The tests follow what the page shows on the way: the error message, the tenant
 * being selected and the coordinator's phase. The mapping of user-centre failures to sign-in
 * errors is checked without a server.
 */
#include "base/errors.h"
#include "net/customer/customer_user_center_client.h"
#include "net/sign_in_test_setup.h"
#include "state/garment/garment_tenant_selection.h"

#include <QTest>

#include <memory>

namespace {

const QString kGatewayAddress = QStringLiteral("https://gw.example/pellum/api.do");

// The user centre of one garment account: a shop-diary tenant and a wholesale tenant under one
// enterprise. The selection answers as `selectReply` says.
void serveAccount(FakeHttpServer& server, std::shared_ptr<Reply> selectReply)
{
    // The handler keeps its own share of the reply, so the reply lives as long as the server can
    // still be asked for it.
    server.setHandler([selectReply](const FakeHttpServer::Request& request) {
        const QString apiKey = request.formValue(QStringLiteral("apiKey"));
        Json data;
        if (apiKey == QLatin1String("nv-confc-nvUserAuthc-userCaptchaLogin")) {
            data = Json{{"guid", 7}, {"sessionId", "s-1"}, {"saasId", 29}, {"displayName", "王芳"}};
        } else if (apiKey == QLatin1String("nv-confc-nvUserTenant-findAccessibleTenantsBySaas")) {
            // Tenant 12 carries a unit and its enterprise a short name, but there is no full name.
            // Both are needed later because the bound session lacks them.
            Json entries =
                Json::array({Json{{"saasId", 29}, {"id", 11}, {"bizProductType", 8}},
                             Json{{"saasId", 29}, {"id", 12}, {"bizProductType", 2}, {"bizUnitId", 5}}});
            data =
                Json{{"count", 1},
                     {"total", 1},
                     {"rows", Json::array({Json{{"sn", "E1"}, {"snName", "织里"}, {"nvTenants", entries}}})}};
        } else if (apiKey == QLatin1String("nv-confc-nvAuthc-selectTenant")) {
            return *selectReply;
        } else {
            // Answers requests such as the logout with a success that has no data.
            return Reply::json(200, R"({"code":0})");
        }
        return Reply::json(200, Json{{"code", 0}, {"data", data}});
    });
}

// Leaves out the unit and the display name on purpose, so the sign-in has to take both from the
// listed tenant. The `_cid` is what the gateway address is built from.
Reply boundSessionReply()
{
    return Reply::json(200, Json{{"code", 0},
                                 {"data", Json{{"guid", 7},
                                               {"sessionId", "s-1"},
                                               {"saasId", 29},
                                               {"tenantId", 12},
                                               {"_cid", "c-9"},
                                               {"bizTenantSn", "T-12"}}}});
}

// Records the outcome; `refusal`, when set, is a failure of the installation that is no
// sign-in error.
QCoro::Task<> recordActivation(QList<PellumBusinessLoginOutcome>* activated,
                               PellumBusinessLoginOutcome outcome, std::optional<QString> refusal)
{
    // Recorded before the refusal is raised, so an outcome is in the list even when its
    // installation then fails.
    activated->append(std::move(outcome));
    if (refusal)
        throw StateError(*refusal);
    // Makes the function a coroutine: the exception above is stored in the task and comes out
    // where the task is awaited, not at the call.
    co_return;
}

// Wires a real coordinator, adapter and selection together for one test. The callback captures
// `this`, so a Flow has to stay where it was built.
struct Flow {
    explicit Flow(const QString& base)
        : coordinator(CustomerUserCenterClient(base))
        , selection(&coordinator, GarmentProviderSessionAdapter(kGatewayAddress),
                    [this](PellumBusinessLoginOutcome outcome) {
                        // The refusal is read at the moment of activation, so a test can set it
                        // after the Flow has been built.
                        return recordActivation(&activated, outcome, activationRefusal);
                    })
    {
    }

    // Declared ahead of `selection`, which holds its address. Members are destroyed in reverse
    // order, so the selection goes first, and the same holds for the list its callback writes to.
    GarmentLoginCoordinator coordinator;
    QList<PellumBusinessLoginOutcome> activated;
    std::optional<QString> activationRefusal;
    GarmentTenantSelection selection;
};

// Looks the tenant up in the coordinator's current list, so it can only be used after a login has
// reached the choice.
CustomerTenant listed(const Flow& flow, qint64 tenantId)
{
    for (const CustomerTenant& tenant : flow.coordinator.tenants()) {
        if (tenant.tenantId == tenantId)
            return tenant;
    }
    // Throwing stops the test at the real cause instead of letting it select an empty tenant.
    throw std::runtime_error("tenant not listed");
}

} // namespace

// Each test builds its own server and then a Flow. In that order the server outlives the client
// that talks to it.
class TestGarmentTenantSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Both tenants are listed; the shop-diary one is refused without a request, the wholesale
    // one becomes a Pellum sign-in that reaches the wholesale system through the gateway.
    void wholesaleTenantSignsInAndShopDiaryTenantIsRefused()
    {
        FakeHttpServer server;
        serveAccount(server, std::make_shared<Reply>(boundSessionReply()));
        Flow flow(server.url(QStringLiteral("/confc/")).toString());
        awaitTask(flow.coordinator.login(QStringLiteral("13800138000"), QStringLiteral("1234")));
        QCOMPARE(flow.coordinator.phase(), GarmentLoginPhase::awaitingTenant);
        QCOMPARE(flow.coordinator.tenants().size(), 2);

        // Taken after the login and the listing, so any difference later can only come from the
        // selection.
        const int requestsBefore = server.requestCount();
        awaitTask(flow.selection.select(listed(flow, 11)));
        QCOMPARE(flow.selection.errorMessage(),
                 std::optional<QString>(QStringLiteral("Dovetta助手登录暂不可用，请稍后再试")));
        // The shop-diary tenant is turned down before the user centre is asked, so no session gets
        // bound to a tenant that cannot be used.
        QCOMPARE(server.requestCount(), requestsBefore);
        // The choice is still open, which is what allows the second tap below.
        QCOMPARE(flow.coordinator.phase(), GarmentLoginPhase::awaitingTenant);

        awaitTask(flow.selection.select(listed(flow, 12)));
        // The message left by the refused tap has to disappear when a later selection succeeds.
        QCOMPARE(flow.selection.errorMessage(), std::nullopt);
        QCOMPARE(flow.selection.selectingTenantId(), std::nullopt);
        // One entry for two taps: the refused tenant never reached the callback.
        QCOMPARE(flow.activated.size(), 1);
        const PellumBusinessSession& session = flow.activated.first().session();
        QCOMPARE(session.selectedPellumBaseUrl(),
                 QStringLiteral("https://gw.example/pellum/api.do?_cid=c-9"));
        // The selection reply has no unit, so 5 comes from the tenant list.
        QCOMPARE(session.bizUnitId(), 5);
        // The session's T-12 is preferred to the enterprise number E1.
        QCOMPARE(session.bizTenantSn(), std::optional<QString>(QStringLiteral("T-12")));
        // The login reply named a user, but the bound session has no display name, so the
        // enterprise's short name is used.
        QCOMPARE(session.displayName(), QStringLiteral("织里"));
        QCOMPARE(flow.activated.first().stableSubject(), QStringLiteral("pellum-user:7"));
        QCOMPARE(server.lastRequest().formValue(QStringLiteral("apiKey")),
                 QStringLiteral("nv-confc-nvAuthc-selectTenant"));
    }

    // A failed selection shows the user-centre failure's sign-in message, keeps the tenants on
    // offer, and clears the running selection.
    void failedSelectionShowsItsMessage_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");

        // The request succeeds at HTTP level; the non-zero code and the `msgId` in the body are
        // what make it a failure.
        QTest::newRow("session rejected")
            << Reply::json(200, R"({"code":1,"msgId":"gateway_sessionid_illegal"})")
            << "验证码不正确或已过期";
        QTest::newRow("no business enterprise")
            << Reply::json(200, R"({"code":1,"msgId":"vandrel_no_business_enterprise"})")
            << "该账号不是Dovetta日记或Pellum批发版账号，不能登录Vandrel";
        // Here the HTTP status alone signals the failure, as the body is empty.
        QTest::newRow("service down") << Reply::json(503, R"({})") << "登录失败，请检查网络后重试";
        // The user centre accepts this selection. The failure arises one step later, when the
        // session is adapted and has no `_cid`, and is shown in the same way.
        QTest::newRow("bound session lacks the cid")
            << Reply::json(200, R"({"code":0,"data":{"guid":7,"sessionId":"s-1","saasId":29,"tenantId":12}})")
            << "登录信息不完整，请重新登录";
    }

    void failedSelectionShowsItsMessage()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        FakeHttpServer server;
        serveAccount(server, std::make_shared<Reply>(reply));
        Flow flow(server.url(QStringLiteral("/confc/")).toString());
        awaitTask(flow.coordinator.login(QStringLiteral("13800138000"), QStringLiteral("1234")));

        // Awaited without a guard: sign-in failures end up in the error message and are not thrown
        // to the caller.
        awaitTask(flow.selection.select(listed(flow, 12)));
        QCOMPARE(flow.selection.errorMessage(), std::optional<QString>(message));
        QCOMPARE(flow.selection.selectingTenantId(), std::nullopt);
        // Nothing may be installed after a failure, including the row where the binding itself
        // went through.
        QVERIFY(flow.activated.isEmpty());
    }

    // A failure that is no sign-in error reaches the caller, yet the selection still ends, so
    // the page takes the next tap.
    void unexpectedFailureStillEndsTheSelection()
    {
        FakeHttpServer server;
        serveAccount(server, std::make_shared<Reply>(boundSessionReply()));
        Flow flow(server.url(QStringLiteral("/confc/")).toString());
        awaitTask(flow.coordinator.login(QStringLiteral("13800138000"), QStringLiteral("1234")));
        // Makes the callback throw a StateError, which is not a sign-in error, after the tenant
        // has been bound and adapted.
        flow.activationRefusal = QStringLiteral("provider registry is unavailable for invalid config");

        QVERIFY_THROWS_EXCEPTION(StateError, awaitTask(flow.selection.select(listed(flow, 12))));
        // Cleared although the await threw. If it stayed set, the page would look as if a
        // selection were still running.
        QCOMPARE(flow.selection.selectingTenantId(), std::nullopt);
        // The page gets no message, since the failure was handed to the caller instead.
        QCOMPARE(flow.selection.errorMessage(), std::nullopt);

        // The page still answers a tap.
        awaitTask(flow.selection.select(listed(flow, 11)));
        QCOMPARE(flow.selection.errorMessage(),
                 std::optional<QString>(QStringLiteral("Dovetta助手登录暂不可用，请稍后再试")));
    }

    // Kinds are passed as int and cast back in the test. The numbers are the HTTP-like status the
    // sign-in error has to carry.
    void mapsEveryUserCentreFailure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        using K = CustomerApiFailureKind;
        using A = BusinessAuthErrorKind;
        QTest::newRow("invalidInput")
            << int(K::invalidInput) << int(A::invalidInput) << "请检查手机号和验证码" << 400;
        QTest::newRow("unauthorized")
            << int(K::unauthorized) << int(A::unauthorized) << "验证码不正确或已过期" << 401;
        QTest::newRow("rateLimited") << int(K::rateLimited) << int(A::rateLimited) << "操作频繁，请稍后重试"
                                     << 429;
        const QString notGarment = QStringLiteral("该账号不是Dovetta日记或Pellum批发版账号，不能登录Vandrel");
        // An unsupported product and a forbidden request both become `unauthorized`, with the same
        // message. Only the status 403 sets them apart from a wrong code, which has 401.
        QTest::newRow("unsupportedBusinessProduct")
            << int(K::unsupportedBusinessProduct) << int(A::unauthorized) << notGarment << 403;
        QTest::newRow("forbidden") << int(K::forbidden) << int(A::unauthorized) << notGarment << 403;
        QTest::newRow("badResponse") << int(K::badResponse) << int(A::badResponse)
                                     << "登录服务返回数据异常，请稍后重试" << 502;
        QTest::newRow("unavailable") << int(K::unavailable) << int(A::unavailable)
                                     << "登录失败，请检查网络后重试" << 503;
    }

    void mapsEveryUserCentreFailure()
    {
        QFETCH(int, kind);
        QFETCH(int, expectedKind);
        QFETCH(QString, message);
        QFETCH(int, status);
        // Called as a static function, so no login, server or Flow is needed to check the mapping.
        const BusinessAuthException mapped = GarmentTenantSelection::mapCustomerLoginException(
            CustomerApiException(CustomerApiFailureKind(kind), 9));
        QCOMPARE(int(mapped.kind()), expectedKind);
        QCOMPARE(mapped.message(), message);
        QCOMPARE(mapped.statusCode(), std::optional<qint64>(status));
        // None of the user-centre failures may ask for a takeover.
        QVERIFY(!mapped.takeoverRequired());
    }

    // Leaving the tenant page resets the garment sign-in (its session is logged out) and clears
    // what the page showed.
    void cancelResetsTheSignIn()
    {
        FakeHttpServer server;
        serveAccount(server, std::make_shared<Reply>(boundSessionReply()));
        Flow flow(server.url(QStringLiteral("/confc/")).toString());
        awaitTask(flow.coordinator.login(QStringLiteral("13800138000"), QStringLiteral("1234")));
        // The refused tap leaves a message for `cancel` to clear and sends no request, which
        // matters for the count below.
        awaitTask(flow.selection.select(listed(flow, 11)));
        QVERIFY(flow.selection.errorMessage());

        awaitTask(flow.selection.cancel());
        QCOMPARE(flow.coordinator.phase(), GarmentLoginPhase::idle);
        QCOMPARE(flow.selection.errorMessage(), std::nullopt);
        // Three requests are expected: the login, the listing and the logout. The test waits for
        // the third so that the last request is not read before it has arrived.
        QVERIFY(server.waitForRequests(3));
        QCOMPARE(server.lastRequest().formValue(QStringLiteral("apiKey")),
                 QStringLiteral("nv-confc-nvAuthc-logout"));
    }
};

QTEST_GUILESS_MAIN(TestGarmentTenantSelection)
#include "tst_garment_tenant_selection.moc"
