/*
 * Checks the context that carries a signed-in identity: its provider, stable subject, display
 * texts and cache namespace, all drawn from a login outcome. Small builders make CRM, Pellum and
 * Dovetta outcomes, and the tables pick them by name. The tests build contexts from an outcome
 * alone or from an outcome with a stated provider and subject, where the order of the checks
 * matters. They then try the CRM-only access, the choice of namespace, and reconcile, which takes
 * a newer outcome for the same identity and refuses one for another.
 */
#include "records/identity/provider_runtime_context.h"

#include "base/errors.h"

#include <QTest>

#include <optional>

using namespace vandrel;

namespace {

const QString kContextPellumUrl = QStringLiteral("https://pellum.example.com/pellum/");

// Fills the record directly instead of going through LoginResult::v2, so a test can use a subject
// with a leading blank. The app session is set, which makes this a v2 sign-in when the namespace
// is chosen.
LoginResult crmLogin(const QString& sub, std::optional<QString> name = std::nullopt)
{
    return LoginResult{.appSession = QStringLiteral("sess"),
                       .identityApiUrl = QStringLiteral("https://id.example.com/quorlin/api.do"),
                       .me = Me{.principal = Principal{.sub = sub, .name = std::move(name)}}};
}

// The user id 42 turns into the subject pellum-user:42, and the unit number shows up in the
// account label. The blanks around the name are deliberate, since the display name is expected
// without them.
PellumBusinessSession contextPellumSession(qint64 bizUnitId = 3)
{
    return PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("42"),
                                         QStringLiteral(" 王五 "), bizUnitId, std::nullopt,
                                         {kContextPellumUrl}, kContextPellumUrl);
}

DovettaBusinessSession contextDovettaSession()
{
    return DovettaBusinessSession::create(
        QStringLiteral("shop-7"), QStringLiteral("https://diary.example.com"),
        QStringLiteral("https://erp.example.com/"), QStringLiteral("sess-1"), QStringLiteral("sim-1"));
}

// The user id lu-7 becomes the subject of the legacy identity. There is no person's name here, so
// the display name has to fall back.
HubConfig legacyHub()
{
    return HubConfig{.hubUrl = QStringLiteral("wss://hub.example.com/ws"),
                     .clientId = QStringLiteral("cid"),
                     .token = QStringLiteral("t"),
                     .userId = QStringLiteral("lu-7")};
}

// The outcomes the tables name.
BusinessLoginOutcome outcomeNamed(const QString& name)
{
    // Tables hold a short name instead of the outcome itself, so rows stay readable and each test
    // builds a fresh outcome.
    if (name == QLatin1String("crm named"))
        return CrmBusinessLoginOutcome(crmLogin(QStringLiteral("staff:8"), QStringLiteral("  张三 ")));
    // The name is a space and an ideographic space (U+3000), so it counts as blank only if Unicode
    // whitespace is recognised.
    if (name == QLatin1String("crm blank name"))
        return CrmBusinessLoginOutcome(crmLogin(QStringLiteral("staff:8"), QStringLiteral(" \u3000")));
    if (name == QLatin1String("crm nameless"))
        return CrmBusinessLoginOutcome(crmLogin(QStringLiteral("staff:8")));
    if (name == QLatin1String("crm padded sub"))
        return CrmBusinessLoginOutcome(crmLogin(QStringLiteral(" staff:8"), QStringLiteral("张三")));
    if (name == QLatin1String("crm legacy"))
        return CrmBusinessLoginOutcome(LoginResult::legacyTeam(legacyHub()));
    if (name == QLatin1String("pellum"))
        return PellumBusinessLoginOutcome(contextPellumSession());
    // Dovetta is the fallback for a name not matched above, so a new kind of outcome needs its own
    // branch before this return.
    return DovettaBusinessLoginOutcome(contextDovettaSession());
}

} // namespace

class TestProviderRuntimeContext : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contextTakesItsTextsFromTheOutcome_data();
    void contextTakesItsTextsFromTheOutcome();
    void constructionChecksRunInOrder_data();
    void constructionChecksRunInOrder();
    void crmOutcomeIsOnlyForCrm();
    void namespaceFollowsTheKindOfSignIn();
    void reconcileKeepsTheIdentity();
};

