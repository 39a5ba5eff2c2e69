// Work run on the thread pool hands its value or its exception back to the awaiting coroutine,
// which goes on on its own thread.
#include "base/platform/thread_pool.h"
#include "test_wait.h"

#include <QTest>
#include <QThread>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Each field is written once, the first inside the pool work and the second after the co_await.
// The test reads them only after awaitTask has returned, so the two threads never touch a field at
// the same time.
struct PoolProbe {
    Qt::HANDLE workThread = nullptr;
    Qt::HANDLE resumedThread = nullptr;
};

QCoro::Task<int> sumOnThePool(std::shared_ptr<PoolProbe> probe, int a, int b)
{
    // The lambda holds its own shared_ptr and copies of both numbers, so the work does not depend
    // on the coroutine frame while it runs on another thread.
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

QCoro::Task<std::unique_ptr<QString>> ownedTextFromThePool(QString text)
{
    // A unique_ptr cannot be copied, so this compiles only if each step from the pool to the
    // caller moves the result.
    co_return co_await runOnThreadPool(
        [text = std::move(text)] { return std::make_unique<QString>(text + QStringLiteral("·已解码")); });
}

// A large value that counts the copies made of it on the thread that awaits it: a decoded reply
// of ten thousand rooms must reach its caller without one.
struct CopyCountedValue {
    // Set this before the work starts, because noteCopy() reads it on whichever thread makes a
    // copy. The counter needs no atomic: only the thread named here increments it.
    static inline Qt::HANDLE awaitingThread = nullptr;
    static inline int copiesOnAwaitingThread = 0;

    std::vector<int> numbers;

    CopyCountedValue() = default;
    explicit CopyCountedValue(std::vector<int> values)
        : numbers(std::move(values))
    {
    }
    CopyCountedValue(const CopyCountedValue& other)
        : numbers(other.numbers)
    {
        noteCopy();
    }
    CopyCountedValue& operator=(const CopyCountedValue& other)
    {
        numbers = other.numbers;
        noteCopy();
        return *this;
    }
    // Declaring the copy members suppresses the implicit moves. Without these two lines each move
    // would fall back to a copy and be counted, and the test would fail even with a correct pool.
    CopyCountedValue(CopyCountedValue&&) noexcept = default;
    CopyCountedValue& operator=(CopyCountedValue&&) noexcept = default;

    static void noteCopy()
    {
        // Copies made on the pool thread are let through uncounted, since they do not hold up the
        // thread that awaits.
        if (QThread::currentThreadId() == awaitingThread)
            ++copiesOnAwaitingThread;
    }
};

QCoro::Task<CopyCountedValue> countedValueFromThePool(int size)
{
    co_return co_await runOnThreadPool([size] {
        std::vector<int> numbers(size_t(size), 0);
        for (int i = 0; i < size; ++i)
            numbers[size_t(i)] = i;
        return CopyCountedValue(std::move(numbers));
    });
}

} // namespace

class TestThreadPoolTask : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valueComesBackToTheCallingThread();
    void exceptionIsRethrownToTheCaller();
    void moveOnlyResultArrives();
    void resultIsMovedNotCopied();
};

void TestThreadPoolTask::valueComesBackToTheCallingThread()
{
    auto probe = std::make_shared<PoolProbe>();
    // The coroutine runs on this thread up to its co_await before the call returns, so the work
    // may already be finished when the next check runs.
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

void TestThreadPoolTask::moveOnlyResultArrives()
{
    const std::unique_ptr<QString> text = awaitTask(ownedTextFromThePool(QStringLiteral("房间列表")));
    QVERIFY(text != nullptr);
    QCOMPARE(*text, QStringLiteral("房间列表·已解码"));
}

void TestThreadPoolTask::resultIsMovedNotCopied()
{
    // The counter is static and keeps its value between uses, so both fields are set afresh before
    // the task is created.
    CopyCountedValue::awaitingThread = QThread::currentThreadId();
    CopyCountedValue::copiesOnAwaitingThread = 0;
    const CopyCountedValue value = awaitTask(countedValueFromThePool(10000));
    QCOMPARE(value.numbers.size(), size_t(10000));
    // The numbers run from 0 to size - 1, so with 10000 of them the last is 9999. This shows that
    // the content arrived, not just a vector of the right length.
    QCOMPARE(value.numbers.back(), 9999);
    QCOMPARE(CopyCountedValue::copiesOnAwaitingThread, 0);
}

QTEST_GUILESS_MAIN(TestThreadPoolTask)
#include "tst_thread_pool.moc"
