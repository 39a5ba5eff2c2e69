// The end of a Pellum or Dovetta sign-in on the home page: the Pellum account books and a
// session storage refuses, and the Dovetta takeover through the real login page model. The
// Pellum and Dovetta clients talk to loopback services; every other part of the page is a
// recording fake.
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "home_identity_flow_fixture.h"
#include "home_sign_in_completion_fixture.h"
#include "ui/signin/login_page_model.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using SignInReply = FakeHttpServer::Reply;

namespace {

// Used both to queue the replies and to filter the recorded requests, so the two have to name the
// same path.
const QString kSignInDovettaPath = QStringLiteral("/api/sim/login");
const QString kSignInRegenKey = QStringLiteral("nv-confc-nvAuthc-regenSession");
// Handed to the registry only. Neither test runs a server behind it, and neither expects a request
// to it.
const QString kSignInWholesale = QStringLiteral("https://wholesale.example.com:8443/pellum/");
const QString kSignInErp = QStringLiteral("https://erp.example.com:8443/pellum/");

// Only the book and the session id vary. User 42 and the URL list are the same for every book, so
// a test recognises the installed session by its bizUnitId.
Json signInPellumData(qint64 bizUnitId, const QString& sessionId)
{
    return Json{
        {"sessionId", sessionId.toStdString()},
        {"userId", 42},
        {"userName", "王五"},
        {"extProps",
         {{"bizUnitId", bizUnitId}, {"pellumUrls", Json::array({"https://pellum.example.com/pellum/"})}}}};
}

// The id goes in twice, as the typed argument and inside the raw JSON. Keep the two equal, or the
// book offered and its JSON would disagree.
PellumAccessibleTenant signInBook(qint64 bizUnitId, const QString& label)
{
    return PellumAccessibleTenant::create(
        bizUnitId, label, Json{{"bizUnitId", bizUnitId}, {"bizUnitName", label.toStdString()}});
}

// Books get the ids 7, 9, 11 and so on: three books give 7 + 2 * 0, 7 + 2 * 1 and 7 + 2 * 2. The
// session itself is the same for any number of books. With one book the test expects 7 installed
// without a request, so that session has to carry 7 already.
PellumBusinessLoginOutcome signInPellumOutcome(int books)
{
    QList<PellumAccessibleTenant> offered;
    for (int index = 0; index < books; ++index)
        offered << signInBook(7 + 2 * index, QStringLiteral("门店") + QString::number(index + 1));
    return PellumBusinessLoginOutcome(homeFlowPellumSession(), offered);
}

// The two session ids differ on purpose: the takeover test expects "sess-d" to be installed, so
// mixing it up with "sim-d" would show.
Json signInDovettaOk()
{
    return Json{{"code", 0},
                {"message", "success"},
                {"data",
                 {{"status", "ok"},
                  {"baseUrl", kSignInErp.toStdString()},
                  {"sessionId", "sess-d"},
                  {"simSessionId", "sim-d"}}}};
}

// Points the fixture's registry at loopback sign-in services.
void signInUseServices(HomeIdentityFlowFixture& fixture, const FakeHttpServer& server)
{
    // Replaces the registry the fixture came with, so both callers do this before they take a
    // lease or ask for a client. Pellum requests go below /confc/ and Dovetta requests to the
    // server's root. The servers are declared before the fixture in the tests and so outlive it.
    fixture.registry = std::make_unique<BusinessProviderRegistry>(
        VandrelProviderBuildConfig::selectable(), std::make_shared<CrmSignInClient>(),
        BusinessSignInServiceAddresses{.confcBaseUrl = server.url(QStringLiteral("/confc/")).toString(),
                                       .dovettaServiceBaseUrl = server.url().toString(),
                                       .dovettaWholesaleBaseUrl = kSignInWholesale});
}

} // namespace

// The Pellum tests hand a ready outcome straight to onLoginSuccess. The Dovetta test gets there
// through the login page's callback, which also covers the wiring between page and flow.
class TestHomePellumDovettaSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a test that counts warning
    // lines sees only its own.
    void init() { Log::resetForTesting(); }

    void pellumAccountBooks_data();
    void pellumAccountBooks();
    void pellumSessionRefusedByStorageRunsFromMemory();
    void dovettaTakeoverThroughTheLoginPage();
};

void TestHomePellumDovettaSignIn::pellumAccountBooks_data()
{
    QTest::addColumn<int>("books");
    // What the fake dialog answers; an empty value stands for a cancelled dialog. The one-book row
    // expects no dialog, so its empty choice plays no part there.
    QTest::addColumn<std::optional<qint64>>("choice");
    QTest::addColumn<bool>("switchWhileAsked");
    QTest::addColumn<QString>("error");        // empty: none
    QTest::addColumn<qint64>("installedBook"); // 0: nothing installed

    // Cancelling is reported as an error, unlike the provider switch in the last row, which
    // installs nothing either but ends without a failure.
    QTest::newRow("several books, 取消")
        << 3 << std::optional<qint64>() << false << QStringLiteral("请选择账套后继续") << qint64(0);
    QTest::newRow("one book: no dialog") << 1 << std::optional<qint64>() << false << QString() << qint64(7);
    QTest::newRow("a book chosen") << 3 << std::optional<qint64>(9) << false << QString() << qint64(9);
    QTest::newRow("provider switched while the dialog is open")
        << 3 << std::optional<qint64>(9) << true << QString() << qint64(0);
}

