/*
 * Checks how the binding coordinator creates, keeps, swaps and retires the assistant controller as
 * the signed-in identity changes. Each coordinator test builds a kit whose factory makes a real
 * controller and repository over a fake service, then binds or drops identities and looks at the
 * current controller and at which services were closed. The history store writes under the kit's
 * scratch root, so a later controller for the same namespace can read what an earlier one saved.
 * The kit disposes its coordinator while the clock, registry and scratch directory are still
 * alive.
 */
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "test_wait.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

namespace {

// The home page's part: a controller factory over fake providers, recording what it made.
struct BindingKit {
    // The factory captures this, so a kit has to stay at one address. The coordinator is the last
    // member declared: everything make() uses is built before it and destroyed after it.
    BindingKit()
        : coordinator(AssistantBindingCoordinator::neutral(
            [this](const AssistantPrincipalIdentity& identity,
                   const PrincipalCacheNamespace& cacheNamespace) { return make(identity, cacheNamespace); }))
    {
    }

    ~BindingKit()
    {
        // An exception that left a destructor would end the whole test program, so a failed
        // dispose only prints a warning.
        try {
            awaitTask(coordinator->dispose());
        } catch (...) {
            qWarning("coordinator did not dispose");
        }
        // Lets work that is already queued run now, while the members it may use still exist.
        FakeClock::settle();
    }

    std::shared_ptr<AssistantController> make(const AssistantPrincipalIdentity& identity,
                                              const PrincipalCacheNamespace& cacheNamespace)
    {
        Q_UNUSED(identity);
        // Thrown before a service is made, so a failed bind adds nothing to services.
        if (failFactory)
            throw StateError(QStringLiteral("Assistant cannot bind without a provider lease"));
        auto service = std::make_shared<FakeAssistantService>();
        services.append(service);
        auto repository = std::make_shared<AssistantRepository>(
            service, registry, std::make_shared<JsonAssistantHistoryStore>(cacheNamespace), 180s, nullptr);
        // Only the subject handed to the controller is wrong; the store still uses the supplied
        // namespace. The coordinator can notice the mismatch only by comparing the controller's
        // subject with the namespace it asked for.
        const QString subject =
            wrongNamespace ? QStringLiteral("provider:pellum:someone-else") : cacheNamespace.subject();
        return std::make_shared<AssistantController>(registry, subject, BusinessProviderCode::pellum,
                                                     repository);
    }

    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC)};
    // Holds a reference to clock, so it has to be declared after it.
    ScopedClock clockScope{clock};
    AssistantScratchRoot root;
    ActivityRegistry registry;
    QList<std::shared_ptr<FakeAssistantService>> services;
    bool failFactory = false;
    bool wrongNamespace = false;
    std::unique_ptr<AssistantBindingCoordinator> coordinator;
};

// A provider whose close waits until the test lets it finish.
class SlowClosingAssistantService final : public FakeAssistantService {
public:
    // The base close is called at once as an argument, and its task is moved into the coroutine.
    // The coroutine is static and takes the gate by value, so its frame keeps the gate alive and
    // does not touch this service after suspending.
    QCoro::Task<> close() override { return closeSlowly(gate, FakeAssistantService::close()); }
    std::shared_ptr<AssistantRaceGate> gate = std::make_shared<AssistantRaceGate>();

private:
    static QCoro::Task<> closeSlowly(std::shared_ptr<AssistantRaceGate> gate, QCoro::Task<> inner)
    {
        co_await std::move(inner);
        // A signal emitted before the await would be missed and the close would hang, so a gate
        // that has already ended is not awaited.
        if (!gate->hasEnded())
            co_await qCoro(gate.get(), &AssistantRaceGate::ended);
    }
};

// The default subject is the one assistantTestNamespace() uses, so the two defaults describe the
// same principal.
AssistantPrincipalIdentity bindingIdentity(const QString& subject = QStringLiteral("user-42"),
                                           const QString& display = QStringLiteral("王小明"))
{
    return AssistantPrincipalIdentity::create(subject, display, QStringLiteral("门店 A"));
}

} // namespace

