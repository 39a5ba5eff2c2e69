#include "base/clock.h"

#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

namespace vandrel {

namespace {

class SystemTimer final : public Timer {
public:
    SystemTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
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

void Clock::setInstance(Clock* clock) { g_installed = clock; }

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }

std::unique_ptr<Timer> SystemClock::createTimer() { return std::make_unique<SystemTimer>(); }

} // namespace vandrel
