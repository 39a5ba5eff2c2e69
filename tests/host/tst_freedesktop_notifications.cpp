// Notifications through the desktop's notification server, against a fake server on a private
// session bus: what is sent, escaping where the server reads markup, the opening by the default
// action, and a desktop without a server.

#include "../fakes/wait_bounds.h"
#include "host/push/freedesktop_notifications.h"

#include "host_test_metatypes.h"

#include "fake_desktop_services.h"
#include "private_session_bus.h"

#include <QSignalSpy>
#include <QtTest>

#include <QCoroTask>

using namespace vandrel;
using namespace vandrel::testing;
using channels::ChannelMap;
using channels::ChannelValue;

namespace {

ChannelMap notifiedIntent(const QString& eventId)
{
    return ChannelMap{{"event_id", eventId},
                      {"room_id", "room-7"},
                      {"message_id", "42"},
                      {"room_seq", "7"},
                      {"event_type", "message.created"}};
}

// The presenter on the private bus, on a connection of its own.
struct PresenterOnBus {
    explicit PresenterOnBus(const QString& address)
        : bus(QDBusConnection::connectToBus(address, QStringLiteral("presenter")))
        , presenter(std::make_unique<FreedesktopNotificationPresenter>(bus))
    {
    }
    ~PresenterOnBus()
    {
        presenter.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("presenter"));
    }

    QDBusConnection bus;
    std::unique_ptr<FreedesktopNotificationPresenter> presenter;
};

} // namespace

class TestFreedesktopNotifications : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!m_bus.isRunning())
            QSKIP("dbus-daemon is not available");
    }

    void notifyCarriesTheNotification_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<bool>("capabilitiesRefused");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain body, sound")
            << QStringList{"actions", "body"} << false << true << "面料 <到了> & 样衣";
        QTest::newRow("markup read, silent") << QStringList{"actions", "body", "body-markup"} << false
                                             << false << "面料 &lt;到了&gt; &amp; 样衣";
        // A server that does not say what it reads may read markup: the body goes out escaped.
        QTest::newRow("capabilities unknown") << QStringList{"actions", "body", "body-markup"} << true << true
                                              << "面料 &lt;到了&gt; &amp; 样衣";
    }

    void notifyCarriesTheNotification()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(bool, capabilitiesRefused);
        QFETCH(bool, sound);
        QFETCH(QString, body);
        FakeNotificationServer server(m_bus.address(), capabilities);
        QVERIFY(server.isRegistered());
        server.setCapabilitiesRefused(capabilitiesRefused);
        PresenterOnBus on(m_bus.address());
        on.presenter->present(SystemNotification{.title = "周敏",
                                                 .body = "面料 <到了> & 样衣",
                                                 .sound = sound,
                                                 .intent = notifiedIntent("evt-1")});
        QTRY_COMPARE(server.notifications().size(), 1);
        const FakeNotificationServer::Notification shown = server.notifications().first();
        QCOMPARE(shown.appName, QStringLiteral("VandrelAI"));
        QCOMPARE(shown.replacesId, 0u);
        QCOMPARE(shown.summary, QStringLiteral("周敏"));
        QCOMPARE(shown.body, body);
        // The default action is what a click on the notification runs.
        QCOMPARE(shown.actions, (QStringList{"default", "打开"}));
        QCOMPARE(shown.expireTimeout, -1);
        QCOMPARE(shown.hints.value("desktop-entry").toString(), QStringLiteral("com.norvane.vandrel"));
        QCOMPARE(shown.hints.value("category").toString(), QStringLiteral("im.received"));
        QCOMPARE(shown.hints.contains("sound-name"), sound);
        QCOMPARE(shown.hints.value("suppress-sound").toBool(), !sound);
    }

    void clickOpensTheNotificationsIntent()
    {
        FakeNotificationServer server(m_bus.address());
        PresenterOnBus on(m_bus.address());
        QSignalSpy opened(on.presenter.get(), &NotificationPresenter::opened);
        on.presenter->present(
            SystemNotification{.title = "周敏", .body = "一", .intent = notifiedIntent("evt-1")});
        on.presenter->present(
            SystemNotification{.title = "陈刚", .body = "二", .intent = notifiedIntent("evt-2")});
        QTRY_COMPARE(on.presenter->rememberedCount(), 2);

        // Another action, or a notification that only closed, opens nothing.
        server.invokeAction(1, QStringLiteral("reply"));
        server.close(2, 1);
        QTRY_COMPARE(on.presenter->rememberedCount(), 1);
        QCOMPARE(opened.size(), 0);

        server.click(1);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(ChannelValue(opened.first().first().value<ChannelMap>()),
                 ChannelValue(notifiedIntent("evt-1")));
        QTRY_COMPARE(on.presenter->rememberedCount(), 0);
        // The closed one is forgotten: a late click opens nothing.
        server.invokeAction(1, QStringLiteral("default"));
        server.invokeAction(2, QStringLiteral("default"));
        QTest::qWait(50);
        QCOMPARE(opened.size(), 1);
    }

    void rememberedNotificationsAreBounded()
    {
        FakeNotificationServer server(m_bus.address());
        PresenterOnBus on(m_bus.address());
        const qsizetype shown = FreedesktopNotificationPresenter::kRememberedNotifications + 6;
        for (qsizetype i = 0; i < shown; ++i)
            on.presenter->present(
                SystemNotification{.title = "周敏",
                                   .body = QString::number(i),
                                   .intent = notifiedIntent(QStringLiteral("evt-%1").arg(i))});
        // Seventy round trips over a private bus under the sanitizers: more than the default
        // five seconds on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), shown, 20000);
        // Presented before the server's capabilities were known, they still reach it in order.
        for (qsizetype i = 0; i < shown; ++i)
            QCOMPARE(server.notifications().at(i).body, QString::number(i));
        // The ids come back one reply at a time: the count reaches its bound before the last ones
        // are in, and only then are the first ones let go.
        QTRY_VERIFY_WITH_TIMEOUT(on.presenter->remembers(uint(shown)), 20000);
        QCOMPARE(on.presenter->rememberedCount(), FreedesktopNotificationPresenter::kRememberedNotifications);
        // The oldest are the ones let go.
        QSignalSpy opened(on.presenter.get(), &NotificationPresenter::opened);
        server.invokeAction(1, QStringLiteral("default"));
        server.invokeAction(uint(shown), QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
        QCOMPARE(opened.first().first().value<ChannelMap>().value(QStringLiteral("event_id")),
                 ChannelValue(QStringLiteral("evt-%1").arg(shown - 1)));
    }

    void availabilityFollowsTheServer()
    {
        PresenterOnBus on(m_bus.address());
        QCOMPARE(QCoro::waitFor(on.presenter->available()), false);
        // Shown to nobody: nothing remembered, nothing fails.
        on.presenter->present(
            SystemNotification{.title = "周敏", .body = "一", .intent = notifiedIntent("evt-1")});
        QTest::qWait(50);
        QCOMPARE(on.presenter->rememberedCount(), 0);

        FakeNotificationServer server(m_bus.address());
        QCOMPARE(QCoro::waitFor(on.presenter->available()), true);
    }

private:
    PrivateSessionBus m_bus;
};

QTEST_MAIN(TestFreedesktopNotifications)
#include "tst_freedesktop_notifications.moc"
