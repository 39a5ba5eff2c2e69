/*
 * Checks the order in which the provider bootstrap coordinator calls its home page and reports
 * states, above all when a start-up and a user's pick overlap. FakeHome supplies the callbacks and
 * records both the calls and the reported state names; a load, resolve or prime call normally
 * hands back a task that waits on a PendingAnswer until the test answers it. A test therefore
 * starts a run, finds the open call by its traced name, answers it, and compares the recorded
 * lists exactly. FakeHome must outlive the coordinator and its runs, so tests declare it first.
 */
#include "state/session/provider_bootstrap_coordinator.h"

#include "base/errors.h"

#include "test_wait.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace vandrel;
using namespace vandrel::testing;

// One call the coordinator made to the home page, answered when the test says so.
class PendingAnswer : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;
    ProviderSessionResolution resolution = ProviderSessionUnauthenticated{};
    std::optional<BusinessProviderCode> selection;

    void answer(ProviderSessionResolution value)
    {
        resolution = value;
        finish();
    }
    void answerSelection(std::optional<BusinessProviderCode> value)
    {
        selection = value;
        finish();
    }
    // The exception is kept here and thrown later inside answerOf(), so it reaches the coordinator
    // through the task it awaits and not at the moment the test calls this.
    void fail() { fail(std::make_exception_ptr(std::runtime_error("home page failure"))); }
    void fail(std::exception_ptr value)
    {
        error = std::move(value);
        finish();
    }
    // The value or error has to be set before this runs, since the signal lets the waiting
    // coroutine go on. Called directly, it completes a priming call, which has no value to give.
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

namespace {

constexpr auto kCrm = BusinessProviderCode::crm;
constexpr auto kPellum = BusinessProviderCode::pellum;
constexpr auto kDovetta = BusinessProviderCode::dovetta;

// Waits for the answer and throws its error, if it has one. Checking done first matters because
// the signal is sent once: waiting for it after the fact would never end.
QCoro::Task<> answerOf(QPointer<PendingAnswer> call)
{
    if (!call->done)
        co_await qCoro(call.data(), &PendingAnswer::finished);
    if (call->error)
        std::rethrow_exception(call->error);
}

// The value is read only after answerOf() has returned, so a failed call throws here and its
// resolution is never looked at. selectionOf() works the same way.
QCoro::Task<ProviderSessionResolution> resolutionOf(QPointer<PendingAnswer> call)
{
    co_await answerOf(call);
    co_return call->resolution;
}

QCoro::Task<std::optional<BusinessProviderCode>> selectionOf(QPointer<PendingAnswer> call)
{
    co_await answerOf(call);
    co_return call->selection;
}

QString traced(const char* operation, BusinessProviderCode code)
{
    return QLatin1String(operation) + QLatin1Char(' ') + wireCode(code);
}

// The home page as the coordinator sees it: every call is traced ("resolve pellum", "prime crm",
// "load", "save dovetta") and every future waits for the test, unless the test answers it at
// once through `answerAtOnce`.
class FakeHome {
public:
    // Each PendingAnswer is held by pointer, so a reference from call() stays valid when later
    // calls make the vector grow; onlyTheNewestRunReports holds two of them at once.
    std::vector<std::pair<QString, std::unique_ptr<PendingAnswer>>> calls;
    // Also lists operations that leave nothing to answer, namely saves and a priming that throws
    // at once, so it can be longer than calls.
    QStringList trace;
    QStringList states;
    // Read when callbacks() runs, so it must be set before the coordinator is built;
    // primeThrowsAtOnce is read only when priming is requested.
    bool primeGiven = true;
    bool primeThrowsAtOnce = false;

