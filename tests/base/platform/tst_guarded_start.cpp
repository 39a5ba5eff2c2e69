/*
 * Checks that an error leaving a guarded coroutine, callback or slot ends as an entry in the log,
 * and that an error reported from another thread is already in the day's log file once that thread
 * is done. The tests throw from small coroutines and lambdas, move a FakeClock forward to resume
 * them, and read the pending entries back through crashLines(). Those entries are shared by the
 * whole process, so they are cleared before every run. A ScopedClock has to be in place before the
 * code under test asks Clock::instance() for a sleep or a timer.
 */
#include "base/log/log.h"
#include "base/log/log_store.h"
#include "base/platform/guarded_start.h"
#include "fake_clock.h"

#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

// An error whose message holds what a server sent back, as many do. Outside the anonymous
// namespace, so that its logged type name is just its own.
class ServerRefusal : public std::runtime_error {
public:
    ServerRefusal()
        : std::runtime_error("room \"Plans for Q3\" refused: member u-4411 unknown")
    {
    }
};

namespace {

// What one entry says below its header: the thrown type's name, then the sentence on where it was
// caught. There is no field for the exception's message, which the tests require to be absent.
struct CrashLine {
    QString error;
    QString note;
};

// The E lines under "crash" with the message "zone" that the log holds, oldest first.
QList<CrashLine> crashLines()
{
    // The whole entry is one string with two line breaks. As "." stops at a line break, each
    // capture is exactly one line, and an entry with further text under the note is not counted.
    // Example: "10:00:00.000 E [crash] zone\nint\nescaped a guarded task at t1" gives "int" and
    // "escaped a guarded task at t1".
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

// Whether any line the log holds contains `text`.
bool logMentions(const QString& text)
{
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// Travels through the data table as an int and is cast back in the test.
enum class Failure { None, BeforeSuspending, AfterSuspending, NotStdException, ServerText };

// `failure` is copied into the coroutine's frame and so survives the suspension, but `finished` is
// a bare pointer: its target must live until the clock has resumed the task. It is set only when
// nothing was thrown.
QCoro::Task<> failingWork(Failure failure, bool* finished)
{
    // A QCoro task starts running when it is called, so this throws before guardedStart() is even
    // entered. The task keeps the exception, and guardedStart() is handed one that has already
    // failed.
    if (failure == Failure::BeforeSuspending)
        throw std::runtime_error("broke at once");
    co_await Clock::instance().sleep(5s);
    if (failure == Failure::AfterSuspending)
        throw std::invalid_argument("broke later");
    // An int has no what(), so a handler for std::exception alone would let it through.
    if (failure == Failure::NotStdException)
        throw 42;
    if (failure == Failure::ServerText)
        throw ServerRefusal();
    *finished = true;
}

// Ends by throwing and never yields its int, which is there to give guardedStart() a task with a
// result type other than void.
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
    void uncaughtErrorFromAnotherThreadIsInTheFileAtOnce_data();
    void uncaughtErrorFromAnotherThreadIsInTheFileAtOnce();
};

// QtTest calls this before every test function and every data row, so a count such as lines.size()
// == 1 covers the current row alone.
void TestGuardedStart::init() { Log::resetForTesting(); }

void TestGuardedStart::taskErrorsAreLoggedAndSwallowed_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message"); // the error's own text, which the log never holds
    QTest::newRow("completes") << int(Failure::None) << QString() << QString();
    QTest::newRow("throws before its first suspension")
        << int(Failure::BeforeSuspending) << "std::runtime_error"
        << "broke at once";
    QTest::newRow("throws after a suspension") << int(Failure::AfterSuspending) << "std::invalid_argument"
                                               << "broke later";
    QTest::newRow("throws something that is no std::exception") << int(Failure::NotStdException) << "int"
                                                                << "";
    QTest::newRow("throws an error carrying server text") << int(Failure::ServerText) << "ServerRefusal"
                                                          << "Plans for Q3";
}

void TestGuardedStart::taskErrorsAreLoggedAndSwallowed()
{
    QFETCH(int, failure);
    QFETCH(QString, error);
    QFETCH(QString, message);
    FakeClock clock;
    // Declared after the clock, and therefore destroyed before it.
    ScopedClock scoped(clock);
    bool finished = false;

    guardedStart(failingWork(Failure(failure), &finished), "t1");
    // Twice the 5s sleep, so every row that suspends has resumed and ended by the checks below.
    clock.advance(10s);

    const QList<CrashLine> lines = crashLines();
    if (Failure(failure) == Failure::None) {
        // Without this an empty log could also mean that the task never resumed.
        QVERIFY(finished);
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, error);
    QCOMPARE(lines[0].note, QStringLiteral("escaped a guarded task at t1"));
    // Any text contains the empty string, so the int row, which has no message, has to skip this
    // search.
    if (!message.isEmpty())
        QVERIFY(!logMentions(message));
}

void TestGuardedStart::taskResultIsDiscarded()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    // With no name given, the expected note ends after "task", without an "at" part.
    guardedStart(failingValueWork());
    // The task is still in its 1s sleep; the throw comes with the advance below.
    QVERIFY(crashLines().isEmpty());
    clock.advance(1s);
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, QStringLiteral("std::out_of_range"));
    QCOMPARE(lines[0].note, QStringLiteral("escaped a guarded task"));
    QVERIFY(!logMentions(QStringLiteral("no such row")));
}

