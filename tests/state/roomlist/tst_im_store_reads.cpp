// The room list store's read state against the loopback IM service and its real cursor file:
// stored cursors and marks, marking read (which posts "/room.read"), read results and their
// mention revision, and the unread counts the list shows.
#include "im_store_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

// r1, a group chat at seq 10 with 3 unread and an @-me at 9; r2, a group chat at seq 4.
QList<ListedRoom> readRooms()
{
    ListedRoom r1{.id = q("r1"),
                  .title = q("面料群"),
                  .lastSeq = 10,
                  .unread = 3,
                  .updatedAt = q("2026-03-14T09:00:00Z")};
    r1.mentionMe = 9;
    ListedRoom r2{.id = q("r2"),
                  .title = q("辅料群"),
                  .lastSeq = 4,
                  .unread = 1,
                  .updatedAt = q("2026-03-14T08:00:00Z")};
    return {r1, r2};
}

Json readResult(const char* room, qint64 lastRead, qint64 unread,
                std::optional<qint64> mentionMe = std::nullopt)
{
    return Json{{"room_id", room},
                {"last_read_seq", lastRead},
                {"unread_message_count", unread},
                {"mention_me_unread_seq", mentionMe ? Json(*mentionMe) : Json(nullptr)},
                {"mention_all_unread_seq", nullptr}};
}

} // namespace

class TestImStoreReads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedCursorsAndMarksAreLoadedOnce();
    void refreshWaitsForTheStoredCursors();
    void markReadPostsTheReadAndAppliesTheAnswer();
    void aReadAndItsAnswerWriteTheFileOnce();
    void markReadBehindTheCursorStillPosts();
    void markedUnreadRoomShowsOneUntilRead();
    void failedReadKeepsTheLocalCursor();
    void readAnswerOlderThanALiveMentionKeepsIt();
    void currentReadAnswerSetsTheMentionState();
    void readAnswerForARoomWithoutEntryMovesOnlyTheCursor();
    void liveMessagesDoNotChangeTheUnreadCount();
    void roomsLeavingTheListLoseTheirMark();
};

void TestImStoreReads::storedCursorsAndMarksAreLoadedOnce()
{
    StoreKit kit;
    QVERIFY(writeFileBytes(kit.filePath(), R"({"cursors":{"r1":5,"r2":9},"marked_unread":["r3"]})"));
    kit.answerReads(readResult("r2", 12, 0));
    // A read before anything loaded the file takes the stored state in first instead of writing
    // over it.
    awaitTask(kit.store->markRead(q("r2"), 12));
    QCOMPARE(kit.store->readCursorOf(q("r1")), 5);
    QCOMPARE(kit.store->readCursorOf(q("r2")), 12);
    QCOMPARE(kit.store->markedUnread(), QSet<QString>{q("r3")});
    QCOMPARE(kit.file(), QByteArray(R"({"cursors":{"r1":5,"r2":12},"marked_unread":["r3"]})"));

    const int notifications = kit.notifications;
    awaitTask(kit.store->loadCursors());
    QCOMPARE(kit.notifications, notifications);
    QCOMPARE(kit.store->readCursorOf(q("r2")), 12);
}

void TestImStoreReads::refreshWaitsForTheStoredCursors()
{
    StoreKit kit;
    QVERIFY(writeFileBytes(kit.filePath(), R"({"cursors":{"r1":10},"marked_unread":["r2"]})"));
    kit.refreshWith(readRooms());
    // The list's counts are read against the stored cursors: r1 is read up to its head.
    QCOMPARE(kit.store->unreadOf(q("r1")), 0);
    QCOMPARE(kit.store->unreadOf(q("r2")), 1);
    QCOMPARE(kit.store->readCursorOf(q("r1")), 10);
}

