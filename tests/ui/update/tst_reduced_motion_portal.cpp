// The desktop's reduce-animations setting read from a desktop portal on a private session bus:
// the first setting that answers, the changes it announces, and the environment's override.

#include "private_session_bus.h"
#include "ui/update/reduced_motion_setting.h"
#include "wait_bounds.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace vandrel;
using vandrel::testing::PrivateSessionBus;

namespace {

// The portal's Settings interface with a fixed table of values.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Keyed by "group/key", the same text that Read() builds. A setting absent from here is
    // answered with an error, not with an empty value.
    QHash<QString, QVariant> values;
    // Requests in order of arrival, including those answered with an error, so tests can check
    // both how far the search went and where it stopped.
    QStringList asked;

public Q_SLOTS:
    // QtDBus fills in the trailing message parameter with the call itself; it is not part of the
    // method's D-Bus signature. The error reply below has to be created from it.
    QDBusVariant Read(const QString& group, const QString& key, const QDBusMessage& message)
    {
        asked << group + QLatin1Char('/') + key;
        const QString id = group + QLatin1Char('/') + key;
        if (!values.contains(id)) {
            // A delayed reply keeps QtDBus from sending the return value. Without it the empty
            // variant returned below would go out as a normal answer beside the error.
            message.setDelayedReply(true);
            m_connection->send(
                message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                         QStringLiteral("Requested setting not found")));
            return {};
        }
        // "Read" wraps the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(id))));
    }

public:
    // Not owned. It must be the connection the portal is registered on and be set before the first
    // request, since error replies are sent through it.
    QDBusConnection* m_connection = nullptr;
};

} // namespace

// Each test opens two named connections to the same private bus, one playing the portal and one
// playing the application. Requests and signals thus cross a real bus although both ends live in
// this process, and they move only while the event loop runs, hence the QTRY checks and waits.
class TestReducedMotionPortal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void readsTheFirstSettingThatAnswers_data();
    void readsTheFirstSettingThatAnswers();
    void followsAnnouncedChanges();
    void overrideWinsOverThePortal();

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void TestReducedMotionPortal::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    if (!m_bus->isRunning())
        QSKIP("dbus-daemon could not be started for a private session bus");
    // An override inherited from the shell that runs the tests would decide the setting before the
    // portal is asked.
    qunsetenv(qPrintable(ReducedMotionSetting::kEnvironmentOverride));
}

void TestReducedMotionPortal::cleanupTestCase() { m_bus.reset(); }

// The key column is the full "group/key" text that the fake portal uses. The numbers are made as
// uint on purpose, because the variant's type travels over the bus with the value.
void TestReducedMotionPortal::readsTheFirstSettingThatAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("reduced");
    QTest::newRow("reduced motion") << "org.freedesktop.appearance/reduced-motion" << QVariant(uint(1))
                                    << true;
    QTest::newRow("no preference") << "org.freedesktop.appearance/reduced-motion" << QVariant(uint(0))
                                   << false;
    // The sense is reversed here: animations disabled means motion reduced. It is the only value
    // the portal holds in this row, so any setting asked earlier gets the NotFound error and the
    // search must go on.
    QTest::newRow("GNOME animations off")
        << "org.gnome.desktop.interface/enable-animations" << QVariant(false) << true;
}

void TestReducedMotionPortal::readsTheFirstSettingThatAnswers()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, reduced);
    // QtDBus keeps connections by name, and asking for a name in use returns the existing one. The
    // first two rows share a key and therefore these names, which is why both are disconnected at
    // the end of the test.
    QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus->address(), "portal-" + key);
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-" + key);
    QVERIFY(portalBus.isConnected() && appBus.isConnected());
    FakeSettingsPortal portal;
    portal.m_connection = &portalBus;
    portal.values.insert(key, value);
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds an object that answers.
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));

    ReducedMotionSetting setting;
    setting.start(appBus);
    // Waiting for the question first matters where false is expected: a setting that has heard
    // nothing also reads as not reduced, so the next check alone could pass too early.
    QTRY_VERIFY(portal.asked.contains(key));
    QTRY_COMPARE(setting.reduced(), reduced);
    // Nothing is asked past the setting that answered.
    QTest::qWait(50);
    QCOMPARE(portal.asked.last(), key);
    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("portal-" + key);
    QDBusConnection::disconnectFromBus("app-" + key);
}

void TestReducedMotionPortal::followsAnnouncedChanges()
{
    QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus->address(), "portal-changes");
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-changes");
    FakeSettingsPortal portal;
    portal.m_connection = &portalBus;
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));

    ReducedMotionSetting setting;
    QSignalSpy changed(&setting, &ReducedMotionSetting::changed);
    setting.start(appBus);
    // No setting answers: nothing is reduced.
    QTRY_COMPARE(portal.asked.size(), 3);
    QVERIFY(!setting.reduced());

    // Sends the portal's change signal with the value wrapped in a single variant, unlike the
    // reply to Read(), which is wrapped twice.
    const auto announce = [&portalBus](const QString& group, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        portalBus.send(signal);
    };
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"), uint(1));
    QTRY_VERIFY(setting.reduced());
    QCOMPARE(changed.count(), 1);
    // The unrelated key is sent first and messages from one connection arrive in order. Once the
    // second change has taken effect this one has been handled too, so a count of 2 shows that it
    // signalled nothing.
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), uint(1));
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion"), uint(0));
    QTRY_VERIFY(!setting.reduced());
    QCOMPARE(changed.count(), 2);
    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("portal-changes");
    QDBusConnection::disconnectFromBus("app-changes");
}

void TestReducedMotionPortal::overrideWinsOverThePortal()
{
    QDBusConnection portalBus = QDBusConnection::connectToBus(m_bus->address(), "portal-override");
    QDBusConnection appBus = QDBusConnection::connectToBus(m_bus->address(), "app-override");
    FakeSettingsPortal portal;
    portal.m_connection = &portalBus;
    // The portal would say that nothing is reduced, so a true result can only come from the
    // override.
    portal.values.insert(QStringLiteral("org.freedesktop.appearance/reduced-motion"), uint(0));
    QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                     QDBusConnection::ExportAllSlots));
    QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));

    qputenv(qPrintable(ReducedMotionSetting::kEnvironmentOverride), "1");
    ReducedMotionSetting setting;
    setting.start(appBus);
    // Removed before the first check, because a failing check returns at once and would leave the
    // variable set for whatever runs later. The setting has to have read it by the end of start().
    qunsetenv(qPrintable(ReducedMotionSetting::kEnvironmentOverride));
    QVERIFY(setting.reduced());
    QTest::qWait(50);
    // The pause gives a stray request time to arrive; with the override present none may be sent
    // at all.
    QVERIFY(portal.asked.isEmpty());
    portalBus.unregisterService("org.freedesktop.portal.Desktop");
    QDBusConnection::disconnectFromBus("portal-override");
    QDBusConnection::disconnectFromBus("app-override");
}

QTEST_MAIN(TestReducedMotionPortal)
#include "tst_reduced_motion_portal.moc"
