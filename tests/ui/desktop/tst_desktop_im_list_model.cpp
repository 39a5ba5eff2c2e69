// The messaging sidebar's list model over a real room list store on the loopback IM service, as
// the desktop shell feeds it: every refresh of the list and every live message becomes the row
// changes it really is (removals, moves, insertions, dataChanged with exactly the changed roles;
// never a reset), checked by QAbstractItemModelTester all along; the toolbar's filters and the
// list's states follow.
#include "records/wire_rules.h"
#include "state/roomlist/chat_time_labels.h"
#include "state/roomlist/im_store_test_support.h"
#include "ui/desktop/desktop_im_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

QStringList imListRoomIds(const QStringList& rowIds)
{
    QStringList ids;
    for (const QString& id : rowIds)
        ids.append(id.mid(3));
    return ids;
}

// The shell's feed: the home page's rows of the store on every change, the toolbar's filters.
struct ImListKit {
    StoreKit store;
    DesktopImListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    DesktopImListFilters filters;
    QSignalSpy moved{&model, &QAbstractItemModel::rowsMoved};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy layout{&model, &QAbstractItemModel::layoutChanged};
    QSignalSpy reset{&model, &QAbstractItemModel::modelReset};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};

    ImListKit()
    {
        QObject::connect(store.store.get(), &ImStore::changed, &model, [this] { feed(); });
        feed();
    }
    void feed()
    {
        model.update(imConversationRows(*store.store), filters, !store.store->lastRefreshAt(),
                     store.store->lastError() ? std::optional(QStringLiteral("消息加载失败，请重试"))
                                              : std::nullopt);
    }
    void clearSpies()
    {
        for (QSignalSpy* spy : {&moved, &inserted, &removed, &layout, &reset, &changed})
            spy->clear();
    }
    // What the rules say the list holds now.
    QStringList expected() const
    {
        QStringList ids;
        for (const ConversationRow& row : desktopImVisibleRows(imConversationRows(*store.store), filters))
            ids.append(row.id);
        return ids;
    }
    QModelIndex rowOf(const QString& roomId) const
    {
        return model.index(int(model.rowIds().indexOf(QStringLiteral("im:") + roomId)));
    }
};

QList<int> sortedRolesOf(const QList<QVariant>& arguments)
{
    QList<int> roles = arguments.at(2).value<QList<int>>();
    std::sort(roles.begin(), roles.end());
    return roles;
}

} // namespace

class TestDesktopImListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsCarryWhatTheRowShows();
    void liveRefreshesAreInsertsMovesAndRemovals();
    void aLiveMessageMovesItsRowToTheTop();
    void dataChangedNamesExactlyTheChangedRoles();
    void pinningMovesARowIntoThePinZone();
    void filtersAndSearchChangeRowsNotTheModel();
    void statesFollowTheList();
};

