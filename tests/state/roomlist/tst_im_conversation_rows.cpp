// The conversation rows and their list rules: rows built from a real store on the loopback IM
// service (titles, previews with sender names, unread and mention flags, photos, tiles,
// settings), the unread total, the filters, the search, the recent-first order, the way back
// from a row to its room, and the recent direct-chat people.
#include "im_store_test_support.h"
#include "records/im/im_member_records.h"
#include "state/roomlist/im_conversation_rows.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

// Feeds a real store from a loopback service that answers history and member requests out of a
// table of rooms, then compares what the row functions make of that store with expected one-line
// texts. RowsKit fills the table, installs the handler and refreshes the room list, in that order;
// a test that compares sender names or labels must also wait for the tiles before it builds rows.
// The rules that work on finished rows, such as filters, search and order, get rows made in place
// and need no store. Each test builds its own input, so no state passes between them.
Q_DECLARE_METATYPE(vandrel::ConversationRow)
Q_DECLARE_METATYPE(QList<vandrel::ConversationRow>)
Q_DECLARE_METATYPE(QList<vandrel::ImMember>)

namespace {

// The handler picks its answer by comparing the request path with these two names. Any other path
// gets a 404.
const QString kRowsHistoryPath = QStringLiteral("/im/history.paginate");
const QString kRowsMembersPath = QStringLiteral("/im/member.list");

// The newest message of a room as a history page gives it.
struct RowsNewest {
    // staff:9 is also the first member in several table entries, so a newest message that names no
    // sender still resolves to a member there.
    const char* sender = "staff:9";
    std::string content;
};

// What a room of the service holds beyond its list entry.
struct RowsRoom {
    // The id in here has two jobs: it is the key under which RowsKit files the room, and the
    // room_id by which requests find it again.
    ListedRoom listed;
    // Without a value the history page is empty. That is a different case from a message whose
    // content is blank, which is still delivered as a message.
    std::optional<RowsNewest> newest;
    // Active members of a group: principal and display name.
    QList<std::pair<const char*, const char*>> members;
};

// Gives a page of one message or none. The message takes the room's lastSeq as its room_seq, so
// the page agrees with the list entry: lastSeq 7 gives room_seq 7 and msg_id 1007. The 1000 keeps
// the two numbers apart, so a mix-up of them would show.
Json rowsHistoryPage(const RowsRoom& room)
{
    Json messages = Json::array();
    if (room.newest) {
        messages.push_back(Json{{"room_seq", room.listed.lastSeq},
                                {"msg_id", 1000 + room.listed.lastSeq},
                                {"msg_type", "text"},
                                {"sender_principal", room.newest->sender},
                                {"sender_role", "team"},
                                {"created_at", "2026-03-14T10:00:00Z"},
                                {"content", room.newest->content}});
    }
    // has_more is false even for an empty page, which tells the client there is nothing older to
    // ask for.
    return Json{{"messages", messages}, {"has_more", false}};
}

// Each member gets status 0, the value the activePeer cases treat as active. A room without
// members gives an empty array, not an error.
Json rowsMemberList(const RowsRoom& room)
{
    Json list = Json::array();
    // The array keeps the order of the members, and the expected labels rely on it: 老九 before 阿八
    // gives "老九,阿八".
    for (const auto& [principal, name] : room.members)
        list.push_back(
            Json{{"principal", principal}, {"role", "team"}, {"status", 0}, {"display_name_snapshot", name}});
    return list;
}

// A store on the loopback service whose history and member pages answer per room.
struct RowsKit {
    // Owns the server and the store. The handler installed on the server captures this RowsKit by
    // address, so a kit has to stay where it was constructed.
    StoreKit kit;
    // Read by the handler at each request and by waitForTiles, and filled only in the constructor.
    // Two rooms with the same id would leave just the later one here.
    QHash<QString, RowsRoom> rooms;