void TestImStoreReads::markReadPostsTheReadAndAppliesTheAnswer()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    QCOMPARE(kit.store->unreadOf(q("r1")), 3);
    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 9);
    kit.answerReads(readResult("r1", 10, 0));

    awaitTask(kit.store->markRead(q("r1"), 10));
    // The cursor, the cleared mention and the file change at once, before the service answers.
    QCOMPARE(kit.store->readCursorOf(q("r1")), 10);
    QVERIFY(!kit.store->mentionMeSeqs().contains(q("r1")));
    QCOMPARE(kit.store->unreadOf(q("r1")), 0);
    QCOMPARE(kit.file(), QByteArray(R"({"cursors":{"r1":10}})"));

    QVERIFY(waitFor([&] { return kit.store->summaryV2Of(q("r1"))->unreadMessageCount == 0; }));
    const QList<FakeHttpServer::Request> reads = kit.readRequests();
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads.first().body, QByteArray(R"({"room_id":"r1","seq":10})"));
    QCOMPARE(reads.first().header("Authorization"), QByteArray("Bearer tok-1"));
    QVERIFY(!kit.store->summaryV2Of(q("r1"))->mentionMeUnreadSeq);
}

// Reading a room writes the read state once: the service's answer confirms what the file
// already holds, so applying it writes nothing more.
void TestImStoreReads::aReadAndItsAnswerWriteTheFileOnce()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    kit.answerReads(readResult("r1", 10, 0));
    FileReplacements writes(kit.filePath());
    QVERIFY(writes.isWatching());

    awaitTask(kit.store->markRead(q("r1"), 10));
    QVERIFY(waitFor([&] { return kit.store->summaryV2Of(q("r1"))->unreadMessageCount == 0; }));
    // Queued behind whatever the answer saved, so that has ended too.
    awaitTask(kit.cursors->save(kit.store->readCursors(), kit.store->markedUnread()));

    QCOMPARE(writes.count(), 1);
    QCOMPARE(kit.file(), QByteArray(R"({"cursors":{"r1":10}})"));
}

void TestImStoreReads::markReadBehindTheCursorStillPosts()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    kit.answerReads(readResult("r1", 10, 0));
    awaitTask(kit.store->markRead(q("r1"), 10));
    QVERIFY(waitFor([&] { return kit.readRequests().size() == 1; }));

    awaitTask(kit.store->markRead(q("r1"), 8));
    QVERIFY(waitFor([&] { return kit.readRequests().size() == 2; }));
    QCOMPARE(kit.readRequests().last().body, QByteArray(R"({"room_id":"r1","seq":8})"));
    QCOMPARE(kit.store->readCursorOf(q("r1")), 10);

    // A read at 0 has nothing to report.
    awaitTask(kit.store->markRead(q("r1"), 0));
    drainEvents();
    QCOMPARE(kit.readRequests().size(), 2);
}

void TestImStoreReads::markedUnreadRoomShowsOneUntilRead()
{
    StoreKit kit;
    QVERIFY(writeFileBytes(kit.filePath(), R"({"cursors":{"r1":10},"marked_unread":["r1"]})"));
    QList<ListedRoom> rooms = readRooms();
    rooms[0].unread = 0;
    kit.refreshWith(rooms);
    QCOMPARE(kit.store->unreadOf(q("r1")), 1);

    kit.answerReads(readResult("r1", 10, 0));
    awaitTask(kit.store->markRead(q("r1"), 10));
    QCOMPARE(kit.store->unreadOf(q("r1")), 0);
    QVERIFY(kit.store->markedUnread().isEmpty());
    QCOMPARE(kit.file(), QByteArray(R"({"cursors":{"r1":10}})"));
}

void TestImStoreReads::failedReadKeepsTheLocalCursor()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    kit.server.setFallback("POST", q("/im/room.read"), FakeHttpServer::Reply::json(500, "{}"));
    awaitTask(kit.store->markRead(q("r1"), 7));
    QVERIFY(waitFor([&] { return kit.readRequests().size() == 1; }));
    drainEvents();

    QCOMPARE(kit.store->readCursorOf(q("r1")), 7);
    QCOMPARE(kit.store->unreadOf(q("r1")), 3);
    QCOMPARE(kit.file(), QByteArray(R"({"cursors":{"r1":7}})"));
    QVERIFY(loggedLines(q("[ImStore]")).isEmpty());
}

