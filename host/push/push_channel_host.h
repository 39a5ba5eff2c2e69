#pragma once

#include "host/push/notification_presenter.h"

#include "channels/channel_map.h"
#include "channels/channel_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel::channels {
class BinaryMessenger;
class MethodCall;
class MethodChannel;
class MethodResult;
} // namespace vandrel::channels

namespace vandrel {

// Whether the desktop shows a notification that arrives now: always while the program is not
// the active application or its main window is hidden, minimised or missing; otherwise only
// when the main window is not the active window. The library hears of it either way.
struct MainWindowFront {
    bool visible = false;
    bool minimised = false;
    bool active = false;
};
bool shouldPresentSystemNotification(bool applicationActive, std::optional<MainWindowFront> mainWindow);

// The host's end of the push channel "com.tolbrine.lumadeck_mobile/push".
//
// This platform has no remote push service: "prepare" answers a platform that is not
// configured (no token ever), whose permission is "granted" while a notification service
// answers. Notifications come from the library itself, which asks with "presentNotification"
// for each new message it learns of; from there they take the path a pushed one takes, with one
// difference. While the main window is in front the desktop shows nothing and the library hears
// "notificationReceived" (its in-app notice); otherwise the desktop shows it, and opening it
// shows the main window and sends "notificationOpened". The library is not told of the arrival
// of one the desktop shows: it asked for it, and would drop the later opening as an event it has
// already seen.
//
// Until the library's first "prepare" has been answered nothing is sent to it: the latest event
// waits (a newer one replaces it) and goes out right after that answer.
class PushChannelHost : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannelName = QStringLiteral("com.tolbrine.lumadeck_mobile/push");

    struct Environment {
        // None: nothing is shown, and the permission reads "unavailable".
        NotificationPresenter* presenter = nullptr;
        // Whether the desktop shows a notification that arrives now.
        std::function<bool()> shouldPresent;
        std::function<void()> showMainWindow;
        // The status map's "package_id".
        QString packageId;
    };

    struct PendingEvent {
        QString method;
        channels::ChannelMap intent;
    };

    explicit PushChannelHost(Environment environment, QObject* parent = nullptr);
    ~PushChannelHost() override;

    void install(channels::BinaryMessenger& messenger);
    channels::MethodChannel* channel() const { return m_channel.get(); }

    // A notification arrives while the program runs: shown by the desktop, or told to the
    // library when the main window is in front.
    void notificationArrived(const channels::ChannelValue& payload, const QString& title,
                             const QString& body);
    // The user opened a notification: the main window shows, and the library hears of it.
    void notificationOpened(const channels::ChannelValue& payload);

    bool listenerReady() const { return m_listenerReady; }
    bool soundEnabled() const { return m_soundEnabled; }
    const std::optional<PendingEvent>& pendingEvent() const { return m_pendingEvent; }

private:
    static QCoro::Task<channels::MethodResult> answerCall(QPointer<PushChannelHost> self,
                                                          channels::MethodCall call);
    static QCoro::Task<channels::MethodResult> prepare(QPointer<PushChannelHost> self,
                                                       channels::ChannelValue arguments);
    channels::MethodResult presentNotification(const channels::ChannelValue& arguments);
    void emitPushEvent(const QString& method, const channels::ChannelValue& payload);
    void emitPendingPushEvent();

    Environment m_environment;
    std::unique_ptr<channels::MethodChannel> m_channel;
    std::optional<PendingEvent> m_pendingEvent;
    bool m_listenerReady = false;
    bool m_soundEnabled = true;
};

} // namespace vandrel
