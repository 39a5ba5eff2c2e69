/*
 * Checks the values a business sign-in ends in: two exception types with fixed text forms, and one
 * login outcome for each of three providers. An outcome is built from a session or login result
 * and derives from it a stable subject, the text that identifies the account, next to its provider
 * code. BusinessLoginOutcome then wraps any of the three, answers the same two questions and gives
 * the concrete type back through as<>(). The helpers build equal values from equal arguments, so
 * the tests can compare an outcome with a freshly made session.
 */
#include "records/identity/business_sign_in.h"

#include "base/errors.h"

#include <QTest>

#include <optional>

using namespace vandrel;

// Lets the enum travel through a test data column, which stores its values by meta type. The macro
// specialises a global template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(BusinessAuthErrorKind)

namespace {

const QString kPellumUrl = QStringLiteral("https://pellum.example.com/pellum/");

LoginResult loginWithSubject(const QString& sub)
{
    return LoginResult{.appSession = QStringLiteral("sess"),
                       .identityApiUrl = QStringLiteral("https://id.example.com/quorlin/api.do"),
                       .me = Me{.principal = Principal{.sub = sub}}};
}

PellumBusinessSession pellumSession(const QString& userId = QStringLiteral("42"), qint64 bizUnitId = 7)
{
    return PellumBusinessSession::create(QStringLiteral("sess-1"), userId, QStringLiteral("王五"), bizUnitId,
                                         std::nullopt, {kPellumUrl}, kPellumUrl);
}

// The id and label go in twice, as fields and inside the JSON. Building both from the same
// arguments keeps them in step, and two calls with equal arguments give tenants that compare
// equal.
PellumAccessibleTenant tenant(qint64 bizUnitId, const char* label)
{
    return PellumAccessibleTenant::create(bizUnitId, QString::fromUtf8(label),
                                          Json{{"bizUnitId", bizUnitId}, {"bizUnitName", label}});
}

// The account name is padded with blanks, and the ERP address has a port and a trailing slash.
// dovettaOutcomeTakesTheSessionsSubject() relies on both to show what the subject trims and what
// it keeps.
DovettaBusinessSession dovettaSession()
{
    return DovettaBusinessSession::create(QStringLiteral(" shop-7 "),
                                          QStringLiteral("https://diary.example.com"),
                                          QStringLiteral("https://erp.example.com:8443/pellum/"),
                                          QStringLiteral("sess-1"), QStringLiteral("sim-1"));
}

// The FormatError message building `make` threw, or none when it succeeded.
template <typename Make> std::optional<QString> formatErrorOf(Make make)
{
    try {
        make();
    } catch (const FormatError& error) {
        return error.message();
    }
    // No value means that nothing was thrown, which stays distinct from an exception with an empty
    // message.
    return std::nullopt;
}

} // namespace

class TestBusinessSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void authFailureHasItsTextForm_data();
    void authFailureHasItsTextForm();
    void registryFailureHasItsTextForm();
    void crmSubjectIsCheckedButNotTrimmed_data();
    void crmSubjectIsCheckedButNotTrimmed();
    void legacyTeamSubjectIsTheHubUser();
    void pellumOutcomeOwnsItsAccountSets();
    void dovettaOutcomeTakesTheSessionsSubject();
    void neutralOutcomeTellsItsProvider();
};

void TestBusinessSignIn::authFailureHasItsTextForm_data()
{
    QTest::addColumn<BusinessAuthErrorKind>("kind");
    QTest::addColumn<int>("status"); // -1: none
    QTest::addColumn<bool>("takeover");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");

    QTest::newRow("invalid input with status")
        << BusinessAuthErrorKind::invalidInput << 400 << false
        << "BusinessAuthException(kind: BusinessAuthErrorKind.invalidInput, statusCode: 400): "
           "请输入正确的手机号"
        << "BusinessAuthException(kind: BusinessAuthErrorKind.invalidInput, statusCode: 400)";
    // The takeover flag is set here but appears in neither text, so code that needs it must ask
    // takeoverRequired().
    QTest::newRow("unauthorized with takeover")
        << BusinessAuthErrorKind::unauthorized << 409 << true
        << "BusinessAuthException(kind: BusinessAuthErrorKind.unauthorized, statusCode: 409): "
           "请输入正确的手机号"
        << "BusinessAuthException(kind: BusinessAuthErrorKind.unauthorized, statusCode: 409)";
    QTest::newRow("rate limited, status 0 is still a status")
        << BusinessAuthErrorKind::rateLimited << 0 << false
        << "BusinessAuthException(kind: BusinessAuthErrorKind.rateLimited, statusCode: 0): 请输入正确的手机号"
        << "BusinessAuthException(kind: BusinessAuthErrorKind.rateLimited, statusCode: 0)";
    QTest::newRow("unavailable without status")
        << BusinessAuthErrorKind::unavailable << -1 << false
        << "BusinessAuthException(kind: BusinessAuthErrorKind.unavailable): 请输入正确的手机号"
        << "BusinessAuthException(kind: BusinessAuthErrorKind.unavailable)";
    QTest::newRow("bad response")
        << BusinessAuthErrorKind::badResponse << 502 << false
        << "BusinessAuthException(kind: BusinessAuthErrorKind.badResponse, statusCode: 502): "
           "请输入正确的手机号"
        << "BusinessAuthException(kind: BusinessAuthErrorKind.badResponse, statusCode: 502)";
}

