#pragma once

#include "base/clock.h"

#include <QDateTime>

#include <chrono>
#include <vector>

namespace vandrel::testing {

// A clock that stands still until a test moves it. Timers fire only inside advance(),
// each at its own due time, in due order; coroutines resumed by a firing run before
// the next timer is looked at, so chains of sleeps behave as they would in real time.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    std::unique_ptr<Timer> createTimer() override;

    // Moves time forward by `delta`, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds delta);
    // Sets the time without firing anything (for day changes and the like).
    void setNow(const QDateTime& now) { m_now = now; }
    int activeTimerCount() const;

    // Runs queued events and coroutine resumptions until nothing more is pending.
    static void settle();

private:
    friend class FakeTimer;
    struct Entry;
    void registerTimer(class FakeTimer* timer);
    void unregisterTimer(class FakeTimer* timer);

    QDateTime m_now;
    quint64 m_sequence = 0;
    std::vector<class FakeTimer*> m_timers;
};

// Installs a clock as the process clock for the life of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::setInstance(&clock); }
    ~ScopedClock() { Clock::setInstance(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

} // namespace vandrel::testing
