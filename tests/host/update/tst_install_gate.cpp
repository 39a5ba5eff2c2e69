// When a prepared update may be installed without the user asking.

#include "host/update/install_gate.h"

#include "test_wait.h"
#include "update_test_support.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTest>

using namespace vandrel;

namespace {

// The desktop's answers to the idle question: given at once, or held until the test gives them.
class GateIdleDesk : public QObject {
    Q_OBJECT
public:
    // Above the 600 s that the gate asks for, so a test that leaves this alone is not held back by
    // idle time.
    double seconds = 900;
    // Read at the moment a question is asked. While set, the value in seconds is ignored and the
    // answer comes from answer().
    bool holdAnswers = false;
    int questions = 0;

    // The answer reaches the gate through the event loop, as a D-Bus reply would.
    void answer(double idle)
    {
        // Resumes the questions waiting at this moment. The signal is not stored, so an answer
        // given while nobody waits is lost. The events are drained afterwards so that the gate has
        // acted on the answer when this returns.
        Q_EMIT answered(idle);
        vandrel::testing::drainEvents();
    }

Q_SIGNALS:
    void answered(double idle);
};

// The pointer is taken by value, so the coroutine keeps its own copy across the suspension. A
// QCoro task starts running when it is called, so the question is counted before the caller awaits
// it.
QCoro::Task<double> gateIdleAnswer(QPointer<GateIdleDesk> desk)
{
    ++desk->questions;
    if (!desk->holdAnswers)
        co_return desk->seconds;
    const double idle = co_await qCoro(desk.data(), &GateIdleDesk::answered);
    co_return idle;
}

// A gate on a hand-moved clock and idle time, whose fresh snapshot requests wait for the test.
struct GateRig {
    QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
    GateIdleDesk desk;
    // Requests the gate has made and the test has not answered yet, the newest at the back.
    std::vector<InstallGate::Completion> fetches;
    int installs = 0;
    WakeSource wake;
    InstallGate gate{[this] { return gateIdleAnswer(&desk); }, [this] { return now; },
                     [this](InstallGate::Completion completion) { fetches.push_back(std::move(completion)); },
                     true, &wake};

    GateRig()
    {
        // The handler counts and does nothing else. It leaves the in-flight flag alone, so the
        // tests can see what the gate itself does with it.
        gate.setPendingInstallHandler([this] { ++installs; });
    }

    // The fields are revision, ready, then the counts of transfers, drafts and blocking
    // operations. Quiet means ready with three zeros.
    static ActivitySnapshotMirror quiet(qint64 revision) { return {revision, true, 0, 0, 0}; }

    // Answers the newest request. A failed QVERIFY in a helper leaves the helper but not the
    // calling test, so callers that may have no request check for that first.
    void answerLastFetch(std::optional<ActivitySnapshotMirror> answer)
    {
        QVERIFY(!fetches.empty());
        // Taken out of the list before it is called, because the gate may react to the answer with
        // a new request that changes the list.
        InstallGate::Completion completion = std::move(fetches.back());
        fetches.pop_back();
        completion(answer);
    }
};

channels::ChannelValue gateMap(std::initializer_list<channels::ChannelMap::Entry> entries)
{
    return channels::ChannelValue(channels::ChannelMap(entries));
}

} // namespace

class TestInstallGate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quietSnapshotOpensTheGate();
    void idleThreshold_data();
    void idleThreshold();
    void wakeGraceHoldsInstalls();
    void pushedSnapshotMustBeReadyAndQuiet_data();
    void pushedSnapshotMustBeReadyAndQuiet();
    void freshAnswerIsChecked_data();
    void freshAnswerIsChecked();
    void busyPushDropsAFetchUnderWay();
    void noInstallBeforeThePushedSnapshot();
    void inFlightAttemptRunsOnce();
    void idleTimeIsAwaited();
    void changeWhileTheDesktopAnswers_data();
    void changeWhileTheDesktopAnswers();
    void mirrorFromChannelValues_data();
    void mirrorFromChannelValues();
};