    // The table and the handler must be in place before refreshWith, because the refresh is what
    // makes the store start asking. With the order reversed, early requests would miss these
    // answers.
    explicit RowsKit(const QList<RowsRoom>& listed)
    {
        // Goes to the service in the order the test gave. The hash has no order of its own, so the
        // list entries are collected separately.
        QList<ListedRoom> entries;
        for (const RowsRoom& room : listed) {
            rooms.insert(room.listed.id, room);
            entries.append(room.listed);
        }
        // Old routes go first, so that the handler below is what answers for history and members.
        kit.server.clearRoutes();
        kit.server.setHandler([this](const FakeHttpServer::Request& request) {
            // value() gives a default RowsRoom for an unknown or absent room_id. Such a request
            // gets an empty history page or an empty member list instead of a failure.
            const RowsRoom room = rooms.value(request.queryValue(q("room_id")));
            if (request.path == kRowsHistoryPath)
                return FakeHttpServer::Reply::json(200, rowsHistoryPage(room));
            if (request.path == kRowsMembersPath)
                return FakeHttpServer::Reply::json(200, rowsMemberList(room));
            return FakeHttpServer::Reply::json(404, R"({"error":"nope"})");
        });
        kit.refreshWith(entries);
    }

    ImStore& store() { return *kit.store; }
    // Waits (real sockets) until every group with members has its tiles.
    [[nodiscard]] bool waitForTiles()
    {
        // Compares the number of tiles with the number of members, so a store that has only some
        // of the tiles keeps waiting. Rooms without members are skipped: with no such group the
        // condition holds at the first check. A false result means the wait ran out, and callers
        // must test it before they compare labels.
        return waitFor([this] {
            // as_const keeps the loop from detaching the hash, which a range-for over a non-const
            // Qt container may do.
            for (const RowsRoom& room : std::as_const(rooms)) {
                if (!room.members.isEmpty()
                    && kit.store->avatarTiles().value(room.listed.id).size() != room.members.size())
                    return false;
            }
            return true;
        });
    }
};

// Single digits let several flags stand side by side: pinned and hidden but not muted reads "101".
QString flag(bool value) { return value ? q("1") : q("0"); }

// A row as one line: id | title | preview | time | unread | me all | group | photo | labels |
// pinned muted hidden.
} // namespace

// The macro has to stand at global scope, so the unnamed namespace is closed before it and opened
// again after it. The declaration lets RowsRoom be a column of a test table.
Q_DECLARE_METATYPE(RowsRoom)

namespace {

// One text per row makes a failed comparison show every listed field at once. An absent photo is
// written as "-", so it differs from an empty address; an empty label list leaves its cell blank,
// seen as two spaces between bars. The kind and the tiles are not part of the text, so a test that
// cares about them has to check them itself.
QString describeRow(const ConversationRow& row)
{
    return QStringList{row.id,
                       row.title,
                       row.preview,
                       QString::number(row.time),
                       QString::number(row.unread),
                       flag(row.mentionedMe) + flag(row.mentionedAll),
                       flag(row.isGroup),
                       row.photoUrl.value_or(q("-")),
                       row.avatarLabels.join(q(",")),
                       flag(row.pinned) + flag(row.muted) + flag(row.hidden)}
        .join(q(" | "));
}

// Keeps the order and the count, so comparing the result with a list also catches an extra, lost
// or misplaced row.
QStringList describeRows(const QList<ConversationRow>& rows)
{
    QStringList lines;
    for (const ConversationRow& row : rows)
        lines.append(describeRow(row));
    return lines;
}

// For tests where only the choice and order of rows matter. Ids keep their "im:" prefix.
QStringList rowIdsOf(const QList<ConversationRow>& rows)
{
    QStringList ids;
    for (const ConversationRow& row : rows)
        ids.append(row.id);
    return ids;
}

// A row made directly, for the pure rules.
ConversationRow plainRow(const char* id, const char* title, qint64 time = 0)
{
    // Fields not named here keep the defaults of ConversationRow. The tests build on that: a row
    // counts as unread, muted, hidden, pinned or a group only after the test says so.
    return ConversationRow{.id = q(id), .title = q(title), .time = time};
}

// The time expected for rooms whose table entry gives no updatedAt. Entries that set one carry
// their own expected time.
const qint64 kRowsNine = epochSecondsOf(QStringLiteral("2026-03-14T09:00:00Z"));

} // namespace

// Qt Test runs the private slots in the order declared here, and runs a slot ending in _data first
// to fill the table for the test of the same name. A table slot whose name no longer matches is
// not used for its test.
class TestImConversationRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowFromTheStore_data();
    void rowFromTheStore();
    void rowsKeepTheStoreOrderWithoutDisbandedRooms();
    void tilesForRender();
    void unreadTotal_data();
    void unreadTotal();
    void filters_data();
    void filters();
    void search_data();
    void search();
    void recentFirstOrder_data();
    void recentFirstOrder();
    void resolveRowToItsRoom();
    void recentCandidates_data();
    void recentCandidates();
    void recentPeople();
    void activePeer_data();
    void activePeer();
};