    ProviderBootstrapCallbacks callbacks()
    {
        ProviderBootstrapCallbacks result{
            .resolveProviderSession =
                [this](BusinessProviderCode code) { return resolutionOf(start(traced("resolve", code))); },
            .primeDefaultProvider = {},
            .loadSelection = [this] { return selectionOf(start(QStringLiteral("load"))); },
            .saveSelection = [this](BusinessProviderCode code) { trace << traced("save", code); },
            .onBootstrapStateChanged =
                [this](const ProviderBootstrapState& state) { states << providerBootstrapStateName(state); },
        };
        if (primeGiven) {
            // Not a coroutine itself, as it contains no co_await. The throw below therefore leaves
            // the call directly, before any task exists, which is a different path from a priming
            // that fails through answerOf().
            result.primeDefaultProvider = [this](BusinessProviderCode code) -> QCoro::Task<> {
                if (primeThrowsAtOnce) {
                    trace << traced("prime", code);
                    throw StateError(QStringLiteral("默认业务方冷启动只用于可选业务方包的 CRM"));
                }
                return answerOf(start(traced("prime", code)));
            };
        }
        return result;
    }

    // The latest call traced as `operation`.
    PendingAnswer& call(const QString& operation)
    {
        // Searches from the back because one operation may be traced more than once. A missing
        // call throws, which stops the test instead of handing it an unrelated answer.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->first == operation)
                return *it->second;
        }
        throw std::logic_error("no such call");
    }

private:
    QPointer<PendingAnswer> start(const QString& operation)
    {
        trace << operation;
        calls.emplace_back(operation, std::make_unique<PendingAnswer>());
        return QPointer<PendingAnswer>(calls.back().second.get());
    }
};

// Turns a data row's name into a build result. Any name other than the two special ones must be a
// valid wire code, since the looked-up value is used directly.
VandrelProviderBuildConfigResult buildNamed(const QString& name)
{
    if (name == QLatin1String("selectable"))
        return VandrelProviderBuildConfig::selectable();
    if (name == QLatin1String("broken"))
        return VandrelProviderConfigError(VandrelProviderConfigErrorKind::invalidFixedProviderCode,
                                          QStringLiteral("unknown provider"));
    return VandrelProviderBuildConfig::fixed(*businessProviderFromWire(name));
}

// Expects a state and a wire code separated by one blank: "authenticated pellum" gives an
// authenticated answer for pellum, and any other first word gives an unauthenticated one.
ProviderSessionResolution resolutionNamed(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char(' '));
    const BusinessProviderCode code = *businessProviderFromWire(parts.at(1));
    if (parts.at(0) == QLatin1String("authenticated"))
        return ProviderSessionAuthenticated{code};
    return ProviderSessionUnauthenticated{code};
}

const QString kResolving = QStringLiteral("ProviderBootstrapResolving");
const QString kAuthenticated = QStringLiteral("ProviderBootstrapAuthenticated");
const QString kUnauthenticated = QStringLiteral("ProviderBootstrapUnauthenticated");

} // namespace

class TestProviderBootstrapCoordinator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void initialStateIsNotReported_data();
    void initialStateIsNotReported();
    void aConfigurationErrorIsAllThatIsReported();
    void startResolvesTheStoredOrFixedProvider_data();
    void startResolvesTheStoredOrFixedProvider();
    void withNothingStoredTheDefaultProviderIsPrimed_data();
    void withNothingStoredTheDefaultProviderIsPrimed();
    void onlyTheNewestRunReports_data();
    void onlyTheNewestRunReports();
    void aPickWhileTheStoredChoiceLoadsWins();
    void aLaterPickSilencesThePriming();
    void selectionIsRefusedWhereTheBuildDecides_data();
    void selectionIsRefusedWhereTheBuildDecides();
    void aDestroyedCoordinatorFallsSilent();
};

void TestProviderBootstrapCoordinator::initialStateIsNotReported_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("state");
    QTest::newRow("broken") << "broken"
                            << "ProviderBootstrapConfigError";
    QTest::newRow("selectable") << "selectable"
                                << "ProviderBootstrapSelecting";
    // A fixed build stands at Resolving from construction, before anything has been asked of the
    // home page.
    QTest::newRow("fixed") << "pellum"
                           << "ProviderBootstrapResolving";
}

void TestProviderBootstrapCoordinator::initialStateIsNotReported()
{
    QFETCH(QString, build);
    QFETCH(QString, state);
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(build), home.callbacks());
    QCOMPARE(providerBootstrapStateName(coordinator.state()), state);
    QVERIFY(home.states.isEmpty());
    QVERIFY(home.trace.isEmpty());
}

