// What each change of the room list store says it touched (ImStoreChange), which the list models
// rely on to read only those rooms again: a refresh names the rooms whose entry, mention state
// or place changed and no other, a read or a live message its one room, and a change of the
// list's rooms or order says so.
#include "im_store_test_support.h"
#include "state/roomlist/im_conversation_rows.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

// Everything the changes told since `listen` began, put together.
struct ToldChanges {
    bool everyRoom = false;
    bool listChanged = false;
    QSet<QString> rooms;
    int count = 0;
};

QStringList sortedRooms(const QSet<QString>& rooms)
{
    QStringList list(rooms.cbegin(), rooms.cend());
    list.sort();
    return list;
}

} // namespace

class TestImStoreChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changesNameWhatTheyTouched_data();
    void changesNameWhatTheyTouched();
    void aChangeMadeWhileOneIsToldIsToldWithIt();
    void keptRowsReadAsRowsBuiltAfresh_data();
    void keptRowsReadAsRowsBuiltAfresh();
    void aRoomListedTwiceIsKeptOnce_data();
    void aRoomListedTwiceIsKeptOnce();
    void aLongListIsTakenAgainAfterItsReplyIsFreed();
    void aListTakesWhatItSaysOverWhatCameBetween_data();
    void aListTakesWhatItSaysOverWhatCameBetween();
};

void TestImStoreChanges::changesNameWhatTheyTouched_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("listChanged");
    QTest::addColumn<QStringList>("rooms");

    QTest::newRow("the same list again") << "same list" << false << QStringList{};
    QTest::newRow("one room's unread count") << "unread" << false << QStringList{"g1"};
    QTest::newRow("one room's mention") << "mention" << false << QStringList{"g2"};
    QTest::newRow("a rename") << "rename" << false << QStringList{"g0"};
    QTest::newRow("a room moves to the top") << "moves" << true << QStringList{"g0"};
    QTest::newRow("a room joins") << "joins" << true << QStringList{"g9"};
    QTest::newRow("a room leaves") << "leaves" << true << QStringList{"g1"};
    QTest::newRow("a read") << "read" << false << QStringList{"g1"};
    QTest::newRow("a live message") << "live" << false << QStringList{"g2"};
    QTest::newRow("a setting") << "mute" << false << QStringList{"g1"};
    QTest::newRow("hidden on this device") << "hide locally" << true << QStringList{"g1"};
}

void TestImStoreChanges::changesNameWhatTheyTouched()
{
    QFETCH(QString, step);
    QFETCH(bool, listChanged);
    QFETCH(QStringList, rooms);
    StoreKit kit;
    kit.answerReads(Json{{"room_id", "g1"}, {"last_read_seq", 1}, {"unread_message_count", 0}});
    kit.server.setFallback(
        "POST", QStringLiteral("/im/room.setting"),
        FakeHttpServer::Reply::json(200, R"({"room_id":"g1","pinned_at":null,"muted":true,"hidden":false})"));
    QList<ListedRoom> list = numberedGroupRooms(3);
    list[1].unread = 2;
    list[1].lastSeq = 3;
    kit.refreshWith(list);

    ToldChanges told;
    QObject::connect(kit.store.get(), &ImStore::changed, kit.store.get(), [&told, &kit] {
        const ImStoreChange& change = kit.store->lastChange();
        told.everyRoom = told.everyRoom || change.everyRoom;
        told.listChanged = told.listChanged || change.listChanged;
        told.rooms.unite(change.rooms);
        ++told.count;
    });

    if (step == QLatin1String("same list")) {
        kit.refreshWith(list);
    } else if (step == QLatin1String("unread")) {
        list[1].unread = 5;
        kit.refreshWith(list);
    } else if (step == QLatin1String("mention")) {
        list[2].mentionMe = 1;
        kit.refreshWith(list);
    } else if (step == QLatin1String("rename")) {
        list[0].title = q("春季面料");
        list[0].lastSeq = 2;
        kit.refreshWith(list);
    } else if (step == QLatin1String("moves")) {
        list[0].updatedAt = storeTestMinute(30);
        kit.refreshWith(list);
    } else if (step == QLatin1String("joins")) {
        list.append(ListedRoom{.id = q("g9"), .title = q("新群"), .updatedAt = storeTestMinute(1)});
        kit.refreshWith(list);
    } else if (step == QLatin1String("leaves")) {
        list.removeAt(1);
        kit.refreshWith(list);
    } else if (step == QLatin1String("read")) {
        awaitTask(kit.store->markRead(q("g1"), 3));
        QVERIFY(waitFor([&kit] { return kit.readRequests().size() == 1; }));
        drainEvents();
    } else if (step == QLatin1String("live")) {
        kit.store->applyLiveMessage(q("g2"), liveMessage(5));
    } else if (step == QLatin1String("mute")) {
        awaitTask(kit.store->setRoomSetting(q("g1"), true));
    } else if (step == QLatin1String("hide locally")) {
        kit.store->hideRoomLocally(q("g1"));
    } else {
        QFAIL(qPrintable(step));
    }

    QVERIFY(told.count > 0);
    QCOMPARE(told.everyRoom, false);
    QCOMPARE(told.listChanged, listChanged);
    QCOMPARE(sortedRooms(told.rooms), rooms);
}

