// Which new messages of the room list get a notification where no push service tells of them:
// after the first loaded list only, from someone else, in rooms neither muted nor hidden nor in
// front of the user that still have them unread (by the list's count, or past both the count
// and the read cursor), each once, a few at a time.

#include "state/messaging/new_message_announcer.h"

#include <QtTest>

using namespace vandrel;

namespace {

const QString kAnnouncerSelf = QStringLiteral("staff:7");

AnnouncedRoomHead announcedRoom(const QString& id, qint64 lastSeq, qint64 newestSeq, qint64 unread = 1,
                                std::optional<QString> sender = QStringLiteral("staff:8"))
{
    return AnnouncedRoomHead{.roomId = id,
                             .lastSeq = lastSeq,
                             .newestSeq = newestSeq,
                             .newestMessageId = newestSeq > 0 ? newestSeq * 100 : 0,
                             .newestSender = std::move(sender),
                             .unread = unread,
                             .title = QStringLiteral("房间 ") + id,
                             .preview = QStringLiteral("消息 %1").arg(newestSeq)};
}

QStringList announcedIds(const QList<NewMessageAnnouncement>& announcements)
{
    QStringList ids;
    for (const NewMessageAnnouncement& announcement : announcements)
        ids.append(QStringLiteral("%1@%2").arg(announcement.roomId).arg(announcement.roomSeq));
    return ids;
}

} // namespace

Q_DECLARE_METATYPE(QList<vandrel::AnnouncedRoomHead>)

class TestNewMessageAnnouncer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The line is the first loaded list; what it holds is old news, whenever its previews come.
    void theFirstLoadedListIsOldNews()
    {
        NewMessageAnnouncer announcer;
        // Not loaded from the service yet (a cached or empty list): no line, nothing said.
        QVERIFY(announcer.update({announcedRoom("a", 0, 0)}, false, kAnnouncerSelf).isEmpty());
        QVERIFY(!announcer.hasBaseline());
        QVERIFY(
            announcer.update({announcedRoom("a", 5, 0, 3), announcedRoom("b", 9, 0, 2)}, true, kAnnouncerSelf)
                .isEmpty());
        QVERIFY(announcer.hasBaseline());
        // The previews of those heads arrive afterwards: still old news.
        QVERIFY(
            announcer.update({announcedRoom("a", 5, 5, 3), announcedRoom("b", 9, 8, 2)}, true, kAnnouncerSelf)
                .isEmpty());
    }

    void whatIsAnnounced_data()
    {
        QTest::addColumn<QList<AnnouncedRoomHead>>("after");
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("a new message")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 6, 6, 4)} << QStringList{"a@6"};
        QTest::newRow("only the newest of several")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 9, 9, 7)} << QStringList{"a@9"};
        QTest::newRow("the head moved, its message not known yet")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 6, 5, 4)} << QStringList{};
        QTest::newRow("my own, from another device")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 6, 6, 0, kAnnouncerSelf)} << QStringList{};
        QTest::newRow("read elsewhere already")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 6, 6, 0)} << QStringList{};
        QTest::newRow("a recall notice, nobody's message")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 6, 6, 1, std::nullopt)} << QStringList{};
        AnnouncedRoomHead muted = announcedRoom("a", 6, 6);
        muted.muted = true;
        QTest::newRow("muted") << QList<AnnouncedRoomHead>{muted} << QStringList{};
        AnnouncedRoomHead hidden = announcedRoom("a", 6, 6);
        hidden.hidden = true;
        QTest::newRow("hidden") << QList<AnnouncedRoomHead>{hidden} << QStringList{};
        // A live message of the open room: the list's count was taken at seq 5 and reads are
        // withheld while the window is away, so the count still says 0.
        AnnouncedRoomHead live = announcedRoom("a", 6, 6, 0);
        live.countedSeq = 5;
        live.readCursor = 5;
        QTest::newRow("the open room's live message, window away")
            << QList<AnnouncedRoomHead>{live} << QStringList{"a@6"};
        AnnouncedRoomHead liveViewed = live;
        liveViewed.viewed = true;
        QTest::newRow("the open room's live message, in front of the user")
            << QList<AnnouncedRoomHead>{liveViewed} << QStringList{};
        AnnouncedRoomHead liveRead = live;
        liveRead.readCursor = 6;
        QTest::newRow("the open room's live message, read already")
            << QList<AnnouncedRoomHead>{liveRead} << QStringList{};
        AnnouncedRoomHead countedRead = announcedRoom("a", 6, 6, 0);
        countedRead.countedSeq = 6;
        QTest::newRow("counted by the list and read elsewhere")
            << QList<AnnouncedRoomHead>{countedRead} << QStringList{};
        AnnouncedRoomHead viewedUnread = announcedRoom("a", 6, 6, 2);
        viewedUnread.viewed = true;
        QTest::newRow("in front of the user, counted unread")
            << QList<AnnouncedRoomHead>{viewedUnread} << QStringList{};
        QTest::newRow("a room that turned up")
            << QList<AnnouncedRoomHead>{announcedRoom("a", 5, 5, 3), announcedRoom("new", 1, 1, 1)}
            << QStringList{"new@1"};
        QTest::newRow("a burst: the first three in list order")
            << QList<AnnouncedRoomHead>{announcedRoom("c", 2, 2), announcedRoom("d", 2, 2),
                                        announcedRoom("a", 6, 6), announcedRoom("e", 2, 2)}
            << QStringList{"c@2", "d@2", "a@6"};
    }

    void whatIsAnnounced()
    {
        QFETCH(QList<AnnouncedRoomHead>, after);
        QFETCH(QStringList, announced);
        NewMessageAnnouncer announcer;
        announcer.update({announcedRoom("a", 5, 5, 3)}, true, kAnnouncerSelf);
        const QList<NewMessageAnnouncement> said = announcer.update(after, true, kAnnouncerSelf);
        QCOMPARE(announcedIds(said), announced);
        for (const NewMessageAnnouncement& announcement : said) {
            QCOMPARE(announcement.messageId, announcement.roomSeq * 100);
            QCOMPARE(announcement.title, QStringLiteral("房间 ") + announcement.roomId);
            QCOMPARE(announcement.body, QStringLiteral("消息 %1").arg(announcement.roomSeq));
        }
        // Said once: the same heads again say nothing.
        QVERIFY(announcer.update(after, true, kAnnouncerSelf).isEmpty());
    }

    // A message passed over (muted, mine, left out of a burst) is not brought up later.
    void passedOverStaysPassedOver()
    {
        NewMessageAnnouncer announcer;
        announcer.update({announcedRoom("a", 5, 5)}, true, kAnnouncerSelf);
        AnnouncedRoomHead muted = announcedRoom("a", 6, 6);
        muted.muted = true;
        QVERIFY(announcer.update({muted}, true, kAnnouncerSelf).isEmpty());
        QVERIFY(announcer.update({announcedRoom("a", 6, 6)}, true, kAnnouncerSelf).isEmpty());
        QCOMPARE(announcedIds(announcer.update({announcedRoom("a", 7, 7)}, true, kAnnouncerSelf)),
                 QStringList{"a@7"});
    }
};

QTEST_MAIN(TestNewMessageAnnouncer)
#include "tst_new_message_announcer.moc"
