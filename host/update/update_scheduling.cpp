/*
 * Runs actions from Qt timers on the application's event loop. Both public schedulers go through
 * one helper that differs only in whether the timer fires once, and hand back a handle whose
 * cancel stops the timer. Dropping the handle cancels nothing.
 */
#include "host/update/update_scheduling.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace vandrel {

namespace {

std::shared_ptr<ScheduledCancellable> startUpdateTimer(double seconds, std::function<void()> action,
                                                       bool repeating)
{
    // Parented to the application so a timer still armed at exit is freed with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(!repeating);
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeating, action = std::move(action)] {
        // Deletion waits for the event loop, so the running lambda and its captures outlive the
        // action.
        if (!repeating)
            timer->deleteLater();
        action();
    });
    // Fractions of a millisecond are cut off: 0.25 becomes 250.
    timer->start(int(seconds * 1000));
    auto cancellable = std::make_shared<ScheduledCancellable>();
    // The guarded pointer turns null with the timer, so a late cancel does nothing.
    cancellable->onCancel = [guard = QPointer<QTimer>(timer)] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    return cancellable;
}

} // namespace

std::shared_ptr<ScheduledCancellable> mainQueueScheduler(double seconds, std::function<void()> action)
{
    return startUpdateTimer(seconds, std::move(action), false);
}

std::shared_ptr<ScheduledCancellable> mainQueueRepeatingScheduler(double seconds,
                                                                  std::function<void()> action)
{
    return startUpdateTimer(seconds, std::move(action), true);
}

} // namespace vandrel
