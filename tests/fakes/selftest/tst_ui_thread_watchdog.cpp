/*
 * Checks the watchdog that tells whether the UI thread was blocked during a measured window. The
 * cases block the thread by sleeping, computing or syncing a file, inside the window, outside it
 * or on the thread pool, and read the verdict. The two kinds of failure are treated differently: a
 * stall has to come back in each of three runs to count, while a single sync fails the first run.
 * The measured body can therefore run several times, and its lambda has to cope with that.
 */
#include "base/platform/thread_pool.h"
#include "test_wait.h"
#include "ui_thread_watchdog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>

#include <ctime>
#include <unistd.h>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

enum class WatchdogBlock { sleep, compute, fsync };

std::chrono::nanoseconds watchdogThreadCpuTime()
{
    // This clock advances only while the calling thread is on a processor, so sleeping or being
    // preempted adds nothing to it.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Work that needs `cpu` of this thread's own processor time, however long a loaded machine
// makes it take: what a large encode does.
void computeOnThisThread(std::chrono::milliseconds cpu)
{
    const std::chrono::nanoseconds end = watchdogThreadCpuTime() + cpu;
    // volatile keeps the compiler from dropping the additions as unused work.
    volatile quint64 sink = 0;
    while (watchdogThreadCpuTime() < end)
        sink = sink + 1;
}

bool syncSmallFile(const QString& path)
{
    QFile file(path);
    // The chain stops at the first failure. flush() has to come before fsync(), because the byte
    // may still sit in QFile's own buffer, where the system call cannot see it.
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush()
           && ::fsync(file.handle()) == 0;
}

void blockUiThread(WatchdogBlock block, const QString& scratch)
{
    switch (block) {
    case WatchdogBlock::sleep:
        // Twice the 100 ms limit named in the report, so the stall is clearly over it.
        QThread::msleep(200);
        break;
    case WatchdogBlock::compute:
        computeOnThisThread(200ms);
        break;
    case WatchdogBlock::fsync:
        // QVERIFY returns only from this helper: the test is marked as failed, but its caller goes
        // on.
        QVERIFY(syncSmallFile(scratch + QStringLiteral("/ui-thread")));
        break;
    }
}

// Blocking work done the way the code should: on the thread pool, awaited.
QCoro::Task<bool> blockOnThePool(QString scratch)
{
    // The path is taken by value and copied into the lambda, because the work runs on another
    // thread while this coroutine is suspended.
    co_return co_await runOnThreadPool([scratch] {
        QThread::msleep(200);
        computeOnThisThread(200ms);
        return syncSmallFile(scratch + QStringLiteral("/pool"));
    });
}

} // namespace

Q_DECLARE_METATYPE(WatchdogBlock)

class TestUiThreadWatchdog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBlockedUiThreadFails_data();
    void aBlockedUiThreadFails();
    void aStallThatDoesNotComeBackPasses();
    void aBusyButAnsweringUiThreadPasses();
    void blockingOnThePoolPasses();
    void onlyTheWindowCounts();
};

void TestUiThreadWatchdog::aBlockedUiThreadFails_data()
{
    QTest::addColumn<WatchdogBlock>("block");
    QTest::addColumn<bool>("stalls");
    QTest::newRow("sleeping 200 ms") << WatchdogBlock::sleep << true;
    QTest::newRow("computing for 200 ms of CPU time") << WatchdogBlock::compute << true;
    // Expected to fail for the sync itself, however short it is, so no stall is required of this
    // row.
    QTest::newRow("a short fsync") << WatchdogBlock::fsync << false;
}

