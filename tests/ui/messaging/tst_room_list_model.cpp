// The room list model over a real store on the loopback IM service: rows, roles and the title
// filter, and that every change of the store reaches views as the row changes it really is
// (checked by QAbstractItemModelTester throughout).
#include "state/roomlist/im_store_test_support.h"
#include "ui/messaging/room_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

// Runs the room list model on a real store and checks both what it shows and how it announces
// changes. A test scripts the service's answers, lets the store refresh or apply a live change,
// and then compares the model's rows with the store and its signals with the expected ones.
// ModelKit ties the store, the model and the spies together, and expectedIds() works out the right
// rows independently from the store. Tests that count signals clear the spies after the first
// fill, because that fill already raises some.
QStringList rowIds(const RoomListModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.append(model.data(model.index(row), RoomListModel::RoomIdRole).toString());
    return ids;
}

// The rooms a store-wide look says the model must show, in order.
QStringList expectedIds(const ImStore& store, const QString& filter)
{
    // The result keeps the order of store.rooms(), so comparing it with the model's rows checks
    // the order as well as the choice of rooms.
    QStringList ids;
    const QString query = filter.trimmed().toLower();
    for (const ImRoomSummary& room : store.rooms()) {
        if (store.isDisbandedChatRoom(room.roomId))
            continue;
        // A room with a blank title goes by its id, both on screen and in the filter: with an
        // empty title and the id "c", the filter "C" finds it.
        const QString title = room.title.trimmed().isEmpty() ? room.roomId : room.title.trimmed();
        // The two branches leave out different rooms. Without a query the hidden rooms are
        // skipped; with one only the title decides, so a hidden room whose title matches is
        // listed.
        if (query.isEmpty() ? store.isRoomEffectivelyHidden(room.roomId) : !title.toLower().contains(query))
            continue;
        ids.append(room.roomId);
    }
    return ids;
}

// A store with a model on it, the model checked by QAbstractItemModelTester all along.
struct ModelKit {
    // The order of the members matters. The model is built on the store's raw pointer, and the
    // tester and spies on the model, so each must be declared after what it uses; destruction then
    // runs the other way round.
    StoreKit store;
    RoomListModel model{store.store.get()};
    // Attached while the model is still empty, so the very first refresh is checked too.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    QSignalSpy moved{&model, &QAbstractItemModel::rowsMoved};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy layout{&model, &QAbstractItemModel::layoutChanged};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};

    void clearSpies()
    {
        // A spy added to the kit has to be added to this list as well, or its count would carry
        // over from one step to the next.
        for (QSignalSpy* spy : {&moved, &inserted, &removed, &layout, &reset, &changed})
            spy->clear();
    }
    // Compares ids and their order only. The values of the roles need checks of their own.
    bool matchesStore() const { return rowIds(model) == expectedIds(*store.store, model.titleFilter()); }
};

} // namespace

class TestRoomListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Covers one full row for a direct chat and one for a group with next to no data, to show
    // which roles fall back and which stay invalid.
    void rowsShowTheStoresRooms();
    void refreshesBecomeInsertsRemovalsAndMoves();
    void aLargeReorderIsOneLayoutChange();
    void dataChangedNamesExactlyTheChangedRoles();
    void titleFilter_data();
    void titleFilter();
    void aRetitledRoomIsFoundByItsNewTitle_data();
    void aRetitledRoomIsFoundByItsNewTitle();
    void hidingAndDisbandingRemoveRows();
    void followsEachChangeAsAFreshModelReadsIt_data();
    void followsEachChangeAsAFreshModelReadsIt();
    void aDestroyedStoreEmptiesTheModel();
};