class TestAssistantBindingCoordinator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty crmSub means no CRM identity is passed, and an empty errorName means create()
    // should succeed. The first row pairs " staff:7 " with the CRM subject "staff:7", which shows
    // that the comparison is made on the trimmed subject.
    void identityRules_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("crmSub");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QString>("errorMessage");
        QTest::newRow("trimmed subject") << " staff:7 "
                                         << "王"
                                         << "店"
                                         << "staff:7"
                                         << ""
                                         << "";
        QTest::newRow("blank subject") << "  "
                                       << "王"
                                       << "店"
                                       << ""
                                       << "stableSubject"
                                       << "must not be blank";
        QTest::newRow("blank display") << "staff:7"
                                       << " "
                                       << "店"
                                       << ""
                                       << "displayName"
                                       << "must not be blank";
        QTest::newRow("blank label") << "staff:7"
                                     << "王"
                                     << "\t"
                                     << ""
                                     << "accountLabel"
                                     << "must not be blank";
        QTest::newRow("crm mismatch") << "staff:7"
                                      << "王"
                                      << "店"
                                      << "staff:8"
                                      << "crmIdentity.principal.sub"
                                      << "must match stableSubject";
    }

    void identityRules()
    {
        QFETCH(QString, subject);
        QFETCH(QString, display);
        QFETCH(QString, label);
        QFETCH(QString, crmSub);
        QFETCH(QString, errorName);
        QFETCH(QString, errorMessage);
        std::optional<Me> crm;
        if (!crmSub.isEmpty())
            crm = Me{.principal = Principal{.sub = crmSub}};
        try {
            const AssistantPrincipalIdentity identity =
                AssistantPrincipalIdentity::create(subject, display, label, crm, true);
            // Reaching this point in a row that expects an error fails the test, so a missing
            // exception is caught as well as a wrong one.
            QVERIFY(errorName.isEmpty());
            QCOMPARE(identity.stableSubject, subject.trimmed());
            QCOMPARE(identity.crmIdentity, crm);
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), errorName);
            QCOMPARE(error.message(), errorMessage);
            // The trimmed row does not throw, so this applies to the mismatch row, where the error
            // shows the CRM subject "staff:8" and not the stable one.
            if (!crmSub.isEmpty())
                QCOMPARE(error.shownValue(), crmSub);
        }
    }

    // The stable subject and namespace decide whether a controller is kept. A new display name is
    // not a new principal, whether it comes through switchPrincipalIdentity or is changed back
    // through bindPrincipalOrReconcile.
    void theSamePrincipalKeepsItsController()
    {
        BindingKit kit;
        const PrincipalCacheNamespace ns = assistantTestNamespace();
        awaitTask(kit.coordinator->bindPrincipalOrReconcile(bindingIdentity(), ns));
        const std::shared_ptr<AssistantController> first = kit.coordinator->controller();
        QVERIFY(first);
        awaitTask(kit.coordinator->switchPrincipalIdentity(
            bindingIdentity(QStringLiteral("user-42"), QStringLiteral("新名")), ns));
        awaitTask(kit.coordinator->bindPrincipalOrReconcile(bindingIdentity(), ns));
        QCOMPARE(kit.coordinator->controller(), first);
        // The factory ran once for all three calls.
        QCOMPARE(kit.services.size(), 1);
        QVERIFY(!first->isDisposed());
    }

    void anotherPrincipalOrNamespaceSwapsTheController_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<BusinessProviderCode>("provider");
        QTest::newRow("other principal") << "user-43" << BusinessProviderCode::pellum;
        // The subject stays "user-42", so only the provider in the namespace can cause this swap.
        QTest::newRow("same subject, other provider") << "user-42" << BusinessProviderCode::dovetta;
    }

    void anotherPrincipalOrNamespaceSwapsTheController()
    {
        QFETCH(QString, subject);
        QFETCH(BusinessProviderCode, provider);
        BindingKit kit;
        awaitTask(kit.coordinator->bindPrincipalOrReconcile(bindingIdentity(), assistantTestNamespace()));
        const std::shared_ptr<AssistantController> first = kit.coordinator->controller();
        awaitTask(kit.coordinator->bindPrincipalOrReconcile(
            bindingIdentity(subject), PrincipalCacheNamespace::forProvider(provider, subject)));
        QVERIFY(kit.coordinator->controller() != first);
        QVERIFY(first->isDisposed());
        // The old controller is already disposed when the bind returns, but its service may still
        // be closing, so this waits for the close.
        QVERIFY(waitFor([&kit] { return kit.services.first()->isClosed(); }));
        QCOMPARE(kit.services.size(), 2);
        QCOMPARE(kit.coordinator->boundNamespace()->subject(),
                 PrincipalCacheNamespace::forProvider(provider, subject).subject());
    }

    void losingTheIdentityKeepsTheHistoryForTheNextSignIn()
    {
        BindingKit kit;
        QVERIFY(waitFor([] { return true; }));
        // Losing an identity when nothing was ever bound has to complete quietly.
        awaitTask(kit.coordinator->confirmedIdentityLost(AssistantIdentityLossReason::explicitLogout));
        QVERIFY(!kit.coordinator->controller());

        awaitTask(kit.coordinator->switchPrincipalIdentity(bindingIdentity(), assistantTestNamespace()));
        QCOMPARE(awaitTask(kit.coordinator->controller()->send(QStringLiteral("库存"))), true);
        FakeClock::settle();
        awaitTask(kit.coordinator->confirmedIdentityLost(AssistantIdentityLossReason::quorlinUnauthorized));
        QVERIFY(!kit.coordinator->controller());
        // Once the awaited loss returns, the service is closed and no retirement is pending, in
        // contrast to a swap, where the test has to wait for the close.
        QVERIFY(kit.services.first()->isClosed());
        QCOMPARE(kit.coordinator->pendingRetirementCount(), 0);

        // The same namespace leads a new store to the same file, so the new controller starts with
        // the saved question and its answer although it shares no object with the old one.
        awaitTask(kit.coordinator->switchPrincipalIdentity(bindingIdentity(), assistantTestNamespace()));
        const std::shared_ptr<AssistantController> again = kit.coordinator->controller();
        QCOMPARE(again->currentMessages().size(), 2);
        QCOMPARE(again->currentMessages().last().markdown, QStringLiteral("答复：库存"));
    }

    void aFactoryThatFailsOrIgnoresTheNamespaceLeavesNoBinding_data()
    {
        QTest::addColumn<bool>("wrongNamespace");
        QTest::addColumn<QString>("message");
        QTest::newRow("factory fails") << false << "Assistant cannot bind without a provider lease";
        QTest::newRow("other namespace")
            << true << "AssistantController factory ignored the supplied principal namespace";
    }

    void aFactoryThatFailsOrIgnoresTheNamespaceLeavesNoBinding()
    {
        QFETCH(bool, wrongNamespace);
        QFETCH(QString, message);
        BindingKit kit;
        awaitTask(kit.coordinator->bindPrincipalOrReconcile(bindingIdentity(), assistantTestNamespace()));
        const std::shared_ptr<AssistantController> first = kit.coordinator->controller();
        // Exactly one of the two faults is switched on, and only after the first bind has
        // succeeded, so there is a working controller to lose.
        kit.failFactory = !wrongNamespace;
        kit.wrongNamespace = wrongNamespace;
        try {
            awaitTask(kit.coordinator->switchPrincipalIdentity(
                bindingIdentity(QStringLiteral("user-43")),
                PrincipalCacheNamespace::forProvider(BusinessProviderCode::pellum,
                                                     QStringLiteral("user-43"))));
            QFAIL("the bind should have failed");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), message);
        }
        // The previous controller is not put back after a failed bind: it belonged to another
        // principal, so having none is the correct state.
        QVERIFY(!kit.coordinator->controller());
        QVERIFY(first->isDisposed());
        // Here the factory did return a controller, and the coordinator has to close the one it
        // rejected. When the factory throws there is no second service to check.
        if (wrongNamespace)
            QVERIFY(waitFor([&kit] { return kit.services.last()->isClosed(); }));
    }

    // Holds the first controller's close at a gate while a second one is bound, then checks that
    // the loss and both dispose calls stay open until the gate ends.
    void disposeWaitsForEveryClose()
    {
        auto slow = std::make_shared<SlowClosingAssistantService>();
        BindingKit kit;
        // Replaces the kit's own coordinator before anything is bound to it, because its factory
        // makes only ordinary services.
        kit.coordinator = AssistantBindingCoordinator::neutral(
            [&kit, slow](const AssistantPrincipalIdentity&, const PrincipalCacheNamespace& cacheNamespace) {
                // The first bind gets the slow service; later binds get services that close
                // without waiting.
                std::shared_ptr<FakeAssistantService> service =
                    kit.services.isEmpty() ? std::shared_ptr<FakeAssistantService>(slow)
                                           : std::make_shared<FakeAssistantService>();
                kit.services.append(service);
                auto repository = std::make_shared<AssistantRepository>(
                    service, kit.registry, std::make_shared<JsonAssistantHistoryStore>(cacheNamespace), 180s,
                    nullptr);
                return std::make_shared<AssistantController>(kit.registry, cacheNamespace.subject(),
                                                             BusinessProviderCode::pellum, repository);
            });
        awaitTask(kit.coordinator->bindPrincipalOrReconcile(bindingIdentity(), assistantTestNamespace()));
        // The loss cannot finish until the gate ends, so awaiting it here would block the test.
        // Its outcome is collected on the side, in a shared object the running task can still
        // write to.
        auto lost = std::make_shared<vandrel::testing::detail::TaskOutcome<void>>();
        vandrel::testing::detail::collectOutcome(
            kit.coordinator->confirmedIdentityLost(AssistantIdentityLossReason::quorlinForbidden), lost);
        // A new bind completes although the old controller is still closing, so a slow close does
        // not hold up the next sign-in.
        awaitTask(kit.coordinator->switchPrincipalIdentity(
            bindingIdentity(QStringLiteral("user-43")),
            PrincipalCacheNamespace::forProvider(BusinessProviderCode::pellum, QStringLiteral("user-43"))));
        FakeClock::settle();
        // The one pending retirement is the first controller, held at the gate.
        QCOMPARE(kit.coordinator->pendingRetirementCount(), 1);

        auto first = std::make_shared<vandrel::testing::detail::TaskOutcome<void>>();
        vandrel::testing::detail::collectOutcome(kit.coordinator->dispose(), first);
        // A second dispose must not return early just because the first is under way; it waits for
        // the same closes.
        auto second = std::make_shared<vandrel::testing::detail::TaskOutcome<void>>();
        vandrel::testing::detail::collectOutcome(kit.coordinator->dispose(), second);
        FakeClock::settle();
        QVERIFY(!lost->done);
        QVERIFY(!first->done);
        QVERIFY(!second->done);
        // The second service has closed already, so the held gate is the only thing keeping the
        // calls open.
        QVERIFY(kit.services.last()->isClosed());

        // Ending the gate releases the slow close, and with it the loss and both disposals.
        slow->gate->end(AssistantRaceEnd::workEnded);
        QVERIFY(waitFor([&] { return lost->done && first->done && second->done; }));
        QCOMPARE(kit.coordinator->pendingRetirementCount(), 0);
        try {
            awaitTask(kit.coordinator->bindPrincipalOrReconcile(bindingIdentity(), assistantTestNamespace()));
            QFAIL("a disposed coordinator must refuse to bind");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("AssistantBindingCoordinator is disposed"));
        }
        // Unlike a bind, reporting a lost identity after disposal is accepted and does nothing
        // that throws. The kit's destructor then disposes once more, which has to be harmless too.
        awaitTask(kit.coordinator->confirmedIdentityLost(AssistantIdentityLossReason::explicitLogout));
    }
};

QTEST_MAIN(TestAssistantBindingCoordinator)
#include "tst_assistant_binding_coordinator.moc"
