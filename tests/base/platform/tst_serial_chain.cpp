#include "base/platform/serial_chain.h"
#include "fake_clock.h"
#include "test_wait.h"

#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// What the actions of one test did, in the order they did it.
struct Journal {
    QStringList events;
};

// Writes "<name> start", waits `delay` on the clock, writes "<name> end", then answers or fails.
QCoro::Task<int> step(Journal* journal, QString name, std::chrono::milliseconds delay, int value, bool fail)
{
    journal->events << name + QStringLiteral(" start");
    if (delay.count() > 0)
        co_await Clock::instance().sleep(delay);
    journal->events << name + QStringLiteral(" end");
    if (fail)
        throw std::runtime_error("step failed");
    co_return value;
}

std::function<QCoro::Task<int>()> stepAction(Journal* journal, QString name, std::chrono::milliseconds delay,
                                             int value, bool fail = false)
{
    return [journal, name, delay, value, fail] { return step(journal, name, delay, value, fail); };
}

} // namespace

class TestSerialChain : public QObject {
    Q_OBJECT

private:
    FakeClock m_clock;

private Q_SLOTS:
    void init() { Clock::setInstance(&m_clock); }
    void cleanup() { Clock::setInstance(nullptr); }

    // The second action starts only once the first has ended, though it was called while the
    // first was waiting, and each caller gets its own result.
    void actionsRunOneAtATimeInCallOrder()
    {
        Journal journal;
        SerialChain chain;
        auto first = std::make_shared<std::optional<int>>();
        auto second = std::make_shared<std::optional<int>>();
        auto collect = [](QCoro::Task<int> task, std::shared_ptr<std::optional<int>> into) -> QCoro::Task<> {
            *into = co_await std::move(task);
        };
        collect(chain.run(stepAction(&journal, QStringLiteral("a"), 2s, 1)), first);
        collect(chain.run(stepAction(&journal, QStringLiteral("b"), 1s, 2)), second);
        drainEvents();
        QCOMPARE(journal.events, QStringList{QStringLiteral("a start")});

        m_clock.advance(1999ms);
        drainEvents();
        QCOMPARE(journal.events, QStringList{QStringLiteral("a start")});

        m_clock.advance(1ms);
        drainEvents();
        QCOMPARE(journal.events, (QStringList{QStringLiteral("a start"), QStringLiteral("a end"),
                                              QStringLiteral("b start")}));
        QCOMPARE(*first, std::optional<int>(1));
        QVERIFY(!second->has_value());

        m_clock.advance(1s);
        drainEvents();
        QCOMPARE(*second, std::optional<int>(2));
    }

    // A failing action hands its exception to its own caller; the action queued behind it
    // still runs and answers.
    void failureReachesItsCallerAndDoesNotBlockTheNext()
    {
        Journal journal;
        SerialChain chain;
        QCoro::Task<int> failing = chain.run(stepAction(&journal, QStringLiteral("a"), 1s, 1, true));
        QCoro::Task<int> next = chain.run(stepAction(&journal, QStringLiteral("b"), 0ms, 2));
        m_clock.advance(1s);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(std::move(failing)));
        QCOMPARE(awaitTask(std::move(next)), 2);
        QCOMPARE(journal.events, (QStringList{QStringLiteral("a start"), QStringLiteral("a end"),
                                              QStringLiteral("b start"), QStringLiteral("b end")}));
    }

    // An action that never suspends still hands over to the next one; a long queue of them
    // finishes without nesting.
    void manyImmediateActionsAllRunInOrder()
    {
        Journal journal;
        SerialChain chain;
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 500; ++i)
            tasks.push_back(chain.run(stepAction(&journal, QString::number(i), 0ms, i)));
        for (int i = 0; i < 500; ++i)
            QCOMPARE(awaitTask(std::move(tasks[i])), i);
        QCOMPARE(journal.events.size(), 1000);
        QCOMPARE(journal.events.at(998), QStringLiteral("499 start"));
    }

    // The owner of the chain may go away while actions wait; they run to the end regardless.
    void actionsOutliveTheirChain()
    {
        Journal journal;
        std::optional<QCoro::Task<int>> first;
        std::optional<QCoro::Task<int>> second;
        {
            SerialChain chain;
            first.emplace(chain.run(stepAction(&journal, QStringLiteral("a"), 1s, 1)));
            second.emplace(chain.run(stepAction(&journal, QStringLiteral("b"), 0ms, 2)));
        }
        m_clock.advance(1s);
        QCOMPARE(awaitTask(std::move(*first)), 1);
        QCOMPARE(awaitTask(std::move(*second)), 2);
    }
};

QTEST_GUILESS_MAIN(TestSerialChain)
#include "tst_serial_chain.moc"