void TestRoomListModel::rowsShowTheStoresRooms()
{
    ModelKit kit;
    QCOMPARE(kit.model.rowCount(), 0);
    // The title has spaces around it on purpose: the row has to show it trimmed, under TitleRole
    // and DisplayRole alike.
    ListedRoom direct{
        .id = q("d1"), .title = q("  张三  "), .lastSeq = 4, .unread = 2, .updatedAt = storeTestMinute(50)};
    direct.roomType = q("direct");
    direct.peerAvatarUrl = q("https://cdn.example/z.png");
    direct.pinnedAt = q("2026-03-01T00:00:00Z");
    ListedRoom untitled{
        .id = q("g-untitled"), .title = q(" "), .lastSeq = 8, .updatedAt = storeTestMinute(10)};
    untitled.mentionMe = 7;
    QSignalSpy count(&kit.model, &RoomListModel::countChanged);
    // The rooms are handed over in the wrong order. The pinned and newer d1 has to come out first.
    kit.store.refreshWith({untitled, direct});

    QCOMPARE(rowIds(kit.model), (QStringList{q("d1"), q("g-untitled")}));
    QCOMPARE(kit.model.count(), 2);
    // Two rooms arrive in one refresh, and countChanged still fires once.
    QCOMPARE(count.size(), 1);
    const QModelIndex d = kit.model.index(0);
    QCOMPARE(d.data(RoomListModel::TitleRole).toString(), q("张三"));
    QCOMPARE(d.data(Qt::DisplayRole).toString(), q("张三"));
    QCOMPARE(d.data(RoomListModel::IsGroupRole).toBool(), false);
    QCOMPARE(d.data(RoomListModel::PhotoUrlRole).toString(), q("https://cdn.example/z.png"));
    QCOMPARE(d.data(RoomListModel::PinnedRole).toBool(), true);
    QCOMPARE(d.data(RoomListModel::UnreadRole).toLongLong(), 2);
    QCOMPARE(d.data(RoomListModel::TimeRole).toLongLong(), epochSecondsOf(storeTestMinute(50)));
    const QModelIndex g = kit.model.index(1);
    QCOMPARE(g.data(RoomListModel::TitleRole).toString(), q("g-untitled"));
    QCOMPARE(g.data(RoomListModel::IsGroupRole).toBool(), true);
    // With no picture the role gives an invalid QVariant, so a view can tell "none" from an
    // address.
    QVERIFY(!g.data(RoomListModel::PhotoUrlRole).isValid());
    QCOMPARE(g.data(RoomListModel::MentionedMeRole).toBool(), true);
    QCOMPARE(g.data(RoomListModel::MentionedAllRole).toBool(), false);
    QCOMPARE(kit.model.roleNames().value(RoomListModel::MentionedMeRole), QByteArray("mentionedMe"));
    QCOMPARE(kit.model.roomIdAt(1), q("g-untitled"));
    QCOMPARE(kit.model.rowOf(q("d1")), 0);
    // An unknown id gives -1, which must not be used as a row.
    QCOMPARE(kit.model.rowOf(q("nope")), -1);
}

void TestRoomListModel::refreshesBecomeInsertsRemovalsAndMoves()
{
    ModelKit kit;
    QList<ListedRoom> rooms = numberedGroupRooms(8);
    kit.store.refreshWith(rooms);
    QVERIFY(kit.matchesStore());
    // A persistent index follows its room only if the model announces moves properly. g2 starts at
    // row 5, since the list runs from g7 down to g0, and must end at row 0.
    const QPersistentModelIndex g2 = kit.model.index(kit.model.rowOf(q("g2")));
    kit.clearSpies();

    // g2 becomes the newest, g5 and g6 leave, two rooms arrive.
    rooms[2].updatedAt = storeTestMinute(30);
    // The higher index goes first. Removing 5 first would shift g6 down to 5, and the second call
    // would then take out g7.
    rooms.removeAt(6);
    rooms.removeAt(5);
    rooms.append(ListedRoom{.id = q("n1"), .title = q("新群一"), .updatedAt = storeTestMinute(20)});
    rooms.append(ListedRoom{.id = q("n2"), .title = q("新群二"), .updatedAt = storeTestMinute(21)});
    kit.store.refreshWith(rooms);

    QVERIFY(kit.matchesStore());
    QCOMPARE(rowIds(kit.model),
             (QStringList{q("g2"), q("n2"), q("n1"), q("g7"), q("g4"), q("g3"), q("g1"), q("g0")}));
    // Only g2 changes its place among the rooms that stay, so one move is enough; the others shift
    // merely because of what happens around them.
    QCOMPARE(kit.moved.size(), 1);
    QCOMPARE(kit.removed.size(), 1); // g5 and g6 stood side by side
    // n2 and n1 have the times 21 and 20, land next to each other and so arrive as one insertion.
    QCOMPARE(kit.inserted.size(), 1);
    QCOMPARE(kit.reset.size(), 0);
    QCOMPARE(kit.layout.size(), 0);
    QCOMPARE(g2.row(), 0);
    QCOMPARE(g2.data(RoomListModel::RoomIdRole).toString(), q("g2"));
}