void TestProviderBootstrapCoordinator::aConfigurationErrorIsAllThatIsReported()
{
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(QStringLiteral("broken")), home.callbacks());
    // This run has nothing to wait for, so it is complete on return, without a turn of the event
    // loop.
    QCoro::Task<> run = coordinator.start();
    QVERIFY(run.isReady());
    QCOMPARE(home.states, QStringList{QStringLiteral("ProviderBootstrapConfigError")});
    // Not even the stored choice is read.
    QVERIFY(home.trace.isEmpty());
}

void TestProviderBootstrapCoordinator::startResolvesTheStoredOrFixedProvider_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("stored"); // only for the selectable build
    QTest::addColumn<QString>("answer"); // "fail": the resolve callback fails
    // The last entry also names the call the test has to answer, so the resolve must stay at the
    // end of each list.
    QTest::addColumn<QStringList>("trace");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("stored pellum, restored")
        << "selectable"
        << "pellum"
        << "authenticated pellum" << QStringList{"load", "resolve pellum"} << kAuthenticated;
    QTest::newRow("stored pellum, nothing usable")
        << "selectable"
        << "pellum"
        << "unauthenticated pellum" << QStringList{"load", "resolve pellum"} << kUnauthenticated;
    // A session for dovetta does not answer a question about pellum, so even an authenticated
    // reply ends as unauthenticated.
    QTest::newRow("answer for another provider")
        << "selectable"
        << "pellum"
        << "authenticated dovetta" << QStringList{"load", "resolve pellum"} << kUnauthenticated;
    QTest::newRow("resolve fails") << "selectable"
                                   << "crm"
                                   << "fail" << QStringList{"load", "resolve crm"} << kUnauthenticated;
    QTest::newRow("fixed crm, restored")
        << "crm"
        << ""
        << "authenticated crm" << QStringList{"resolve crm"} << kAuthenticated;
    QTest::newRow("fixed dovetta, no session")
        << "dovetta"
        << ""
        << "unauthenticated dovetta" << QStringList{"resolve dovetta"} << kUnauthenticated;
    QTest::newRow("fixed pellum, build error") << "pellum"
                                               << ""
                                               << "fail" << QStringList{"resolve pellum"} << kUnauthenticated;
}

void TestProviderBootstrapCoordinator::startResolvesTheStoredOrFixedProvider()
{
    QFETCH(QString, build);
    QFETCH(QString, stored);
    QFETCH(QString, answer);
    QFETCH(QStringList, trace);
    QFETCH(QString, outcome);
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(build), home.callbacks());
    // QCoro tasks start eagerly: by the time this returns, the run has gone as far as its first
    // unanswered call, so home.call() can find it at once.
    QCoro::Task<> run = coordinator.start();
    if (build == QLatin1String("selectable")) {
        // While the stored choice is still loading nothing is reported, because there is no
        // provider to resolve yet.
        QVERIFY(home.states.isEmpty());
        home.call(QStringLiteral("load")).answerSelection(businessProviderFromWire(stored));
        drainEvents();
    }
    // Resolving is reported as soon as the run begins, and the run waits for the home page.
    QCOMPARE(home.states, QStringList{kResolving});
    QVERIFY(!run.isReady());
    PendingAnswer& resolve = home.call(trace.last());
    if (answer == QLatin1String("fail"))
        resolve.fail();
    else
        resolve.answer(resolutionNamed(answer));
    QVERIFY(waitFor([&run] { return run.isReady(); }));
    QCOMPARE(home.states, (QStringList{kResolving, outcome}));
    QCOMPARE(home.trace, trace);
    QCOMPARE(providerBootstrapStateName(coordinator.state()), outcome);
}

void TestProviderBootstrapCoordinator::withNothingStoredTheDefaultProviderIsPrimed_data()
{
    QTest::addColumn<QString>("prime"); // "ok", "fail", "throw" (at once), "missing"
    QTest::addColumn<QStringList>("trace");
    // All four rows end unauthenticated; how the priming goes decides when that is reported, not
    // what is reported.
    QTest::newRow("primed") << "ok" << QStringList{"load", "prime crm"};
    QTest::newRow("priming fails") << "fail" << QStringList{"load", "prime crm"};
    QTest::newRow("priming refuses at once") << "throw" << QStringList{"load", "prime crm"};
    QTest::newRow("no priming callback") << "missing" << QStringList{"load"};
}

