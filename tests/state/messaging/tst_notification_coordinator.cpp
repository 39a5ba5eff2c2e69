// The notification coordinator: when a tapped notification is opened, for which identity, and
// which answers of the open routine still apply once it returns.
#include "state/messaging/notification_coordinator.h"

#include "base/errors.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

using namespace vandrel;

namespace {

// The home page's open routine, answered by the test one call at a time.
class ScriptedNotificationOpener : public QObject {
    Q_OBJECT

public:
    // Each call is written "event@epoch".
    QStringList calls;

    // A QCoro task starts running when it is called, so the call is recorded before anything
    // waits. The coroutine then stays suspended until the test emits answered, which lets a script
    // place other steps between the start of an open and its answer.
    QCoro::Task<NotificationOpenResult> open(NotificationIntent intent, qint64 epoch)
    {
        calls << intent.eventId + QLatin1Char('@') + QString::number(epoch);
        // The signal's single argument becomes the value of the wait. Nothing stores an answer, so
        // one emitted while no open waits is lost, and one emitted while several wait would resume
        // all of them with the same code.
        const int code = co_await qCoro(this, &ScriptedNotificationOpener::answered);
        if (code < 0)
            throw StateError(QStringLiteral("open routine failed"));
        // Negative codes have thrown by now, so what is cast here came from an enumerator in
        // notificationAnswerCode.
        co_return static_cast<NotificationOpenResult>(code);
    }

Q_SIGNALS:
    // A code of NotificationOpenResult, or -1 for a failing open.
    void answered(int code);
};

// Equal names give equal intents: "A" gives room "room-A", with the same message id and sequence
// as for any other name. scriptedRouting relies on this when it rebuilds the expected intent and
// compares it by value.
NotificationIntent notificationIntentNamed(const QString& eventId)
{
    return NotificationIntent{
        .eventId = eventId, .roomId = QStringLiteral("room-") + eventId, .messageId = 5, .roomSeq = 12};
}

// A word that names no result, "fail" among them, gives -1, which ScriptedNotificationOpener::open
// turns into a thrown StateError.
int notificationAnswerCode(const QString& word)
{
    if (word == QLatin1String("opened"))
        return static_cast<int>(NotificationOpenResult::opened);
    if (word == QLatin1String("notVisible"))
        return static_cast<int>(NotificationOpenResult::notVisible);
    if (word == QLatin1String("retryLater"))
        return static_cast<int>(NotificationOpenResult::retryLater);
    return -1;
}

// Runs a script of space-separated steps: "tap:A" receives intent A, "act:N", "ready:N",
// "down:N" and "inv:N" activate, mark ready, mark unavailable and invalidate epoch N,
// "ans:<result>" answers the open that runs (ans:fail makes it fail), "dispose" disposes.
void runNotificationScript(NotificationCoordinator& coordinator, ScriptedNotificationOpener& opener,
                           const QString& script)
{
    const QStringList steps = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // QFAIL returns from this function only, so an unknown step ends the script while the calling
    // test still goes on to its own comparisons.
    for (const QString& step : steps) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        // A step without a colon, such as "dispose", has an empty argument. For "tap:A" the
        // argument is no number and the epoch becomes 0, which the tap branch does not use.
        const QString argument = step.section(QLatin1Char(':'), 1);
        const qint64 epoch = argument.toLongLong();
        if (verb == QLatin1String("tap"))
            coordinator.receive(notificationIntentNamed(argument));
        else if (verb == QLatin1String("act"))
            coordinator.activateIdentity(epoch);
        else if (verb == QLatin1String("ready"))
            coordinator.markImReady(epoch);
        else if (verb == QLatin1String("down"))
            coordinator.markImUnavailable(epoch);
        else if (verb == QLatin1String("inv"))
            coordinator.invalidateIdentity(epoch);
        else if (verb == QLatin1String("ans"))
            Q_EMIT opener.answered(notificationAnswerCode(argument));
        else if (verb == QLatin1String("dispose"))
            coordinator.dispose();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        // Events are drained after each step, so whatever a step sets off has its turn before the
        // next one. Without this, an answer could be emitted before the open it is meant for has
        // begun to wait.
        testing::drainEvents();
    }
}

} // namespace

