#pragma once

#include <QDBusConnection>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

namespace vandrel::testing {

// A service of the desktop, faked on a test's private session bus. Each serves from a thread of
// its own, so a program that asks it and waits for the answer (Qt's tray does) is answered
// while the test's thread is blocked in that wait.
class FakeDesktopService : public QThread {
public:
    ~FakeDesktopService() override;

    // Whether the service owns its name on the bus.
    bool isRegistered() const { return m_registered; }

protected:
    FakeDesktopService(QString busAddress, QString connectionName);
    // Starts the thread and waits until the service is on the bus (or failed to get there).
    void startServing();
    // Called on the service's thread: registers its objects and names; true on success.
    virtual bool registerOn(QDBusConnection& bus) = 0;
    virtual void unregisterFrom(QDBusConnection& bus) = 0;
    // The service's connection (thread-safe to use from any thread once started).
    QDBusConnection bus() const;

    mutable QMutex m_mutex;

private:
    void run() override;

    QString m_busAddress;
    QString m_connectionName;
    QSemaphore m_started;
    bool m_registered = false;
};

// org.freedesktop.Notifications: keeps what it was asked to show, answers ids from 1 up, and
// sends ActionInvoked and NotificationClosed when the test says the user acted.
class FakeNotificationServer final : public FakeDesktopService {
public:
    struct Notification {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    FakeNotificationServer(const QString& busAddress,
                           QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")});
    ~FakeNotificationServer() override;

    QList<Notification> notifications() const;
    // GetCapabilities answers an error from now on (a server that does not say what it reads),
    // while Notify still shows.
    void setCapabilitiesRefused(bool refused);
    // The user clicked the notification: the default action is invoked and the server closes
    // it (reason 2), as servers do.
    void click(uint id);
    // The user chose another action, or let it expire (reason 1) or dismissed it (reason 2).
    void invokeAction(uint id, const QString& actionKey);
    void close(uint id, uint reason);

private:
    class Object;
    bool registerOn(QDBusConnection& bus) override;
    void unregisterFrom(QDBusConnection& bus) override;

    QStringList m_capabilities;
    bool m_capabilitiesRefused = false;
    QList<Notification> m_notifications;
    std::unique_ptr<Object> m_object;
};

// org.kde.StatusNotifierWatcher with a host registered: the items that register with it are
// kept, so the test can read them where a panel would.
class FakeStatusNotifierWatcher final : public FakeDesktopService {
public:
    explicit FakeStatusNotifierWatcher(const QString& busAddress);
    ~FakeStatusNotifierWatcher() override;

    // The bus names of the registered items, in registration order.
    QStringList items() const;

private:
    class Object;
    bool registerOn(QDBusConnection& bus) override;
    void unregisterFrom(QDBusConnection& bus) override;

    QStringList m_items;
    std::unique_ptr<Object> m_object;
};

} // namespace vandrel::testing