void TestProviderBootstrapCoordinator::withNothingStoredTheDefaultProviderIsPrimed()
{
    QFETCH(QString, prime);
    QFETCH(QStringList, trace);
    FakeHome home;
    home.primeGiven = prime != QLatin1String("missing");
    home.primeThrowsAtOnce = prime == QLatin1String("throw");
    ProviderBootstrapCoordinator coordinator(buildNamed(QStringLiteral("selectable")), home.callbacks());
    QCoro::Task<> run = coordinator.start();
    home.call(QStringLiteral("load")).answerSelection(std::nullopt);
    drainEvents();
    // Only these two rows leave a priming call open. With "throw" it is traced but never stored in
    // calls, so looking it up here would end the test with "no such call".
    if (prime == QLatin1String("ok") || prime == QLatin1String("fail")) {
        QCOMPARE(home.states, QStringList{kResolving});
        QVERIFY(!run.isReady());
        PendingAnswer& priming = home.call(QStringLiteral("prime crm"));
        if (prime == QLatin1String("ok"))
            priming.finish();
        else
            priming.fail();
    }
    QVERIFY(waitFor([&run] { return run.isReady(); }));
    QCOMPARE(home.states, (QStringList{kResolving, kUnauthenticated}));
    // No stored session is resolved and the default is not saved as the user's choice.
    QCOMPARE(home.trace, trace);
}

void TestProviderBootstrapCoordinator::onlyTheNewestRunReports_data()
{
    QTest::addColumn<bool>("startFinishesLast");
    QTest::newRow("start-up answers last") << true;
    QTest::newRow("start-up answers first") << false;
}

void TestProviderBootstrapCoordinator::onlyTheNewestRunReports()
{
    QFETCH(bool, startFinishesLast);
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(QStringLiteral("selectable")), home.callbacks());
    QCoro::Task<> startRun = coordinator.start();
    home.call(QStringLiteral("load")).answerSelection(kCrm);
    drainEvents();
    // The pick comes while "resolve crm" is still open. It saves and then resolves before its
    // first wait, which is why the trace can be compared without draining events.
    QCoro::Task<> pickRun = coordinator.selectProvider(kDovetta);
    QCOMPARE(home.trace, (QStringList{"load", "resolve crm", "save dovetta", "resolve dovetta"}));
    QCOMPARE(home.states, (QStringList{kResolving, kResolving}));

    PendingAnswer& crm = home.call(QStringLiteral("resolve crm"));
    PendingAnswer& dovetta = home.call(QStringLiteral("resolve dovetta"));
    if (startFinishesLast) {
        // The pick settles first; the late crm success must then not turn the unauthenticated
        // result into an authenticated one.
        dovetta.answer(ProviderSessionUnauthenticated{kDovetta});
        QVERIFY(waitFor([&pickRun] { return pickRun.isReady(); }));
        crm.answer(ProviderSessionAuthenticated{kCrm});
    } else {
        crm.answer(ProviderSessionAuthenticated{kCrm});
        // An outdated run still completes, it only stops reporting. The states are unchanged here
        // although crm was authenticated.
        QVERIFY(waitFor([&startRun] { return startRun.isReady(); }));
        QCOMPARE(home.states, (QStringList{kResolving, kResolving}));
        dovetta.answer(ProviderSessionUnauthenticated{kDovetta});
    }
    QVERIFY(waitFor([&] { return startRun.isReady() && pickRun.isReady(); }));
    // The start-up's crm answer is dropped, however late or early it came.
    QCOMPARE(home.states, (QStringList{kResolving, kResolving, kUnauthenticated}));
    QCOMPARE(providerBootstrapStateName(coordinator.state()), kUnauthenticated);
}

