#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace vandrel {

// A timer whose time source is a Clock, so tests of long timers run in milliseconds.
class Timer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override = default;

    // (Re)starts the timer; a running timer is restarted from now.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

Q_SIGNALS:
    void timeout();

protected:
    bool m_singleShot = true;
};

// The source of every "now" and every timer of the application library.
class Clock {
public:
    virtual ~Clock() = default;

    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    // A new stopped timer (single-shot by default).
    virtual std::unique_ptr<Timer> createTimer() = 0;

    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // The local time of day of now; what the log stamps on every line.
    virtual QTime timeOfDay() const { return now().time(); }

    // Completes after `delay` on this clock.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // The process clock: the system clock unless a test installed another one.
    static Clock& instance();
    // Installs `clock` as the process clock (nullptr restores the system clock).
    static void setInstance(Clock* clock);
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    // Without a look at the time zone each time: the zone's offset is taken once a minute (a
    // change of offset falls on a whole minute), so a line costs no stat of the zone file.
    QTime timeOfDay() const override;
    std::unique_ptr<Timer> createTimer() override;
};

} // namespace vandrel