void TestBusinessSignIn::authFailureHasItsTextForm()
{
    QFETCH(BusinessAuthErrorKind, kind);
    QFETCH(int, status);
    QFETCH(bool, takeover);
    QFETCH(QString, text);
    QFETCH(QString, what);
    // The int column cannot hold "none", so -1 stands for it. A test for below zero, and not for
    // zero, keeps status 0 a real value: -1 gives no status, 0 gives "statusCode: 0".
    const std::optional<qint64> statusCode = status < 0 ? std::nullopt : std::optional<qint64>(status);
    const BusinessAuthException error(kind, QStringLiteral("请输入正确的手机号"), statusCode, takeover);
    QCOMPARE(error.kind(), kind);
    QCOMPARE(error.message(), QStringLiteral("请输入正确的手机号"));
    QCOMPARE(error.statusCode(), statusCode);
    QCOMPARE(error.takeoverRequired(), takeover);
    QCOMPARE(error.toString(), text);
    // The message may be a server's text: what() (which logs may show) leaves it out.
    QCOMPARE(QString::fromUtf8(error.what()), what);
}

void TestBusinessSignIn::registryFailureHasItsTextForm()
{
    const BusinessProviderRegistryException error(BusinessProviderRegistryErrorKind::providerSwitchForbidden,
                                                  QStringLiteral("正式包不允许切换业务方"));
    QCOMPARE(error.kind(), BusinessProviderRegistryErrorKind::providerSwitchForbidden);
    QCOMPARE(error.message(), QStringLiteral("正式包不允许切换业务方"));
    const QString text = QStringLiteral(
        "BusinessProviderRegistryException(BusinessProviderRegistryErrorKind.providerSwitchForbidden): "
        "正式包不允许切换业务方");
    QCOMPARE(error.toString(), text);
    // Here what() does include the message, unlike that of BusinessAuthException, so the two types
    // must not be given a shared what().
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

void TestBusinessSignIn::crmSubjectIsCheckedButNotTrimmed_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("staff") << "staff:41" << true;
    QTest::newRow("padded, kept as it is") << " staff:41 " << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << " \t " << false;
    // QString::trimmed() does not remove U+FEFF, so a blank check built on it would accept this
    // subject. The mark stands second because fromUtf8() drops one at the very start.
    QTest::newRow("ideographic space and byte-order mark") << QString::fromUtf8("\u3000\uFEFF") << false;
}

void TestBusinessSignIn::crmSubjectIsCheckedButNotTrimmed()
{
    QFETCH(QString, sub);
    QFETCH(bool, accepted);
    // The constructor may throw, so the outcome is created inside the lambda and kept in an
    // optional. After a refusal it stays empty, and the test returns before reading it.
    std::optional<CrmBusinessLoginOutcome> outcome;
    const std::optional<QString> error =
        formatErrorOf([&] { outcome.emplace(CrmBusinessLoginOutcome(loginWithSubject(sub))); });
    if (!accepted) {
        QCOMPARE(error, std::optional<QString>(QStringLiteral("stableSubject must not be empty")));
        return;
    }
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    // Blanks count only for the emptiness check: " staff:41 " comes back with both of its blanks.
    QCOMPARE(outcome->stableSubject(), sub);
    QCOMPARE(outcome->providerCode(), BusinessProviderCode::crm);
    QCOMPARE(outcome->loginResult(), loginWithSubject(sub));
}

void TestBusinessSignIn::legacyTeamSubjectIsTheHubUser()
{
    // A legacy team result names its identity by the hub user; a blank one is refused alike.
    const HubConfig hub{.hubUrl = QStringLiteral("wss://hub.example.com/ws"),
                        .clientId = QStringLiteral("cid"),
                        .token = QStringLiteral("t"),
                        .userId = QStringLiteral("lu-7")};
    QCOMPARE(CrmBusinessLoginOutcome(LoginResult::legacyTeam(hub)).stableSubject(), QStringLiteral("lu-7"));
    // A copy that differs in the user id alone, so the refusal can have no other cause.
    HubConfig blankUser = hub;
    blankUser.userId = QStringLiteral("  ");
    QCOMPARE(formatErrorOf([&] { (void)CrmBusinessLoginOutcome(LoginResult::legacyTeam(blankUser)); }),
             std::optional<QString>(QStringLiteral("stableSubject must not be empty")));
}