// Each entry pairs a room as the service holds it with the full text describeRow must give. The %1
// in the text stands for the expected time in epoch seconds.
void TestImConversationRows::rowFromTheStore_data()
{
    QTest::addColumn<RowsRoom>("room");
    QTest::addColumn<QString>("row");
    const QString nine = QString::number(kRowsNine);
    // Covers three steps at once: the title and the message lose their outer blanks, and staff:9
    // is turned into 老九 through the member list. The second member shows that labels cover the
    // whole group, not just the sender.
    QTest::newRow("group: sender name, full-width colon, trimmed text")
        << RowsRoom{.listed = {.id = q("g1"), .title = q("  面料群 "), .lastSeq = 7, .unread = 3},
                    .newest = RowsNewest{.sender = "staff:9", .content = "  报价单已发 "},
                    .members = {{"staff:9", "老九"}, {"staff:8", "阿八"}}}
        << q("im:g1 | 面料群 | 老九：报价单已发 | %1 | 3 | 00 | 1 | - | 老九,阿八 | 000").arg(nine);
    // The group does have members, but staff:5 is not among them. The preview then starts with the
    // text itself, without a principal or a stray colon before it.
    QTest::newRow("group: a sender without a known name gives the bare text")
        << RowsRoom{.listed = {.id = q("g2"), .title = q("辅料群"), .lastSeq = 4},
                    .newest = RowsNewest{.sender = "staff:5", .content = " 明天到货 "},
                    .members = {{"staff:9", "老九"}}}
        << q("im:g2 | 辅料群 | 明天到货 | %1 | 0 | 00 | 1 | - | 老九 | 000").arg(nine);
    // The sender is known here, so this shows that a blank text suppresses the name too: the
    // preview is empty, not "老九：".
    QTest::newRow("group: a blank message gives an empty preview")
        << RowsRoom{.listed = {.id = q("g3"), .title = q("打版群"), .lastSeq = 2},
                    .newest = RowsNewest{.sender = "staff:9", .content = "   "},
                    .members = {{"staff:9", "老九"}}}
        << q("im:g3 | 打版群 |  | %1 | 0 | 00 | 1 | - | 老九 | 000").arg(nine);
    // The expected text is "你好" without its outer blanks. No members are listed for the room, so
    // the label cell stays empty and the photo is what identifies the peer.
    QTest::newRow("direct: the store's preview as it stands, no sender, the peer's photo")
        << RowsRoom{.listed = {.id = q("d1"),
                               .title = q("王芳"),
                               .lastSeq = 3,
                               .roomType = q("direct"),
                               .peerAvatarUrl = q("https://img.example.com/wf.png")},
                    .newest = RowsNewest{.sender = "staff:9", .content = "  你好 "}}
        << q("im:d1 | 王芳 | 你好 | %1 | 0 | 00 | 0 | https://img.example.com/wf.png |  | 000").arg(nine);
    // The fallback title is the bare room id, r_77, while the row's own id is im:r_77. A title of
    // spaces and a tab counts as blank.
    QTest::newRow("blank title: listed under the room id")
        << RowsRoom{.listed = {.id = q("r_77"), .title = q(" \t "), .lastSeq = 1}}
        << q("im:r_77 | r_77 |  | %1 | 0 | 00 | 1 | - |  | 000").arg(nine);
    // The entry carries an address although the room is a group. The row must drop it, which the
    // "-" in the photo cell shows.
    QTest::newRow("a group never shows a peer photo")
        << RowsRoom{.listed = {.id = q("g4"),
                               .title = q("群"),
                               .peerAvatarUrl = q("https://img.example.com/x.png")}}
        << q("im:g4 | 群 |  | %1 | 0 | 00 | 1 | - |  | 000").arg(nine);
    // With lastSeq 9 and unread 4 the last four numbers are 6 to 9, and both mention values, 6 and
    // 8, lie among them. Both flags are therefore expected, written as 11.
    QTest::newRow("unread mentions of me and of everyone")
        << RowsRoom{.listed = {.id = q("g5"),
                               .title = q("群"),
                               .lastSeq = 9,
                               .unread = 4,
                               .mentionMe = 6,
                               .mentionAll = 8}}
        << q("im:g5 | 群 |  | %1 | 4 | 11 | 1 | - |  | 000").arg(nine);
    // The time has an offset: 17:30:05 at +08:00 is 09:30:05 in UTC, so a parser that ignored the
    // offset would be eight hours out. The hidden room still gets a row; leaving it out is up to
    // the rules applied later.
    QTest::newRow("pinned, muted and hidden")
        << RowsRoom{.listed = {.id = q("g6"),
                               .title = q("群"),
                               .updatedAt = q("2026-03-14T17:30:05+08:00"),
                               .hidden = true,
                               .pinnedAt = q("2026-03-01T00:00:00Z"),
                               .muted = true}}
        << q("im:g6 | 群 |  | %1 | 0 | 00 | 1 | - |  | 111").arg(epochSecondsOf(q("2026-03-14T09:30:05Z")));
    // A bad time does not cost the room its row. With time 0 it falls behind unpinned rows that
    // have a real time once the recent-first order is applied.
    QTest::newRow("an unparsable time is 0")
        << RowsRoom{.listed = {.id = q("g7"), .title = q("群"), .updatedAt = q("yesterday")}}
        << q("im:g7 | 群 |  | 0 | 0 | 00 | 1 | - |  | 000");
}

