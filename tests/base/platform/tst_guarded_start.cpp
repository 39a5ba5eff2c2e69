#include "fake_clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

struct CrashLine {
    QString error;
    QString note;
};

// The E lines under "crash" with the message "zone" that the log holds, oldest first.
QList<CrashLine> crashLines()
{
    static const QRegularExpression shape(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} E \\[crash\\] zone\\n(.*)\\n(.*)$"));
    QList<CrashLine> lines;
    for (const QString& line : Log::pendingLinesForTesting()) {
        const QRegularExpressionMatch match = shape.match(line);
        if (match.hasMatch())
            lines.append({match.captured(1), match.captured(2)});
    }
    return lines;
}

enum class Failure { None, BeforeSuspending, AfterSuspending, NotStdException };

QCoro::Task<> failingWork(Failure failure, bool* finished)
{
    if (failure == Failure::BeforeSuspending)
        throw std::runtime_error("broke at once");
    co_await Clock::instance().sleep(5s);
    if (failure == Failure::AfterSuspending)
        throw std::invalid_argument("broke later");
    if (failure == Failure::NotStdException)
        throw 42;
    *finished = true;
}

QCoro::Task<int> failingValueWork()
{
    co_await Clock::instance().sleep(1s);
    throw std::out_of_range("no such row");
}

QCoro::Task<> failAfter(std::chrono::milliseconds delay)
{
    co_await Clock::instance().sleep(delay);
    throw std::runtime_error("slot task failed");
}

} // namespace

class TestGuardedStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void taskErrorsAreLoggedAndSwallowed_data();
    void taskErrorsAreLoggedAndSwallowed();
    void taskResultIsDiscarded();
    void timerCallbackThrowingLongAfterStart();
    void guardedCallGivesValueOrNothing();
    void guardedSlotTakesSignalArgumentsAndStartsTasks();
};

void TestGuardedStart::init() { Log::resetForTesting(); }

void TestGuardedStart::taskErrorsAreLoggedAndSwallowed_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("note");
    QTest::newRow("completes") << int(Failure::None) << QString() << QString();
    QTest::newRow("throws before its first suspension")
        << int(Failure::BeforeSuspending) << "broke at once" << "std::runtime_error escaped a guarded task at t1";
    QTest::newRow("throws after a suspension")
        << int(Failure::AfterSuspending) << "broke later" << "std::invalid_argument escaped a guarded task at t1";
    QTest::newRow("throws something that is no std::exception")
        << int(Failure::NotStdException) << "int" << "int escaped a guarded task at t1";
}

void TestGuardedStart::taskErrorsAreLoggedAndSwallowed()
{
    QFETCH(int, failure);
    QFETCH(QString, error);
    QFETCH(QString, note);
    FakeClock clock;
    ScopedClock scoped(clock);
    bool finished = false;

    guardedStart(failingWork(Failure(failure), &finished), "t1");
    clock.advance(10s);

    const QList<CrashLine> lines = crashLines();
    if (Failure(failure) == Failure::None) {
        QVERIFY(finished);
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, error);
    QCOMPARE(lines[0].note, note);
}

void TestGuardedStart::taskResultIsDiscarded()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    guardedStart(failingValueWork());
    QVERIFY(crashLines().isEmpty());
    clock.advance(1s);
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, QStringLiteral("no such row"));
    QCOMPARE(lines[0].note, QStringLiteral("std::out_of_range escaped a guarded task"));
}

void TestGuardedStart::timerCallbackThrowingLongAfterStart()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    int calls = 0;
    std::unique_ptr<Timer> timer = Clock::instance().createTimer();
    timer->setSingleShot(false);
    QObject::connect(timer.get(), &Timer::timeout, timer.get(), guarded([&calls] {
        ++calls;
        throw std::runtime_error("tick " + std::to_string(calls));
    }, "refresh-timer"));
    timer->start(1h);

    clock.advance(59min);
    QVERIFY(crashLines().isEmpty());
    clock.advance(1h);
    QCOMPARE(crashLines().size(), 1);
    // The process went on, and so did the timer.
    clock.advance(1h);
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(calls, 2);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1].error, QStringLiteral("tick 2"));
    QCOMPARE(lines[1].note, QStringLiteral("std::runtime_error escaped a guarded callback at refresh-timer"));
}

void TestGuardedStart::guardedCallGivesValueOrNothing()
{
    QCOMPARE(guardedCall([] { return 7; }), std::optional<int>(7));
    QVERIFY(crashLines().isEmpty());
    QCOMPARE(guardedCall([]() -> QString { throw std::length_error("too long"); }), std::optional<QString>());
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, QStringLiteral("too long"));
}

void TestGuardedStart::guardedSlotTakesSignalArgumentsAndStartsTasks()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    QObject sender;
    QString seen;
    QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                     guarded([&seen](const QString& name) { seen = name; }));
    // A slot that wants none of the arguments, and returns a task that fails later.
    QObject::connect(&sender, &QObject::objectNameChanged, &sender, guarded([] { return failAfter(3s); }));
    sender.setObjectName(QStringLiteral("room-7"));
    QCOMPARE(seen, QStringLiteral("room-7"));
    QVERIFY(crashLines().isEmpty());

    clock.advance(3s);
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, QStringLiteral("slot task failed"));
    QCOMPARE(lines[0].note, QStringLiteral("std::runtime_error escaped a guarded task"));
}

QTEST_GUILESS_MAIN(TestGuardedStart)
#include "tst_guarded_start.moc"