void TestUiThreadWatchdog::aBlockedUiThreadFails()
{
    QFETCH(WatchdogBlock, block);
    QFETCH(bool, stalls);
    const QTemporaryDir scratch;
    QList<std::chrono::milliseconds> longest;
    QList<int> syncs;
    // The body is called once per run, so both lists gain one entry each time: three for a stall,
    // one for a sync.
    const UiThreadVerdict verdict = measureUiThread([&](UiThreadWindow& window) {
        window.open();
        // The event loop turns before and after the block, so the block lies between two moments
        // when the thread answers.
        drainEvents();
        blockUiThread(block, scratch.path());
        drainEvents();
        window.close();
        longest.append(window.watchdog()->longestStall());
        syncs.append(window.watchdog()->uiThreadSyncs());
    });
    QVERIFY2(!verdict.stayedFree, verdict.report.constData());
    if (stalls) {
        // A stall the code makes comes back in every run.
        QCOMPARE(verdict.runs, 3);
        // Checks each run, not just the last one: none may have stayed under the limit.
        for (const std::chrono::milliseconds stall : std::as_const(longest))
            QVERIFY2(stall >= UiThreadWatchdog::kStallLimit, verdict.report.constData());
    } else {
        // A sync fails the first run.
        QCOMPARE(verdict.runs, 1);
        QCOMPARE(syncs, QList<int>{1});
    }
    QVERIFY(verdict.report.contains(" ms (limit 100 ms)"));
}

void TestUiThreadWatchdog::aStallThatDoesNotComeBackPasses()
{
    const QTemporaryDir scratch;
    int runs = 0;
    const UiThreadVerdict verdict = measureUiThread([&](UiThreadWindow& window) {
        window.open();
        drainEvents();
        // The counter lives outside the lambda, so only the first run blocks and the repeats are
        // free.
        if (++runs == 1)
            blockUiThread(WatchdogBlock::sleep, scratch.path());
        drainEvents();
    });
    QVERIFY2(verdict.stayedFree, verdict.report.constData());
    // Not compared with an exact number, since a loaded machine may cause a stall of its own in a
    // later run.
    QVERIFY(verdict.runs >= 2);
    // The report keeps the stall of the first run even though the verdict is good.
    QVERIFY(verdict.report.startsWith("run 1: the UI thread's longest stall was "));
}

void TestUiThreadWatchdog::aBusyButAnsweringUiThreadPasses()
{
    VERIFY_UI_THREAD_STAYS_FREE([](UiThreadWindow& window) {
        // 300 ms of small pieces of work, the event loop turning between them.
        int pieces = 0;
        // Declared after `pieces`, so the timer is destroyed first and its lambda cannot touch a
        // dead counter.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&pieces] {
            computeOnThisThread(2ms);
            ++pieces;
        });
        window.open();
        timer.start(1ms);
        // A hundred pieces of 2 ms are at least 200 ms of processor time, the amount that fails
        // when it is done in one go.
        QVERIFY(waitFor([&] { return pieces >= 100; }));
        timer.stop();
    });
}

void TestUiThreadWatchdog::blockingOnThePoolPasses()
{
    const QTemporaryDir scratch;
    VERIFY_UI_THREAD_STAYS_FREE([&scratch](UiThreadWindow& window) {
        window.open();
        // The pool job sleeps, computes and syncs, so it does all three things that would fail the
        // verdict on the UI thread.
        QVERIFY(awaitTask(blockOnThePool(scratch.path())));
    });
}

void TestUiThreadWatchdog::onlyTheWindowCounts()
{
    const QTemporaryDir scratch;
    VERIFY_UI_THREAD_STAYS_FREE([&scratch](UiThreadWindow& window) {
        // The same two blocks run before open() and again after close(). Either would fail the
        // verdict if it were counted.
        blockUiThread(WatchdogBlock::sleep, scratch.path());
        blockUiThread(WatchdogBlock::fsync, scratch.path());
        window.open();
        drainEvents();
        window.close();
        blockUiThread(WatchdogBlock::sleep, scratch.path());
        blockUiThread(WatchdogBlock::fsync, scratch.path());
    });
}

QTEST_MAIN(TestUiThreadWatchdog)
#include "tst_ui_thread_watchdog.moc"