void TestDesktopImListModel::rowsCarryWhatTheRowShows()
{
    ImListKit kit;
    ListedRoom direct{.id = QStringLiteral("d1"),
                      .title = QStringLiteral("  周敏 "),
                      .lastSeq = 4,
                      .unread = 100,
                      .updatedAt = storeTestMinute(50)};
    direct.roomType = QStringLiteral("direct");
    direct.peerAvatarUrl = QStringLiteral("https://cdn.example/z.png");
    direct.muted = true;
    ListedRoom group{.id = QStringLiteral("g1"),
                     .title = QStringLiteral("面料采购群"),
                     .lastSeq = 9,
                     .unread = 2,
                     .updatedAt = storeTestMinute(10)};
    group.mentionMe = 8;
    group.mentionAll = 7;
    group.pinnedAt = QStringLiteral("2026-03-01T00:00:00Z");
    kit.store.refreshWith({direct, group});

    QCOMPARE(kit.model.rowIds(), (QStringList{QStringLiteral("im:g1"), QStringLiteral("im:d1")}));
    const QModelIndex g = kit.model.index(0);
    QCOMPARE(g.data(DesktopImListModel::TitleRole).toString(), QStringLiteral("面料采购群"));
    QCOMPARE(g.data(DesktopImListModel::IsGroupRole).toBool(), true);
    QCOMPARE(g.data(DesktopImListModel::BadgeTextRole).toString(), QStringLiteral("2"));
    QCOMPARE(g.data(DesktopImListModel::MentionMarkerRole).toString(), QStringLiteral("[有人@我]"));
    QCOMPARE(g.data(DesktopImListModel::PinZoneRole).toString(), QStringLiteral("only"));
    QCOMPARE(g.data(DesktopImListModel::PhotoUrlRole).toString(), QString());
    QCOMPARE(g.data(DesktopImListModel::TimeLabelRole).toString(),
             relativeTime(epochSecondsOf(storeTestMinute(10))));
    const QModelIndex d = kit.model.index(1);
    QCOMPARE(d.data(DesktopImListModel::TitleRole).toString(), QStringLiteral("周敏"));
    QCOMPARE(d.data(DesktopImListModel::BadgeTextRole).toString(), QStringLiteral("99+"));
    QCOMPARE(d.data(DesktopImListModel::MutedRole).toBool(), true);
    QCOMPARE(d.data(DesktopImListModel::PhotoUrlRole).toString(),
             QStringLiteral("https://cdn.example/z.png"));
    QCOMPARE(d.data(DesktopImListModel::PinZoneRole).toString(), QString());
    QCOMPARE(d.data(DesktopImListModel::MentionMarkerRole).toString(), QString());
    // Without tiles the avatar gets one tile per label; a direct room has its peer's photo.
    const QVariantList tiles = d.data(DesktopImListModel::AvatarTilesRole).toList();
    for (const QVariant& tile : tiles)
        QVERIFY(tile.toMap().contains(QStringLiteral("label")));
    QCOMPARE(kit.model.roleNames().value(DesktopImListModel::PinZoneRole), QByteArray("pinZone"));
    QCOMPARE(kit.model.pinZoneCount(), 1);
    QCOMPARE(kit.model.content(), QStringLiteral("list"));
}

void TestDesktopImListModel::liveRefreshesAreInsertsMovesAndRemovals()
{
    ImListKit kit;
    QList<ListedRoom> rooms = numberedGroupRooms(8, 2);
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.model.rowIds(), kit.expected());
    const QPersistentModelIndex g2 = kit.rowOf(QStringLiteral("g2"));
    const QPersistentModelIndex g7 = kit.rowOf(QStringLiteral("g7"));
    kit.clearSpies();

    // g2 becomes the newest, g5 and g6 leave, two rooms arrive.
    rooms[2].updatedAt = storeTestMinute(40);
    rooms.removeAt(6);
    rooms.removeAt(5);
    rooms.append(ListedRoom{
        .id = QStringLiteral("n1"), .title = QStringLiteral("新群一"), .updatedAt = storeTestMinute(20)});
    rooms.append(ListedRoom{
        .id = QStringLiteral("n2"), .title = QStringLiteral("新群二"), .updatedAt = storeTestMinute(21)});
    kit.store.refreshWith(rooms);

    QCOMPARE(kit.model.rowIds(), kit.expected());
    QCOMPARE(imListRoomIds(kit.model.rowIds()),
             (QStringList{"g2", "n2", "n1", "g7", "g4", "g3", "g1", "g0"}));
    QCOMPARE(kit.moved.size(), 1);
    QCOMPARE(kit.removed.size(), 1); // g5 and g6 stood side by side
    QCOMPARE(kit.inserted.size(), 1);
    QCOMPARE(kit.reset.size(), 0);
    QCOMPARE(kit.layout.size(), 0);
    QCOMPARE(g2.row(), 0);
    QCOMPARE(g7.row(), 3);
    QCOMPARE(g7.data(DesktopImListModel::RowIdRole).toString(), QStringLiteral("im:g7"));

    // The next list drops everything but one room and brings it back with others.
    kit.clearSpies();
    kit.store.refreshWith({rooms[3]});
    QCOMPARE(kit.model.rowIds(), kit.expected());
    QCOMPARE(kit.model.count(), 1);
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.model.rowIds(), kit.expected());
    QCOMPARE(kit.reset.size(), 0);
}