void TestImConversationRows::rowFromTheStore()
{
    QFETCH(RowsRoom, room);
    QFETCH(QString, row);
    RowsKit kit({room});
    // Member lists arrive over sockets after the refresh. Rows built before that could lack their
    // labels and sender names.
    QVERIFY(kit.waitForTiles());
    const QList<ConversationRow> rows = imConversationRows(kit.store());
    // Comparing with a list of one also proves that the room gave exactly one row, which the
    // front() below depends on.
    QCOMPARE(describeRows(rows), QStringList{row});
    QCOMPARE(rows.front().kind, ConversationKind::imRoom);
}

// Checks the order in two ways: against the store's own list, so rows are not sorted by some other
// rule, and against fixed ids, so a change in the store's order shows as well.
void TestImConversationRows::rowsKeepTheStoreOrderWithoutDisbandedRooms()
{
    RowsKit kit({
        RowsRoom{.listed = {.id = q("old"), .title = q("旧群"), .updatedAt = q("2026-03-10T09:00:00Z")}},
        RowsRoom{.listed = {.id = q("gone"), .title = q("解散群"), .phase = q("disbanded")}},
        RowsRoom{.listed = {.id = q("new"), .title = q("新群"), .updatedAt = q("2026-03-14T11:00:00Z")}},
        RowsRoom{.listed = {.id = q("mid"), .title = q("中群"), .updatedAt = q("2026-03-12T09:00:00Z")}},
    });
    QStringList storeOrder;
    // The expected ids go through conversationRowId, the same prefix rule the rows use, so only
    // the order is compared here.
    for (const ImRoomSummary& room : kit.store().rooms())
        storeOrder.append(conversationRowId(room.roomId));
    // removeAll does nothing when the id is absent, so the test holds whether or not the store
    // itself still lists the disbanded room.
    storeOrder.removeAll(q("im:gone"));
    const QStringList ids = rowIdsOf(imConversationRows(kit.store()));
    QCOMPARE(ids, storeOrder);
    // Latest first: 14 March, 12 March, 10 March. The service listed them as old, new, mid, so the
    // order does not come from the list entries.
    QCOMPARE(ids, (QStringList{q("im:new"), q("im:mid"), q("im:old")}));
}

// Real tiles win over labels, labels alone become tiles without a picture, and a row with neither
// gives an empty list.
void TestImConversationRows::tilesForRender()
{
    ConversationRow labelsOnly = plainRow("im:a", "群");
    labelsOnly.avatarLabels = {q("甲"), q("乙")};
    QCOMPARE(labelsOnly.avatarTilesForRender(),
             (QList<ImAvatarTile>{ImAvatarTile{.label = q("甲")}, ImAvatarTile{.label = q("乙")}}));
    // The copy keeps the labels 甲 and 乙. The result must still be the single tile 丙, which shows
    // that tiles replace labels and are not added to them.
    ConversationRow withTiles = labelsOnly;
    withTiles.avatarTiles = {
        ImAvatarTile{.label = q("丙"), .avatarUrl = q("https://img.example.com/c.png"), .isAgent = true}};
    QCOMPARE(withTiles.avatarTilesForRender(), withTiles.avatarTiles);
    QVERIFY(plainRow("im:b", "空").avatarTilesForRender().isEmpty());
}

