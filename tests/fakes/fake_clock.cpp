/*
 * Holds a test's time as one value and moves it from due timer to due timer. Each FakeTimer
 * registers with its clock and keeps its own due time; advance() picks the earliest, moves the
 * time there, fires it and lets queued work run before it looks again. The clock stores plain
 * pointers: a timer takes itself out when destroyed, and a clock that goes first clears its
 * timers' pointers.
 */
#include "fake_clock.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace vandrel::testing {

class FakeTimer final : public Timer {
public:
    explicit FakeTimer(FakeClock* clock)
        : m_clock(clock)
    {
        m_clock->registerTimer(this);
    }
    ~FakeTimer() override
    {
        if (m_clock)
            m_clock->unregisterTimer(this);
    }

    void start(std::chrono::milliseconds interval) override
    {
        if (!m_clock)
            return;
        m_interval = std::max<qint64>(interval.count(), 0);
        m_due = m_clock->now().toMSecsSinceEpoch() + m_interval;
        // Breaks ties: of two timers due at the same moment, the one started or rearmed earlier
        // fires first.
        m_order = ++m_clock->m_sequence;
        m_active = true;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    void fire()
    {
        if (m_singleShot) {
            // Cleared before timeout(), so a handler that starts the timer again leaves it active.
            m_active = false;
        } else {
            // A zero interval would fire forever within one advance(); one millisecond
            // keeps a repeating timer finite.
            m_due += std::max<qint64>(m_interval, 1);
            m_order = ++m_clock->m_sequence;
        }
        Q_EMIT timeout();
    }

    FakeClock* m_clock;
    qint64 m_interval = 0;
    qint64 m_due = 0;
    quint64 m_order = 0;
    bool m_active = false;
};

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start))
{
}

FakeClock::~FakeClock()
{
    for (FakeTimer* timer : m_timers)
        timer->m_clock = nullptr;
}

std::unique_ptr<Timer> FakeClock::createTimer() { return std::make_unique<FakeTimer>(this); }

void FakeClock::registerTimer(FakeTimer* timer) { m_timers.push_back(timer); }

void FakeClock::unregisterTimer(FakeTimer* timer) { std::erase(m_timers, timer); }

int FakeClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.begin(), m_timers.end(), [](FakeTimer* t) { return t->m_active; }));
}

void FakeClock::settle()
{
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void FakeClock::advance(std::chrono::milliseconds delta)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + delta.count();
    settle();
    for (;;) {
        FakeTimer* next = nullptr;
        for (FakeTimer* timer : m_timers) {
            if (!timer->m_active || timer->m_due > target)
                continue;
            if (!next || timer->m_due < next->m_due
                || (timer->m_due == next->m_due && timer->m_order < next->m_order))
                next = timer;
        }
        if (!next)
            break;
        // setNow() may have moved the time past a due timer; that timer fires without turning the
        // time back.
        if (next->m_due > m_now.toMSecsSinceEpoch())
            m_now = QDateTime::fromMSecsSinceEpoch(next->m_due, m_now.timeSpec());
        next->fire();
        settle();
    }
    // A repeating 30 ms timer started at 0 fires at 30, 60 and 90 under an advance of 100, and the
    // time then ends at 100.
    m_now = QDateTime::fromMSecsSinceEpoch(target, m_now.timeSpec());
}

} // namespace vandrel::testing