// With very many rooms out of place, single moves would cost more than they tell, so the model is
// expected to announce one layout change instead.
void TestRoomListModel::aLargeReorderIsOneLayoutChange()
{
    ModelKit kit;
    QList<ListedRoom> rooms = numberedGroupRooms(200);
    // The first refresh also backfills the previews and tiles of all 200 rooms, four requests at
    // a time; under the sanitizers on a loaded machine that outlasts the default hang guard.
    kit.store.enqueueList(rooms);
    // The refresh is awaited here by hand, after its answer has been queued, so that this one wait
    // can have a longer limit.
    awaitTask(kit.store.store->refresh(), 120s);
    const QPersistentModelIndex g10 = kit.model.index(kit.model.rowOf(q("g10")));
    // Newest first means the highest number first, so among 200 rooms g10 stands at row 199 - 10 =
    // 189.
    QCOMPARE(g10.row(), 189);
    kit.clearSpies();

    // Turns the order round: g0 gets minute 200 and g199 gets minute 1, so every room's row
    // becomes equal to its number.
    for (qsizetype i = 0; i < rooms.size(); ++i)
        rooms[i].updatedAt = storeTestMinute(int(rooms.size() - i));
    kit.store.refreshWith(rooms);

    QVERIFY(kit.matchesStore());
    QCOMPARE(kit.model.roomIdAt(0), q("g0"));
    QCOMPARE(kit.layout.size(), 1);
    QCOMPARE(kit.moved.size(), 0);
    QCOMPARE(kit.reset.size(), 0);
    // On a layout change the model has to update persistent indexes itself. Without that, g10
    // would still point at row 189, which now holds another room.
    QCOMPARE(g10.row(), 10);
    QCOMPARE(g10.data(RoomListModel::RoomIdRole).toString(), q("g10"));
}

void TestRoomListModel::dataChangedNamesExactlyTheChangedRoles()
{
    ModelKit kit;
    // The answer to the later markRead() is prepared before anything asks for it.
    kit.store.answerReads(Json{{"room_id", "g1"}, {"last_read_seq", 1}, {"unread_message_count", 0}});
    QList<ListedRoom> rooms = numberedGroupRooms(3);
    rooms[1].unread = 4;
    rooms[1].lastSeq = 6;
    kit.store.refreshWith(rooms);
    kit.clearSpies();

    // A live message: new head time and preview, same v2 unread count.
    kit.store.store->applyLiveMessage(q("g1"), liveMessage(7));
    QCOMPARE(kit.changed.size(), 1);
    const QModelIndex g1 = kit.model.index(kit.model.rowOf(q("g1")));
    QCOMPARE(kit.changed.first().at(0).toModelIndex(), g1);
    QCOMPARE(kit.changed.first().at(1).toModelIndex(), g1);
    // The roles are sorted before comparing because their order in the signal carries no meaning;
    // the expected lists are therefore written in ascending enum order.
    QList<int> roles = kit.changed.first().at(2).value<QList<int>>();
    std::sort(roles.begin(), roles.end());
    QCOMPARE(roles, (QList<int>{RoomListModel::PreviewRole, RoomListModel::TimeRole}));
    QCOMPARE(g1.data(RoomListModel::PreviewRole).toString(), q("第7条消息"));
    QCOMPARE(kit.moved.size(), 0); // the store keeps a room's place until the next list

    // Reading it: only the unread count changes.
    kit.clearSpies();
    awaitTask(kit.store.store->markRead(q("g1"), 7));
    // Reading a room may raise more than one change, because the service's answer follows the
    // local one. Only the first signal is pinned down, and it must name the unread count alone.
    QVERIFY(!kit.changed.isEmpty());
    QCOMPARE(kit.changed.first().at(2).value<QList<int>>(), QList<int>{RoomListModel::UnreadRole});
    QCOMPARE(g1.data(RoomListModel::UnreadRole).toLongLong(), 0);

    // A rename changes the title and the display text.
    kit.clearSpies();
    QVERIFY(kit.store.store->applyAuthoritativeRoomTitle(q("g1"), q("春季面料"), 8));
    // The title feeds two roles, TitleRole and DisplayRole. Both have to be named in the one
    // signal, or a view bound to the other would keep the old text.
    QCOMPARE(kit.changed.size(), 1);
    roles = kit.changed.first().at(2).value<QList<int>>();
    std::sort(roles.begin(), roles.end());
    QCOMPARE(roles, (QList<int>{Qt::DisplayRole, RoomListModel::TitleRole}));
}