void TestGuardedStart::timerCallbackThrowingLongAfterStart()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    int calls = 0;
    std::unique_ptr<Timer> timer = Clock::instance().createTimer();
    // It has to repeat, or a second tick could not show that the first throw left the timer
    // running.
    timer->setSingleShot(false);
    QObject::connect(timer.get(), &Timer::timeout, timer.get(),
                     guarded(
                         [&calls] {
                             ++calls;
                             throw std::runtime_error("tick " + std::to_string(calls));
                         },
                         "refresh-timer"));
    timer->start(1h);

    // The clock stands at 59min, then 1h59, then 2h59, so the first step stops short of a tick and
    // the two others pass one each, at 1h and at 2h.
    clock.advance(59min);
    QVERIFY(crashLines().isEmpty());
    clock.advance(1h);
    QCOMPARE(crashLines().size(), 1);
    // The process went on, and so did the timer.
    clock.advance(1h);
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(calls, 2);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1].error, QStringLiteral("std::runtime_error"));
    QCOMPARE(lines[1].note, QStringLiteral("escaped a guarded callback at refresh-timer"));
    QVERIFY(!logMentions(QStringLiteral("tick")));
}

void TestGuardedStart::guardedCallGivesValueOrNothing()
{
    QCOMPARE(guardedCall([] { return 7; }), std::optional<int>(7));
    QVERIFY(crashLines().isEmpty());
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // leaving no QString for the optional to hold.
    QCOMPARE(guardedCall([]() -> QString { throw std::length_error("too long"); }), std::optional<QString>());
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, QStringLiteral("std::length_error"));
    QCOMPARE(lines[0].note, QStringLiteral("escaped a guarded callback"));
    QVERIFY(!logMentions(QStringLiteral("too long")));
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
    // Sender and context live on this thread, so both slots run inside this call and `seen` can be
    // checked on the next line.
    sender.setObjectName(QStringLiteral("room-7"));
    QCOMPARE(seen, QStringLiteral("room-7"));
    QVERIFY(crashLines().isEmpty());

    clock.advance(3s);
    const QList<CrashLine> lines = crashLines();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0].error, QStringLiteral("std::runtime_error"));
    // "task" and not "callback": the slot itself returned normally, and the error came 3s later
    // from the task it had returned.
    QCOMPARE(lines[0].note, QStringLiteral("escaped a guarded task"));
}

void TestGuardedStart::uncaughtErrorFromAnotherThreadIsInTheFileAtOnce_data()
{
    QTest::addColumn<bool>("withError");
    QTest::addColumn<QString>("expected");
    QTest::newRow("error in flight") << true << "10:00:00.000 E [crash] uncaught\nServerRefusal";
    QTest::newRow("terminate without an error") << false << "10:00:00.000 E [crash] uncaught\nno exception";
}

void TestGuardedStart::uncaughtErrorFromAnotherThreadIsInTheFileAtOnce()
{
    QFETCH(bool, withError);
    QFETCH(QString, expected);
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const LogStore store(dir.path());
    Log::attachStore(store);

    // What the terminate handler runs, on the thread that is ending the process; the UI
    // thread runs no event meanwhile, as it would not once the process aborts.
    std::unique_ptr<QThread> dying(QThread::create([withError] {
        // Left null for the second row, as when terminate is called with nothing in flight; the
        // report then reads "no exception".
        std::exception_ptr error;
        if (withError)
            error = std::make_exception_ptr(ServerRefusal());
        reportUncaughtError(error);
    }));
    dying->start();
    QVERIFY(dying->wait(10000));

    // The store names its file by day, so the path is asked for with the same fake time the entry
    // was stamped with.
    QFile file(store.dayFilePath(clock.now()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Comparing the tail leaves room for earlier lines in the file, and the final line break shows
    // that the entry was written to its end.
    QVERIFY2(text.endsWith(expected + u'\n'), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Plans for Q3")));
}

QTEST_GUILESS_MAIN(TestGuardedStart)
#include "tst_guarded_start.moc"
