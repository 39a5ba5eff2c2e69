/*
 * Tests what happens to a restored identity when the app comes back. A refresher asks a loopback
 * HTTP server for the identity behind the stored session and turns the answer into refreshed,
 * invalidated or unknown; a coordinator runs the home page's beforeRefresh step, then that fetch,
 * then at most one callback for the outcome. ResumeHome traces the callbacks, so one list shows
 * what ran and in which order. Latches and a fake clock hold a run at a chosen point while a test
 * cancels, joins or destroys it. The last test drives the separate gate that tells a real return
 * from other lifecycle changes.
 */
#include "state/session/identity_resume.h"

#include "net/sign_in_test_setup.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>
#include <QTest>

#include <memory>
#include <stdexcept>

// Lets the outcome travel through QVariant as a test data column. The macro specialises a template
// of the global namespace, so it stands outside any namespace and names the type in full.
Q_DECLARE_METATYPE(vandrel::IdentityResumeOutcome)

// A future the test completes: a step of the home page that waits until the test lets it go.
class Latch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Kept apart from the signal, because a signal emitted while no one is waiting is lost: a wait
    // begun after release sees the flag and goes straight on.
    bool open = false;
    std::exception_ptr error;

    void release()
    {
        // Set before the signal, so whoever it wakes finds the latch open.
        open = true;
        Q_EMIT opened();
    }
    void fail()
    {
        error = std::make_exception_ptr(std::runtime_error("home page step failed"));
        release();
    }

Q_SIGNALS:
    void opened();
};

namespace {

const QString kPath = QStringLiteral("/quorlin/api.do");

// The latch is read again after the suspension, so it has to stay alive until the wait is over.
QCoro::Task<> untilOpen(QPointer<Latch> latch)
{
    if (!latch->open)
        co_await qCoro(latch.data(), &Latch::opened);
    if (latch->error)
        std::rethrow_exception(latch->error);
}

// A staff identity "staff:<id>".
Json meJson(int staffId, const char* name)
{
    // The number goes in twice, here and as staff_id, so the two agree: 8 gives "staff:8" and
    // staff_id 8.
    const std::string sub = "staff:" + std::to_string(staffId);
    return Json{
        {"principal", {{"sub", sub}, {"principal_type", "staff"}, {"staff_id", staffId}, {"name", name}}},
        {"roles", Json::array({"staff"})},
        {"capabilities", {{"im", true}, {"lumadeck", false}}}};
}

// A 200 reply with code 0 around the identity, which is the form the refresher accepts as an
// answer.
Reply identityReply(int staffId, const char* name)
{
    return Reply::json(200, Json{{"code", 0}, {"data", meJson(staffId, name)}});
}

// The identity service on loopback and a session restored for it.
struct IdentityService {
    // Declared before session, because the session's address is taken from this server while the
    // members are initialised.
    FakeHttpServer server;
    // The restored identity is staff:8, so an answer for 8 refreshes it even under a new name, and
    // one for 9 invalidates it.
    StoredAppSession session{.appSession = QStringLiteral("sess-1"),
                             .identityApiUrl = server.url(kPath).toString(),
                             .me = Me::fromJsonStrict(meJson(8, "张三"))};

    // The same reply serves repeated requests, so a test with two runs sets it once.
    void answer(const Reply& reply) { server.setFallback("POST", kPath, reply); }
    IdentityResumeRefresher refresher() const { return IdentityResumeRefresher::forStoredSession(session); }
};

// The home page's side of a resume: every callback is traced ("before", "refreshed 李四",
// "invalidated"); beforeRefresh waits for `before` when one is set.
struct ResumeHome {
    QStringList trace;
    QPointer<Latch> before;
    bool failBefore = false;

