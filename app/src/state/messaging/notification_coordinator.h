#pragma once

#include "records/im/push_platform.h"

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// What the home page's open routine made of a tapped notification.
enum class NotificationOpenResult { opened, notVisible, retryLater };

// Holds the one notification the user tapped until it can be opened: the identity it belongs to
// must be the active one and messaging must be ready for it. It is then handed to the open
// routine once; a later trigger (a new tap, an activation, messaging becoming ready) tries again
// only when the routine asked for that. One for the life of the application.
//
// An intent is bound to the identity epoch that was current when it arrived; an intent tapped
// while no identity was active is bound by the next activation of a new epoch, and one bound to
// an epoch that is replaced is dropped, so a tap never opens another person's room.
class NotificationCoordinator : public QObject {
    Q_OBJECT

public:
    // Answers the result of opening the intent for the epoch it is bound to. May fail; a failure
    // counts as retryLater.
    using OpenIntent = std::function<QCoro::Task<NotificationOpenResult>(NotificationIntent, qint64)>;

    NotificationCoordinator(OpenIntent openIntent, std::function<void()> onNotVisible,
                            QObject* parent = nullptr);

    // A newer tap replaces an older one, even one being opened.
    void receive(const NotificationIntent& intent);
    void activateIdentity(qint64 epoch);
    void markImReady(qint64 epoch);
    void markImUnavailable(qint64 epoch);
    // Sign-out or the end of the home page: nothing pending survives it.
    void invalidateIdentity(qint64 epoch);
    // Nothing happens any more; an open that is running finishes into nothing.
    void dispose();

    const std::optional<NotificationIntent>& pendingIntent() const { return m_pendingIntent; }
    std::optional<qint64> pendingEpoch() const { return m_pendingEpoch; }
    std::optional<qint64> currentEpoch() const { return m_currentEpoch; }
    bool isActive() const { return m_active; }
    bool isImReady() const { return m_imReady; }
    bool isDraining() const { return m_draining; }
    qint64 revision() const { return m_revision; }
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    void bumpAndNotify();
    void tryDrain();
    QCoro::Task<> drain(NotificationIntent intent, qint64 epoch, qint64 revision);
    QCoro::Task<NotificationOpenResult> openGuarded(NotificationIntent intent, qint64 epoch);

    OpenIntent m_openIntent;
    std::function<void()> m_onNotVisible;
    std::optional<NotificationIntent> m_pendingIntent;
    std::optional<qint64> m_pendingEpoch;
    std::optional<qint64> m_currentEpoch;
    bool m_active = false;
    bool m_imReady = false;
    bool m_draining = false;
    qint64 m_revision = 0;
    bool m_disposed = false;
};

} // namespace vandrel