void TestImStoreChanges::keptRowsReadAsRowsBuiltAfresh_data()
{
    QTest::addColumn<QString>("step");
    // The rows read before the change are still held by their reader while it is made.
    QTest::addColumn<bool>("held");

    const QStringList steps = {
        "same list", "unread", "mention",      "rename", "moves",     "joins",           "leaves",    "read",
        "live",      "mute",   "hide locally", "hide",   "disbanded", "live then moves", "every room"};
    for (const QString& step : steps) {
        QTest::addRow("%s", qPrintable(step)) << step << false;
        QTest::addRow("%s, rows held", qPrintable(step)) << step << true;
    }
}

// The store keeps the conversation rows between its changes and builds again only what a change
// names: after any change, and any two in a row, they must read as rows built afresh.
void TestImStoreChanges::keptRowsReadAsRowsBuiltAfresh()
{
    QFETCH(QString, step);
    QFETCH(bool, held);
    StoreKit kit;
    kit.answerReads(Json{{"room_id", "g1"}, {"last_read_seq", 3}, {"unread_message_count", 0}});
    kit.server.setFallback(
        "POST", QStringLiteral("/im/room.setting"),
        FakeHttpServer::Reply::json(200, R"({"room_id":"g1","pinned_at":null,"muted":true,"hidden":false})"));
    QList<ListedRoom> list = numberedGroupRooms(5);
    list[1].unread = 2;
    list[1].lastSeq = 3;
    kit.refreshWith(list);
    QList<ConversationRow> before = imConversationRows(*kit.store);
    QCOMPARE(before, buildImConversationRows(*kit.store));
    QCOMPARE(before.size(), 5);
    if (!held)
        before.clear();

    if (step == QLatin1String("same list")) {
        kit.refreshWith(list);
    } else if (step == QLatin1String("unread")) {
        list[1].unread = 5;
        kit.refreshWith(list);
    } else if (step == QLatin1String("mention")) {
        list[2].mentionMe = 1;
        kit.refreshWith(list);
    } else if (step == QLatin1String("rename")) {
        list[0].title = q("春季面料");
        list[0].lastSeq = 2;
        kit.refreshWith(list);
    } else if (step == QLatin1String("moves")) {
        list[0].updatedAt = storeTestMinute(30);
        list[2].updatedAt = storeTestMinute(31);
        kit.refreshWith(list);
    } else if (step == QLatin1String("joins")) {
        list.append(ListedRoom{.id = q("g9"), .title = q("新群"), .updatedAt = storeTestMinute(2)});
        kit.refreshWith(list);
    } else if (step == QLatin1String("leaves")) {
        list.removeAt(1);
        kit.refreshWith(list);
    } else if (step == QLatin1String("read")) {
        awaitTask(kit.store->markRead(q("g1"), 3));
        QVERIFY(waitFor([&kit] { return kit.readRequests().size() == 1; }));
        drainEvents();
    } else if (step == QLatin1String("live")) {
        kit.store->applyLiveMessage(q("g2"), liveMessage(5));
    } else if (step == QLatin1String("mute")) {
        awaitTask(kit.store->setRoomSetting(q("g1"), true));
    } else if (step == QLatin1String("hide locally")) {
        kit.store->hideRoomLocally(q("g1"));
    } else if (step == QLatin1String("hide")) {
        // The service's answer shows the room again: the rows follow both steps.
        awaitTask(kit.store->setRoomHidden(q("g1"), true));
    } else if (step == QLatin1String("disbanded")) {
        list[3].phase = q("archived");
        list[3].terminalKind = q("disbanded");
        list[3].lastSeq = 2;
        kit.refreshWith(list);
    } else if (step == QLatin1String("live then moves")) {
        // Two changes between two reads: one room, then the list.
        kit.store->applyLiveMessage(q("g0"), liveMessage(5));
        list[4].updatedAt = storeTestMinute(40);
        list[4].unread = 1;
        kit.refreshWith(list);
    } else if (step == QLatin1String("every room")) {
        kit.store->applyLiveMessage(q("g2"), liveMessage(5));
        awaitTask(kit.cursors->save({{q("g0"), 9}, {q("g3"), 9}}));
        kit.makeStore(kSelf);
        kit.refreshWith(list);
    } else {
        QFAIL(qPrintable(step));
    }

    const QList<ConversationRow> afresh = buildImConversationRows(*kit.store);
    QCOMPARE(imConversationRows(*kit.store), afresh);
    // Read again with nothing changed in between, they stay the same.
    QCOMPARE(imConversationRows(*kit.store), afresh);
    if (held)
        QCOMPARE(before.size(), 5);
}