// The plain path: a quiet push and a long enough idle time make the gate ask for a fresh snapshot,
// and a quiet answer runs the handler. The handler stays set afterwards, so it is the in-flight
// flag that stands for the running attempt.
void TestInstallGate::quietSnapshotOpensTheGate()
{
    GateRig rig;
    rig.gate.activitySnapshotArrived(GateRig::quiet(3));
    QCOMPARE(rig.fetches.size(), std::size_t(1));
    rig.answerLastFetch(GateRig::quiet(3));
    QCOMPARE(rig.installs, 1);
    QVERIFY(rig.gate.installAttemptInFlight());
    QVERIFY(rig.gate.hasPendingInstallHandler());
}

void TestInstallGate::idleThreshold_data()
{
    QTest::addColumn<double>("idle");
    QTest::addColumn<bool>("installs");
    // The limit itself is enough: 600.0 installs, 599.9 does not.
    QTest::newRow("exactly 600 s") << 600.0 << true;
    QTest::newRow("599.9 s") << 599.9 << false;
}

void TestInstallGate::idleThreshold()
{
    QFETCH(double, idle);
    QFETCH(bool, installs);
    GateRig rig;
    rig.desk.seconds = idle;
    rig.gate.activitySnapshotArrived(GateRig::quiet(1));
    // Below the limit the gate does not even ask for a snapshot, so there is nothing to answer in
    // that row.
    if (!rig.fetches.empty())
        rig.answerLastFetch(GateRig::quiet(1));
    QCOMPARE(rig.installs, installs ? 1 : 0);
}

// Waking starts a grace of about ten minutes. At 599 s no request is made, at 601 s one is. A
// second wake then starts the grace anew, so the answer to that request is refused, and a further
// 601 s are needed before the install.
void TestInstallGate::wakeGraceHoldsInstalls()
{
    GateRig rig;
    // Far above the idle limit, so the wake grace is the one thing left that can hold the install
    // back.
    rig.desk.seconds = 100000;
    Q_EMIT rig.wake.woke();
    rig.now = rig.now.addSecs(599);
    rig.gate.activitySnapshotArrived(GateRig::quiet(1));
    QVERIFY(rig.fetches.empty());
    // The grace ends between a fetch and its answer: the answer is checked again.
    rig.now = rig.now.addSecs(2);
    rig.gate.evaluate();
    QCOMPARE(rig.fetches.size(), std::size_t(1));
    Q_EMIT rig.wake.woke();
    rig.answerLastFetch(GateRig::quiet(1));
    QCOMPARE(rig.installs, 0);
    rig.now = rig.now.addSecs(601);
    rig.gate.evaluate();
    rig.answerLastFetch(GateRig::quiet(1));
    QCOMPARE(rig.installs, 1);
}

// Each row breaks a single condition, so a condition that is no longer checked shows up as its own
// failing row.
void TestInstallGate::pushedSnapshotMustBeReadyAndQuiet_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("transfers");
    QTest::addColumn<int>("drafts");
    QTest::addColumn<int>("blocking");
    QTest::newRow("not ready") << false << 0 << 0 << 0;
    QTest::newRow("a transfer") << true << 1 << 0 << 0;
    QTest::newRow("a draft") << true << 0 << 1 << 0;
    QTest::newRow("a blocking operation") << true << 0 << 0 << 1;
}

void TestInstallGate::pushedSnapshotMustBeReadyAndQuiet()
{
    QFETCH(bool, ready);
    QFETCH(int, transfers);
    QFETCH(int, drafts);
    QFETCH(int, blocking);
    GateRig rig;
    rig.gate.activitySnapshotArrived({1, ready, transfers, drafts, blocking});
    // Neither the push nor a later evaluation may ask for a fresh snapshot while the noted one is
    // busy or not ready.
    rig.gate.evaluate();
    QVERIFY(rig.fetches.empty());
    QCOMPARE(rig.installs, 0);
}

// The noted snapshot has revision 5. An answer with 4 describes an earlier state and is refused
// although it is quiet; 5 and 9 pass.
void TestInstallGate::freshAnswerIsChecked_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<qint64>("revision");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("drafts");
    QTest::addColumn<bool>("installs");
    QTest::newRow("none") << false << qint64(5) << true << 0 << false;
    QTest::newRow("not ready") << true << qint64(5) << false << 0 << false;
    QTest::newRow("a draft") << true << qint64(5) << true << 1 << false;
    QTest::newRow("older than the noted one") << true << qint64(4) << true << 0 << false;
    QTest::newRow("same revision") << true << qint64(5) << true << 0 << true;
    QTest::newRow("newer") << true << qint64(9) << true << 0 << true;
}