class TestNotificationCoordinator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptedRouting_data();
    void scriptedRouting();
    void revisionMovesWithTheIntentAndTheEpochOnly();
    void disposeReleasesListenersAndIgnoresALateAnswer();
};

// Each row pairs a script with the state expected once all of its steps have run. An open that the
// script leaves unanswered shows as a pending intent with draining true.
void TestNotificationCoordinator::scriptedRouting_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("opens");
    // The event id of the intent still held, or an empty text when none is.
    QTest::addColumn<QString>("pending");
    // Empty both when no intent is held and when one is held but bound to no identity yet; the
    // pending column tells the two apart.
    QTest::addColumn<std::optional<qint64>>("pendingEpoch");
    QTest::addColumn<bool>("draining");
    QTest::addColumn<int>("notVisibleShown");

    const std::optional<qint64> none;
    // Row values must have exactly the type of their column, so a plain number has to be wrapped
    // before it is streamed into the row.
    const auto e = [](qint64 epoch) { return std::optional<qint64>(epoch); };
    const auto opens = [](const char* list) {
        // Splitting an empty text would otherwise give a list holding one empty string, which
        // would not equal the empty list of calls in rows that expect no open.
        return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };

    // The tap comes before any identity and is held unbound; act:1 then binds it to epoch 1, but
    // without ready:1 nothing opens.
    QTest::newRow("tap at launch waits for identity and readiness")
        << "tap:A act:1" << opens("") << "A" << e(1) << false << 0;
    QTest::newRow("tap at launch opens once the first identity is ready")
        << "tap:A act:1 ready:1 ans:opened" << opens("A@1") << "" << none << false << 0;
    QTest::newRow("tap while ready opens at once")
        << "act:1 ready:1 tap:A" << opens("A@1") << "A" << e(1) << true << 0;
    QTest::newRow("tap while inactive stays unbound")
        << "act:1 inv:2 tap:A" << opens("") << "A" << none << false << 0;
    // Compare with the next row: a tap made while no identity is active waits for whichever comes
    // next, here 3, whereas one made under epoch 1 belongs to 1 and is dropped at act:2.
    QTest::newRow("unbound tap is bound by the next new epoch")
        << "act:1 inv:2 tap:A act:3 ready:3" << opens("A@3") << "A" << e(3) << true << 0;
    QTest::newRow("tap bound to one identity is dropped when another activates")
        << "act:1 tap:A act:2 ready:2" << opens("") << "" << none << false << 0;
    QTest::newRow("reactivating the same epoch keeps readiness")
        << "act:1 ready:1 act:1 tap:A" << opens("A@1") << "A" << e(1) << true << 0;
    QTest::newRow("a new epoch clears readiness")
        << "act:1 ready:1 act:2 tap:A" << opens("") << "A" << e(2) << false << 0;
    QTest::newRow("ready for an older epoch does nothing")
        << "act:1 act:2 tap:A ready:1" << opens("") << "A" << e(2) << false << 0;
    // The number given to inv is not an active identity, so ready:2 finds nothing to make ready.
    // The intent was already dropped by the invalidation.
    QTest::newRow("ready after invalidation does nothing")
        << "act:1 tap:A inv:2 ready:2" << opens("") << "" << none << false << 0;
    QTest::newRow("unavailable for the current epoch stops opening")
        << "act:1 ready:1 down:1 tap:A" << opens("") << "A" << e(1) << false << 0;
    QTest::newRow("unavailable for an older epoch is ignored")
        << "act:1 act:2 ready:2 down:1 tap:A" << opens("A@2") << "A" << e(2) << true << 0;
    QTest::newRow("retryLater keeps the intent without retrying on its own")
        << "act:1 ready:1 tap:A ans:retryLater" << opens("A@1") << "A" << e(1) << false << 0;
    QTest::newRow("the next ready opens a retried intent again")
        << "act:1 ready:1 tap:A ans:retryLater ready:1" << opens("A@1 A@1") << "A" << e(1) << true << 0;
    QTest::newRow("a failing open counts as retryLater")
        << "act:1 ready:1 tap:A ans:fail" << opens("A@1") << "A" << e(1) << false << 0;
    // The last ready:1 would open the intent again if it were still held. One call and one message
    // show that it is gone.
    QTest::newRow("notVisible drops the intent and shows the message once")
        << "act:1 ready:1 tap:A ans:notVisible ready:1" << opens("A@1") << "" << none << false << 1;
    // The answer belongs to A, so it must not remove B. The end of A's open is no trigger either:
    // B stays pending and unopened.
    QTest::newRow("a second tap during an open replaces it and waits")
        << "act:1 ready:1 tap:A tap:B ans:opened" << opens("A@1") << "B" << e(1) << false << 0;
    // A is no longer the held intent when notVisible arrives, so no message is shown for it. The
    // following ready:1 opens B, and its answer clears B.
    QTest::newRow("the replacing tap opens at the next trigger")
        << "act:1 ready:1 tap:A tap:B ans:notVisible ready:1 ans:opened" << opens("A@1 B@1") << "" << none
        << false << 0;
    QTest::newRow("an open answered after sign-out changes nothing")
        << "act:1 ready:1 tap:A inv:2 ans:opened" << opens("A@1") << "" << none << false << 0;
    // act:2 drops A, and B is bound to 2. The late notVisible for A@1 must neither drop B nor show
    // the message, and B waits because epoch 2 was never made ready.
    QTest::newRow("an open answered after another identity keeps the newer tap")
        << "act:1 ready:1 tap:A act:2 tap:B ans:notVisible" << opens("A@1") << "B" << e(2) << false << 0;
    // Both a repeated ready and a repeated activation arrive while A's open waits, and neither may
    // start a second one.
    QTest::newRow("one open at a time")
        << "act:1 ready:1 tap:A ready:1 act:1" << opens("A@1") << "A" << e(1) << true << 0;
    QTest::newRow("after dispose nothing is opened")
        << "dispose act:1 ready:1 tap:A" << opens("") << "" << none << false << 0;
    // Disposal ends draining but leaves the intent and its epoch readable as they were. The late
    // notVisible then neither clears them nor raises the count.
    QTest::newRow("a disposed coordinator ignores its running open")
        << "act:1 ready:1 tap:A dispose ans:notVisible" << opens("A@1") << "A" << e(1) << false << 0;
}