void TestRoomListModel::titleFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("none: hidden rooms left out") << QString() << QStringList{"a", "b", "c"};
    // U+3000 is the ideographic space. trimmed() removes it like an ordinary one, so this filter
    // counts as empty and hidden rooms stay out.
    QTest::newRow("blank is none") << q(" \u3000 ") << QStringList{"a", "b", "c"};
    QTest::newRow("chinese substring") << q("面料") << QStringList{"a"};
    QTest::newRow("ignores case and surrounding space") << q("  spring ") << QStringList{"b"};
    QTest::newRow("finds a hidden room") << q("仓库") << QStringList{"h"};
    QTest::newRow("an untitled room by its id") << q("C") << QStringList{"c"};
    QTest::newRow("nothing matches") << q("不存在") << QStringList{};
}

void TestRoomListModel::titleFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);
    ModelKit kit;
    // Its time would put this room between "b" and "c". It must be missing there without a filter
    // and be found when its title matches.
    ListedRoom hidden{.id = q("h"), .title = q("仓库群"), .updatedAt = storeTestMinute(4)};
    hidden.hidden = true;
    kit.store.refreshWith(
        {ListedRoom{.id = q("a"), .title = q("面料询价"), .updatedAt = storeTestMinute(9)},
         ListedRoom{.id = q("b"), .title = q("Spring 新款"), .updatedAt = storeTestMinute(8)}, hidden,
         ListedRoom{.id = q("c"), .title = q(""), .updatedAt = storeTestMinute(2)}});
    // "c" has no title: it shows (and is found) as its id. Its preview mentions 面料, which the
    // title filter does not look at.
    kit.store.store->applyLiveMessage(q("c"), liveMessage(2, q("staff:8"), Json{{"content", "面料到了"}}));
    QSignalSpy filterChanged(&kit.model, &RoomListModel::titleFilterChanged);

    kit.model.setTitleFilter(filter);
    // The signal follows the raw text. The model starts with an empty filter, so setting an empty
    // one is no change, while the blank filter does raise the signal although the rows stay as
    // they were.
    QCOMPARE(filterChanged.size(), filter.isEmpty() ? 0 : 1);
    QCOMPARE(rowIds(kit.model), rows);
    QVERIFY(kit.matchesStore());
    // Only the case that finds the hidden room has one to check; the role lets a view mark it as
    // hidden.
    if (!rows.isEmpty() && rows.first() == q("h"))
        QCOMPARE(kit.model.index(0).data(RoomListModel::HiddenRole).toBool(), true);

    // Clearing the filter brings the full list back, in order.
    kit.model.setTitleFilter(QString());
    QCOMPARE(rowIds(kit.model), (QStringList{q("a"), q("b"), q("c")}));
}