void TestBusinessSignIn::pellumOutcomeOwnsItsAccountSets()
{
    QList<PellumAccessibleTenant> tenants{tenant(7, "总店"), tenant(9, "分店")};
    const PellumBusinessLoginOutcome outcome(pellumSession(), tenants);
    QCOMPARE(outcome.providerCode(), BusinessProviderCode::pellum);
    // The subject is "pellum-user:" plus the session's user id. The business unit, 7 in this
    // session, is not part of it.
    QCOMPARE(outcome.stableSubject(), QStringLiteral("pellum-user:42"));
    QCOMPARE(outcome.session(), pellumSession());

    // What the caller does with its list afterwards does not reach the outcome.
    tenants.removeFirst();
    // The caller's list now holds 9 and 11, while the outcome must still hold 7 and 9. An outcome
    // that kept a reference to the list would fail the next check.
    tenants.append(tenant(11, "仓库"));
    QCOMPARE(outcome.accessibleTenants(),
             (QList<PellumAccessibleTenant>{tenant(7, "总店"), tenant(9, "分店")}));

    // The garment sign-in builds one from a session alone.
    const PellumBusinessLoginOutcome bare(pellumSession(QStringLiteral("u-9")));
    // Leaving out the second argument gives an empty list. The user id need not be a number
    // either: "u-9" goes into the subject unchanged.
    QVERIFY(bare.accessibleTenants().isEmpty());
    QCOMPARE(bare.stableSubject(), QStringLiteral("pellum-user:u-9"));
}

void TestBusinessSignIn::dovettaOutcomeTakesTheSessionsSubject()
{
    const DovettaBusinessLoginOutcome outcome(dovettaSession());
    QCOMPARE(outcome.providerCode(), BusinessProviderCode::dovetta);
    // The subject joins the ERP address and the account name with a colon. " shop-7 " appears as
    // "shop-7", while the port and the trailing slash of the address stay; the diary address does
    // not appear.
    QCOMPARE(outcome.stableSubject(),
             QStringLiteral("erp-account:https://erp.example.com:8443/pellum/:shop-7"));
    QCOMPARE(outcome.session(), dovettaSession());
}

void TestBusinessSignIn::neutralOutcomeTellsItsProvider()
{
    const BusinessLoginOutcome crm = CrmBusinessLoginOutcome(loginWithSubject(QStringLiteral("staff:41")));
    const BusinessLoginOutcome pellum = PellumBusinessLoginOutcome(pellumSession(), {tenant(9, "分店")});
    const BusinessLoginOutcome dovetta = DovettaBusinessLoginOutcome(dovettaSession());

    QCOMPARE(crm.providerCode(), BusinessProviderCode::crm);
    QCOMPARE(crm.stableSubject(), QStringLiteral("staff:41"));
    // as<>() yields something that tests true only for the type held, so its result has to be
    // checked before it is used with ->.
    QVERIFY(crm.as<CrmBusinessLoginOutcome>());
    QVERIFY(!crm.as<PellumBusinessLoginOutcome>());

    QCOMPARE(pellum.providerCode(), BusinessProviderCode::pellum);
    QCOMPARE(pellum.stableSubject(), QStringLiteral("pellum-user:42"));
    QVERIFY(pellum.as<PellumBusinessLoginOutcome>());
    QCOMPARE(pellum.as<PellumBusinessLoginOutcome>()->accessibleTenants().size(), 1);
    QVERIFY(!pellum.as<DovettaBusinessLoginOutcome>());

    QCOMPARE(dovetta.providerCode(), BusinessProviderCode::dovetta);
    QCOMPARE(dovetta.stableSubject(), dovettaSession().stableSubject());
    QVERIFY(dovetta.as<DovettaBusinessLoginOutcome>());
    QVERIFY(!dovetta.as<CrmBusinessLoginOutcome>());

    // Both sides hold the same session, and one has a tenant while the other has none. Equality of
    // the wrapper therefore has to look beyond provider and subject, into the account list.
    QVERIFY(pellum != BusinessLoginOutcome(PellumBusinessLoginOutcome(pellumSession())));
}

QTEST_GUILESS_MAIN(TestBusinessSignIn)
#include "tst_business_sign_in.moc"
