#pragma once

#include "records/im/push_platform.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// A notification of a new message the library learnt of itself (where no push service tells of
// them): the host shows it as it shows a pushed one, and its opening comes back as a
// notification event.
struct LocalMessageNotification {
    QString title;
    QString body;
    QString roomId;
    qint64 messageId = 0;
    qint64 roomSeq = 0;
};

// The library's end of the host's push notifications: asks the host to prepare push and
// passes on what the host reports. The three signals are broadcast streams: what is emitted
// while nobody is connected is lost.
class PushPlatformBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PushPlatformBridge() override = default;

    // Asks the host to prepare push (permission, registration) with the notification-sound flag
    // and answers what it reported. Never fails: a host that cannot answer reads as an
    // unconfigured platform.
    virtual QCoro::Task<PushDeviceSnapshot> prepare(bool soundEnabled) = 0;
    // After this nothing is emitted any more.
    virtual QCoro::Task<> dispose() = 0;
    // Asks the host to show a notification of a new message. Never fails; a host that shows
    // none (or has no end) leaves it unseen. Nothing by default.
    virtual QCoro::Task<> presentNotification(LocalMessageNotification notification);

Q_SIGNALS:
    // A new device token, trimmed and not blank.
    void tokenChanged(const QString& token);
    // The host's push permission changed.
    void stateChanged();
    void notificationEvent(const vandrel::PushNotificationEvent& event);
};

} // namespace vandrel