void TestImStoreChanges::aRoomListedTwiceIsKeptOnce_data()
{
    QTest::addColumn<bool>("knownBefore");
    QTest::addColumn<bool>("leftBetween");
    QTest::addColumn<bool>("withoutId");
    QTest::newRow("rooms new to the list") << false << false << false;
    QTest::newRow("rooms the list had") << true << false << false;
    QTest::newRow("rooms the list had, and an entry without an id") << true << false << true;
    QTest::newRow("rooms that left the list before") << true << true << false;
}

// A list that names a room twice keeps one entry of it, by the same rules whether or not the
// store had the room: an active entry over one that is not, else the later of two of one phase.
void TestImStoreChanges::aRoomListedTwiceIsKeptOnce()
{
    QFETCH(bool, knownBefore);
    QFETCH(bool, leftBetween);
    QFETCH(bool, withoutId);
    StoreKit kit;
    QList<ListedRoom> list = numberedGroupRooms(3);
    if (knownBefore)
        kit.refreshWith(list);
    if (leftBetween) {
        // The store still knows the two rooms, though no list has them now.
        kit.refreshWith({list[2]});
        QCOMPARE(kit.roomIds(), QStringList{q("g2")});
        QVERIFY(!kit.store->summaryV2Of(q("g0")));
    }

    ListedRoom newer = list[1];
    newer.title = q("群1改名");
    newer.lastSeq = 4;
    newer.updatedAt = storeTestMinute(20);
    ListedRoom archived = list[0];
    archived.phase = q("archived");
    archived.title = q("群0已归档");
    archived.updatedAt = storeTestMinute(30);
    QList<ListedRoom> twice = list;
    twice.append(newer);
    twice.append(archived);
    if (withoutId)
        twice.append(ListedRoom{.id = QString(), .title = q("无编号"), .updatedAt = storeTestMinute(40)});
    kit.refreshWith(twice);

    QCOMPARE(kit.roomIds(), (QStringList{q("g1"), q("g2"), q("g0")}));
    QCOMPARE(kit.store->summaryOf(q("g1"))->title, q("群1改名"));
    QCOMPARE(kit.store->summaryOf(q("g0"))->title, q("群0"));
    QCOMPARE(kit.store->summaryV2Of(q("g0"))->phase, q("active"));
    QCOMPARE(imConversationRows(*kit.store), buildImConversationRows(*kit.store));
}

// A long reply is freed away from the UI thread once it is read: what the store took from it
// must stand on its own, through the next list too.
void TestImStoreChanges::aLongListIsTakenAgainAfterItsReplyIsFreed()
{
    StoreKit kit;
    QList<ListedRoom> list = numberedGroupRooms(600);
    kit.refreshWith(list);
    drainEvents();
    QCOMPARE(kit.store->rooms().size(), 600);
    QCOMPARE(kit.store->summaryOf(q("g599"))->title, q("群599"));
    QCOMPARE(imConversationRows(*kit.store), buildImConversationRows(*kit.store));

    list[3].title = q("春季面料");
    list[3].lastSeq = 2;
    list[3].updatedAt = storeTestMinute(900);
    kit.refreshWith(list);
    drainEvents();
    QCOMPARE(kit.roomIds().first(), q("g3"));
    QCOMPARE(kit.store->summaryOf(q("g3"))->title, q("春季面料"));
    QCOMPARE(kit.store->summaryV2Of(q("g598"))->title, q("群598"));
    QCOMPARE(imConversationRows(*kit.store), buildImConversationRows(*kit.store));
}

