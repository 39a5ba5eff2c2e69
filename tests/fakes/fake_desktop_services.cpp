/*
 * Puts a notification server and a status notifier watcher on a D-Bus bus and records what clients
 * send them. Each is a thread with its own named connection: the constructor starts it and waits,
 * run() connects, registers an object and a service name and then serves from its event loop, and
 * the destructor stops it. A nested virtual object answers the calls by hand and appends to lists
 * that the test reads from its own thread, so a mutex guards them. Signals go the other way, sent
 * by the test through the same connection.
 */
#include "fake_desktop_services.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutexLocker>

namespace vandrel::testing {

namespace {

// Bounds against a bus that hangs, not measurements.
constexpr int kServiceStartBoundMs = 10000;

// Also passed as the interface name when signals are created, because the bus name and the
// interface are the same string here.
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QVariantMap mapOf(const QVariant& value)
{
    // QtDBus leaves a dictionary argument undecoded as a QDBusArgument, so toMap() alone would
    // give an empty map. A value that is neither that nor a map ends up as an empty map.
    if (value.canConvert<QDBusArgument>()) {
        QVariantMap map;
        value.value<QDBusArgument>() >> map;
        return map;
    }
    return value.toMap();
}

} // namespace

// --- FakeDesktopService

FakeDesktopService::FakeDesktopService(QString busAddress, QString connectionName)
    : m_busAddress(std::move(busAddress))
    , m_connectionName(std::move(connectionName))
{
}

FakeDesktopService::~FakeDesktopService()
{
    quit();
    wait();
}

void FakeDesktopService::startServing()
{
    start();
    // run() releases this after a failed registration too, so a bus that refuses costs no ten
    // second wait.
    m_started.tryAcquire(1, kServiceStartBoundMs);
}

QDBusConnection FakeDesktopService::bus() const { return QDBusConnection(m_connectionName); }

void FakeDesktopService::run()
{
    {
        // The inner scope drops this handle before disconnectFromBus(), because a connection
        // closes once its last reference is gone.
        QDBusConnection connection = QDBusConnection::connectToBus(m_busAddress, m_connectionName);
        // Registered before the release, so a test finds the service on the bus as soon as the
        // constructor returns.
        m_registered = connection.isConnected() && registerOn(connection);
        m_started.release();
        exec();
        unregisterFrom(connection);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// --- FakeNotificationServer

class FakeNotificationServer::Object final : public QDBusVirtualObject {
public:
    explicit Object(FakeNotificationServer& server)
        : m_server(server)
    {
    }

    QString introspect(const QString&) const override
    {
        // This text only describes the interface to clients that ask; handleMessage() does the
        // dispatch, so a method changed in one must be changed in the other.
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
            "direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
            "<arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
            "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
            "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/></method>"
            "<signal name=\"NotificationClosed\"><arg type=\"u\"/><arg type=\"u\"/></signal>"
            "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString member = message.member();
        if (member == QLatin1String("GetCapabilities")) {
            QMutexLocker lock(&m_server.m_mutex);
            // A refusal is an error reply, which a client can tell from an empty list of
            // capabilities.
            if (m_server.m_capabilitiesRefused)
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                         QStringLiteral("capabilities are not told")));
            else
                connection.send(message.createReply(m_server.m_capabilities));
            return true;
        }
        if (member == QLatin1String("GetServerInformation")) {
            // The list form makes four separate string arguments; a single QStringList would go
            // out as one array.
            connection.send(
                message.createReply(QVariantList{QStringLiteral("fake"), QStringLiteral("vandrel"),
                                                 QStringLiteral("1"), QStringLiteral("1.2")}));
            return true;
        }
        if (member == QLatin1String("Notify")) {
            const QVariantList a = message.arguments();
            // The fields below index a[0] to a[7], so any other count has to be turned away first.
            if (a.size() != 8) {
                connection.send(
                    message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                             QStringLiteral("Notify takes eight arguments")));
                return true;
            }
            Notification notification{.appName = a[0].toString(),
                                      .replacesId = a[1].toUInt(),
                                      .appIcon = a[2].toString(),
                                      .summary = a[3].toString(),
                                      .body = a[4].toString(),
                                      .actions = a[5].toStringList(),
                                      .hints = mapOf(a[6]),
                                      .expireTimeout = a[7].toInt()};
            // The id is answered before the notification is told to the test: a test that sees
            // it and clicks at once must not send the click ahead of the answer that names it.
            QMutexLocker lock(&m_server.m_mutex);
            // Ids count from 1: an empty list gives 1, the next notification gets 2. The size is
            // read and the entry appended under one lock.
            notification.id = uint(m_server.m_notifications.size() + 1);
            connection.send(message.createReply(notification.id));
            m_server.m_notifications.append(notification);
            return true;
        }
        if (member == QLatin1String("CloseNotification")) {
            // Acknowledged without a signal; a test that wants NotificationClosed sends it through
            // close().
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    FakeNotificationServer& m_server;
};

// The connection name is fixed, and connectToBus() hands back an existing connection of the same
// name, so a process should have one such server alive at a time.
FakeNotificationServer::FakeNotificationServer(const QString& busAddress, QStringList capabilities)
    : FakeDesktopService(busAddress, QStringLiteral("fake-notification-server"))
    , m_capabilities(std::move(capabilities))
{
    // Started here and not in the base constructor, because run() calls the virtual registerOn(),
    // which needs this class and its capabilities to be in place.
    startServing();
}

void FakeNotificationServer::setCapabilitiesRefused(bool refused)
{
    QMutexLocker lock(&m_mutex);
    m_capabilitiesRefused = refused;
}

FakeNotificationServer::~FakeNotificationServer()
{
    // The thread must end before this class's members go, since run() still calls unregisterFrom()
    // on the way out. The base destructor would be too late, and its own quit() and wait() then
    // find the thread finished.
    quit();
    wait();
}

bool FakeNotificationServer::registerOn(QDBusConnection& bus)
{
    // Created on the service thread, so QtDBus delivers calls to it through that thread's event
    // loop. The name is claimed after the object is in place: a client that sees the name appear
    // can call at once.
    m_object = std::make_unique<Object>(*this);
    return bus.registerVirtualObject(kNotificationsPath, m_object.get())
           && bus.registerService(kNotificationsService);
}

void FakeNotificationServer::unregisterFrom(QDBusConnection& bus)
{
    // The name goes first, so clients stop finding the service before its object is taken away and
    // destroyed.
    bus.unregisterService(kNotificationsService);
    bus.unregisterObject(kNotificationsPath);
    m_object.reset();
}

QList<FakeNotificationServer::Notification> FakeNotificationServer::notifications() const
{
    QMutexLocker lock(&m_mutex);
    return m_notifications;
}

void FakeNotificationServer::click(uint id)
{
    // Both signals leave on one connection and arrive in this order, so a client that forgets the
    // id on closing has already seen the action.
    invokeAction(id, QStringLiteral("default"));
    close(id, 2);
}

void FakeNotificationServer::invokeAction(uint id, const QString& actionKey)
{
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotificationsService,
                                                     QStringLiteral("ActionInvoked"));
    // The id must stay a uint: the argument types form the signal's signature, and an int would go
    // out as "i" where "u" is declared.
    signal << id << actionKey;
    bus().send(signal);
}

void FakeNotificationServer::close(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotificationsService,
                                                     QStringLiteral("NotificationClosed"));
    signal << id << reason;
    bus().send(signal);
}

