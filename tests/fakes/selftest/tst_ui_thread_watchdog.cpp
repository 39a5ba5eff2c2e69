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
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Work that needs `cpu` of this thread's own processor time, however long a loaded machine
// makes it take: what a large encode does.
void computeOnThisThread(std::chrono::milliseconds cpu)
{
    const std::chrono::nanoseconds end = watchdogThreadCpuTime() + cpu;
    volatile quint64 sink = 0;
    while (watchdogThreadCpuTime() < end)
        sink = sink + 1;
}

bool syncSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush()
           && ::fsync(file.handle()) == 0;
}

void blockUiThread(WatchdogBlock block, const QString& scratch)
{
    switch (block) {
    case WatchdogBlock::sleep:
        QThread::msleep(200);
        break;
    case WatchdogBlock::compute:
        computeOnThisThread(200ms);
        break;
    case WatchdogBlock::fsync:
        QVERIFY(syncSmallFile(scratch + QStringLiteral("/ui-thread")));
        break;
    }
}

// Blocking work done the way the code should: on the thread pool, awaited.
QCoro::Task<bool> blockOnThePool(QString scratch)
{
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
    QTest::newRow("a short fsync") << WatchdogBlock::fsync << false;
}

void TestUiThreadWatchdog::aBlockedUiThreadFails()
{
    QFETCH(WatchdogBlock, block);
    QFETCH(bool, stalls);
    const QTemporaryDir scratch;
    UiThreadWatchdog watchdog;
    drainEvents();
    blockUiThread(block, scratch.path());
    drainEvents();
    watchdog.stop();
    QVERIFY2(!watchdog.stayedFree(), watchdog.report().constData());
    if (stalls)
        QVERIFY2(watchdog.longestStall() >= UiThreadWatchdog::kStallLimit, watchdog.report().constData());
    else
        QCOMPARE(watchdog.uiThreadSyncs(), 1);
    QVERIFY(watchdog.report().contains(" ms (limit 100 ms)"));
}

void TestUiThreadWatchdog::aBusyButAnsweringUiThreadPasses()
{
    // 300 ms of small pieces of work, the event loop turning between them.
    int pieces = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&pieces] {
        computeOnThisThread(2ms);
        ++pieces;
    });
    UiThreadWatchdog watchdog;
    timer.start(1ms);
    QVERIFY(waitFor([&] { return pieces >= 100; }));
    timer.stop();
    VERIFY_UI_THREAD_FREE(watchdog);
}

void TestUiThreadWatchdog::blockingOnThePoolPasses()
{
    const QTemporaryDir scratch;
    UiThreadWatchdog watchdog;
    QVERIFY(awaitTask(blockOnThePool(scratch.path())));
    VERIFY_UI_THREAD_FREE(watchdog);
}

void TestUiThreadWatchdog::onlyTheWindowCounts()
{
    const QTemporaryDir scratch;
    blockUiThread(WatchdogBlock::sleep, scratch.path());
    blockUiThread(WatchdogBlock::fsync, scratch.path());
    UiThreadWatchdog watchdog;
    drainEvents();
    VERIFY_UI_THREAD_FREE(watchdog);
    blockUiThread(WatchdogBlock::sleep, scratch.path());
    blockUiThread(WatchdogBlock::fsync, scratch.path());
    QVERIFY2(watchdog.stayedFree(), watchdog.report().constData());
}

QTEST_MAIN(TestUiThreadWatchdog)
#include "tst_ui_thread_watchdog.moc"