// A listener that changes the store while a change is told (a read started by the list's own
// change) must not hide the first change from the listeners after it.
void TestImStoreChanges::aChangeMadeWhileOneIsToldIsToldWithIt()
{
    StoreKit kit;
    QList<ListedRoom> list = numberedGroupRooms(3);
    kit.refreshWith(list);
    bool changedAgain = false;
    QObject::connect(kit.store.get(), &ImStore::changed, kit.store.get(), [&kit, &changedAgain] {
        if (!changedAgain && kit.store->lastChange().rooms.contains(q("g1"))) {
            changedAgain = true;
            kit.store->applyLiveMessage(q("g2"), liveMessage(5));
        }
    });
    QSet<QString> toldLast;
    QObject::connect(kit.store.get(), &ImStore::changed, kit.store.get(),
                     [&kit, &toldLast] { toldLast.unite(kit.store->lastChange().rooms); });

    list[1].unread = 4;
    kit.refreshWith(list);
    QVERIFY(changedAgain);
    QCOMPARE(sortedRooms(toldLast), (QStringList{q("g1"), q("g2")}));
    QVERIFY(!kit.store->lastChange().everyRoom);
}

void TestImStoreChanges::aListTakesWhatItSaysOverWhatCameBetween_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("previews");

    // g0 is the oldest room of the list; each row does something between two lists of the same
    // rooms, the second list's times being the first's.
    QTest::newRow("a live message moved a room's time")
        << "live" << QStringList{"g2", "g1", "g0"} << QStringList{"g0"};
    QTest::newRow("a preview of a room outside the list")
        << "outside" << QStringList{"g2", "g1", "g0"} << QStringList{};
    QTest::newRow("a room left the list") << "leaves" << QStringList{"g2", "g0"} << QStringList{"g0"};
    QTest::newRow("nothing") << "nothing" << QStringList{"g2", "g1", "g0"} << QStringList{};
}

// What the store keeps between two lists must not outlive what the second list says: a live
// message's time gives way to the list's, and what the store holds for a room outside the list
// goes, whether or not a room left with it.
void TestImStoreChanges::aListTakesWhatItSaysOverWhatCameBetween()
{
    QFETCH(QString, between);
    QFETCH(QStringList, order);
    QFETCH(QStringList, previews);
    StoreKit kit;
    QList<ListedRoom> list = numberedGroupRooms(3, 10);
    kit.refreshWith(list);
    QCOMPARE(kit.roomIds(), (QStringList{q("g2"), q("g1"), q("g0")}));

    if (between == QLatin1String("live")) {
        kit.store->applyLiveMessage(q("g0"), liveMessage(5));
        QCOMPARE(kit.store->rowStateOf(*kit.store->summaryOf(q("g0"))).time,
                 epochSecondsOf(kit.store->summaryOf(q("g0"))->updatedAt));
        list[0].lastSeq = 5;
    } else if (between == QLatin1String("outside")) {
        kit.store->applyLiveMessage(q("x9"), liveMessage(5));
        QVERIFY(kit.store->previews().contains(q("x9")));
    } else if (between == QLatin1String("leaves")) {
        kit.store->applyLiveMessage(q("g0"), liveMessage(5));
        kit.store->applyLiveMessage(q("g1"), liveMessage(5));
        list[0].lastSeq = 5;
        list.removeAt(1);
    }
    kit.refreshWith(list);

    QCOMPARE(kit.roomIds(), order);
    for (const ImRoomSummary& room : kit.store->rooms())
        QCOMPARE(kit.store->rowStateOf(room).time, epochSecondsOf(room.updatedAt));
    QStringList kept;
    for (auto it = kit.store->previews().cbegin(); it != kit.store->previews().cend(); ++it) {
        if (!it->text.isEmpty())
            kept.append(it.key());
    }
    kept.sort();
    QCOMPARE(kept, previews);
}

QTEST_GUILESS_MAIN(TestImStoreChanges)
#include "tst_im_store_changes.moc"
