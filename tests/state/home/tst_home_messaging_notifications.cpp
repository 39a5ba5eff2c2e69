// Notifications of the home page's messaging session over the loopback IM service: what opening a
// tapped notification answers (opened, not visible, retry later), the wait for messaging to be
// ready, and the room-list refresh of a window that gains the focus, at most once a second.

#include "home_messaging_fixture.h"

#include "state/messaging/desktop_im_workspace_controller.h"
#include "state/roomlist/im_store.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::homeim;
using namespace std::chrono_literals;

// Lets the result travel through a QVariant as a test data column. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(vandrel::NotificationOpenResult)

namespace {

// The tests play on two of these values: the message must have the id 5001 and it must be the one
// at seq 12.
const NotificationIntent kTapped{
    .eventId = QStringLiteral("ev-1"), .roomId = QStringLiteral("r1"), .messageId = 5001, .roomSeq = 12};

Json notifiedMessage(qint64 seq, qint64 msgId)
{
    return Json{{"room_seq", seq},    {"msg_id", msgId},
                {"room_id", "r1"},    {"sender_principal", "staff:8"},
                {"msg_type", "text"}, {"content", "到货了"}};
}

// The history page the service gives for the notification's seq; every other page is empty.
void answerNotifiedPage(HomeMessagingKit& kit, FakeHttpServer::Reply reply)
{
    // Earlier routes go first, so a test queues the room lists its tap will need after this call.
    kit.service.http.clearRoutes();
    kit.service.http.setFallback("GET", QStringLiteral("/im/member.list"), HomeReply::json(200, "[]"));
    kit.service.http.setFallback("GET", QStringLiteral("/im/profile.get"),
                                 HomeReply::json(200, Json{{"principal", kSelf.toStdString()}}));
    // The reply is captured by value because the handler is called long after this function has
    // returned.
    kit.service.http.setHandler([reply](const FakeHttpServer::Request& request) {
        // One message before seq 13 is the newest at or below 12. If 12 was recalled, the service
        // gives an older one, such as 11, so the answer has to be compared with the notification.
        if (request.path == QStringLiteral("/im/history.paginate")
            && request.queryValue(QStringLiteral("limit")) == "1"
            && request.queryValue(QStringLiteral("before_seq")) == QString::number(kTapped.roomSeq + 1))
            return reply;
        return HomeReply::json(200, R"({"messages":[],"has_more":false})");
    });
}

} // namespace