void TestImConversationRows::unreadTotal_data()
{
    QTest::addColumn<QList<ConversationRow>>("rows");
    // Values streamed into this column must be exactly qint64, hence the casts below. Qt Test
    // checks the type when the table is filled, and a plain int would stop the run.
    QTest::addColumn<qint64>("total");
    ConversationRow plain = plainRow("im:a", "甲");
    plain.unread = 2;
    // Has unread 5 against 2 for the plain row, so a muted row that was counted by mistake would
    // give 7 instead of 2.
    ConversationRow muted = plainRow("im:b", "乙");
    muted.unread = 5;
    muted.muted = true;
    // Same count as the muted row but for the other reason. Each flag alone is enough to leave a
    // row out of the total.
    ConversationRow hidden = plainRow("im:c", "丙");
    hidden.unread = 5;
    hidden.hidden = true;
    ConversationRow other = plainRow("im:d", "丁");
    other.unread = 7;
    QTest::newRow("no rows") << QList<ConversationRow>{} << qint64(0);
    QTest::newRow("plain rows add up") << QList<ConversationRow>{plain, other} << qint64(9);
    QTest::newRow("a muted room adds nothing") << QList<ConversationRow>{plain, muted} << qint64(2);
    QTest::newRow("a hidden room adds nothing") << QList<ConversationRow>{hidden, other} << qint64(7);
}

void TestImConversationRows::unreadTotal()
{
    QFETCH(QList<ConversationRow>, rows);
    QFETCH(qint64, total);
    QCOMPARE(unreadMessageCount(rows), total);
}

void TestImConversationRows::filters_data()
{
    // Both filters travel as int and are cast back in the test, so the enums need no metatype
    // declaration.
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("read");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("all, all") << int(ConversationFilter::all) << int(ConversationReadFilter::all)
                              << QStringList{q("im:d0"), q("im:g0"), q("im:d1"), q("im:g1")};
    QTest::newRow("direct") << int(ConversationFilter::direct) << int(ConversationReadFilter::all)
                            << QStringList{q("im:d0"), q("im:d1")};
    QTest::newRow("group") << int(ConversationFilter::group) << int(ConversationReadFilter::all)
                           << QStringList{q("im:g0"), q("im:g1")};
    // The read filter alone leaves the kind alone: a direct room and a group both pass when they
    // have unread messages.
    QTest::newRow("unread") << int(ConversationFilter::all) << int(ConversationReadFilter::unread)
                            << QStringList{q("im:d1"), q("im:g1")};
    QTest::newRow("unread groups") << int(ConversationFilter::group) << int(ConversationReadFilter::unread)
                                   << QStringList{q("im:g1")};
}

void TestImConversationRows::filters()
{
    QFETCH(int, group);
    QFETCH(int, read);
    QFETCH(QStringList, ids);
    QList<ConversationRow> rows;
    // Makes the rows d0, g0, d1, g1. The digit in the id is also the unread count, so an expected
    // list can be read off the ids: unread groups leaves im:g1.
    for (int i = 0; i < 2; ++i) {
        ConversationRow direct = plainRow(i ? "im:d1" : "im:d0", "人");
        ConversationRow groupRow = plainRow(i ? "im:g1" : "im:g0", "群");
        groupRow.isGroup = true;
        direct.unread = groupRow.unread = i;
        rows << direct << groupRow;
    }
    // A copy to compare with afterwards: the filters must return new lists and leave their input
    // as it was.
    const QList<ConversationRow> before = rows;
    // Applies the kind first and the read state to what remains, so a row has to pass both.
    const QList<ConversationRow> kept = filterConversationsByRead(
        filterConversations(rows, ConversationFilter(group)), ConversationReadFilter(read));
    QCOMPARE(rowIdsOf(kept), ids);
    QCOMPARE(rows, before);
}

void TestImConversationRows::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    // Hidden rows are treated in two ways. Without a query they stay out, so im:3 is absent here;
    // with a query they can be found.
    QTest::newRow("empty query: every row that is not hidden")
        << QString() << QStringList{q("im:1"), q("im:2"), q("im:4")};
    QTest::newRow("a blank query counts as empty")
        << q("  \u3000 ") << QStringList{q("im:1"), q("im:2"), q("im:4")};
    QTest::newRow("trimmed and case-blind; hidden rows found again")
        << q("  ABC ") << QStringList{q("im:1"), q("im:3")};
    QTest::newRow("a hidden row by its title") << q("隐藏") << QStringList{q("im:3")};
    // im:2 matches by its preview and im:4 by its title, yet im:2 comes first. Results keep the
    // order of the input and are not ranked by where the match was found.
    QTest::newRow("the preview when the title does not match")
        << q("报价") << QStringList{q("im:2"), q("im:4")};
    QTest::newRow("the preview, case-blind") << q("NOTHING") << QStringList{q("im:4")};
    QTest::newRow("no match") << q("zzz") << QStringList{};
}

