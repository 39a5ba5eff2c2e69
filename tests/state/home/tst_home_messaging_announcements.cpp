// New messages of the messaging session told to the host's notifications, over the loopback IM
// service: what the list held when it first loaded is old news; a later message from someone
// else is told once, with the room's title and the message's preview; one's own is not.

#include "home_messaging_fixture.h"

#include "records/im/im_message.h"
#include "state/roomlist/im_store.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::homeim;

namespace {

Json announcedMessage(qint64 seq, qint64 msgId, const QString& sender, const char* text)
{
    return Json{{"room_seq", seq},    {"msg_id", msgId},
                {"room_id", "r1"},    {"sender_principal", sender.toStdString()},
                {"msg_type", "text"}, {"content", text}};
}

// The newest page of "r1" holds `newest`, as the test sets it.
void answerNewestMessage(HomeMessagingKit& kit, std::shared_ptr<Json> newest)
{
    kit.service.http.clearRoutes();
    kit.service.http.setFallback("GET", QStringLiteral("/im/member.list"), HomeReply::json(200, "[]"));
    kit.service.http.setFallback("GET", QStringLiteral("/im/profile.get"),
                                 HomeReply::json(200, Json{{"principal", kSelf.toStdString()}}));
    kit.service.http.setHandler([newest](const FakeHttpServer::Request& request) {
        if (request.path == QStringLiteral("/im/history.paginate")
            && request.queryValue(QStringLiteral("room_id")) == QStringLiteral("r1") && !newest->is_null())
            return HomeReply::json(200, Json{{"messages", Json::array({*newest})}, {"has_more", true}});
        return HomeReply::json(200, R"({"messages":[],"has_more":false})");
    });
}

} // namespace

class TestHomeMessagingAnnouncements : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newMessagesAreToldOnce()
    {
        QList<NewMessageAnnouncement> told;
        HomeMessagingKit kit([&told](HomeMessagingSources& sources) {
            sources.announceMessage = [&told](const NewMessageAnnouncement& announcement) {
                told.append(announcement);
            };
        });
        auto newest = std::make_shared<Json>(announcedMessage(5, 500, QStringLiteral("staff:8"), "旧消息"));
        answerNewestMessage(kit, newest);
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("设计部"), .lastSeq = 5, .unread = 1}});
        QVERIFY(waitFor([&] { return kit.wiring->store()->previews().value(q("r1")).messageSeq == 5; }));
        QVERIFY(told.isEmpty());

        // A message from someone else.
        *newest = announcedMessage(6, 601, QStringLiteral("staff:8"), "样衣明天寄出");
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("设计部"), .lastSeq = 6, .unread = 2}});
        kit.wiring->refreshRoomList();
        QVERIFY(waitFor([&] { return !told.isEmpty(); }));
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().roomId, q("r1"));
        QCOMPARE(told.first().messageId, 601);
        QCOMPARE(told.first().roomSeq, 6);
        QCOMPARE(told.first().title, q("设计部"));
        QVERIFY2(told.first().body.contains(q("样衣明天寄出")), qPrintable(told.first().body));

        // The same list again tells nothing; one's own message neither.
        const int requests = kit.roomListRequests();
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("设计部"), .lastSeq = 6, .unread = 2}});
        kit.wiring->refreshRoomList();
        QVERIFY(waitFor([&] { return kit.roomListRequests() > requests; }));
        *newest = announcedMessage(7, 701, kSelf, "好的");
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("设计部"), .lastSeq = 7, .unread = 0}});
        kit.wiring->refreshRoomList();
        QVERIFY(waitFor([&] { return kit.wiring->store()->previews().value(q("r1")).messageSeq == 7; }));
        drainEvents();
        QCOMPARE(told.size(), 1);
    }

    // The room open in the messages pane gets its message over its own socket before any list
    // says so; its reads wait while the window is away, and the list's count stays 0 until the
    // next refresh. Whether it is told depends only on whether the user has it in front.
    void theOpenRoomsLiveMessage_data()
    {
        QTest::addColumn<bool>("windowVisible");
        QTest::addColumn<bool>("windowFocused");
        QTest::addColumn<QString>("displayedRoom");
        QTest::addColumn<bool>("told");
        QTest::newRow("window hidden to the tray") << false << false << q("r1") << true;
        QTest::newRow("behind another program") << true << false << q("r1") << true;
        QTest::newRow("in front, another room shown") << true << true << q("r2") << true;
        QTest::newRow("in front, the room shown") << true << true << q("r1") << false;
    }

    void theOpenRoomsLiveMessage()
    {
        QFETCH(bool, windowVisible);
        QFETCH(bool, windowFocused);
        QFETCH(QString, displayedRoom);
        QFETCH(bool, told);
        QList<NewMessageAnnouncement> announced;
        HomeMessagingKit kit([&announced](HomeMessagingSources& sources) {
            sources.announceMessage = [&announced](const NewMessageAnnouncement& announcement) {
                announced.append(announcement);
            };
        });
        auto newest = std::make_shared<Json>(announcedMessage(5, 500, QStringLiteral("staff:8"), "在吗"));
        answerNewestMessage(kit, newest);
        kit.setUpLoaded({ListedRoom{.id = q("r1"), .title = q("王五"), .lastSeq = 5, .unread = 0},
                         ListedRoom{.id = q("r2"), .title = q("设计部"), .lastSeq = 3, .unread = 0}});
        QVERIFY(waitFor([&] { return kit.wiring->store()->previews().value(q("r1")).messageSeq == 5; }));
        kit.fence.setImActive(true);
        kit.fence.setDisplayedRoom(displayedRoom);
        kit.fence.setWindowState(windowFocused, windowVisible);
        QVERIFY(announced.isEmpty());

        kit.wiring->store()->applyLiveMessage(
            q("r1"), ImMessage::fromJson(announcedMessage(6, 601, QStringLiteral("staff:8"), "样衣到了")));
        drainEvents();
        QCOMPARE(kit.wiring->store()->unreadOf(q("r1")), 0);
        if (!told) {
            QVERIFY(announced.isEmpty());
            return;
        }
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.first().roomId, q("r1"));
        QCOMPARE(announced.first().messageId, 601);
        QCOMPARE(announced.first().roomSeq, 6);
        QVERIFY2(announced.first().body.contains(q("样衣到了")), qPrintable(announced.first().body));
        // Once: the next list, which counts it, tells nothing more.
        kit.enqueueList({ListedRoom{.id = q("r1"), .title = q("王五"), .lastSeq = 6, .unread = 1},
                         ListedRoom{.id = q("r2"), .title = q("设计部"), .lastSeq = 3, .unread = 0}});
        const int requests = kit.roomListRequests();
        kit.wiring->refreshRoomList();
        QVERIFY(waitFor([&] { return kit.roomListRequests() > requests; }));
        drainEvents();
        QCOMPARE(announced.size(), 1);
    }
};

QTEST_MAIN(TestHomeMessagingAnnouncements)
#include "tst_home_messaging_announcements.moc"
