#include "base/platform/heap_retention.h"
#include "wait_bounds.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

using namespace vandrel;

// The allocator's bound and its releases, as the program has them: the bound is set by the
// library's load-time initialiser, which this test program links as the program does, and its
// effect on glibc's allocator is measured by a helper built without the sanitizers (whose
// allocator replaces glibc's in this one).
class TestHeapRetention : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Set before main(), while the process had no other thread: the arenas of every thread
    // started later count against it.
    void boundBeforeAnyThreadStarts() { QCOMPARE(heapRetentionBoundWithThreads(), 1); }

    // Threads that started before the media (as Qt's do) make no more arenas than the bound
    // allows; what the media threads free is handed back rather than kept; a release after a
    // room's media went gives the freed small blocks back to the system.
    void theProgramsAllocatorKeepsLittle()
    {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(VANDREL_HEAP_RETENTION_PROBE), {});
        QVERIFY2(probe.waitForFinished(vandrel::testing::scaledMs(60'000)), qPrintable(probe.errorString()));
        QCOMPARE(probe.exitCode(), 0);
        const QString said = QString::fromLatin1(probe.readAllStandardOutput()).trimmed();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^arenas (\\d+) kept (\\d+) released (\\d+)$")).match(said);
        QVERIFY2(match.hasMatch(), qPrintable(said));
        const int arenas = match.captured(1).toInt();
        const qint64 kept = match.captured(2).toLongLong();
        const qint64 released = match.captured(3).toLongLong();
        // The main arena and three more.
        QVERIFY2(arenas >= 1 && arenas <= 4, qPrintable(said));
        // 64 MiB of frames went through; 62 MiB of small blocks were freed between survivors.
        QVERIFY2(kept < qint64(8) << 20, qPrintable(said));
        QVERIFY2(released > qint64(32) << 20, qPrintable(said));
    }

    // A release runs on the thread pool, never on the caller's thread, and every request is
    // served: requests made while one waits are served by it.
    void releasesRunOnThePool()
    {
        std::atomic<int> releases{0};
        std::atomic<bool> onCaller{false};
        QThread* caller = QThread::currentThread();
        setHeapReleaseForTesting([&] {
            onCaller = onCaller || QThread::currentThread() == caller;
            ++releases;
        });
        for (int i = 0; i < 5; ++i)
            requestHeapRelease();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        QVERIFY(releases >= 1 && releases <= 5);
        QVERIFY(!onCaller);
        const int served = releases;
        requestHeapRelease();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        QCOMPARE(releases.load(), served + 1);
        setHeapReleaseForTesting({});
    }
};

QTEST_GUILESS_MAIN(TestHeapRetention)
#include "tst_heap_retention.moc"