void TestImConversationRows::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    // The match sits in the middle of the title, so a search that only compared beginnings would
    // fail on "ABC".
    ConversationRow titled = plainRow("im:1", "xabcx");
    ConversationRow previewed = plainRow("im:2", "面料群");
    previewed.preview = q("老九：报价单已发");
    ConversationRow hidden = plainRow("im:3", "abc 隐藏");
    hidden.hidden = true;
    ConversationRow both = plainRow("im:4", "报价群");
    both.preview = q("Nothing");
    QCOMPARE(rowIdsOf(searchImConversations({titled, previewed, hidden, both}, query)), ids);
}

// The order has three levels: pinned before unpinned, then later time first, then id. The id
// settles ties, so equal times give the same order at each run.
void TestImConversationRows::recentFirstOrder_data()
{
    QTest::addColumn<QList<ConversationRow>>("rows");
    QTest::addColumn<QStringList>("ids");
    const auto row = [](const char* id, qint64 time, bool pinned) {
        ConversationRow made = plainRow(id, "t", time);
        made.pinned = pinned;
        return made;
    };
    QTest::newRow("newer first") << QList<ConversationRow>{row("im:a", 10, false), row("im:b", 30, false),
                                                           row("im:c", 20, false)}
                                 << QStringList{q("im:b"), q("im:c"), q("im:a")};
    QTest::newRow("pinned before unpinned, even at time 0")
        << QList<ConversationRow>{row("im:a", 50, false), row("im:p", 0, true)}
        << QStringList{q("im:p"), q("im:a")};
    // im:m is the newest at 9 but not pinned, so it comes last. The two pinned rows tie at 5 and
    // are settled by id, b before z.
    QTest::newRow("pinned rows with equal time by id")
        << QList<ConversationRow>{row("im:z", 5, true), row("im:b", 5, true), row("im:m", 9, false)}
        << QStringList{q("im:b"), q("im:z"), q("im:m")};
    // Code units give Z (5A), a (61), 张 (5F20), 阿 (963F). A locale-aware comparison could put 阿
    // before 张, and the order would then depend on the machine's language.
    QTest::newRow("equal time by id in code units, not by pinyin")
        << QList<ConversationRow>{row("im:张", 7, false), row("im:Z", 7, false), row("im:a", 7, false),
                                  row("im:阿", 7, false)}
        << QStringList{q("im:Z"), q("im:a"), q("im:张"), q("im:阿")};
}

void TestImConversationRows::recentFirstOrder()
{
    QFETCH(QList<ConversationRow>, rows);
    QFETCH(QStringList, ids);
    const QList<ConversationRow> before = rows;
    QCOMPARE(rowIdsOf(recentFirstConversations(rows)), ids);
    QCOMPARE(rows, before);
}

// The way back needs the "im:" prefix. A hidden room is still found, while an unknown room, a bare
// room id and an empty id give no room.
void TestImConversationRows::resolveRowToItsRoom()
{
    RowsKit kit({RowsRoom{.listed = {.id = q("r1"), .title = q("一")}},
                 RowsRoom{.listed = {.id = q("r2"), .title = q("二"), .hidden = true}}});
    const std::optional<ImRoomSummary> hidden = resolveImRow(kit.store(), q("im:r2"));
    QVERIFY(hidden);
    QCOMPARE(hidden->title, q("二"));
    QCOMPARE(resolveImRow(kit.store(), q("im:r1"))->roomId, q("r1"));
    QVERIFY(!resolveImRow(kit.store(), q("im:r3")));
    QVERIFY(!resolveImRow(kit.store(), q("r1")));
    QVERIFY(!resolveImRow(kit.store(), QString()));
}

void TestImConversationRows::recentCandidates_data()
{
    QTest::addColumn<std::optional<int>>("limit");
    QTest::addColumn<QStringList>("rooms");
    QTest::newRow("no limit: every direct room that is not hidden, recent first")
        << std::optional<int>() << QStringList{q("pin"), q("d2"), q("d1")};
    // Zero is a real limit and gives nothing; it must not be taken for "no limit", which is the
    // empty optional. Negative values act like zero.
    QTest::newRow("limit 0") << std::optional<int>(0) << QStringList{};
    QTest::newRow("limit -3") << std::optional<int>(-3) << QStringList{};
    QTest::newRow("limit 1") << std::optional<int>(1) << QStringList{q("pin")};
    QTest::newRow("limit 2") << std::optional<int>(2) << QStringList{q("pin"), q("d2")};
}