void TestInstallGate::freshAnswerIsChecked()
{
    QFETCH(bool, answered);
    QFETCH(qint64, revision);
    QFETCH(bool, ready);
    QFETCH(int, drafts);
    QFETCH(bool, installs);
    GateRig rig;
    rig.gate.activitySnapshotArrived(GateRig::quiet(5));
    // An empty answer plays the library that could not tell its state; it counts against the
    // install.
    rig.answerLastFetch(answered ? std::optional<ActivitySnapshotMirror>({revision, ready, 0, drafts, 0})
                                 : std::nullopt);
    QCOMPARE(rig.installs, installs ? 1 : 0);
}

void TestInstallGate::busyPushDropsAFetchUnderWay()
{
    GateRig rig;
    rig.gate.activitySnapshotArrived(GateRig::quiet(5));
    QCOMPARE(rig.fetches.size(), std::size_t(1));
    // Taken out of the list so that it can be answered after the busy push, as a late reply would
    // be.
    InstallGate::Completion underWay = std::move(rig.fetches.front());
    rig.fetches.clear();
    rig.gate.activitySnapshotArrived({6, true, 0, 1, 0});
    // This answer is quiet and, with 7, newer than the busy push with 6. It is refused all the
    // same, because the request was made before that push.
    underWay(GateRig::quiet(7));
    QCOMPARE(rig.installs, 0);
    // A later quiet push below the highest revision seen still needs a fresh answer that is not.
    rig.gate.activitySnapshotArrived(GateRig::quiet(4));
    rig.answerLastFetch(GateRig::quiet(5));
    QCOMPARE(rig.installs, 0);
    // The mark stays at 6: the push with 4 did not lower it and the dropped answer with 7 did not
    // raise it. That is why 5 was refused just now and 6 passes below.
    QCOMPARE(rig.gate.lastSeenRevision(), qint64(6));
    rig.gate.evaluate();
    rig.answerLastFetch(GateRig::quiet(6));
    QCOMPARE(rig.installs, 1);
}

// An idle desktop is not enough: without a pushed snapshot the state of the library is unknown,
// and unknown counts as busy.
void TestInstallGate::noInstallBeforeThePushedSnapshot()
{
    GateRig rig;
    rig.gate.evaluate();
    QVERIFY(rig.fetches.empty());
    QCOMPARE(rig.installs, 0);
}

// Two requests may be open together, but the first good answer sets the in-flight flag and the
// second then finds it set. While it is set, evaluate() makes no new request either.
void TestInstallGate::inFlightAttemptRunsOnce()
{
    GateRig rig;
    rig.gate.activitySnapshotArrived(GateRig::quiet(1));
    rig.gate.evaluate(); // a second fetch while the first is under way
    QCOMPARE(rig.fetches.size(), std::size_t(2));
    rig.answerLastFetch(GateRig::quiet(1));
    rig.answerLastFetch(GateRig::quiet(1));
    QCOMPARE(rig.installs, 1);
    rig.gate.evaluate();
    QVERIFY(rig.fetches.empty());
    // A new handler clears the flag, as the coordinator does.
    rig.gate.setInstallAttemptInFlight(false);
    rig.gate.evaluate();
    rig.answerLastFetch(GateRig::quiet(1));
    QCOMPARE(rig.installs, 2);
}

// Follows one install through its two idle questions: the first comes before the snapshot request,
// the second after its answer. With the answers held, the gate has to stand still at both points.
void TestInstallGate::idleTimeIsAwaited()
{
    GateRig rig;
    rig.desk.holdAnswers = true;
    rig.gate.activitySnapshotArrived(GateRig::quiet(1));
    QCOMPARE(rig.desk.questions, 1);
    QVERIFY(rig.fetches.empty());
    rig.desk.answer(900);
    QCOMPARE(rig.fetches.size(), std::size_t(1));
    // Asked again right before the install, and the install waits for that answer too.
    rig.answerLastFetch(GateRig::quiet(1));
    QCOMPARE(rig.desk.questions, 2);
    QCOMPARE(rig.installs, 0);
    rig.desk.answer(900);
    QCOMPARE(rig.installs, 1);
}

