/*
 * Checks how ProviderRuntimeLease and ProviderRuntimeLeaseGuard decide whether work begun for a
 * sign-in may still take effect. A lease ties a provider to one credential scope object and an
 * epoch; the guard hands leases out and raises the epoch on activation, renewal and invalidation.
 * A login outcome goes through acceptOutcome() and becomes a context only if its lease is still
 * current and its provider is the lease's. A test that needs a guard makes its own, so its epochs
 * count from 1.
 */
#include "state/session/provider_runtime_lease.h"

#include "base/errors.h"
#include "state/session/provider_credential_scope.h"

#include "in_memory_secure_storage.h"

#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

const QString kPellumUrl = QStringLiteral("https://pellum.example.com/pellum/");

std::shared_ptr<ProviderCredentialScope> scopeOf(BusinessProviderCode code)
{
    // Each call makes a new scope over a new storage, so two calls with the same code give two
    // different objects. The currency tests depend on that.
    return ProviderCredentialScope::create(code, std::make_shared<InMemorySecureStorage>());
}

BusinessLoginOutcome pellumOutcome()
{
    // The user id 42 and the number 3 return in the tests as the subject pellum-user:42 and in the
    // account label.
    return PellumBusinessLoginOutcome(
        PellumBusinessSession::create(QStringLiteral("sess-1"), QStringLiteral("42"), QStringLiteral("王五"),
                                      3, std::nullopt, {kPellumUrl}, kPellumUrl));
}

BusinessLoginOutcome dovettaOutcome()
{
    return DovettaBusinessLoginOutcome(DovettaBusinessSession::create(
        QStringLiteral("shop-7"), QStringLiteral("https://diary.example.com"),
        QStringLiteral("https://erp.example.com"), QStringLiteral("sess-1"), QStringLiteral("sim-1")));
}

} // namespace

class TestProviderRuntimeLease : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leaseChecksRunInOrder_data();
    void leaseChecksRunInOrder();
    void eachActivationMakesTheEarlierLeasesStale();
    void currencyNeedsTheVeryScopeObject_data();
    void currencyNeedsTheVeryScopeObject();
    void renewKeepsProviderAndScope();
    void aRefusedLeaseLeavesTheGuardAsItWas();
    void invalidateEndsEveryLease();
    void outcomesOfAnotherProviderAreDropped();
};

void TestProviderRuntimeLease::leaseChecksRunInOrder_data()
{
    QTest::addColumn<QString>("scope"); // "" : no scope
    QTest::addColumn<QString>("provider");
    QTest::addColumn<qint64>("epoch");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("valid") << "crm"
                           << "crm" << qint64(1) << ""
                           << "";
    QTest::newRow("other provider's scope") << "pellum"
                                            << "dovetta" << qint64(1) << "credentialScope.providerCode"
                                            << "must match providerCode";
    // Two things are wrong in this row, the scope's provider and the epoch. The expected name is
    // the scope's, which fixes that the scope is checked first.
    QTest::newRow("scope before epoch") << "crm"
                                        << "pellum" << qint64(0) << "credentialScope.providerCode"
                                        << "must match providerCode";
    QTest::newRow("epoch zero") << "dovetta"
                                << "dovetta" << qint64(0) << "epoch"
                                << "must be positive";
    QTest::newRow("epoch negative") << "pellum"
                                    << "pellum" << qint64(-3) << "epoch"
                                    << "must be positive";
    QTest::newRow("no scope") << ""
                              << "crm" << qint64(1) << "credentialScope"
                              << "must not be null";
}

void TestProviderRuntimeLease::leaseChecksRunInOrder()
{
    QFETCH(QString, scope);
    QFETCH(QString, provider);
    QFETCH(qint64, epoch);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // The results of businessProviderFromWire() are dereferenced without a check, so the table may
    // hold only known wire codes; the empty scope name is turned into a null pointer before that.
    const std::shared_ptr<ProviderCredentialScope> credentials =
        scope.isEmpty() ? nullptr : scopeOf(*businessProviderFromWire(scope));
    try {
        const ProviderRuntimeLease lease(*businessProviderFromWire(provider), credentials, epoch);
        // An empty name marks the row that must be accepted. A lease accepted in another row fails
        // here, and an error in the valid row fails in the handler, where its name is compared
        // with the empty one.
        QVERIFY2(name.isEmpty(), "accepted");
        QCOMPARE(lease.epoch(), epoch);
        QCOMPARE(lease.credentialScope(), credentials);
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), name);
        QCOMPARE(error.message(), message);
    }
}

void TestProviderRuntimeLease::eachActivationMakesTheEarlierLeasesStale()
{
    ProviderRuntimeLeaseGuard guard;
    QVERIFY(!guard.currentLease());
    const auto scope = scopeOf(BusinessProviderCode::pellum);
    const ProviderRuntimeLease first = guard.activate(scope, BusinessProviderCode::pellum);
    // The provider is the same again; a new activation alone is enough to make the first lease
    // stale.
    const ProviderRuntimeLease second =
        guard.activate(scopeOf(BusinessProviderCode::pellum), BusinessProviderCode::pellum);
    QCOMPARE(first.epoch(), qint64(1));
    QCOMPARE(second.epoch(), qint64(2));
    QVERIFY(!guard.isCurrent(first));
    QVERIFY(guard.isCurrent(second));
    // Even a matching outcome is dropped under the older lease.
    QVERIFY(!guard.acceptOutcome(first, pellumOutcome()));
    const std::optional<ProviderRuntimeContext> context = guard.acceptOutcome(second, pellumOutcome());
    QVERIFY(context);
    QCOMPARE(context->stableSubject(), QStringLiteral("pellum-user:42"));
    QCOMPARE(context->accountLabel(), QStringLiteral("Pellum · 账套 3"));
}