void TestHomePellumDovettaSignIn::pellumAccountBooks()
{
    QFETCH(int, books);
    QFETCH(std::optional<qint64>, choice);
    QFETCH(bool, switchWhileAsked);
    QFETCH(QString, error);
    QFETCH(qint64, installedBook);

    FakeHttpServer confc;
    // The reply repeats the bizUnitId found in the request. Book 9 can therefore end up installed
    // only if the flow asked for book 9, not because the server was set up with it. Any other
    // apiKey gets a 404.
    confc.setHandler([](const FakeHttpServer::Request& request) {
        if (request.formValue(QStringLiteral("apiKey")) != kSignInRegenKey)
            return SignInReply::empty(404);
        const Json params = Json::parse(request.formValue(QStringLiteral("jsonParam")).toStdString());
        return SignInReply::json(200, Json{{"code", 0},
                                           {"success", true},
                                           {"data", signInPellumData(params.at("bizUnitId").get<qint64>(),
                                                                     QStringLiteral("sess-chosen"))}});
    });
    HomeIdentityFlowFixture fixture;
    signInUseServices(fixture, confc);
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::pellum);
    fixture.chosenBook = choice;
    const QString dialog = QStringLiteral("dialog.book(%1)").arg(books);
    // The gate holds the flow at the dialog step until it is opened. In rows without a switch it
    // stays null and the flow runs through.
    const std::shared_ptr<SerialChainGate> gate = switchWhileAsked ? fixture.hold(dialog) : nullptr;

    const std::shared_ptr<SignInRun> run =
        startSignIn(fixture.flow->onLoginSuccess(signInPellumOutcome(books), lease));
    if (gate) {
        // Switching before the dialog step is recorded would make the lease stale too early, and
        // the check that the dialog appeared would fail. The order is: dialog open, CRM activated,
        // then the answer 9 let through to a lease that is no longer current.
        QVERIFY(waitFor([&] { return fixture.steps.contains(dialog); }));
        fixture.guard.activate(fixture.scopeOf(BusinessProviderCode::crm), BusinessProviderCode::crm);
        gate->open();
    }
    QVERIFY(waitFor([&] { return run->done; }));

    QVERIFY(!run->otherFailure);
    // Holds for the switched row as well, since its dialog was recorded before the switch.
    QCOMPARE(fixture.steps.contains(dialog), books > 1);
    if (error.isEmpty()) {
        QVERIFY(!run->authFailure);
    } else {
        QVERIFY(run->authFailure);
        QCOMPARE(run->authFailure->kind(), BusinessAuthErrorKind::invalidInput);
        QCOMPARE(run->authFailure->message(), error);
        // The 400 comes from the client side: this row expects no request to the server at all.
        QCOMPARE(run->authFailure->statusCode(), std::optional<qint64>(400));
    }
    // The regenerated session is asked for only for a book chosen on a current page.
    QCOMPARE(confc.requestCount(), installedBook != 0 && books > 1 ? 1 : 0);

    // These rows stop here, since the checks below dereference a provider context that they expect
    // to be missing.
    if (installedBook == 0) {
        signInExpectNothingInstalled(fixture.identity);
        QVERIFY(!fixture.pellumStored());
        return;
    }
    const HomeIdentityMembers& identity = fixture.identity;
    QVERIFY(identity.identitySettled);
    // An unset source falls back to local, so it fails the comparison instead of being read from
    // an empty optional.
    QCOMPARE(credSourceName(identity.credentialSource.value_or(CredSource::local)), QStringLiteral("store"));
    QVERIFY(identity.providerContext);
    const auto* installed = identity.providerContext->outcome().as<PellumBusinessLoginOutcome>();
    QVERIFY(installed);
    QCOMPARE(installed->session().bizUnitId(), installedBook);
    // A CRM sign-in fills these four members; after a Pellum one they have to stay empty, or CRM
    // data would sit beside a Pellum identity.
    QVERIFY(!identity.me && !identity.confirmedMe && !identity.storedSession && !identity.serviceTokens);
    // The session is saved as the sign-in (or the book's regeneration) returned it.
    const PellumSessionLoadResult stored =
        awaitTask(fixture.scopeOf(BusinessProviderCode::pellum)->pellumSessionStore().load());
    QVERIFY(stored.session);
    QCOMPARE(*stored.session, installed->session());
    // A Pellum identity gets neither messaging nor the device hub.
    for (const QString& step : std::as_const(fixture.steps))
        QVERIFY2(!step.startsWith(QStringLiteral("im.")) && !step.startsWith(QStringLiteral("hub.")),
                 qPrintable(step));
    QVERIFY(fixture.steps.contains(QStringLiteral("choice.save(pellum)")));
}

