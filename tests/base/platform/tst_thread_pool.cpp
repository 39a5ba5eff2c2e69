// Pooled work: it runs off the awaiting thread, and its value or its exception comes back.
#include "base/platform/thread_pool.h"
#include "test_wait.h"

#include <QTest>
#include <QThread>

#include <stdexcept>
#include <string>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

QCoro::Task<int> pooledSum(int a, int b)
{
    co_return co_await onThreadPool([a, b] { return a + b; });
}

} // namespace

class TestThreadPool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theValueComesBackFromAnotherThread()
    {
        QThread* ui = QThread::currentThread();
        QThread* ranOn = nullptr;
        const QString text = awaitTask(onThreadPool([&ranOn] {
            ranOn = QThread::currentThread();
            return QStringLiteral("解码完成");
        }));
        QCOMPARE(text, QStringLiteral("解码完成"));
        QVERIFY(ranOn != nullptr);
        QVERIFY(ranOn != ui);
        QCOMPARE(awaitTask(pooledSum(40, 2)), 42);
    }

    void anExceptionIsThrownToTheAwaitingCaller()
    {
        bool caught = false;
        try {
            awaitTask(onThreadPool([]() -> int { throw std::invalid_argument("broken reply"); }));
        } catch (const std::invalid_argument& error) {
            caught = std::string(error.what()) == "broken reply";
        }
        QVERIFY(caught);
    }

    void voidWorkCompletesAndThrowsToo()
    {
        int runs = 0;
        awaitTask(onThreadPool([&runs] { ++runs; }));
        QCOMPARE(runs, 1);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(onThreadPool([] { throw std::runtime_error("disk full"); })));
    }
};

QTEST_GUILESS_MAIN(TestThreadPool)
#include "tst_thread_pool.moc"