class TestHomeMessagingNotifications : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openingATappedNotification_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<Json>("messages");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<NotificationOpenResult>("result");
        using R = NotificationOpenResult;
        // The message the notification names, at its own seq; the other rows change one thing
        // about it or about the service.
        const Json own = Json::array({notifiedMessage(12, 5001)});
        QTest::newRow("the very message") << 200 << QString() << own << true << false << R::opened;
        QTest::newRow("room not in the list") << 200 << QString() << own << false << false << R::notVisible;
        QTest::newRow("another message at its seq")
            << 200 << QString() << Json::array({notifiedMessage(12, 5002)}) << true << false << R::notVisible;
        QTest::newRow("recalled, nothing at its seq")
            << 200 << QString() << Json::array({notifiedMessage(11, 4999)}) << true << false << R::notVisible;
        // A refusal that trying again would not change counts as not visible; the 503 below may
        // pass, so it is to be retried.
        QTest::newRow("no longer a member")
            << 403 << "NOT_MEMBER" << Json() << true << false << R::notVisible;
        QTest::newRow("room gone") << 404 << "NOT_FOUND" << Json() << true << false << R::notVisible;
        QTest::newRow("capability withdrawn")
            << 403 << "CAPABILITY_DENIED" << Json() << true << false << R::notVisible;
        QTest::newRow("service trouble")
            << 503 << "SERVICE_UNAVAILABLE" << Json() << true << false << R::retryLater;
        // The message itself would be found here, but without a room list it cannot be told
        // whether the room is visible, so the answer is retry and not a refusal.
        QTest::newRow("room list fails") << 200 << QString() << own << true << true << R::retryLater;
    }

    void openingATappedNotification()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(Json, messages);
        QFETCH(bool, listed);
        QFETCH(bool, listFails);
        HomeMessagingKit kit;
        const ListedRoom room{.id = q("r1"), .title = q("一组"), .lastSeq = 12};
        const ListedRoom other{.id = q("r2"), .title = q("二组"), .lastSeq = 3};
        // The loaded list holds r2 alone, so r1 can become known only through the list that
        // opening the notification asks for.
        kit.setUpLoaded({other});
        answerNotifiedPage(
            kit, status == 200
                     ? HomeReply::json(200, Json{{"messages", messages}, {"has_more", true}})
                     : HomeReply::json(status, Json{{"error", "no"}, {"code", code.toStdString()}}));
        // The failure is queued after the first load has used its own list, so it meets the
        // refresh made for the tap.
        if (listFails)
            kit.service.http.enqueue(
                "GET", QStringLiteral("/im/room.list.v2"),
                HomeReply::json(503, Json{{"error", "down"}, {"code", "SERVICE_UNAVAILABLE"}}));
        else
            kit.enqueueList(listed ? QList<ListedRoom>{room, other} : QList<ListedRoom>{other});

        // Given the current epoch, so that the answer depends on the room and the message and not
        // on a replaced identity.
        const NotificationOpenResult result =
            awaitTask(kit.wiring->openNotificationIntent(kTapped, kit.identity.identityEpoch));
        QTEST(result, "result");
        const bool opened = result == NotificationOpenResult::opened;
        // Only an opened message shows the messages mode with its room selected.
        QCOMPARE(kit.showMessagesCalls, opened ? 1 : 0);
        // On any other answer the workspace stays inactive with nothing selected, so a failed tap
        // does not pull the user out of the present mode.
        QCOMPARE(kit.wiring->workspace()->isActive(), opened);
        QCOMPARE(kit.wiring->workspace()->selected().has_value(), opened);
        if (opened)
            QCOMPARE(kit.wiring->workspace()->selected()->roomId, q("r1"));
    }

    // The coordinator holds a tap until messaging is ready; an answer for another identity is
    // retried later, and dropped when the next identity comes.
    void aTapWaitsForMessagingAndItsIdentity()
    {
        HomeMessagingKit kit;
        const ListedRoom room{.id = q("r1"), .title = q("一组"), .lastSeq = 12};
        // The list arrives only when the test clock has moved 2 s, which keeps messaging unready
        // for as long as the test wants.
        kit.enqueueList({room}, 2s);
        kit.wiring->setup();
        // Message 5002 is at the seq of 5001, so the held tap ends as not visible, which
        // notVisibleCalls makes countable.
        answerNotifiedPage(kit,
                           HomeReply::json(200, Json{{"messages", Json::array({notifiedMessage(12, 5002)})},
                                                     {"has_more", true}}));
        kit.enqueueList({room});
        kit.notifications->receive(kTapped);
        drainEvents();
        // Not ready yet: the tap is still held and nothing was asked about it.
        QVERIFY(kit.notifications->pendingIntent());
        QVERIFY(kit.service.http.requestsTo("GET", QStringLiteral("/im/history.paginate")).isEmpty());

        // Delivers the first list. Messaging becomes ready and the held tap is answered without
        // being received again.
        kit.clock.advance(2s);
        QVERIFY(waitFor([&kit]() { return kit.notVisibleCalls == 1; }));
        QVERIFY(!kit.notifications->pendingIntent());

        // A tap answered for a replaced identity waits, and goes with the next identity.
        kit.notifications->receive(kTapped);
        const qint64 old = kit.identity.identityEpoch;
        // Raising the epoch makes the call below one for an identity that is no longer current.
        ++kit.identity.identityEpoch;
        QCOMPARE(awaitTask(kit.wiring->openNotificationIntent(kTapped, old)),
                 NotificationOpenResult::retryLater);
        kit.notifications->invalidateIdentity(kit.identity.identityEpoch);
        QVERIFY(!kit.notifications->pendingIntent());
        // Still one from the first tap: neither the retry nor the dropping of the second is
        // reported as not visible.
        QCOMPARE(kit.notVisibleCalls, 1);
    }

    // Two separate limits are tried in turn: the time since the last refresh, and a refresh that
    // is still running.
    void focusRefreshesAtMostOnceASecond()
    {
        HomeMessagingKit kit;
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("一组")}});
        // Later counts are relative to this one, as loading the list has already made requests.
        const int loaded = kit.roomListRequests();
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("一组")}});
        kit.wiring->refreshOnWindowFocus();
        QVERIFY(kit.wiring->focusRefreshInFlight());
        QVERIFY(waitFor([&kit, loaded]() { return kit.roomListRequests() == loaded + 1; }));
        QVERIFY(waitFor([&kit]() { return !kit.wiring->focusRefreshInFlight(); }));
        // 400 ms later: too soon.
        kit.clock.advance(400ms);
        kit.wiring->refreshOnWindowFocus();
        drainEvents();
        QCOMPARE(kit.roomListRequests(), loaded + 1);
        // 1.5 s after the first: again, but not while that one still runs.
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("一组")}}, 5s);
        // 400 ms and 1100 ms make 1500 ms since the first refresh, so the one-second limit is
        // past.
        kit.clock.advance(1100ms);
        kit.wiring->refreshOnWindowFocus();
        QVERIFY(waitFor([&kit, loaded]() { return kit.roomListRequests() == loaded + 2; }));
        QVERIFY(kit.wiring->focusRefreshInFlight());
        // Again more than a second, so it is the unanswered request that holds this refresh back,
        // not the time.
        kit.clock.advance(1500ms);
        kit.wiring->refreshOnWindowFocus();
        drainEvents();
        QCOMPARE(kit.roomListRequests(), loaded + 2);
        // With the 1500 ms before it this makes the 5 s after which the slow list arrives and the
        // refresh ends.
        kit.clock.advance(3500ms);
        QVERIFY(waitFor([&kit]() { return !kit.wiring->focusRefreshInFlight(); }));
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("一组")}});
        // The second refresh began 5 s ago and has ended, so neither limit applies and a third
        // request goes out.
        kit.wiring->refreshOnWindowFocus();
        QVERIFY(waitFor([&kit, loaded]() { return kit.roomListRequests() == loaded + 3; }));

        // Without a session a focus asks nothing.
        awaitTask(kit.wiring->teardown(false));
        // Moves past the one-second limit, so that the missing request can be put down to the
        // missing session.
        kit.clock.advance(2s);
        kit.wiring->refreshOnWindowFocus();
        drainEvents();
        QCOMPARE(kit.roomListRequests(), loaded + 3);
    }
};

QTEST_MAIN(TestHomeMessagingNotifications)
#include "tst_home_messaging_notifications.moc"