void TestHomePellumDovettaSignIn::pellumSessionRefusedByStorageRunsFromMemory()
{
    HomeIdentityFlowFixture fixture;
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::pellum);
    // The count is far above what one sign-in writes, so every attempt to save fails, not just the
    // first.
    fixture.storage->failNextWrites(1000);

    // One book keeps the dialog and the network out of this test, so the registry needs no
    // loopback service.
    awaitTask(fixture.flow->onLoginSuccess(signInPellumOutcome(1), lease));

    QCOMPARE(credSourceName(fixture.identity.credentialSource.value_or(CredSource::local)),
             QStringLiteral("memory"));
    QVERIFY(fixture.identity.providerContext);
    QVERIFY(fixture.identity.identitySettled);
    fixture.storage->clearFailures();
    QVERIFY(!fixture.pellumStored());
    const QStringList lines = signInLogLines(QStringLiteral("W [auth]"));
    // One refused session gives exactly one warning. Only the end of the line is compared, which
    // leaves the log's own prefix out of it.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(kSignInMemoryLine.arg(QStringLiteral("pellum"))),
             qPrintable(lines.first()));
}

void TestHomePellumDovettaSignIn::dovettaTakeoverThroughTheLoginPage()
{
    FakeHttpServer diary;
    // Replies are served in the order queued: the first login is told the account is in use, the
    // second succeeds. Both are HTTP 200 with code 0, so only data.status tells them apart.
    diary.enqueue("POST", kSignInDovettaPath,
                  SignInReply::json(200, Json{{"code", 0}, {"data", {{"status", "session_kicked"}}}}));
    diary.enqueue("POST", kSignInDovettaPath, SignInReply::json(200, signInDovettaOk()));
    HomeIdentityFlowFixture fixture;
    signInUseServices(fixture, diary);
    const ProviderRuntimeLease lease = signInLoginPageLease(fixture, BusinessProviderCode::dovetta);

    // The login page as the home page builds it for this lease.
    LoginPageModel page;
    LoginPageInputs inputs;
    inputs.auth =
        LoginAuthFunctions::forClient(fixture.registry->authClientFor(BusinessProviderCode::dovetta));
    HomeIdentityFlow* flow = fixture.flow.get();
    // The lambda holds a plain pointer to a flow the fixture owns. The page is declared after the
    // fixture and destroyed first, so the callback cannot outlive the flow. The lease is copied,
    // tying the outcome to the page it was built for.
    inputs.onLoginSuccess = [flow, lease](BusinessLoginOutcome outcome) {
        return flow->onLoginSuccess(std::move(outcome), lease);
    };
    page.setInputs(std::move(inputs));
    QVERIFY(page.usesPassword());
    // The padding is deliberate: the request is expected to carry "shop-7" without the spaces.
    page.setAccountText(QStringLiteral(" shop-7 "));
    page.setSecretText(QStringLiteral(" pw "));
    page.setConsent(true);
    page.login();

    QVERIFY(waitFor([&] { return !page.takeoverMessage().isEmpty(); }));
    QVERIFY(page.takeoverMessage().contains(QStringLiteral("该账号已在其他设备登录，是否强制接管？")));
    // The login is still running while the question is open, and nothing may be installed before
    // the user answers.
    QVERIFY(page.isLoggingIn());
    QVERIFY(!fixture.identity.providerContext);

    page.answerTakeover(true);
    // The identity is checked below without another wait, so the page has to stay in its
    // logging-in state until the flow has finished installing.
    QVERIFY(waitFor([&] { return !page.isLoggingIn(); }));
    QCOMPARE(page.errorMessage(), QString());

    const QList<FakeHttpServer::Request> posts = diary.requestsTo("POST", kSignInDovettaPath);
    QCOMPARE(posts.size(), 2);
    // The first attempt must not carry the flag at all; it appears only after the user agreed,
    // otherwise a plain login would push out the other device unasked.
    QVERIFY(!posts.at(0).json().contains("force"));
    QVERIFY(posts.at(1).json().at("force") == Json(true));
    QVERIFY(posts.at(1).json().at("account") == Json("shop-7"));

    const HomeIdentityMembers& identity = fixture.identity;
    QVERIFY(identity.identitySettled);
    QVERIFY(identity.providerContext);
    QCOMPARE(identity.providerContext->providerCode(), BusinessProviderCode::dovetta);
    QCOMPARE(credSourceName(identity.credentialSource.value_or(CredSource::local)), QStringLiteral("store"));
    const auto* installed = identity.providerContext->outcome().as<DovettaBusinessLoginOutcome>();
    QVERIFY(installed);
    QCOMPARE(installed->session().sessionId, QStringLiteral("sess-d"));
    // Reads the session back through the provider's store, so the check covers what was saved and
    // not just what the page holds in memory.
    const DovettaSessionLoadResult stored =
        awaitTask(fixture.scopeOf(BusinessProviderCode::dovetta)->dovettaSessionStore().load());
    QVERIFY(stored.session);
    QCOMPARE(*stored.session, installed->session());
    QVERIFY(fixture.steps.contains(QStringLiteral("choice.save(dovetta)")));
}

QTEST_MAIN(TestHomePellumDovettaSignIn)
#include "tst_home_pellum_dovetta_sign_in.moc"
