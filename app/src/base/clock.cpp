/*
 * Supplies timers and local time, either from the system or from a clock installed in its place.
 * Callers reach both through Clock::instance, and sleep builds on createTimer, so an installed
 * clock governs waiting as well.
 */
#include "base/clock.h"

#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

#include <limits>

namespace vandrel {

namespace {

class SystemTimer final : public Timer {
public:
    SystemTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The QTimer itself repeats, so single-shot is applied here, before the signal: a
            // listener that calls start again is then not undone by a later stop.
            if (m_singleShot)
                m_timer.stop();
            Q_EMIT timeout();
        });
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

Clock* g_installed = nullptr;

} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    // The coroutine frame owns the timer, which keeps it alive across the co_await.
    std::unique_ptr<Timer> timer = createTimer();
    timer->setSingleShot(true);
    timer->start(delay);
    co_await qCoro(timer.get(), &Timer::timeout);
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock& Clock::instance() { return g_installed ? *g_installed : system(); }

// The pointer is not owned; the clock must outlive its time as the installed one.
void Clock::setInstance(Clock* clock) { g_installed = clock; }

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

QTime SystemClock::timeOfDay() const
{
    constexpr qint64 kMinuteMs = 60 * 1000;
    constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
    // Per thread, since the log stamps the lines of dying threads too.
    thread_local qint64 offsetMinute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    // Rounds down for times before 1970 too: -1 ms gives minute -1, where plain division would
    // give 0.
    const qint64 minute = utcMs >= 0 ? utcMs / kMinuteMs : (utcMs - kMinuteMs + 1) / kMinuteMs;
    if (minute != offsetMinute) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        offsetMinute = minute;
    }
    // The second modulo keeps the result within the day when the sum is negative: 02:00 UTC on 1
    // January 1970 at an offset of -5 h is -3 h, which becomes 21:00.
    const qint64 localMs = ((utcMs + offsetMs) % kDayMs + kDayMs) % kDayMs;
    return QTime::fromMSecsSinceStartOfDay(int(localMs));
}

std::unique_ptr<Timer> SystemClock::createTimer() { return std::make_unique<SystemTimer>(); }

} // namespace vandrel
