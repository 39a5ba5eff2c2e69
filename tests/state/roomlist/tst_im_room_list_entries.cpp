// The pure rules of the room list: which entry of a room listed twice stays, the list order,
// the projection of a v2 entry, which messages count as unread, and the unread count of a room
// under the v2, marked-unread and list-entry rules.
#include "im_store_test_support.h"

#include "state/roomlist/im_room_list_entries.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

// Builds the entry through JSON and the parser instead of setting fields, so the rules are tried
// on entries as fromJson really produces them. An empty id is passed on as it is; the rows about
// missing room ids depend on that.
ImRoomSummaryV2 entry(const QString& id, const QString& phase, const QString& updatedAt,
                      const QString& title = {})
{
    ListedRoom listed{.id = id, .title = title};
    listed.phase = phase;
    listed.updatedAt = updatedAt;
    return ImRoomSummaryV2::fromJson(roomJson(listed));
}

// "id:title" of each entry, in order.
template <typename Entries> QString listed(const Entries& entries)
{
    QStringList parts;
    for (const auto& e : entries)
        parts.append(e.roomId + QLatin1Char(':') + e.title);
    return parts.join(QLatin1Char(' '));
}

// The two times lie a full hour apart, so which update is later never hangs on fractions of a
// second.
const QString kEntriesEarly = QStringLiteral("2026-03-14T08:00:00Z");
const QString kLate = QStringLiteral("2026-03-14T09:00:00Z");

} // namespace

// Lets a list of entries be a column of a test table. The macro has to stand outside every
// namespace, with the full type name, and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(QList<vandrel::ImRoomSummaryV2>)

class TestImRoomListEntries : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs a slot with its table by name: dedupe_data() fills the rows, then dedupe() runs
    // once for each row. Renaming one without the other cuts that link.
    void dedupe_data();
    void dedupe();
    void newestFirstIsStableWithinASecond();
    void projection();
    void countsAsBusinessUnread_data();
    void countsAsBusinessUnread();
    void unreadCount_data();
    void unreadCount();
};

void TestImRoomListEntries::dedupe_data()
{
    QTest::addColumn<QList<ImRoomSummaryV2>>("entries");
    QTest::addColumn<QString>("kept");

    // The winner moves into the slot of the room's first entry. Here "a" stands at 0 and 2; the
    // entry at 2 wins because it is active, although it is an hour older, and the result still
    // begins with "a".
    QTest::newRow("active after archived wins, in the first place")
        << QList<ImRoomSummaryV2>{entry("a", "archived", kLate, "old"), entry("b", "active", kLate, "b"),
                                  entry("a", "active", kEntriesEarly, "new")}
        << "a:new b:b";
    // The phase is compared before the time: the archived entry is an hour newer and still loses.
    QTest::newRow("archived after active never wins")
        << QList<ImRoomSummaryV2>{entry("a", "active", kEntriesEarly, "kept"),
                                  entry("a", "archived", kLate, "later")}
        << "a:kept";
    // The newer entry comes first here, so a rule that merely kept the last active entry would
    // fail this row.
    QTest::newRow("two active: the later update wins")
        << QList<ImRoomSummaryV2>{entry("a", "active", kLate, "late"),
                                  entry("a", "active", kEntriesEarly, "early")}
        << "a:late";
    // Equal times replace the held entry, so the time comparison must let a tie through to the
    // later one.
    QTest::newRow("two active at the same time: the later in the list wins")
        << QList<ImRoomSummaryV2>{entry("a", "active", kLate, "first"), entry("a", "active", kLate, "second")}
        << "a:second";
    // Between two different inactive phases the time is not consulted: the second entry is an hour
    // newer and the first still stays.
    QTest::newRow("two different inactive phases: the first stays")
        << QList<ImRoomSummaryV2>{entry("a", "archived", kEntriesEarly, "first"),
                                  entry("a", "disbanded", kLate, "second")}
        << "a:first";
    QTest::newRow("same inactive phase: the later update wins")
        << QList<ImRoomSummaryV2>{entry("a", "archived", kEntriesEarly, "first"),
                                  entry("a", "archived", kLate, "second")}
        << "a:second";
    QTest::newRow("entries without a room id are left out")
        << QList<ImRoomSummaryV2>{entry("", "active", kLate, "nobody"), entry("a", "active", kLate, "a")}
        << "a:a";
    // Nothing is sorted by id here, and an archived room with no active rival is kept.
    QTest::newRow("each room once: the list as it came")
        << QList<ImRoomSummaryV2>{entry("c", "active", kLate, "c"), entry("a", "archived", kLate, "a"),
                                  entry("b", "active", kEntriesEarly, "b")}
        << "c:c a:a b:b";
    // All rules at once: b2 is an hour newer and takes slot 0 from b, the entry without an id
    // leaves no gap, and the archived c2 cannot displace the active c.
    QTest::newRow("a repeat and a missing id after rooms listed once")
        << QList<ImRoomSummaryV2>{entry("b", "active", kEntriesEarly, "b"),
                                  entry("c", "active", kLate, "c"),
                                  entry("", "active", kLate, "nobody"),
                                  entry("b", "active", kLate, "b2"),
                                  entry("d", "active", kLate, "d"),
                                  entry("c", "archived", kLate, "c2")}
        << "b:b2 c:c d:d";
}