void TestProviderBootstrapCoordinator::aPickWhileTheStoredChoiceLoadsWins()
{
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(QStringLiteral("selectable")), home.callbacks());
    QCoro::Task<> startRun = coordinator.start();
    QCoro::Task<> pickRun = coordinator.selectProvider(kPellum);
    // The older stored choice arrives after the user's pick and must not take over.
    home.call(QStringLiteral("load")).answerSelection(kCrm);
    // The start-up run ends without asking about crm: the trace has no "resolve crm", and only the
    // pick's Resolving is reported.
    QVERIFY(waitFor([&startRun] { return startRun.isReady(); }));
    QCOMPARE(home.trace, (QStringList{"load", "save pellum", "resolve pellum"}));
    home.call(QStringLiteral("resolve pellum")).answer(ProviderSessionAuthenticated{kPellum});
    QVERIFY(waitFor([&pickRun] { return pickRun.isReady(); }));
    QCOMPARE(home.states, (QStringList{kResolving, kAuthenticated}));
}

void TestProviderBootstrapCoordinator::aLaterPickSilencesThePriming()
{
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(QStringLiteral("selectable")), home.callbacks());
    QCoro::Task<> startRun = coordinator.start();
    home.call(QStringLiteral("load")).answerSelection(std::nullopt);
    drainEvents();
    QCoro::Task<> pickRun = coordinator.selectProvider(kPellum);
    home.call(QStringLiteral("resolve pellum")).answer(ProviderSessionAuthenticated{kPellum});
    QVERIFY(waitFor([&pickRun] { return pickRun.isReady(); }));
    // The priming finishes last. If its run still reported, an unauthenticated state would follow
    // the pick's authenticated one.
    home.call(QStringLiteral("prime crm")).finish();
    QVERIFY(waitFor([&startRun] { return startRun.isReady(); }));
    // Both runs got as far as reporting Resolving, hence two entries, unlike a pick made while the
    // stored choice is still loading.
    QCOMPARE(home.states, (QStringList{kResolving, kResolving, kAuthenticated}));
}

void TestProviderBootstrapCoordinator::selectionIsRefusedWhereTheBuildDecides_data()
{
    QTest::addColumn<QString>("build");
    QTest::newRow("fixed crm") << "crm";
    QTest::newRow("fixed pellum") << "pellum";
    QTest::newRow("configuration error") << "broken";
}

void TestProviderBootstrapCoordinator::selectionIsRefusedWhereTheBuildDecides()
{
    QFETCH(QString, build);
    FakeHome home;
    ProviderBootstrapCoordinator coordinator(buildNamed(build), home.callbacks());
    // Goes through every code, so a fixed build is seen to refuse even the provider it is fixed
    // to.
    for (BusinessProviderCode code : kAllBusinessProviders) {
        try {
            awaitTask(coordinator.selectProvider(code));
            QFAIL("selection accepted");
        } catch (const StateError& error) {
            // A broken configuration gives the same message as a fixed build.
            QCOMPARE(error.message(), QStringLiteral("固定业务方包不提供业务方选择"));
        }
    }
    QVERIFY(home.trace.isEmpty());
    QVERIFY(home.states.isEmpty());
    // A refused pick leaves the generation where it was, so it does not count as a new run.
    QCOMPARE(coordinator.generation(), quint64(0));
}

void TestProviderBootstrapCoordinator::aDestroyedCoordinatorFallsSilent()
{
    FakeHome home;
    auto coordinator =
        std::make_unique<ProviderBootstrapCoordinator>(buildNamed(QStringLiteral("crm")), home.callbacks());
    QCoro::Task<> run = coordinator->start();
    // Destroyed while the resolve call is open. The answer below then resumes a run whose
    // coordinator is gone; the run has to finish without reporting the result.
    coordinator.reset();
    home.call(QStringLiteral("resolve crm")).answer(ProviderSessionAuthenticated{kCrm});
    QVERIFY(waitFor([&run] { return run.isReady(); }));
    QCOMPARE(home.states, QStringList{kResolving});
}

QTEST_GUILESS_MAIN(TestProviderBootstrapCoordinator)
#include "tst_provider_bootstrap_coordinator.moc"