void TestNotificationCoordinator::scriptedRouting()
{
    QFETCH(QString, script);
    QFETCH(QStringList, opens);
    QFETCH(QString, pending);
    QFETCH(std::optional<qint64>, pendingEpoch);
    QFETCH(bool, draining);
    QFETCH(int, notVisibleShown);

    // Declared before the coordinator so that it is destroyed after it, because the open callback
    // holds a reference to it.
    ScriptedNotificationOpener opener;
    int shown = 0;
    NotificationCoordinator coordinator(
        [&opener](NotificationIntent intent, qint64 epoch) { return opener.open(std::move(intent), epoch); },
        [&shown] { ++shown; });
    runNotificationScript(coordinator, opener, script);

    QCOMPARE(opener.calls, opens);
    QCOMPARE(coordinator.pendingIntent().has_value(), !pending.isEmpty());
    if (!pending.isEmpty())
        QCOMPARE(*coordinator.pendingIntent(), notificationIntentNamed(pending));
    QCOMPARE(coordinator.pendingEpoch(), pendingEpoch);
    QCOMPARE(coordinator.isDraining(), draining);
    QCOMPARE(shown, notVisibleShown);

    // Lets an open still waiting run to its end, so no coroutine outlives the row.
    Q_EMIT opener.answered(static_cast<int>(NotificationOpenResult::retryLater));
    testing::drainEvents();
    // Rows that expected draining above reach this point through the retryLater just emitted, so
    // this also checks that a finished open ends the draining state.
    QVERIFY(!coordinator.isDraining());
}