void TestImConversationRows::recentCandidates()
{
    QFETCH(std::optional<int>, limit);
    QFETCH(QStringList, rooms);
    // dh is the newest at 11:00 but hidden, and g1 at 10:00 is a group, so both drop out. Of the
    // rest pin leads although it dates from 1 March, then d2 at 09:00 and d1 at 08:00.
    RowsKit kit({
        RowsRoom{.listed = {.id = q("d1"),
                            .title = q("王芳"),
                            .updatedAt = q("2026-03-14T08:00:00Z"),
                            .roomType = q("direct"),
                            .peerAvatarUrl = q("https://img.example.com/1.png"),
                            .peerPrincipal = q("staff:11")}},
        RowsRoom{.listed = {.id = q("g1"), .title = q("群"), .updatedAt = q("2026-03-14T10:00:00Z")}},
        RowsRoom{.listed = {.id = q("d2"),
                            .title = q(" 李娜 "),
                            .updatedAt = q("2026-03-14T09:00:00Z"),
                            .roomType = q("direct")}},
        RowsRoom{.listed = {.id = q("dh"),
                            .title = q("隐藏"),
                            .updatedAt = q("2026-03-14T11:00:00Z"),
                            .roomType = q("direct"),
                            .hidden = true,
                            .peerPrincipal = q("staff:13")}},
        RowsRoom{.listed = {.id = q("pin"),
                            .title = q("置顶"),
                            .updatedAt = q("2026-03-01T00:00:00Z"),
                            .roomType = q("direct"),
                            .pinnedAt = q("2026-03-02T00:00:00Z"),
                            .peerPrincipal = q("staff:14")}},
    });
    // The limit applies after choosing and ordering. Limit 1 gives pin, the last room the service
    // listed, not d1, the first one.
    const QList<RecentDirectChatCandidate> candidates = recentDirectChatCandidates(kit.store(), limit);
    QStringList ids;
    for (const RecentDirectChatCandidate& candidate : candidates)
        ids.append(candidate.roomId);
    QCOMPARE(ids, rooms);
    // Positions 1 and 2 exist only when no limit cuts the list.
    if (!limit) {
        // The title loses its outer blanks, and a room without a peer principal or photo is still
        // a candidate with those fields left unset.
        QCOMPARE(candidates.at(1), (RecentDirectChatCandidate{.roomId = q("d2"), .title = q("李娜")}));
        QCOMPARE(candidates.at(2),
                 (RecentDirectChatCandidate{.roomId = q("d1"),
                                            .title = q("王芳"),
                                            .peerPrincipal = q("staff:11"),
                                            .peerAvatarUrl = q("https://img.example.com/1.png")}));
    }
}