    // The callbacks hold a pointer to this object, so it has to outlive the runs that call them;
    // the tests declare it before the coordinator.
    IdentityResumeCoordinator::Callbacks callbacks()
    {
        return IdentityResumeCoordinator::Callbacks{
            .beforeRefresh = [this](StoredAppSession) -> QCoro::Task<> {
                // Traced first, so a step that then throws or waits still shows up.
                trace << QStringLiteral("before");
                // Thrown by the call itself, before there is a task to await, as the lambda is not
                // a coroutine. The coordinator has to pass it on to the caller of resume all the
                // same.
                if (failBefore)
                    throw std::runtime_error("tokens could not be dropped");
                // The latch is looked up when the step is called, so clearing it later affects the
                // next run and not one already waiting.
                return before ? untilOpen(before) : noStep();
            },
            .onRefreshed = [this](StoredAppSession session) -> QCoro::Task<> {
                trace << QStringLiteral("refreshed ") + session.me.principal.name.value_or(QString());
                return noStep();
            },
            .onInvalidated = [this]() -> QCoro::Task<> {
                trace << QStringLiteral("invalidated");
                return noStep();
            },
        };
    }

    // QCoro starts a task at once, so this one has already ended when it is returned.
    static QCoro::Task<> noStep() { co_return; }
};

} // namespace

class TestIdentityResume : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void refreshAsksTheIdentityServiceOnce();
    void refreshTurnsEveryAnswerIntoAnOutcome_data();
    void refreshTurnsEveryAnswerIntoAnOutcome();
    void aSilentServiceLeavesTheSessionUnknown();
    void resumeAppliesTheOutcome_data();
    void resumeAppliesTheOutcome();
    void resumesWhileOneRunsShareIt();
    void cancelDuringBeforeRefreshSkipsTheFetch();
    void cancelDuringTheFetchAppliesNothing();
    void aDestroyedCoordinatorAppliesNothing();
    void aFailingStepReachesTheCaller();
    void theGateAnswersOnlyARealReturn_data();
    void theGateAnswersOnlyARealReturn();

private:
    // Owned by the test object and not by the test function, so a coroutine still waiting when a
    // failed check leaves the function early does not lose its latch.
    Latch* makeLatch() { return new Latch(this); }
};

void TestIdentityResume::refreshAsksTheIdentityServiceOnce()
{
    IdentityService service;
    service.answer(identityReply(8, "李四"));
    const IdentityResumeResult result = awaitTask(service.refresher().refresh(service.session));
    QCOMPARE(result.outcome, IdentityResumeOutcome::refreshed);
    // The same session and address, with the identity the service gives now.
    QCOMPARE(result.session->appSession, QStringLiteral("sess-1"));
    QCOMPARE(result.session->identityApiUrl, service.session.identityApiUrl);
    QCOMPARE(result.session->me, Me::fromJsonStrict(meJson(8, "李四")));

    // One refresh makes one request.
    QCOMPARE(service.server.requestCount(), 1);
    const FakeHttpServer::Request request = service.server.lastRequest();
    QCOMPARE(request.formValue(QStringLiteral("apiKey")), QStringLiteral("nv-quorlin-auth-me"));
    // The session id travels as JSON text inside a form field, and the text is compared exactly.
    QCOMPARE(request.formValue(QStringLiteral("jsonParam")), QStringLiteral(R"({"app_session":"sess-1"})"));
}

void TestIdentityResume::refreshTurnsEveryAnswerIntoAnOutcome_data()
{
    // A readable identity with the same subject refreshes; a refusal or another subject
    // invalidates; an answer that settles neither is unknown, so a fault of the service or the
    // network does not count against the session.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<IdentityResumeOutcome>("outcome");
    QTest::newRow("same subject") << identityReply(8, "张三") << IdentityResumeOutcome::refreshed;
    // The answer is well formed and even the name matches, but staff:9 is not the restored
    // staff:8.
    QTest::newRow("another subject") << identityReply(9, "张三") << IdentityResumeOutcome::invalidated;
    QTest::newRow("401") << Reply::empty(401) << IdentityResumeOutcome::invalidated;
    QTest::newRow("403") << Reply::empty(403) << IdentityResumeOutcome::invalidated;
    // Refused inside a 200 reply: here the code in the body decides, not the HTTP status.
    QTest::newRow("session rejected 46101")
        << Reply::json(200, Json{{"code", 46101}, {"msg", "expired"}}) << IdentityResumeOutcome::invalidated;
    QTest::newRow("other action code")
        << Reply::json(200, Json{{"code", 7}}) << IdentityResumeOutcome::unknown;
    QTest::newRow("429") << Reply::empty(429) << IdentityResumeOutcome::unknown;
    QTest::newRow("503") << Reply::empty(503) << IdentityResumeOutcome::unknown;
    // Code 0 alone is not enough: data that cannot be read as an identity neither refreshes nor
    // invalidates.
    QTest::newRow("not an identity") << Reply::json(200, Json{{"code", 0}, {"data", Json{{"principal", 1}}}})
                                     << IdentityResumeOutcome::unknown;
    QTest::newRow("not json") << Reply::text(200, "<html>") << IdentityResumeOutcome::unknown;
    QTest::newRow("reset") << Reply::reset() << IdentityResumeOutcome::unknown;
}