// Readiness, its loss, a repeated activation and a retryLater answer leave the revision alone. It
// moves at the first activation, at the tap, when the opened intent is dropped and at the
// invalidation, giving 1, 2, 3 and 4, with one notification each.
void TestNotificationCoordinator::revisionMovesWithTheIntentAndTheEpochOnly()
{
    ScriptedNotificationOpener opener;
    NotificationCoordinator coordinator(
        [&opener](NotificationIntent intent, qint64 epoch) { return opener.open(std::move(intent), epoch); },
        {});
    QSignalSpy changes(&coordinator, &NotificationCoordinator::changed);

    // Each row: the step, then the revision and the number of notifications after it.
    const QList<std::tuple<QString, qint64, int>> steps = {
        {QStringLiteral("act:1"), 1, 1},          {QStringLiteral("act:1"), 1, 1},
        {QStringLiteral("ready:1"), 1, 1},        {QStringLiteral("down:1"), 1, 1},
        {QStringLiteral("ready:1"), 1, 1},        {QStringLiteral("tap:A"), 2, 2},
        {QStringLiteral("ans:retryLater"), 2, 2}, {QStringLiteral("ready:1"), 2, 2},
        {QStringLiteral("ans:opened"), 3, 3},     {QStringLiteral("inv:2"), 4, 4},
    };
    // All steps run on one coordinator, so both expected numbers are running totals and the order
    // of the rows matters.
    for (const auto& [step, revision, notified] : steps) {
        runNotificationScript(coordinator, opener, step);
        QVERIFY2(coordinator.revision() == revision, qPrintable(step));
        QVERIFY2(changes.size() == notified, qPrintable(step));
    }
    // The second call comes from the ready:1 that follows ans:retryLater, which started an open
    // without moving the revision.
    QCOMPARE(opener.calls, QStringList({QStringLiteral("A@1"), QStringLiteral("A@1")}));
}

void TestNotificationCoordinator::disposeReleasesListenersAndIgnoresALateAnswer()
{
    ScriptedNotificationOpener opener;
    int shown = 0;
    // Held by pointer so that the test can destroy it while the open it started is still waiting.
    auto coordinator = std::make_unique<NotificationCoordinator>(
        [&opener](NotificationIntent intent, qint64 epoch) { return opener.open(std::move(intent), epoch); },
        [&shown] { ++shown; });
    QSignalSpy changes(coordinator.get(), &NotificationCoordinator::changed);
    runNotificationScript(*coordinator, opener, QStringLiteral("act:1 ready:1 tap:A dispose"));
    // Taken after the script with dispose in it, so only what happens to an already disposed
    // coordinator is measured.
    const qsizetype before = changes.size();
    const qint64 revision = coordinator->revision();
    runNotificationScript(*coordinator, opener, QStringLiteral("inv:2 tap:B"));
    QCOMPARE(changes.size(), before);
    QCOMPARE(coordinator->revision(), revision);

    // The coordinator may even be gone when the open it started returns.
    coordinator.reset();
    // The opener outlives the coordinator, so its coroutine still resumes and returns notVisible
    // to a caller whose owner is gone. Nothing may be shown for it.
    Q_EMIT opener.answered(static_cast<int>(NotificationOpenResult::notVisible));
    testing::drainEvents();
    QCOMPARE(shown, 0);
    QCOMPARE(opener.calls, QStringList({QStringLiteral("A@1")}));
}

QTEST_MAIN(TestNotificationCoordinator)
#include "tst_notification_coordinator.moc"