void TestDesktopImListModel::aLiveMessageMovesItsRowToTheTop()
{
    ImListKit kit;
    QList<ListedRoom> rooms = numberedGroupRooms(5, 2);
    rooms[1].lastSeq = 6;
    kit.store.refreshWith(rooms);
    const QPersistentModelIndex g1 = kit.rowOf(QStringLiteral("g1"));
    QCOMPARE(g1.row(), 3);
    kit.clearSpies();

    // A message arrives in g1: its time and preview change, and it now orders first.
    kit.store.store->applyLiveMessage(QStringLiteral("g1"), liveMessage(7));

    QCOMPARE(kit.model.rowIds(), kit.expected());
    QCOMPARE(g1.row(), 0);
    QCOMPARE(kit.moved.size(), 1);
    QCOMPARE(kit.inserted.size() + kit.removed.size() + kit.reset.size() + kit.layout.size(), 0);
    QCOMPARE(g1.data(DesktopImListModel::PreviewRole).toString(), QStringLiteral("第7条消息"));
}

void TestDesktopImListModel::dataChangedNamesExactlyTheChangedRoles()
{
    ImListKit kit;
    kit.store.answerReads(Json{{"room_id", "g1"}, {"last_read_seq", 9}, {"unread_message_count", 0}});
    QList<ListedRoom> rooms = numberedGroupRooms(3, 2);
    rooms[1].unread = 150;
    rooms[1].lastSeq = 9;
    kit.store.refreshWith(rooms);
    kit.clearSpies();

    // 150 unread to 99: the count and the badge's text.
    rooms[1].unread = 99;
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.changed.size(), 1);
    QCOMPARE(kit.changed.first().at(0).toModelIndex(), kit.rowOf(QStringLiteral("g1")));
    QCOMPARE(sortedRolesOf(kit.changed.first()),
             (QList<int>{DesktopImListModel::UnreadRole, DesktopImListModel::BadgeTextRole}));
    QCOMPARE(kit.rowOf(QStringLiteral("g1")).data(DesktopImListModel::BadgeTextRole).toString(),
             QStringLiteral("99"));

    // 99 to 98: the badge's text changes with the count.
    kit.clearSpies();
    rooms[1].unread = 98;
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.changed.size(), 1);
    QCOMPARE(sortedRolesOf(kit.changed.first()),
             (QList<int>{DesktopImListModel::UnreadRole, DesktopImListModel::BadgeTextRole}));

    // Muting changes only the muted flag: the view swaps the badge for the dot.
    kit.clearSpies();
    rooms[1].muted = true;
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.changed.size(), 1);
    QCOMPARE(sortedRolesOf(kit.changed.first()), QList<int>{DesktopImListModel::MutedRole});

    // The same list again changes nothing.
    kit.clearSpies();
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.changed.size(), 0);
    QCOMPARE(kit.moved.size(), 0);
}

void TestDesktopImListModel::pinningMovesARowIntoThePinZone()
{
    ImListKit kit;
    QList<ListedRoom> rooms = numberedGroupRooms(5, 2);
    rooms[4].pinnedAt = QStringLiteral("2026-03-01T00:00:00Z");
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.model.pinZoneCount(), 1);
    QCOMPARE(kit.model.index(0).data(DesktopImListModel::PinZoneRole).toString(), QStringLiteral("only"));
    kit.clearSpies();

    // Pinning the oldest room moves it up into the zone, which now has a first and a last row.
    rooms[0].pinnedAt = QStringLiteral("2026-03-02T00:00:00Z");
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.model.rowIds(), kit.expected());
    QCOMPARE(imListRoomIds(kit.model.rowIds()), (QStringList{"g4", "g0", "g3", "g2", "g1"}));
    QCOMPARE(kit.moved.size(), 1);
    QCOMPARE(kit.model.pinZoneCount(), 2);
    QCOMPARE(kit.model.index(0).data(DesktopImListModel::PinZoneRole).toString(), QStringLiteral("first"));
    QCOMPARE(kit.model.index(1).data(DesktopImListModel::PinZoneRole).toString(), QStringLiteral("last"));
    QCOMPARE(kit.model.index(2).data(DesktopImListModel::PinZoneRole).toString(), QString());

    // Every room pinned: every row stands in the zone.
    for (ListedRoom& room : rooms)
        room.pinnedAt = room.pinnedAt.value_or(QStringLiteral("2026-03-03T00:00:00Z"));
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.model.pinZoneCount(), kit.model.count());
    QCOMPARE(kit.model.index(kit.model.count() - 1).data(DesktopImListModel::PinZoneRole).toString(),
             QStringLiteral("last"));
    QCOMPARE(kit.reset.size(), 0);
}