// --- FakeStatusNotifierWatcher

class FakeStatusNotifierWatcher::Object final : public QDBusVirtualObject {
public:
    explicit Object(FakeStatusNotifierWatcher& watcher)
        : m_watcher(watcher)
    {
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
                              "direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
                              "direction=\"in\"/></method>"
                              "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
                              "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
                              "<signal name=\"StatusNotifierHostRegistered\"/>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        const QString member = message.member();
        // A virtual object has no Qt properties to read, so Get is answered by hand. Argument 0 is
        // the interface and argument 1 the property name; a missing or unknown name leaves the
        // value invalid and the call unhandled.
        if (message.interface() == kPropertiesInterface && member == QLatin1String("Get")) {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == QLatin1String("IsStatusNotifierHostRegistered"))
                value = true;
            else if (name == QLatin1String("ProtocolVersion"))
                value = 0;
            else if (name == QLatin1String("RegisteredStatusNotifierItems"))
                value = m_watcher.items();
            if (!value.isValid())
                return false;
            // Get returns a variant, so the value is wrapped; sent bare it would have the wrong
            // signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            // An item names its bus name, or only its object path on the caller's connection.
            QString item = message.arguments().value(0).toString();
            // A caller ":1.7" that sends "/StatusNotifierItem" is stored as ":1.7", while
            // "org.example.Item" is kept as sent.
            if (item.isEmpty() || item.startsWith(u'/'))
                item = message.service();
            {
                // Stored before the reply, so a client whose registration has returned is already
                // in items(). The lock is let go before anything is sent.
                QMutexLocker lock(&m_watcher.m_mutex);
                m_watcher.m_items.append(item);
            }
            connection.send(message.createReply());
            QDBusMessage registered = QDBusMessage::createSignal(
                kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierItemRegistered"));
            registered << item;
            connection.send(registered);
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            // The host is not kept, because IsStatusNotifierHostRegistered answers true whether or
            // not one has registered.
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

private:
    FakeStatusNotifierWatcher& m_watcher;
};

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const QString& busAddress)
    : FakeDesktopService(busAddress, QStringLiteral("fake-status-notifier-watcher"))
{
    startServing();
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    // Stops the thread while registerOn() and unregisterFrom() of this class can still be called.
    quit();
    wait();
}

bool FakeStatusNotifierWatcher::registerOn(QDBusConnection& bus)
{
    m_object = std::make_unique<Object>(*this);
    // If the path cannot be registered, the name is not claimed, and startServing() still returns
    // with the failure in m_registered.
    return bus.registerVirtualObject(kWatcherPath, m_object.get()) && bus.registerService(kWatcherService);
}

void FakeStatusNotifierWatcher::unregisterFrom(QDBusConnection& bus)
{
    bus.unregisterService(kWatcherService);
    bus.unregisterObject(kWatcherPath);
    m_object.reset();
}

QStringList FakeStatusNotifierWatcher::items() const
{
    // The copy is made under the lock, so the caller can walk it while further items register.
    QMutexLocker lock(&m_mutex);
    return m_items;
}

} // namespace vandrel::testing