void TestImStoreReads::readAnswerOlderThanALiveMentionKeepsIt()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    kit.server.setFallback("POST", q("/im/room.read"),
                           FakeHttpServer::Reply::json(200, readResult("r1", 10, 0)).withInitialDelay(1s));
    awaitTask(kit.store->markRead(q("r1"), 10));
    QVERIFY(waitFor([&kit] { return kit.readRequests().size() == 1; }));

    // While the read is on its way an @-me arrives: the answer knows nothing of it.
    kit.store->applyLiveMessage(q("r1"), liveMessage(11, q("staff:8"), mentioning("person", kSelf)));
    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 11);
    kit.clock.advance(1s);
    QVERIFY(waitFor([&] { return kit.store->summaryV2Of(q("r1"))->unreadMessageCount == 0; }));

    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 11);
    QCOMPARE(kit.store->summaryV2Of(q("r1"))->mentionMeUnreadSeq, std::optional<qint64>(11));
}

void TestImStoreReads::currentReadAnswerSetsTheMentionState()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    // The service still knows of a mention at 15 the client has not seen.
    kit.answerReads(readResult("r1", 10, 2, 15));
    awaitTask(kit.store->markRead(q("r1"), 10));
    QVERIFY(waitFor([&] { return kit.store->summaryV2Of(q("r1"))->unreadMessageCount == 2; }));

    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 15);
    QCOMPARE(kit.store->summaryV2Of(q("r1"))->mentionMeUnreadSeq, std::optional<qint64>(15));
    // The cursor reached the entry's head, so the count the list shows is 0.
    QCOMPARE(kit.store->unreadOf(q("r1")), 0);
}

void TestImStoreReads::readAnswerForARoomWithoutEntryMovesOnlyTheCursor()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    const int notifications = kit.notifications;
    kit.store->applyRoomReadResult(ImRoomReadResult{q("r9"), 30, 4, 31, std::nullopt},
                                   kit.store->mentionRevisionOf(q("r9")));
    QCOMPARE(kit.store->readCursorOf(q("r9")), 30);
    QVERIFY(!kit.store->mentionMeSeqs().contains(q("r9")));
    QCOMPARE(kit.notifications, notifications);
    QVERIFY(kit.waitForFile(R"({"cursors":{"r9":30}})"));

    // A lower answer never moves a cursor back.
    kit.store->applyRoomReadResult(ImRoomReadResult{q("r9"), 20, 0, std::nullopt, std::nullopt}, 0);
    QCOMPARE(kit.store->readCursorOf(q("r9")), 30);
}

void TestImStoreReads::liveMessagesDoNotChangeTheUnreadCount()
{
    StoreKit kit;
    kit.refreshWith(readRooms());
    kit.store->applyLiveMessage(q("r2"), liveMessage(5));
    kit.store->applyLiveMessage(q("r2"), liveMessage(6));
    QCOMPARE(kit.store->summaryOf(q("r2"))->lastSeq, 6);
    QCOMPARE(kit.store->unreadOf(q("r2")), 1);

    // The next list brings the service's count.
    QList<ListedRoom> rooms = readRooms();
    rooms[1].lastSeq = 6;
    rooms[1].unread = 3;
    kit.refreshWith(rooms);
    QCOMPARE(kit.store->unreadOf(q("r2")), 3);
}

void TestImStoreReads::roomsLeavingTheListLoseTheirMark()
{
    StoreKit kit;
    QVERIFY(writeFileBytes(kit.filePath(), R"({"cursors":{"r1":3},"marked_unread":["r1","r2"]})"));
    kit.refreshWith(readRooms());
    QCOMPARE(kit.store->markedUnread(), (QSet<QString>{q("r1"), q("r2")}));

    kit.refreshWith({readRooms().first()});
    QCOMPARE(kit.store->markedUnread(), QSet<QString>{q("r1")});
    QVERIFY(kit.waitForFile(R"({"cursors":{"r1":3},"marked_unread":["r1"]})"));
}

QTEST_GUILESS_MAIN(TestImStoreReads)
#include "tst_im_store_reads.moc"