void TestRoomListModel::aRetitledRoomIsFoundByItsNewTitle_data()
{
    QTest::addColumn<bool>("filterFirst");
    QTest::newRow("renamed while the filter is on") << true;
    QTest::newRow("renamed before the filter is set") << false;
}

// The folded titles are kept from one filter to the next: a title a refresh changed must be
// found under its new text and no longer under its old one.
void TestRoomListModel::aRetitledRoomIsFoundByItsNewTitle()
{
    QFETCH(bool, filterFirst);
    ModelKit kit;
    QList<ListedRoom> list{ListedRoom{.id = q("a"), .title = q("面料询价"), .updatedAt = storeTestMinute(9)},
                           ListedRoom{.id = q("b"), .title = q("辅料采购"), .updatedAt = storeTestMinute(8)}};
    kit.store.refreshWith(list);
    // Filtering once before the rename makes the model fold the old titles. Without this the
    // second case would start with nothing stale to get wrong.
    kit.model.setTitleFilter(q("面料"));
    QCOMPARE(rowIds(kit.model), QStringList{q("a")});
    if (!filterFirst)
        kit.model.setTitleFilter(QString());

    // The word 面料 moves from room "a" to room "b", so a model still using old titles would answer
    // with the wrong room, not merely with none.
    list[0].title = q("样衣打版");
    list[0].lastSeq = 2;
    list[1].title = q("面料到货");
    list[1].lastSeq = 2;
    kit.store.refreshWith(list);
    kit.model.setTitleFilter(q("面料"));
    QCOMPARE(rowIds(kit.model), QStringList{q("b")});
    kit.model.setTitleFilter(q("样衣"));
    QCOMPARE(rowIds(kit.model), QStringList{q("a")});
    // The word 询价 was only in the old title of "a", so now nothing may match it.
    kit.model.setTitleFilter(q("询价"));
    QCOMPARE(rowIds(kit.model), QStringList{});
    QVERIFY(kit.matchesStore());
}

void TestRoomListModel::hidingAndDisbandingRemoveRows()
{
    ModelKit kit;
    kit.store.refreshWith(numberedGroupRooms(4));
    kit.clearSpies();

    kit.store.store->hideRoomLocally(q("g2"));
    QCOMPARE(rowIds(kit.model), (QStringList{q("g3"), q("g1"), q("g0")}));
    QCOMPARE(kit.removed.size(), 1);

    // A disbanding reaches the store as a live message carrying a management event. The spies are
    // not cleared in between, so the removal count goes from 1 to 2.
    kit.store.store->applyLiveMessage(q("g1"), liveMessage(5, q("staff:8"), managing("room_disbanded")));
    QCOMPARE(rowIds(kit.model), (QStringList{q("g3"), q("g0")}));
    QCOMPARE(kit.removed.size(), 2);
    QVERIFY(kit.matchesStore());
}

void TestRoomListModel::followsEachChangeAsAFreshModelReadsIt_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("no filter") << QString();
    // A filter changes what each step does to the rows: the later name 新名字 lacks 群, so that rename
    // drops g3 from the list, while a hidden room with a matching title stays in it.
    QTest::newRow("a filter") << q("群");
}

