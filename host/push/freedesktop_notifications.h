#pragma once

#include "host/push/notification_presenter.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <deque>
#include <optional>

namespace vandrel {

// Notifications through the desktop's notification server (org.freedesktop.Notifications on
// the session bus). Each goes out with the default action, which the servers run when the
// notification itself is clicked; its ActionInvoked signal is the opening. Calls are sent
// without blocking: the server may take its time, or be started on demand by the bus.
class FreedesktopNotificationPresenter final : public NotificationPresenter {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    // What the desktop files this program installs are called; the server finds the name and
    // icon of the program by it.
    static inline const QString kDesktopEntry = QStringLiteral("com.norvane.vandrel");
    // Notifications remembered for their opening; an older one opens nothing once this many
    // newer ones were shown (the servers keep far fewer on screen).
    static constexpr qsizetype kRememberedNotifications = 64;
    // Presented while the server has not yet said what it reads; older ones beyond this are
    // dropped unshown.
    static constexpr qsizetype kWaitingNotifications = 256;
    static constexpr int kCallTimeoutMs = 5000;

    explicit FreedesktopNotificationPresenter(QDBusConnection bus, QObject* parent = nullptr);
    // On the session bus.
    explicit FreedesktopNotificationPresenter(QObject* parent = nullptr);
    ~FreedesktopNotificationPresenter() override;

    void present(SystemNotification notification) override;
    QCoro::Task<bool> available() override;

    qsizetype rememberedCount() const { return m_intents.size(); }
    bool remembers(uint id) const { return m_intents.contains(id); }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    static QCoro::Task<std::optional<QStringList>> askCapabilities(QDBusConnection bus);
    // Sends every waiting notification once the server said what it reads, in the order they
    // were presented: the server numbers them in the order the calls arrive, and a notification
    // asking on its own would overtake the ones before it.
    static QCoro::Task<> askThenSend(QPointer<FreedesktopNotificationPresenter> self, QDBusConnection bus);
    void send(SystemNotification notification);
    static QCoro::Task<> awaitId(QPointer<FreedesktopNotificationPresenter> self, QDBusPendingCall call,
                                 channels::ChannelMap intent);
    void remember(uint id, channels::ChannelMap intent);

    QDBusConnection m_bus;
    // Asked once the server first answered; until then every notification asks.
    std::optional<QStringList> m_capabilities;
    bool m_asking = false;
    std::deque<SystemNotification> m_waiting;
    QHash<uint, channels::ChannelMap> m_intents;
    std::deque<uint> m_order;
};

} // namespace vandrel