void TestProviderRuntimeLease::currencyNeedsTheVeryScopeObject_data()
{
    QTest::addColumn<QString>("held"); // how the tested lease differs from the guard's
    QTest::addColumn<bool>("current");
    QTest::newRow("the guard's own") << "same" << true;
    QTest::newRow("a copy of it") << "copy" << true;
    QTest::newRow("another scope of the provider") << "other scope" << false;
    QTest::newRow("an earlier epoch") << "earlier epoch" << false;
}

void TestProviderRuntimeLease::currencyNeedsTheVeryScopeObject()
{
    QFETCH(QString, held);
    QFETCH(bool, current);
    ProviderRuntimeLeaseGuard guard;
    // This extra activation brings the next lease to epoch 2. The earlier-epoch case can then use
    // 2 - 1 = 1, while epoch 0 would be refused by the lease's constructor before the guard saw
    // it.
    guard.activate(scopeOf(BusinessProviderCode::dovetta), BusinessProviderCode::dovetta);
    const auto scope = scopeOf(BusinessProviderCode::dovetta);
    const ProviderRuntimeLease active = guard.activate(scope, BusinessProviderCode::dovetta);
    std::optional<ProviderRuntimeLease> lease;
    if (held == QLatin1String("same"))
        lease = active;
    else if (held == QLatin1String("copy"))
        lease = ProviderRuntimeLease(BusinessProviderCode::dovetta, scope, active.epoch());
    else if (held == QLatin1String("other scope"))
        lease = ProviderRuntimeLease(BusinessProviderCode::dovetta, scopeOf(BusinessProviderCode::dovetta),
                                     active.epoch());
    else
        lease = ProviderRuntimeLease(BusinessProviderCode::dovetta, scope, active.epoch() - 1);
    // Only the lease differs between the rows, as the outcome matches the provider in each, so
    // both answers have to agree.
    QCOMPARE(guard.isCurrent(*lease), current);
    QCOMPARE(guard.acceptOutcome(*lease, dovettaOutcome()).has_value(), current);
}

void TestProviderRuntimeLease::renewKeepsProviderAndScope()
{
    ProviderRuntimeLeaseGuard guard;
    const auto scope = scopeOf(BusinessProviderCode::crm);
    const ProviderRuntimeLease signedIn = guard.activate(scope, BusinessProviderCode::crm);
    const ProviderRuntimeLease renewed = guard.renewCurrent(signedIn);
    QCOMPARE(renewed.epoch(), signedIn.epoch() + 1);
    QCOMPARE(renewed.providerCode(), BusinessProviderCode::crm);
    QVERIFY(renewed.credentialScope() == scope);
    QVERIFY(guard.isCurrent(renewed));
    QVERIFY(!guard.isCurrent(signedIn));
    try {
        // signedIn has epoch 1 and the guard now holds 2, so a second renewal from the same lease
        // is refused. It must not count up either: the two checks after the handler still find the
        // renewed lease in place.
        guard.renewCurrent(signedIn);
        QFAIL("renewed a stale lease");
    } catch (const StateError& error) {
        QCOMPARE(error.message(), QStringLiteral("cannot renew a stale provider runtime lease"));
    }
    QVERIFY(guard.isCurrent(renewed));
    QCOMPARE(guard.epoch(), renewed.epoch());
}

void TestProviderRuntimeLease::aRefusedLeaseLeavesTheGuardAsItWas()
{
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease active =
        guard.activate(scopeOf(BusinessProviderCode::pellum), BusinessProviderCode::pellum);
    // The crm scope does not fit pellum, so no lease can be made. The epoch staying at 1 shows
    // that a refused activation neither uses up a number nor replaces the active lease.
    QVERIFY_THROWS_EXCEPTION(
        ArgumentError, guard.activate(scopeOf(BusinessProviderCode::crm), BusinessProviderCode::pellum));
    QVERIFY(guard.isCurrent(active));
    QCOMPARE(guard.epoch(), qint64(1));
}

void TestProviderRuntimeLease::invalidateEndsEveryLease()
{
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease active =
        guard.activate(scopeOf(BusinessProviderCode::crm), BusinessProviderCode::crm);
    guard.invalidate();
    QVERIFY(!guard.currentLease());
    QVERIFY(!guard.isCurrent(active));
    QVERIFY_THROWS_EXCEPTION(StateError, guard.renewCurrent(active));
    // The count goes on, so no lease from before the invalidation can ever match again.
    const ProviderRuntimeLease next =
        guard.activate(scopeOf(BusinessProviderCode::crm), BusinessProviderCode::crm);
    // The first activation took 1 and invalidate() moved on to 2 without a lease, which leaves 3
    // for this one.
    QCOMPARE(next.epoch(), qint64(3));
}

void TestProviderRuntimeLease::outcomesOfAnotherProviderAreDropped()
{
    ProviderRuntimeLeaseGuard guard;
    const ProviderRuntimeLease lease =
        guard.activate(scopeOf(BusinessProviderCode::pellum), BusinessProviderCode::pellum);
    // The lease is current here, so the provider alone makes the guard drop the outcome. The next
    // line shows that the lease is still usable afterwards.
    QVERIFY(!guard.acceptOutcome(lease, dovettaOutcome()));
    QVERIFY(guard.acceptOutcome(lease, pellumOutcome()));
}

QTEST_GUILESS_MAIN(TestProviderRuntimeLease)
#include "tst_provider_runtime_lease.moc"