// The model reads only the rooms a change names: after each kind of change its rows, every role
// of them, are what a model made afresh on the store shows.
void TestRoomListModel::followsEachChangeAsAFreshModelReadsIt()
{
    QFETCH(QString, filter);
    ModelKit kit;
    kit.model.setTitleFilter(filter);
    kit.store.answerReads(Json{{"room_id", "g1"}, {"last_read_seq", 4}, {"unread_message_count", 0}});
    kit.store.server.setFallback(
        "POST", QStringLiteral("/im/room.setting"),
        FakeHttpServer::Reply::json(200, R"({"room_id":"g3","pinned_at":null,"muted":true,"hidden":false})"));
    QList<ListedRoom> rooms = numberedGroupRooms(6);
    rooms[1].unread = 3;
    rooms[1].lastSeq = 4;
    rooms[4].hidden = true;
    kit.store.refreshWith(rooms);

    // Builds a second model on the same store with the same filter and compares every named role
    // of every row. The fresh model has no earlier rows to carry over, so a difference means that
    // the followed model missed part of a change. The text passed in names the step in the
    // warning, as QVERIFY alone would only report false.
    const auto sameAsFresh = [&kit](const char* after) {
        RoomListModel fresh(kit.store.store.get());
        fresh.setTitleFilter(kit.model.titleFilter());
        // The counts are compared first, so that the loop below never asks the followed model for
        // a row it does not have.
        if (fresh.rowCount() != kit.model.rowCount()) {
            qWarning("%s: %d rows, a fresh model %d", after, kit.model.rowCount(), fresh.rowCount());
            return false;
        }
        for (int row = 0; row < fresh.rowCount(); ++row) {
            // The roles come from roleNames(), so a role added there is compared without touching
            // this test.
            for (int role : fresh.roleNames().keys()) {
                if (fresh.data(fresh.index(row), role) != kit.model.data(kit.model.index(row), role)) {
                    qWarning("%s: row %d differs in %s", after, row,
                             fresh.roleNames().value(role).constData());
                    return false;
                }
            }
        }
        return true;
    };
    QVERIFY(sameAsFresh("the first list"));

    // A refresh that changes a few rooms and moves one.
    rooms[2].unread = 7;
    // Sets the head at 9, so the live message 10 further down is the next one in line.
    rooms[2].lastSeq = 9;
    rooms[0].updatedAt = storeTestMinute(40);
    rooms[5].title = q("春季面料群");
    rooms[5].lastSeq = 2;
    kit.store.refreshWith(rooms);
    QVERIFY(sameAsFresh("a refresh"));
    // A read, and the service's answer to it.
    awaitTask(kit.store.store->markRead(q("g1"), 4));
    // The read is shown locally before the service has replied. Waiting for the request and then
    // draining the events lets the reply be applied too, so the comparison covers both steps.
    QVERIFY(waitFor([&kit] { return kit.store.readRequests().size() == 1; }));
    drainEvents();
    QVERIFY(sameAsFresh("a read"));
    // A live message, a rename, a setting, a hide and a room shown again.
    kit.store.store->applyLiveMessage(q("g2"), liveMessage(10));
    QVERIFY(sameAsFresh("a live message"));
    QVERIFY(kit.store.store->applyAuthoritativeRoomTitle(q("g3"), q("新名字"), 5));
    QVERIFY(sameAsFresh("a rename"));
    awaitTask(kit.store.store->setRoomSetting(q("g3"), true));
    QVERIFY(sameAsFresh("a setting"));
    kit.store.store->hideRoomLocally(q("g2"));
    QVERIFY(sameAsFresh("a local hide"));
    // This list still has the old title of g3 and does not mark g2 as hidden. Which side wins is
    // the store's affair; the model only has to agree with the store.
    rooms[4].hidden = false;
    rooms[4].lastSeq = 3;
    kit.store.refreshWith(rooms);
    QVERIFY(sameAsFresh("a hidden room shown again"));
    QVERIFY(kit.matchesStore());
}

void TestRoomListModel::aDestroyedStoreEmptiesTheModel()
{
    ModelKit kit;
    kit.store.refreshWith(numberedGroupRooms(3));
    QCOMPARE(kit.model.count(), 3);
    // From here on matchesStore() must not be called, as it dereferences the store that has just
    // been destroyed.
    kit.store.store.reset();
    QCOMPARE(kit.model.count(), 0);
    // All three rows leave in one removal.
    QCOMPARE(kit.removed.size(), 1);
    // Setting a filter would normally read the rooms again. With the store gone it must do no harm
    // and leave the list empty.
    kit.model.setTitleFilter(q("群"));
    QCOMPARE(kit.model.count(), 0);
}

QTEST_GUILESS_MAIN(TestRoomListModel)
#include "tst_room_list_model.moc"