void TestImRoomListEntries::dedupe()
{
    // QFETCH finds a column by the variable's name and type, so both must match the addColumn
    // calls above.
    QFETCH(QList<ImRoomSummaryV2>, entries);
    QFETCH(QString, kept);
    QCOMPARE(listed(dedupedRoomListEntries(entries)), kept);
}

void TestImRoomListEntries::newestFirstIsStableWithinASecond()
{
    QList<ImRoomSummary> rooms;
    // Rooms 1 and 3 test the stable order: compared by milliseconds, .900 would go before .250,
    // but whole seconds make them equal and leave 1 ahead of 3.
    const QStringList times{
        q("2026-03-14T08:00:00Z"),     q("2026-03-14T09:00:00.250Z"),  q("not a time"),
        q("2026-03-14T09:00:00.900Z"), q("2026-03-14T17:30:00+08:00"), q("2026-03-14T10:00:00Z")};
    // The position in the list becomes the room id and the title stays empty, which is why the
    // expected text reads "5:" and so on.
    for (qsizetype i = 0; i < times.size(); ++i)
        rooms.append(projectRoomSummary(entry(QString::number(i), q("active"), times.at(i))));
    // 17:30 at +08:00 is 09:30 UTC; the two 09:00 rooms share a second and keep their order;
    // an unreadable time counts as the oldest.
    QCOMPARE(listed(newestFirst(rooms)), q("5: 4: 1: 3: 0: 2:"));

    // With the times known, the values kept beside the rooms follow them into the new order.
    QList<qint64> known;
    std::vector<qsizetype> alongside;
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        // The times must match the rooms index for index, since the sort uses them in place of
        // reading each room's own.
        known.append(rooms.at(i).updatedAtEpochSeconds());
        // 100 + i records where a value started, so 105 in front afterwards shows that it moved
        // together with room 5.
        alongside.push_back(100 + i);
    }
    const QList<ImRoomSummary> ordered = newestFirstByTimes(rooms, known, &alongside);
    QCOMPARE(listed(ordered), q("5: 4: 1: 3: 0: 2:"));
    QCOMPARE(alongside, (std::vector<qsizetype>{105, 104, 101, 103, 100, 102}));
    // The known times are reordered in place as well. Rooms 1 and 3 have equal seconds and could
    // be swapped unseen here; the 101 before 103 above rules that out.
    for (qsizetype i = 0; i < ordered.size(); ++i)
        QCOMPARE(known.at(i), ordered.at(i).updatedAtEpochSeconds());
}

