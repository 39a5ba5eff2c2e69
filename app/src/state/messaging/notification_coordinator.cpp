/*
 * Keeps a tapped notification until it can be opened, then hands it to the open callback. A tap,
 * an activation or messaging becoming ready updates the state and ends in tryDrain, which starts
 * drain once every condition holds. drain awaits the callback through openGuarded and then drops
 * or keeps the intent. The revision counter ties the two halves together: an answer is acted on
 * only if the counter has not moved since the open started.
 */
#include "state/messaging/notification_coordinator.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kNotificationLogTag = QStringLiteral("notification");

} // namespace

NotificationCoordinator::NotificationCoordinator(OpenIntent openIntent, std::function<void()> onNotVisible,
                                                 QObject* parent)
    : QObject(parent)
    , m_openIntent(std::move(openIntent))
    , m_onNotVisible(std::move(onNotVisible))
{
}

void NotificationCoordinator::receive(const NotificationIntent& intent)
{
    if (m_disposed)
        return;
    m_pendingIntent = intent;
    // After invalidateIdentity the epoch is still set but inactive, so a tap then stays unbound
    // instead of taking that old epoch.
    m_pendingEpoch = m_active ? m_currentEpoch : std::nullopt;
    bumpAndNotify();
    tryDrain();
}

void NotificationCoordinator::activateIdentity(qint64 epoch)
{
    if (m_disposed)
        return;
    // Activating the same epoch again keeps the ready flag and the revision, so an open already
    // running still counts.
    if (m_currentEpoch == epoch) {
        m_active = true;
        tryDrain();
        return;
    }
    m_currentEpoch = epoch;
    m_active = true;
    m_imReady = false;
    if (m_pendingIntent) {
        if (!m_pendingEpoch) {
            m_pendingEpoch = epoch;
        } else if (*m_pendingEpoch != epoch) {
            // Tapped for someone who is no longer signed in.
            m_pendingIntent.reset();
            m_pendingEpoch.reset();
        }
    }
    bumpAndNotify();
    tryDrain();
}

void NotificationCoordinator::markImReady(qint64 epoch)
{
    if (m_disposed || m_currentEpoch != epoch || !m_active)
        return;
    m_imReady = true;
    tryDrain();
}

void NotificationCoordinator::markImUnavailable(qint64 epoch)
{
    if (m_disposed || m_currentEpoch != epoch)
        return;
    // The revision is left alone: an open already running may still settle the intent, only new
    // ones have to wait.
    m_imReady = false;
}

void NotificationCoordinator::invalidateIdentity(qint64 epoch)
{
    if (m_disposed)
        return;
    m_currentEpoch = epoch;
    m_active = false;
    m_imReady = false;
    m_pendingIntent.reset();
    m_pendingEpoch.reset();
    bumpAndNotify();
}

void NotificationCoordinator::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_revision;
    // Listeners are released: nobody hears of this object again.
    disconnect(this, &NotificationCoordinator::changed, nullptr, nullptr);
}

void NotificationCoordinator::bumpAndNotify()
{
    ++m_revision;
    Q_EMIT changed();
}

void NotificationCoordinator::tryDrain()
{
    // Two empty epochs would compare equal, so the current one is also tested for presence.
    if (m_draining || !m_active || !m_imReady || !m_pendingIntent || !m_currentEpoch
        || m_pendingEpoch != m_currentEpoch)
        return;
    m_draining = true;
    guardedStart(drain(*m_pendingIntent, *m_currentEpoch, m_revision), "notification.open");
}

QCoro::Task<NotificationOpenResult> NotificationCoordinator::openGuarded(NotificationIntent intent,
                                                                         qint64 epoch)
{
    try {
        // Awaiting inside the try also catches what the callback throws before it first suspends,
        // and the error an empty std::function raises.
        co_return co_await m_openIntent(std::move(intent), epoch);
    } catch (...) {
        Log::w(kNotificationLogTag,
               QStringLiteral("open failed err=") + exceptionTypeName(std::current_exception()));
    }
    co_return NotificationOpenResult::retryLater;
}

QCoro::Task<> NotificationCoordinator::drain(NotificationIntent intent, qint64 epoch, qint64 revision)
{
    QPointer<NotificationCoordinator> self(this);
    const NotificationOpenResult result = co_await openGuarded(intent, epoch);
    // The coordinator may have been destroyed while the open ran, so no member is touched before
    // this test.
    if (!self)
        co_return;
    // Cleared ahead of the staleness checks, or an outdated answer would leave tryDrain blocked.
    m_draining = false;
    if (m_disposed)
        co_return;
    // A newer tap, another identity or a sign-out while the open ran: this answer is about a
    // situation that no longer exists, and must not drop what replaced it.
    if (m_revision != revision || m_currentEpoch != epoch || m_pendingIntent != intent)
        co_return;
    // The intent stays pending here, for a later trigger to try again.
    if (result == NotificationOpenResult::retryLater)
        co_return;
    m_pendingIntent.reset();
    m_pendingEpoch.reset();
    bumpAndNotify();
    if (result == NotificationOpenResult::notVisible && m_onNotVisible)
        m_onNotVisible();
}

} // namespace vandrel