// The display name is the trimmed personal name, or the provider's label if a CRM identity has
// none. The account label is the bare subject for CRM, and the provider's name with a unit or
// account for the others.
void TestProviderRuntimeContext::contextTakesItsTextsFromTheOutcome_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("accountLabel");
    QTest::newRow("crm name trimmed") << "crm named"
                                      << "staff:8"
                                      << "张三"
                                      << "staff:8";
    // A name made of blanks is treated like a missing one, so the user sees CRM instead of an
    // empty title.
    QTest::newRow("crm blank name") << "crm blank name"
                                    << "staff:8"
                                    << "CRM"
                                    << "staff:8";
    QTest::newRow("crm without name") << "crm nameless"
                                      << "staff:8"
                                      << "CRM"
                                      << "staff:8";
    // A legacy sign-in shows the hub user id as its account label, with no prefix added.
    QTest::newRow("crm legacy team") << "crm legacy"
                                     << "lu-7"
                                     << "CRM"
                                     << "lu-7";
    // The 3 is the builder's default unit number, so this text changes along with that default.
    QTest::newRow("pellum account set 3") << "pellum"
                                          << "pellum-user:42"
                                          << "王五"
                                          << "Pellum · 账套 3";
    QTest::newRow("dovetta") << "dovetta"
                             << "erp-account:https://erp.example.com/:shop-7"
                             << "shop-7"
                             << "Dovetta · shop-7";
}

void TestProviderRuntimeContext::contextTakesItsTextsFromTheOutcome()
{
    QFETCH(QString, outcome);
    QFETCH(QString, subject);
    QFETCH(QString, displayName);
    QFETCH(QString, accountLabel);
    const BusinessLoginOutcome from = outcomeNamed(outcome);
    const ProviderRuntimeContext context = ProviderRuntimeContext::fromOutcome(from);
    QCOMPARE(context.providerCode(), from.providerCode());
    QCOMPARE(context.stableSubject(), subject);
    QCOMPARE(context.displayName(), displayName);
    QCOMPARE(context.accountLabel(), accountLabel);
    QCOMPARE(context.outcome(), from);
    // Compared for every row, so the flag must be true for each CRM outcome, the legacy one
    // included, and false for Pellum and Dovetta.
    QCOMPARE(context.usesCrmRuntime(), from.providerCode() == BusinessProviderCode::crm);
}

// The checks run in three steps: the form of the given subject, then the provider, then whether
// the subject equals the outcome's. Rows with several faults fix that order, and an empty name
// column means the input is accepted.
void TestProviderRuntimeContext::constructionChecksRunInOrder_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    const QString subjectRule = QStringLiteral("must be non-empty and have no surrounding whitespace");
    const QString providerRule = QStringLiteral("must match providerCode");
    const QString subjectMatch = QStringLiteral("must match stableSubject");
    QTest::newRow("matching") << "crm named"
                              << "crm"
                              << "staff:8"
                              << ""
                              << "";
    QTest::newRow("empty subject") << "crm named"
                                   << "crm"
                                   << ""
                                   << "stableSubject" << subjectRule;
    QTest::newRow("padded subject") << "crm named"
                                    << "crm"
                                    << "staff:8 "
                                    << "stableSubject" << subjectRule;
    // An ideographic space in front is refused like an ordinary one, so the check must know
    // Unicode whitespace.
    QTest::newRow("ideographic space around") << "pellum"
                                              << "pellum"
                                              << "\u3000pellum-user:42"
                                              << "stableSubject" << subjectRule;
    // The given subject equals the outcome's own, padding included. Agreement does not excuse the
    // form, and the first check still refuses it.
    QTest::newRow("outcome's own padded subject") << "crm padded sub"
                                                  << "crm"
                                                  << " staff:8"
                                                  << "stableSubject" << subjectRule;
    // All three rules are broken here: the subject is padded, the provider differs and the
    // subjects do not match. The form of the subject is reported.
    QTest::newRow("subject before provider") << "crm named"
                                             << "pellum"
                                             << " x"
                                             << "stableSubject" << subjectRule;
    QTest::newRow("other provider") << "crm named"
                                    << "pellum"
                                    << "staff:8"
                                    << "outcome.providerCode" << providerRule;
    // The subject someone is well formed but belongs to neither side, so both later checks would
    // fail and the provider has to be named first.
    QTest::newRow("provider before subject match") << "dovetta"
                                                   << "pellum"
                                                   << "someone"
                                                   << "outcome.providerCode" << providerRule;
    QTest::newRow("other subject") << "crm named"
                                   << "crm"
                                   << "staff:9"
                                   << "outcome.stableSubject" << subjectMatch;
    QTest::newRow("pellum other subject") << "pellum"
                                          << "pellum"
                                          << "pellum-user:43"
                                          << "outcome.stableSubject" << subjectMatch;
}

void TestProviderRuntimeContext::constructionChecksRunInOrder()
{
    QFETCH(QString, outcome);
    QFETCH(QString, provider);
    QFETCH(QString, subject);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // The optional is read without a test, so the provider column must hold a wire name that the
    // lookup knows.
    const BusinessProviderCode code = *businessProviderFromWire(provider);
    try {
        const ProviderRuntimeContext context =
            ProviderRuntimeContext::create(outcomeNamed(outcome), code, subject);
        // A row that expects an error fails here if creation went through. The other way round, an
        // unexpected error in the accepted row fails below, because its name is compared with an
        // empty string.
        QVERIFY2(name.isEmpty(), "accepted");
        QCOMPARE(context.stableSubject(), subject);
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), name);
        QCOMPARE(error.message(), message);
    }
}