void TestIdentityResume::refreshTurnsEveryAnswerIntoAnOutcome()
{
    QFETCH(Reply, reply);
    QFETCH(IdentityResumeOutcome, outcome);
    IdentityService service;
    service.answer(reply);
    const IdentityResumeResult result = awaitTask(service.refresher().refresh(service.session));
    QCOMPARE(result.outcome, outcome);
    // A session comes with refreshed only; the other outcomes carry nothing to apply.
    QCOMPARE(result.session.has_value(), outcome == IdentityResumeOutcome::refreshed);
}

void TestIdentityResume::aSilentServiceLeavesTheSessionUnknown()
{
    FakeClock clock;
    // Declared after the clock, so it is destroyed first.
    ScopedClock scoped(clock);
    IdentityService service;
    service.answer(Reply::hang());
    ResumeHome home;
    IdentityResumeCoordinator coordinator(service.refresher(), home.callbacks());
    QCoro::Task<> run = coordinator.resume(service.session);
    // The request has to arrive before time moves, so that the advance falls into a fetch that is
    // under way.
    QVERIFY(service.server.waitForRequests(1));
    // The limit is exactly 15 s: at 14999 ms the run still waits, and one more millisecond ends
    // it.
    clock.advance(14999ms);
    QVERIFY(!run.isReady());
    clock.advance(1ms);
    QVERIFY(waitFor([&run] { return run.isReady(); }));
    awaitTask(std::move(run));
    // A time-out says nothing about the session: neither callback runs.
    QCOMPARE(home.trace, QStringList{"before"});
    QVERIFY(!coordinator.isRunning());
}

void TestIdentityResume::resumeAppliesTheOutcome_data()
{
    // The step "before" comes first whatever the answer turns out to be; an unknown outcome adds
    // nothing after it.
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QStringList>("trace");
    QTest::newRow("refreshed") << identityReply(8, "李四") << QStringList{"before", "refreshed 李四"};
    QTest::newRow("revoked") << Reply::empty(401) << QStringList{"before", "invalidated"};
    QTest::newRow("session rejected")
        << Reply::json(200, Json{{"code", 46101}}) << QStringList{"before", "invalidated"};
    QTest::newRow("someone else") << identityReply(9, "王五") << QStringList{"before", "invalidated"};
    QTest::newRow("service down") << Reply::empty(502) << QStringList{"before"};
}

void TestIdentityResume::resumeAppliesTheOutcome()
{
    QFETCH(Reply, reply);
    QFETCH(QStringList, trace);
    IdentityService service;
    service.answer(reply);
    ResumeHome home;
    IdentityResumeCoordinator coordinator(service.refresher(), home.callbacks());
    awaitTask(coordinator.resume(service.session));
    QCOMPARE(home.trace, trace);
    QCOMPARE(service.server.requestCount(), 1);
}