void TestImRoomListEntries::projection()
{
    ListedRoom listed{.id = q("r1"), .title = q("面料群"), .lastSeq = 42, .unread = 3};
    listed.pinnedAt = q("2026-03-01T00:00:00Z");
    listed.hidden = true;
    listed.mentionMe = 40;
    const ImRoomSummary team = projectRoomSummary(ImRoomSummaryV2::fromJson(roomJson(listed)));
    // Without a group role the projection falls back to "team"; the second half of the test sets
    // one, and it is taken over unchanged.
    QCOMPARE(team.role, q("team"));
    QCOMPARE(team.unread, 3);
    QCOMPARE(team.lastSeq, 42);
    // The read position stays 0 and is not worked out from the other numbers, which would give 42
    // - 3 = 39.
    QCOMPARE(team.lastReadSeq, 0);
    QCOMPARE(team.title, q("面料群"));
    QCOMPARE(team.pinnedAt, listed.pinnedAt);
    QVERIFY(team.hidden);

    listed.groupRole = q("admin");
    QCOMPARE(projectRoomSummary(ImRoomSummaryV2::fromJson(roomJson(listed))).role, q("admin"));
}

void TestImRoomListEntries::countsAsBusinessUnread_data()
{
    QTest::addColumn<QString>("extra"); // keys over a plain text message
    QTest::addColumn<bool>("counts");

    // A bare key and value without outer braces, so that the last row can splice it into an object
    // after msg_type.
    const QString recall =
        q(R"("system":{"v":1,"event_type":"system.message_recalled","actor":{"principal":"staff:8"},
        "targets":[],"recall":{"target_message_id":9,"target_room_seq":3,"actor_principal":"staff:8",
        "sender_principal":"staff:8"}})");
    QTest::newRow("text") << q("{}") << true;
    QTest::newRow("file") << q(R"({"msg_type":"file"})") << true;
    QTest::newRow("management event type") << q(R"({"msg_type":"management_event"})") << false;
    QTest::newRow("restricted type") << q(R"({"msg_type":"restricted"})") << false;
    // The message type stays plain text here; carrying the management_event object is enough to
    // keep it from counting.
    QTest::newRow("carries a management event")
        << q(R"({"management_event":{"event_id":"e","event_type":"member_added"}})") << false;
    QTest::newRow("system without recall") << q(R"({"msg_type":"system"})") << false;
    QTest::newRow("system announcing a recall") << q(R"({"msg_type":"system",)") + recall + q("}") << true;
}

void TestImRoomListEntries::countsAsBusinessUnread()
{
    QFETCH(QString, extra);
    QFETCH(bool, counts);
    // The namespace is spelled out because inside this slot the plain name would find the slot
    // itself, not the function under test.
    QCOMPARE(vandrel::countsAsBusinessUnread(liveMessage(5, q("staff:8"), Json::parse(extra.toStdString()))),
             counts);
}