// The outcome comes back as it went in: the login result still has the name with its blanks,
// although the display name is trimmed.
void TestProviderRuntimeContext::crmOutcomeIsOnlyForCrm()
{
    const ProviderRuntimeContext crm =
        ProviderRuntimeContext::fromOutcome(outcomeNamed(QStringLiteral("crm named")));
    QCOMPARE(crm.crmOutcome().loginResult(), crmLogin(QStringLiteral("staff:8"), QStringLiteral("  张三 ")));

    // For the other providers there is no CRM identity to hand out, so the call must throw instead
    // of giving an empty one. Callers can ask usesCrmRuntime first.
    for (const char* other : {"pellum", "dovetta"}) {
        const ProviderRuntimeContext context =
            ProviderRuntimeContext::fromOutcome(outcomeNamed(QString::fromLatin1(other)));
        QVERIFY(!context.usesCrmRuntime());
        try {
            (void)context.crmOutcome();
            QFAIL("gave a CRM outcome");
        } catch (const StateError& error) {
            // The message ends with the provider's own name, for example
            // BusinessProviderCode.pellum.
            QCOMPARE(error.message(), QStringLiteral("CRM identity is unavailable for BusinessProviderCode.")
                                          + QLatin1String(other));
        }
    }
}

// The app session decides for CRM: with one the subject is provider:crm:staff:8, without one it
// gets the legacy-hub part. Losing that choice would move an identity's caches to another folder.
void TestProviderRuntimeContext::namespaceFollowsTheKindOfSignIn()
{
    const ProviderRuntimeContext v2 =
        ProviderRuntimeContext::fromOutcome(outcomeNamed(QStringLiteral("crm named")));
    QCOMPARE(v2.principalNamespace().subject(), QStringLiteral("provider:crm:staff:8"));
    // Asking twice must give equal values, so callers may fetch the namespace whenever they need
    // it.
    QCOMPARE(v2.principalNamespace(), v2.principalNamespace());

    // Without an app session the identity's caches live apart from a v2 identity's.
    const ProviderRuntimeContext legacy =
        ProviderRuntimeContext::fromOutcome(outcomeNamed(QStringLiteral("crm legacy")));
    QCOMPARE(legacy.principalNamespace().subject(), QStringLiteral("provider:crm:legacy-hub:lu-7"));
    QCOMPARE(legacy.principalNamespace(),
             PrincipalCacheNamespace::forLegacyHub(BusinessProviderCode::crm, QStringLiteral("lu-7")));

    // A Pellum identity gets the ordinary provider form, built from its stable subject.
    const ProviderRuntimeContext pellum =
        ProviderRuntimeContext::fromOutcome(outcomeNamed(QStringLiteral("pellum")));
    QCOMPARE(
        pellum.principalNamespace(),
        PrincipalCacheNamespace::forProvider(BusinessProviderCode::pellum, QStringLiteral("pellum-user:42")));
}

// Reconcile returns a new context from a newer outcome, while the provider and subject must stay
// those of the old one. Texts such as the display name may change.
void TestProviderRuntimeContext::reconcileKeepsTheIdentity()
{
    const ProviderRuntimeContext context =
        ProviderRuntimeContext::fromOutcome(outcomeNamed(QStringLiteral("crm nameless")));
    // The first context had no name and showed CRM. The new outcome has the same subject staff:8
    // and brings a name, which must reach both the display name and the stored login result.
    const ProviderRuntimeContext refreshed = context.reconcile(
        CrmBusinessLoginOutcome(crmLogin(QStringLiteral("staff:8"), QStringLiteral("李四"))));
    QCOMPARE(refreshed.stableSubject(), QStringLiteral("staff:8"));
    QCOMPARE(refreshed.displayName(), QStringLiteral("李四"));
    QCOMPARE(refreshed.crmOutcome().loginResult().me.principal.name,
             std::optional<QString>(QStringLiteral("李四")));

    // A refresh that names someone else cannot slip into the running identity.
    try {
        (void)context.reconcile(CrmBusinessLoginOutcome(crmLogin(QStringLiteral("staff:9"))));
        QFAIL("reconciled another subject");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), QStringLiteral("outcome.stableSubject"));
    }
    const ProviderRuntimeContext pellum =
        ProviderRuntimeContext::fromOutcome(outcomeNamed(QStringLiteral("pellum")));
    // The CRM outcome is given the Pellum subject on purpose. The subjects match, so the provider
    // check alone can refuse it.
    try {
        (void)pellum.reconcile(CrmBusinessLoginOutcome(crmLogin(QStringLiteral("pellum-user:42"))));
        QFAIL("reconciled a CRM outcome into a Pellum identity");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), QStringLiteral("outcome.providerCode"));
    }
}

QTEST_GUILESS_MAIN(TestProviderRuntimeContext)
#include "tst_provider_runtime_context.moc"