void TestIdentityResume::resumesWhileOneRunsShareIt()
{
    IdentityService service;
    service.answer(identityReply(8, "李四"));
    ResumeHome home;
    // Holds the first run in beforeRefresh, so the second resume is sure to find it going.
    home.before = makeLatch();
    IdentityResumeCoordinator coordinator(service.refresher(), home.callbacks());
    QCoro::Task<> first = coordinator.resume(service.session);
    StoredAppSession other = service.session;
    // A different session id shows that a joining call brings nothing of its own: the one request
    // sent carries sess-1.
    other.appSession = QStringLiteral("sess-2");
    QCoro::Task<> second = coordinator.resume(other);
    QVERIFY(coordinator.isRunning());
    home.before->release();
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    QCOMPARE(home.trace, (QStringList{"before", "refreshed 李四"}));
    QCOMPARE(service.server.requestCount(), 1);
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("jsonParam")),
             QStringLiteral(R"({"app_session":"sess-1"})"));

    // Once it has ended, the next resume runs again.
    QVERIFY(!coordinator.isRunning());
    home.before = nullptr;
    awaitTask(coordinator.resume(service.session));
    QCOMPARE(service.server.requestCount(), 2);
}

void TestIdentityResume::cancelDuringBeforeRefreshSkipsTheFetch()
{
    IdentityService service;
    service.answer(identityReply(8, "李四"));
    ResumeHome home;
    home.before = makeLatch();
    IdentityResumeCoordinator coordinator(service.refresher(), home.callbacks());
    QCoro::Task<> cancelled = coordinator.resume(service.session);
    coordinator.cancel();
    QVERIFY(!coordinator.isRunning());
    // The coordinator counts the run as over, but the cancelled coroutine still waits at the latch
    // and has to be let go before its task can end.
    home.before->release();
    awaitTask(std::move(cancelled));
    // Gives a request that should not have been sent the chance to arrive before the count is
    // taken.
    drainEvents();
    QCOMPARE(service.server.requestCount(), 0);
    QCOMPARE(home.trace, QStringList{"before"});

    // A resume after the cancel starts a run of its own.
    home.before = nullptr;
    awaitTask(coordinator.resume(service.session));
    // The first "before" is the cancelled run's; the other two entries belong to the new run.
    QCOMPARE(home.trace, (QStringList{"before", "before", "refreshed 李四"}));
}

void TestIdentityResume::cancelDuringTheFetchAppliesNothing()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    IdentityService service;
    // Puts the reply delay on the fake clock, so the 2 s pass only when the test advances it. They
    // lie well below the 15 s limit, so the reply comes before a time-out.
    service.server.useClock(clock);
    service.answer(Reply::empty(401).withInitialDelay(2s));
    ResumeHome home;
    IdentityResumeCoordinator coordinator(service.refresher(), home.callbacks());
    QCoro::Task<> cancelled = coordinator.resume(service.session);
    QVERIFY(service.server.waitForRequests(1));
    coordinator.cancel();
    // The run begun after the cancel is a separate one, with its own fetch.
    QCoro::Task<> current = coordinator.resume(service.session);
    QVERIFY(service.server.waitForRequests(2));

    clock.advance(2s);
    // The cancelled task has to end as well, or a caller awaiting it would hang.
    QVERIFY(waitFor([&] { return cancelled.isReady() && current.isReady(); }));
    awaitTask(std::move(cancelled));
    awaitTask(std::move(current));
    // Both fetches were refused; only the current run clears the identity.
    QCOMPARE(home.trace, (QStringList{"before", "before", "invalidated"}));
}

void TestIdentityResume::aDestroyedCoordinatorAppliesNothing()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    IdentityService service;
    service.server.useClock(clock);
    service.answer(identityReply(8, "李四").withInitialDelay(2s));
    ResumeHome home;
    auto coordinator = std::make_unique<IdentityResumeCoordinator>(service.refresher(), home.callbacks());
    QCoro::Task<> orphaned = coordinator->resume(service.session);
    QVERIFY(service.server.waitForRequests(1));
    // Destroyed while the reply is still 2 s away. The caller's task must end all the same, and
    // the good answer that arrives is not applied.
    coordinator.reset();
    clock.advance(2s);
    QVERIFY(waitFor([&orphaned] { return orphaned.isReady(); }));
    awaitTask(std::move(orphaned));
    QCOMPARE(home.trace, QStringList{"before"});
}