void TestImConversationRows::recentPeople()
{
    QList<RowsRoom> rooms;
    // The minute sets the order of the rooms: it is padded to two digits, so 0 gives 09:00 and 59
    // gives 09:59. The photo address contains the room id, which later shows from which room a
    // person was taken.
    const auto direct = [](const QString& id, const QString& title, int minute, std::optional<QString> peer) {
        return RowsRoom{
            .listed = {.id = id,
                       .title = title,
                       .updatedAt =
                           QStringLiteral("2026-03-14T09:%1:00Z").arg(minute, 2, 10, QLatin1Char('0')),
                       .roomType = q("direct"),
                       .peerAvatarUrl = QStringLiteral("https://img.example.com/%1.png").arg(id),
                       .peerPrincipal = std::move(peer)}};
    };
    // Of these seven rooms two give a person: a, and fb through the map passed below. b repeats a
    // peer, self is the user, agent is no staff principal, staff:007 is not accepted as a staff
    // number, and none has no peer at all.
    rooms << direct(q("a"), q("王芳"), 59, q("staff:42"))
          // The same peer again, ordering later: taken once, from the first.
          << direct(q("b"), q("王芳（旧）"), 58, q("staff:42"))
          << direct(q("self"), q("我"), 57, q("staff:7"))
          << direct(q("agent"), q("助手"), 56, q("agent:helper"))
          << direct(q("zero"), q("零"), 55, q("staff:007")) << direct(q("fb"), q("李娜"), 54, std::nullopt)
          << direct(q("none"), q("无名"), 53, std::nullopt);
    // Sixty more people, to reach the cap.
    for (int i = 0; i < 60; ++i)
        rooms << direct(QStringLiteral("m%1").arg(i), QStringLiteral("员工%1").arg(i), 0,
                        QStringLiteral("staff:%1").arg(100 + i));
    RowsKit kit(rooms);
    // The room "self" is dropped only because its peer equals this principal. Checking it first
    // shows a changed test identity here and not as a puzzling failure further down.
    QCOMPARE(kit.store().selfPrincipal(), q("staff:7"));
    // The map goes from room id to principal and fills in peers the list entry lacks. It names fb
    // but not none, so just one of the two rooms becomes a person.
    const QList<RecentChatPerson> people = recentDirectChatPeople(kit.store(), {{q("fb"), q("staff:43")}});
    // There are 62 usable people, 2 from the named rooms and 60 from the loop, so the list can
    // reach the cap only if the cap is no larger than that.
    QCOMPARE(people.size(), kMaxRecentChatPeople);
    // The name and photo come from room a. Taking them from the second room of the same peer would
    // give 王芳（旧） and b.png.
    QCOMPARE(people.at(0), (RecentChatPerson{.principal = q("staff:42"),
                                             .displayName = q("王芳"),
                                             .avatarUrl = q("https://img.example.com/a.png")}));
    // Directly after staff:42, although four rooms lie between them in time. None of those four
    // may leave an entry or a gap.
    QCOMPARE(people.at(1), (RecentChatPerson{.principal = q("staff:43"),
                                             .displayName = q("李娜"),
                                             .avatarUrl = q("https://img.example.com/fb.png")}));
    // The sixty share one time, so only the common start of staff:100 to staff:159 is checked, not
    // which of them comes first.
    QCOMPARE(people.at(2).principal.left(7), q("staff:1"));
    QSet<QString> seen;
    for (const RecentChatPerson& person : people) {
        QVERIFY(!seen.contains(person.principal));
        seen.insert(person.principal);
    }
}

void TestImConversationRows::activePeer_data()
{
    QTest::addColumn<QList<ImMember>>("members");
    QTest::addColumn<std::optional<QString>>("peer");
    // Status is kept as raw JSON, so the cases can tell an integer from a float and from null.
    const auto member = [](const char* principal, Json status = Json(0)) {
        return ImMember{.principal = q(principal), .status = std::move(status)};
    };
    QTest::newRow("the user and staff:42")
        << QList<ImMember>{member("staff:7"), member("staff:42")} << std::optional<QString>(q("staff:42"));
    QTest::newRow("order does not matter")
        << QList<ImMember>{member("staff:42"), member("staff:7")} << std::optional<QString>(q("staff:42"));
    QTest::newRow("two others") << QList<ImMember>{member("staff:7"), member("staff:42"), member("staff:43")}
                                << std::optional<QString>();
    // One other person is there, but the user is not, so the list does not show a direct chat of
    // the user and no peer is given.
    QTest::newRow("the user not active among them")
        << QList<ImMember>{member("staff:42")} << std::optional<QString>();
    QTest::newRow("an agent is no person")
        << QList<ImMember>{member("staff:7"), member("agent:helper")} << std::optional<QString>();
    // Counting staff:43 would make two others and give no peer. Status 1 takes it out before the
    // counting.
    QTest::newRow("a member who left does not count")
        << QList<ImMember>{member("staff:7"), member("staff:42"), member("staff:43", Json(1))}
        << std::optional<QString>(q("staff:42"));
    // A plain numeric comparison would find 0.0 equal to 0, so the kind of number has to be
    // checked as well.
    QTest::newRow("status 0.0 is not the integer 0")
        << QList<ImMember>{member("staff:7"), member("staff:42", Json(0.0))} << std::optional<QString>();
    // Here it is the user's own entry that has the null status. The user then does not count as
    // active, and staff:42 alone is not enough.
    QTest::newRow("a missing status is not active")
        << QList<ImMember>{member("staff:7", Json(nullptr)), member("staff:42")} << std::optional<QString>();
}

void TestImConversationRows::activePeer()
{
    QFETCH(QList<ImMember>, members);
    QFETCH(std::optional<QString>, peer);
    QCOMPARE(activeHumanDirectPeer(members, q("staff:7")), peer);
}

// Supplies main with an application object, whose event loop the sockets need. The .moc include
// has to follow because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestImConversationRows)
#include "tst_im_conversation_rows.moc"
