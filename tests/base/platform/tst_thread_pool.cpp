// Work run on the thread pool hands its value or its exception back to the awaiting coroutine,
// which goes on on its own thread.
#include "base/platform/thread_pool.h"
#include "test_wait.h"

#include <QTest>
#include <QThread>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

struct PoolProbe {
    Qt::HANDLE workThread = nullptr;
    Qt::HANDLE resumedThread = nullptr;
};

QCoro::Task<int> sumOnThePool(std::shared_ptr<PoolProbe> probe, int a, int b)
{
    const int sum = co_await runOnThreadPool([probe, a, b] {
        probe->workThread = QThread::currentThreadId();
        return a + b;
    });
    probe->resumedThread = QThread::currentThreadId();
    co_return sum;
}

QCoro::Task<> failOnThePool()
{
    co_await runOnThreadPool([] { throw std::invalid_argument("refused on the pool"); });
}

} // namespace

class TestThreadPoolTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valueComesBackToTheCallingThread();
    void exceptionIsRethrownToTheCaller();
};

void TestThreadPoolTask::valueComesBackToTheCallingThread()
{
    auto probe = std::make_shared<PoolProbe>();
    QCoro::Task<int> sum = sumOnThePool(probe, 2, 40);
    // However quickly the pool is done, the caller goes on only from its event loop.
    QVERIFY(!sum.isReady());
    QCOMPARE(awaitTask(std::move(sum)), 42);
    QVERIFY(probe->workThread != nullptr);
    QVERIFY(probe->workThread != QThread::currentThreadId());
    QCOMPARE(probe->resumedThread, QThread::currentThreadId());
}

void TestThreadPoolTask::exceptionIsRethrownToTheCaller()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, awaitTask(failOnThePool()));
}

QTEST_GUILESS_MAIN(TestThreadPoolTask)
#include "tst_thread_pool.moc"