void TestIdentityResume::aFailingStepReachesTheCaller()
{
    IdentityService service;
    service.answer(identityReply(8, "李四"));
    ResumeHome home;
    home.failBefore = true;
    IdentityResumeCoordinator coordinator(service.refresher(), home.callbacks());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(coordinator.resume(service.session)));
    // The step failed before the fetch, so no request may go out. Nor may the failed run block
    // later ones: isRunning is false again and the next resume runs in full.
    QCOMPARE(service.server.requestCount(), 0);
    QVERIFY(!coordinator.isRunning());

    home.failBefore = false;
    awaitTask(coordinator.resume(service.session));
    QCOMPARE(home.trace, (QStringList{"before", "before", "refreshed 李四"}));
}

void TestIdentityResume::theGateAnswersOnlyARealReturn_data()
{
    // Lifecycle states, and "open"/"close" for a system picker; one answer per state.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<bool>>("answers");
    // Leaving makes the next resumed count: paused itself answers false, the resumed after it
    // true.
    QTest::newRow("paused then resumed") << QStringList{"paused", "resumed"} << QList<bool>{false, true};
    // The first resumed uses the trip up, so the second has none to report.
    QTest::newRow("resumed twice") << QStringList{"paused", "resumed", "resumed"}
                                   << QList<bool>{false, true, false};
    QTest::newRow("resumed without leaving") << QStringList{"resumed"} << QList<bool>{false};
    QTest::newRow("inactive is no trip") << QStringList{"inactive", "resumed"} << QList<bool>{false, false};
    QTest::newRow("hidden") << QStringList{"inactive", "hidden", "resumed"}
                            << QList<bool>{false, false, true};
    QTest::newRow("detached") << QStringList{"detached", "resumed"} << QList<bool>{false, true};
    // Six events but four answers, as open and close give none. The trip began while the picker
    // was open, so its return answers false although the picker has closed by then; the next
    // paused and resumed pair is a real return and answers true.
    QTest::newRow("picker sent it away")
        << QStringList{"open", "paused", "close", "resumed", "paused", "resumed"}
        << QList<bool>{false, false, false, true};
    QTest::newRow("picker closed before the return")
        << QStringList{"open", "paused", "resumed", "close", "paused", "resumed"}
        << QList<bool>{false, false, false, true};
    // The picker came and went without the app leaving, so nothing is held over and the next trip
    // counts.
    QTest::newRow("picker in the foreground")
        << QStringList{"open", "close", "paused", "resumed"} << QList<bool>{false, true};
}

void TestIdentityResume::theGateAnswersOnlyARealReturn()
{
    QFETCH(QStringList, events);
    QFETCH(QList<bool>, answers);
    // A name missing here would silently yield the enum's zero value, so a new state in the rows
    // needs an entry.
    static const QHash<QString, AppLifecycleState> states = {
        {"resumed", AppLifecycleState::resumed},   {"inactive", AppLifecycleState::inactive},
        {"hidden", AppLifecycleState::hidden},     {"paused", AppLifecycleState::paused},
        {"detached", AppLifecycleState::detached},
    };
    ExternalActivityResumeGuard guard;
    AppResumeRefreshGate gate(guard);
    QPointer<Latch> picker;
    // Holds the guard's run from open until close; that run lasts as long as the latch stays shut.
    std::optional<QCoro::Task<>> pickerRun;
    QList<bool> given;
    for (const QString& event : events) {
        if (event == QLatin1String("open")) {
            picker = makeLatch();
            pickerRun.emplace(guard.run(untilOpen(picker)));
        } else if (event == QLatin1String("close")) {
            picker->release();
            // Awaited to its end, so the guard has seen the picker finish before the next event is
            // handled.
            awaitTask(std::move(*pickerRun));
            pickerRun.reset();
        } else {
            const bool decision = gate.onLifecycleState(states.value(event));
            // Whatever the gate says, a return never refreshes the identity.
            QVERIFY(!shouldRefreshIdentityOnResume(decision));
            given << decision;
        }
    }
    QCOMPARE(given, answers);
}

QTEST_GUILESS_MAIN(TestIdentityResume)
#include "tst_identity_resume.moc"
