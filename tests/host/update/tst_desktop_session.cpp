// The desktop's idle time, asked of a screen saver service on a private session bus: the asking
// thread goes on while the service takes its time.

#include "host/update/desktop_session.h"

#include "private_session_bus.h"
#include "test_wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The screen saver's idle question, held until the test answers it.
class HeldScreenSaver : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage
            || message.member() != QLatin1String("GetSessionIdleTime"))
            return false;
        m_questions.append(message);
        m_connection = connection;
        return true;
    }

    qsizetype questions() const { return m_questions.size(); }

    void answer(const QVariant& idleMs)
    {
        for (const QDBusMessage& question : std::as_const(m_questions)) {
            m_connection.send(idleMs.isValid() ? question.createReply(idleMs)
                                               : question.createErrorReply(
                                                   QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                   QStringLiteral("no idea")));
        }
        m_questions.clear();
    }

private:
    QList<QDBusMessage> m_questions;
    QDBusConnection m_connection{QString()};
};

// The held screen saver, on the bus for the life of this object.
class ScreenSaverOnBus {
public:
    ScreenSaverOnBus(const QString& address, bool there)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("screen-saver")))
    {
        m_there = there && m_bus.registerVirtualObject(kPath, &saver) && m_bus.registerService(kService);
    }
    ~ScreenSaverOnBus()
    {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
    }
    bool isThere() const { return m_there; }

    HeldScreenSaver saver;

private:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    static inline const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
    QDBusConnection m_bus;
    bool m_there = false;
};

struct IdleOutcome {
    bool done = false;
    double seconds = -1;
};

QCoro::Task<> collectIdleSeconds(QCoro::Task<double> asked, std::shared_ptr<IdleOutcome> outcome)
{
    outcome->seconds = co_await std::move(asked);
    outcome->done = true;
}

} // namespace

class TestDesktopSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void idleTimeIsAwaited_data();
    void idleTimeIsAwaited();
    void silentDesktopTellsNoIdleTime_data();
    void silentDesktopTellsNoIdleTime();

private:
    // Held from the first case to the last, so every case asks the same bus.
    std::unique_ptr<PrivateSessionBus> m_bus;
    QString m_address;
};

void TestDesktopSession::initTestCase()
{
    m_bus = std::make_unique<PrivateSessionBus>();
    m_address = m_bus->address();
}

void TestDesktopSession::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("screen-saver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("idle-asker"));
    m_bus.reset();
}

void TestDesktopSession::idleTimeIsAwaited_data()
{
    QTest::addColumn<QVariant>("idleMs");
    QTest::addColumn<double>("seconds");
    QTest::newRow("idle for 700 s") << QVariant::fromValue(uint(700000)) << 700.0;
    QTest::newRow("just typed") << QVariant::fromValue(uint(250)) << 0.25;
    QTest::newRow("error reply") << QVariant() << 0.0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("700000")) << 0.0;
}

void TestDesktopSession::idleTimeIsAwaited()
{
    QFETCH(QVariant, idleMs);
    QFETCH(double, seconds);
    if (m_address.isEmpty())
        QSKIP("needs a private session bus (dbus-daemon)");
    ScreenSaverOnBus onBus(m_address, true);
    QVERIFY(onBus.isThere());
    HeldScreenSaver& saver = onBus.saver;
    const QDBusConnection asker = QDBusConnection::connectToBus(m_address, QStringLiteral("idle-asker"));
    QVERIFY(asker.isConnected());

    auto outcome = std::make_shared<IdleOutcome>();
    collectIdleSeconds(desktopSessionIdleSeconds(asker, 10000), outcome);
    // The service, on this very thread, gets the question while the answer is awaited: a call
    // that waited for its answer would have held the thread until its deadline.
    QVERIFY(waitFor([&] { return saver.questions() == 1 || outcome->done; }));
    QVERIFY(!outcome->done);
    saver.answer(idleMs);
    QVERIFY(waitFor([&] { return outcome->done; }));
    QCOMPARE(outcome->seconds, seconds);
}

void TestDesktopSession::silentDesktopTellsNoIdleTime_data()
{
    QTest::addColumn<bool>("serviceThere");
    QTest::newRow("service never answers") << true;
    QTest::newRow("no screen saver on the bus") << false;
}

void TestDesktopSession::silentDesktopTellsNoIdleTime()
{
    QFETCH(bool, serviceThere);
    if (m_address.isEmpty())
        QSKIP("needs a private session bus (dbus-daemon)");
    ScreenSaverOnBus onBus(m_address, serviceThere);
    QCOMPARE(onBus.isThere(), serviceThere);
    const QDBusConnection asker = QDBusConnection::connectToBus(m_address, QStringLiteral("idle-asker"));
    auto outcome = std::make_shared<IdleOutcome>();
    // A short deadline: the bound this test waits out, not a measurement.
    collectIdleSeconds(desktopSessionIdleSeconds(asker, 300), outcome);
    QVERIFY(waitFor([&] { return outcome->done; }));
    QCOMPARE(outcome->seconds, 0.0);
}

QTEST_MAIN(TestDesktopSession)
#include "tst_desktop_session.moc"