void TestImRoomListEntries::unreadCount_data()
{
    QTest::addColumn<std::optional<qint64>>("v2Count"); // none: no v2 entry
    QTest::addColumn<qint64>("v2LastSeq");
    QTest::addColumn<bool>("listEntry");
    QTest::addColumn<qint64>("listLastSeq");
    QTest::addColumn<std::optional<qint64>>("previewSynced"); // none: no preview
    QTest::addColumn<qint64>("previewMessage");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<qint64>("cursor");
    QTest::addColumn<qint64>("unread");

    // QTest checks each streamed value against its column's type. Hence a typed empty optional
    // instead of std::nullopt, and the LL on the numbers, since a plain int is not a qint64.
    const std::optional<qint64> none;
    using O = std::optional<qint64>;
    // v2: the server's count while the cursor is behind the head.
    QTest::newRow("v2 cursor behind") << O(4) << 10LL << true << 10LL << none << 0LL << false << 6LL << 4LL;
    // The cursor has reached the head, 10 of 10, so the server's count of 4 is taken as out of
    // date and becomes 0.
    QTest::newRow("v2 cursor at head") << O(4) << 10LL << true << 10LL << none << 0LL << false << 10LL << 0LL;
    QTest::newRow("v2 cursor past head")
        << O(4) << 10LL << true << 10LL << none << 0LL << false << 12LL << 0LL;
    // A head of 0 means that none is known. The cursor at 5 is then not treated as past it, and
    // the server's 2 stands.
    QTest::newRow("v2 without head") << O(2) << 0LL << false << 0LL << none << 0LL << false << 5LL << 2LL;
    QTest::newRow("v2 negative count") << O(-3) << 10LL << true << 10LL << none << 0LL << false << 0LL << 0LL;
    // The preview reaches 20, far past the head, yet the result is still the server's 1.
    QTest::newRow("v2 ignores the preview")
        << O(1) << 10LL << true << 10LL << O(20) << 20LL << false << 2LL << 1LL;
    // Marked unread: at least 1, whatever the cursor.
    QTest::newRow("marked with 0") << O(0) << 10LL << true << 10LL << none << 0LL << true << 10LL << 1LL;
    // The mark only raises the count to at least 1: 5 stays 5, and the cursor at the head does not
    // clear it as it would without the mark.
    QTest::newRow("marked with 5") << O(5) << 10LL << true << 10LL << none << 0LL << true << 10LL << 5LL;
    QTest::newRow("marked and negative")
        << O(-1) << 10LL << true << 10LL << none << 0LL << true << 0LL << 1LL;
    // Only a list entry: the head minus the cursor.
    QTest::newRow("list, no preview") << none << 0LL << true << 12LL << none << 0LL << false << 9LL << 3LL;
    // The preview is synced to 10 but the list's head is 12, so it is too old to use: 12 - 9 = 3.
    QTest::newRow("list, stale preview")
        << none << 0LL << true << 12LL << O(10) << 10LL << false << 9LL << 3LL;
    // Synced as far as the head, the preview's message at 11 replaces the head: 11 - 9 = 2.
    QTest::newRow("list, synced preview")
        << none << 0LL << true << 12LL << O(12) << 11LL << false << 9LL << 2LL;
    // A synced preview without a message puts the head at 0, and 0 - 9 is held at 0.
    QTest::newRow("list, preview of nothing")
        << none << 0LL << true << 12LL << O(14) << 0LL << false << 9LL << 0LL;
    // 12 - 15 would be -3; the count never goes below 0.
    QTest::newRow("list, cursor ahead") << none << 0LL << true << 12LL << none << 0LL << false << 15LL << 0LL;
    QTest::newRow("list ignores the mark")
        << none << 0LL << true << 12LL << none << 0LL << true << 12LL << 0LL;
    // With neither kind of entry the result is 0, even with a preview and the mark set.
    QTest::newRow("no entry") << none << 0LL << false << 0LL << O(5) << 5LL << true << 0LL << 0LL;
}

void TestImRoomListEntries::unreadCount()
{
    QFETCH(std::optional<qint64>, v2Count);
    QFETCH(qint64, v2LastSeq);
    QFETCH(bool, listEntry);
    QFETCH(qint64, listLastSeq);
    QFETCH(std::optional<qint64>, previewSynced);
    QFETCH(qint64, previewMessage);
    QFETCH(bool, marked);
    QFETCH(qint64, cursor);
    QFETCH(qint64, unread);

    ImRoomSummaryV2 v2;
    v2.roomId = q("r");
    v2.unreadMessageCount = v2Count.value_or(0);
    v2.lastSeq = v2LastSeq;
    ImRoomSummary list;
    list.roomId = q("r");
    list.lastSeq = listLastSeq;
    list.unread = 99; // the list entry's own count plays no part
    const ImRoomPreview preview{.syncedSeq = previewSynced.value_or(0), .messageSeq = previewMessage};
    // Null pointers are what say "no entry" and "no preview"; the 0 that value_or fills in above
    // is then not passed on.
    QCOMPARE(roomUnreadCount(v2Count ? &v2 : nullptr, listEntry ? &list : nullptr,
                             previewSynced ? &preview : nullptr, marked, cursor),
             unread);
}

QTEST_GUILESS_MAIN(TestImRoomListEntries)
#include "tst_im_room_list_entries.moc"
