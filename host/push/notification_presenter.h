#pragma once

#include "channels/channel_map.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// One notification for the desktop to show, and the intent that opening it hands back.
struct SystemNotification {
    QString title;
    QString body;
    bool sound = true;
    channels::ChannelMap intent;
};

// The desktop's notification service as the push channel's host end uses it: it shows
// notifications and says which one the user opened. Permission and delivery are the desktop's
// business; a notification it cannot show is lost without a trace.
class NotificationPresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NotificationPresenter() override = default;

    virtual void present(SystemNotification notification) = 0;
    // Whether a notification service answers now. Never fails.
    virtual QCoro::Task<bool> available() = 0;

Q_SIGNALS:
    // The user opened a notification this presenter showed (clicked it or chose its default
    // action).
    void opened(const vandrel::channels::ChannelMap& intent);
};

} // namespace vandrel