void TestDesktopImListModel::filtersAndSearchChangeRowsNotTheModel()
{
    ImListKit kit;
    QList<ListedRoom> rooms = numberedGroupRooms(6, 2);
    rooms[1].roomType = QStringLiteral("direct");
    rooms[3].roomType = QStringLiteral("direct");
    rooms[2].unread = 4;
    rooms[3].unread = 1;
    rooms[5].hidden = true;
    rooms[5].title = QStringLiteral("隐藏的群");
    kit.store.refreshWith(rooms);
    QCOMPARE(imListRoomIds(kit.model.rowIds()), (QStringList{"g4", "g3", "g2", "g1", "g0"}));
    kit.clearSpies();

    kit.filters.group = ConversationFilter::direct;
    kit.feed();
    QCOMPARE(imListRoomIds(kit.model.rowIds()), (QStringList{"g3", "g1"}));
    kit.filters.read = ConversationReadFilter::unread;
    kit.feed();
    QCOMPARE(imListRoomIds(kit.model.rowIds()), (QStringList{"g3"}));
    // A search finds the hidden room.
    kit.filters = DesktopImListFilters{.query = QStringLiteral(" 隐藏 ")};
    kit.feed();
    QCOMPARE(imListRoomIds(kit.model.rowIds()), (QStringList{"g5"}));
    QCOMPARE(kit.model.index(0).data(DesktopImListModel::HiddenRole).toBool(), true);
    kit.filters.query = QStringLiteral("没有这个");
    kit.feed();
    QCOMPARE(kit.model.count(), 0);
    QCOMPARE(kit.model.content(), QStringLiteral("filterEmpty"));
    QCOMPARE(kit.model.filterEmptyText(), QStringLiteral("没有找到相关会话"));
    kit.filters = {};
    kit.feed();
    QCOMPARE(kit.model.rowIds(), kit.expected());
    QCOMPARE(kit.reset.size(), 0);
    QCOMPARE(kit.layout.size(), 0);
}

void TestDesktopImListModel::statesFollowTheList()
{
    ImListKit kit;
    // Before the first load: loading, no rows.
    QCOMPARE(kit.model.content(), QStringLiteral("loading"));
    QSignalSpy state(&kit.model, &DesktopImListModel::stateChanged);

    // A failed load: the error, whatever the rows.
    kit.store.enqueueListFailure(500);
    kit.store.refresh();
    QCOMPARE(kit.model.content(), QStringLiteral("error"));
    QCOMPARE(kit.model.errorText(), QStringLiteral("消息加载失败，请重试"));
    QVERIFY(!state.isEmpty());

    // Loaded without rooms: "还没有会话".
    kit.store.refreshWith({});
    QCOMPARE(kit.model.content(), QStringLiteral("empty"));
    QCOMPARE(kit.model.imRowCount(), 0);

    // Only hidden rooms: there are IM rows, none of them listed.
    QList<ListedRoom> rooms = numberedGroupRooms(2, 2);
    rooms[0].hidden = true;
    rooms[1].hidden = true;
    kit.store.refreshWith(rooms);
    QCOMPARE(kit.model.imRowCount(), 2);
    QCOMPARE(kit.model.content(), QStringLiteral("filterEmpty"));
    QCOMPARE(kit.model.filterEmptyText(), QStringLiteral("还没有会话"));
}

QTEST_MAIN(TestDesktopImListModel)
#include "tst_desktop_im_list_model.moc"