// Changes the state while the gate is suspended. What it checked before a suspension may be out of
// date afterwards, so it has to check again on resuming.
void TestInstallGate::changeWhileTheDesktopAnswers_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("installs");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("draft opened before the first answer") << QStringLiteral("draft-first") << false;
    QTest::newRow("draft opened before the second answer") << QStringLiteral("draft-second") << false;
    QTest::newRow("user back at the second answer") << QStringLiteral("user-back") << false;
    QTest::newRow("install began meanwhile") << QStringLiteral("in-flight") << false;
    QTest::newRow("woken before the second answer") << QStringLiteral("wake") << false;
}

void TestInstallGate::changeWhileTheDesktopAnswers()
{
    QFETCH(QString, change);
    QFETCH(bool, installs);
    GateRig rig;
    rig.desk.holdAnswers = true;
    // Revision 2 follows the quiet 1, and the draft count of 1 makes it busy.
    const ActivitySnapshotMirror draft{2, true, 0, 1, 0};
    rig.gate.activitySnapshotArrived(GateRig::quiet(1));
    if (change == QLatin1String("draft-first"))
        rig.gate.activitySnapshotArrived(draft);
    rig.desk.answer(900);
    // With a draft opened before the first answer there may be no request to answer, and the last
    // answer below then has no effect.
    if (!rig.fetches.empty())
        rig.answerLastFetch(GateRig::quiet(1));
    if (change == QLatin1String("draft-second"))
        rig.gate.activitySnapshotArrived(draft);
    if (change == QLatin1String("in-flight"))
        rig.gate.setInstallAttemptInFlight(true);
    if (change == QLatin1String("wake"))
        Q_EMIT rig.wake.woke();
    // 10 s is well below the limit of 600 s: the user came back after the first answer had said
    // 900.
    rig.desk.answer(change == QLatin1String("user-back") ? 10 : 900);
    QCOMPARE(rig.installs, installs ? 1 : 0);
}

void TestInstallGate::mirrorFromChannelValues_data()
{
    QTest::addColumn<channels::ChannelValue>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("transfers");
    QTest::newRow("full map with site ids") << gateMap({{"revision", 3},
                                                        {"ready", true},
                                                        {"transferCount", 1},
                                                        {"draftCount", 0},
                                                        {"blockingOperationCount", 0},
                                                        {"activeSiteIds", QStringList{"a"}}})
                                            << true << qint64(1);
    // The site ids may be missing, and numbers may arrive as doubles: 2.0 transfers read as 2, and
    // a revision with a fraction does not refuse the map.
    QTest::newRow("without site ids, numbers as doubles") << gateMap({{"revision", 3.9},
                                                                      {"ready", false},
                                                                      {"transferCount", 2.0},
                                                                      {"draftCount", 0},
                                                                      {"blockingOperationCount", 0}})
                                                          << true << qint64(2);
    QTest::newRow("ready missing") << gateMap(
        {{"revision", 3}, {"transferCount", 1}, {"draftCount", 0}, {"blockingOperationCount", 0}})
                                   << false << qint64(0);
    // Types are strict where a mistake could open the gate: 1 is not taken for true, nor the text
    // "1" in the next row for a count.
    QTest::newRow("ready as number") << gateMap({{"revision", 3},
                                                 {"ready", 1},
                                                 {"transferCount", 1},
                                                 {"draftCount", 0},
                                                 {"blockingOperationCount", 0}})
                                     << false << qint64(0);
    QTest::newRow("count as text") << gateMap({{"revision", 3},
                                               {"ready", true},
                                               {"transferCount", "1"},
                                               {"draftCount", 0},
                                               {"blockingOperationCount", 0}})
                                   << false << qint64(0);
    QTest::newRow("not a map") << channels::ChannelValue(QStringList{"x"}) << false << qint64(0);
    QTest::newRow("nothing") << channels::ChannelValue() << false << qint64(0);
}

// The transfer count is compared for accepted values alone, so the 0 in the refused rows is not
// looked at.
void TestInstallGate::mirrorFromChannelValues()
{
    QFETCH(channels::ChannelValue, value);
    QFETCH(bool, accepted);
    QFETCH(qint64, transfers);
    const std::optional<ActivitySnapshotMirror> mirror = ActivitySnapshotMirror::from(value);
    QCOMPARE(mirror.has_value(), accepted);
    if (mirror)
        QCOMPARE(mirror->transferCount, transfers);
}

QTEST_MAIN(TestInstallGate)
#include "tst_install_gate.moc"
