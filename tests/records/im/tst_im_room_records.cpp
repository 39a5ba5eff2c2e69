/*
 * Checks how room lists, room summaries, terminal receipts, room settings and read results are
 * decoded from JSON and written back. Most tests are tables: a _data slot supplies JSON with the
 * expected outcome, and the slot of the same name decodes it and compares what comes out, usually
 * as encoded text, so key order matters too. Bad input has two separate outcomes that must not be
 * mixed up: some values degrade to a default, others raise ImWireTypeError. The closing tests fill
 * an ImRoomSummary by hand and check its derived values and its encoding. The tests share nothing
 * but two constant JSON texts.
 */
#include "records/im/im_room_records.h"
#include "records/im/im_system_records.h"

#include "im_record_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A complete room-list entry, keys in wire order.
const char* const kFullRoom = R"({"room_id":"r1","title":"面料询价","direct_peer_principal":"staff:9",
    "direct_peer_avatar_url":"cdn.example/9.png","direct_peer_signature":"今天发货","room_type":"direct",
    "scene":"chat","phase":"active","group_role":null,"last_seq":120,"unread_message_count":3,
    "mention_me_unread_seq":118,"mention_all_unread_seq":null,"updated_at":"2024-05-01T08:00:00Z",
    "pinned_at":"2024-04-30T10:00:00Z","muted":true,"hidden":false,
    "terminal":{"terminal_event_id":"t1","kind":"removed","actor":{"principal":"staff:1",
    "display_name_snapshot":"张三"},"occurred_at":"2024-05-01T09:00:00Z"}})";

// The line breaks fall between members, never inside a string, so they disappear once the text is
// parsed and dumped for comparison.
const char* const kFullReceipt =
    R"({"schema_version":1,"terminal_event_id":"t1","room_id":"r1","kind":"disbanded",
    "membership_epoch":4,"actor":{"principal":"staff:1","display_name_snapshot":"张三"},
    "occurred_at":"2024-05-01T09:00:00Z","leave_seq":77,"acked_at":null})";

} // namespace

// The table tests depend on the pairing of names: QTest fills the rows from the slot with the
// _data suffix before it runs the slot without it.
class TestImRoomRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roomList_data();
    void roomList();
    void summaryFieldRules_data();
    void summaryFieldRules();
    void summaryRoundTripKeepsKeyOrder();
    void terminalReceipt_data();
    void terminalReceipt();
    void roomSetting_data();
    void roomSetting();
    void readResult_data();
    void readResult();
    void readResultRejectsNonTextRoomId();
    void legacySummaryDerivedValues_data();
    void legacySummaryDerivedValues();
    void legacySummaryEncoding();
};

void TestImRoomRecords::roomList_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("roomIds"); // empty with `fails` set: the decode raises
    // Needed because an empty roomIds alone could not tell a list without rooms from a decode that
    // throws.
    QTest::addColumn<bool>("fails");

    // A rooms member that is not an array counts as no rooms and raises nothing. The strictness
    // starts with the values inside an entry.
    QTest::newRow("rooms is a number") << R"({"schema_version":2,"rooms":5})" << QStringList() << false;
    QTest::newRow("rooms absent") << R"({"schema_version":2})" << QStringList() << false;
    QTest::newRow("rooms is an object") << R"({"rooms":{"room_id":"a"}})" << QStringList() << false;
    // The expected order b, a shows that entries stay in the order they arrived and are not sorted
    // by id.
    QTest::newRow("non-objects skipped, order kept")
        << R"({"rooms":["x",null,{"room_id":"b"},7,{"room_id":"a"}]})" << QStringList{"b", "a"} << false;
    // Room a is fine, yet it is not returned: a counter sent as text raises, and the exception
    // leaves no partial list behind.
    QTest::newRow("one bad counter fails the whole list")
        << R"({"rooms":[{"room_id":"a"},{"room_id":"b","last_seq":"12"}]})" << QStringList() << true;
    // A mention position may be absent, but a value of the wrong type raises, and true is not
    // accepted as 1.
    QTest::newRow("bad mention position fails the list")
        << R"({"rooms":[{"room_id":"a","mention_all_unread_seq":true}]})" << QStringList() << true;
    // The version is checked as a number even when there are no rooms to decode.
    QTest::newRow("non-numeric schema version")
        << R"({"schema_version":"2","rooms":[]})" << QStringList() << true;
}

void TestImRoomRecords::roomList()
{
    QFETCH(QString, json);
    QFETCH(QStringList, roomIds);
    QFETCH(bool, fails);

    // A failing row has no list to look at, so it ends here; ids are compared for the other rows
    // alone.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImRoomListV2::fromJson(js(json)));
        return;
    }
    const ImRoomListV2 list = ImRoomListV2::fromJson(js(json));
    QStringList ids;
    for (const ImRoomSummaryV2& room : list.rooms)
        ids << room.roomId;
    QCOMPARE(ids, roomIds);
}

void TestImRoomRecords::summaryFieldRules_data()
{
    // Each row decodes one entry and checks how one key comes back out of toJson.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("key");
    // The value as JSON text, so an expected string carries its own quotes, while null, numbers
    // and booleans stand bare.
    QTest::addColumn<QString>("encoded");

    QTest::newRow("last_seq real truncates") << R"({"last_seq":12.9})"
                                             << "last_seq"
                                             << "12";
    // A counter that is absent or null reads as 0. Sent as text it would raise instead, as the
    // room list rows show.
    QTest::newRow("last_seq absent") << R"({})"
                                     << "last_seq"
                                     << "0";
    QTest::newRow("last_seq null") << R"({"last_seq":null})"
                                   << "last_seq"
                                   << "0";
    // Unlike last_seq, a missing mention position stays null, so "no mention" remains distinct
    // from position 0.
    QTest::newRow("mention absent is null") << R"({})"
                                            << "mention_me_unread_seq"
                                            << "null";
    QTest::newRow("mention real") << R"({"mention_me_unread_seq":7.5})"
                                  << "mention_me_unread_seq"
                                  << "7";
    // Flags are strict: the text "true" is not the boolean true and reads as false, without an
    // error.
    QTest::newRow("muted as text") << R"({"muted":"true"})"
                                   << "muted"
                                   << "false";
    QTest::newRow("hidden absent") << R"({})"
                                   << "hidden"
                                   << "false";
    QTest::newRow("hidden true") << R"({"hidden":true})"
                                 << "hidden"
                                 << "true";
    // What decides is whether terminal is an object. Text gives null, while the empty object in
    // the next row gives a record whose fields are all empty.
    QTest::newRow("terminal as text") << R"({"terminal":"removed"})"
                                      << "terminal"
                                      << "null";
    QTest::newRow("terminal empty object")
        << R"({"terminal":{}})"
        << "terminal"
        << R"({"terminal_event_id":"","kind":"","actor":{"principal":"","display_name_snapshot":""},"occurred_at":""})";
    // The damage stays local: an actor of the wrong type becomes an empty actor, and the kind
    // "left" beside it survives.
    QTest::newRow("terminal with malformed actor")
        << R"({"terminal":{"kind":"left","actor":[1]}})"
        << "terminal"
        << R"({"terminal_event_id":"","kind":"left","actor":{"principal":"","display_name_snapshot":""},"occurred_at":""})";
    // The escape stands for the ideographic space U+3000, so trimming has to cover Unicode white
    // space and not just the ASCII blanks in front.
    QTest::newRow("signature trimmed") << R"({"direct_peer_signature":"  在忙\u3000"})"
                                       << "direct_peer_signature"
                                       << R"("在忙")";
    // Nothing remains after trimming, and that is written as null, not as an empty string.
    QTest::newRow("blank signature") << R"({"direct_peer_signature":"   "})"
                                     << "direct_peer_signature"
                                     << "null";
    QTest::newRow("signature as number") << R"({"direct_peer_signature":5})"
                                         << "direct_peer_signature"
                                         << "null";
    // Optional text of the wrong type becomes null. The title two rows' worth below is not
    // optional, so there the same number 9 becomes an empty string.
    QTest::newRow("peer principal as number") << R"({"direct_peer_principal":9})"
                                              << "direct_peer_principal"
                                              << "null";
    QTest::newRow("title as number") << R"({"title":9})"
                                     << "title"
                                     << R"("")";
    QTest::newRow("group role kept") << R"({"group_role":"admin"})"
                                     << "group_role"
                                     << R"("admin")";
    QTest::newRow("pinned_at as bool") << R"({"pinned_at":true})"
                                       << "pinned_at"
                                       << "null";
}

void TestImRoomRecords::summaryFieldRules()
{
    QFETCH(QString, entry);
    QFETCH(QString, key);
    QFETCH(QString, encoded);

    checkFieldRule<ImRoomSummaryV2>(entry, key, encoded, 18);
}

void TestImRoomRecords::summaryRoundTripKeepsKeyOrder()
{
    // The expected text is the parsed source dumped again. That removes the literal's line breaks
    // but leaves its key order, which toJson then has to reproduce.
    const Json source = js(kFullRoom);
    const ImRoomSummaryV2 room = ImRoomSummaryV2::fromJson(source);
    checkReencodes(room, dumped(source));
    // A failed check inside a helper returns from the helper alone, so the test has to ask before
    // it goes on.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(room.roomTypeKind(), RoomTypeKind::direct);
    // Guards the next line, which dereferences the optional.
    QVERIFY(room.terminal.has_value());
    QCOMPARE(room.terminal->actor.displayNameSnapshot, QStringLiteral("张三"));

    // The same entry is placed inside a list, so the list's own keys, server_time among them, have
    // to survive the round trip along with the room.
    const Json list =
        js(QStringLiteral(R"({"schema_version":2,"server_time":"2024-05-01T10:00:00Z","rooms":[%1]})")
               .arg(QString::fromUtf8(kFullRoom)));
    QCOMPARE(dumped(ImRoomListV2::fromJson(list).toJson()), dumped(list));
}

void TestImRoomRecords::terminalReceipt_data()
{
    QTest::addColumn<QString>("json");
    // A row can leave this empty when its input already has every key in the written order;
    // terminalReceipt() then expects the input back.
    QTest::addColumn<QString>("encoded"); // empty: same as the input

    QTest::newRow("full") << kFullReceipt << "";
    QTest::newRow("acknowledged")
        << R"({"schema_version":1,"terminal_event_id":"t2","room_id":"r2","kind":"left","membership_epoch":1,"actor":{"principal":"staff:2","display_name_snapshot":""},"occurred_at":"x","leave_seq":3,"acked_at":"2024-05-02T00:00:00Z"})"
        << "";
    // Missing counters become 0 and missing texts empty, but acked_at becomes null. The actor is
    // written as an object with empty fields, not as null.
    QTest::newRow("empty reply")
        << "{}"
        << R"({"schema_version":0,"terminal_event_id":"","room_id":"","kind":"","membership_epoch":0,"actor":{"principal":"","display_name_snapshot":""},"occurred_at":"","leave_seq":0,"acked_at":null})";
    // 9.99 truncates to 9 and does not round to 10. The numeric actor becomes an empty one, and
    // the numeric acked_at becomes null.
    QTest::newRow("actor as number, reals truncate")
        << R"({"leave_seq":9.99,"actor":17,"acked_at":5})"
        << R"({"schema_version":0,"terminal_event_id":"","room_id":"","kind":"","membership_epoch":0,"actor":{"principal":"","display_name_snapshot":""},"occurred_at":"","leave_seq":9,"acked_at":null})";
}

void TestImRoomRecords::terminalReceipt()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    const ImTerminalReceipt receipt = ImTerminalReceipt::fromJson(js(json));
    checkReencodes(receipt, encoded.isEmpty() ? dumped(js(json)) : encoded);
    if (QTest::currentTestFailed())
        return;

    // These three counters must raise when sent as text. The JSON is parsed afresh in each round,
    // so exactly one of them is replaced at a time. In the empty row the assignment adds the key.
    for (const char* key : {"schema_version", "membership_epoch", "leave_seq"}) {
        Json broken = js(json);
        broken[key] = "4";
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImTerminalReceipt::fromJson(broken));
    }
}

void TestImRoomRecords::roomSetting_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("pinned and muted")
        << R"({"room_id":"r1","pinned_at":"2024-05-01T00:00:00Z","muted":true,"hidden":false})"
        << R"({"room_id":"r1","pinned_at":"2024-05-01T00:00:00Z","muted":true,"hidden":false})";
    // Nothing raises here, unlike the counters of a receipt: 5 becomes an empty room id, 0 a null
    // pinned_at, and both 1 and "true" read as false. The extra member is not written back.
    QTest::newRow("malformed values degrade")
        << R"({"room_id":5,"pinned_at":0,"muted":1,"hidden":"true","extra":1})"
        << R"({"room_id":"","pinned_at":null,"muted":false,"hidden":false})";
    // An array is read as if it were an object without members, so it gives the defaults and no
    // error.
    QTest::newRow("not an object") << "[1,2]"
                                   << R"({"room_id":"","pinned_at":null,"muted":false,"hidden":false})";
}

void TestImRoomRecords::roomSetting()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    const ImRoomSetting setting = ImRoomSetting::fromJson(js(json));
    checkReencodes(setting, encoded);
}

void TestImRoomRecords::readResult_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("encoded");

    // Every row answers a request for room "r1" at seq 40.
    QTest::newRow("empty reply takes the request's values")
        << "{}"
        << R"({"room_id":"r1","last_read_seq":40,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})";
    QTest::newRow("not an object")
        << R"("ok")"
        << R"({"room_id":"r1","last_read_seq":40,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})";
    // The text "41" is not converted. The result takes 40 from the request, where a room list
    // would raise on a counter sent as text.
    QTest::newRow("last read as text falls back silently")
        << R"({"last_read_seq":"41"})"
        << R"({"room_id":"r1","last_read_seq":40,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})";
    // Each real loses its fraction: 45.5 gives 45, 2.5 gives 2 and 43.2 gives 43. The valid 45
    // also wins over the requested 40.
    QTest::newRow("real counts truncate")
        << R"({"room_id":"r1","last_read_seq":45.5,"unread_message_count":2.5,"mention_me_unread_seq":43.2,"mention_all_unread_seq":44})"
        << R"({"room_id":"r1","last_read_seq":45,"unread_message_count":2,"mention_me_unread_seq":43,"mention_all_unread_seq":44})";
    // A null room id counts as absent and takes r1 from the request. Other non-text ids raise,
    // which readResultRejectsNonTextRoomId() covers.
    QTest::newRow("null room id and malformed counters")
        << R"({"room_id":null,"last_read_seq":true,"unread_message_count":"3","mention_me_unread_seq":"7","mention_all_unread_seq":[1]})"
        << R"({"room_id":"r1","last_read_seq":40,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})";
    // The reply names r9 although r1 was asked for, and the reply wins. A caller cannot assume
    // that the result carries the id it sent.
    QTest::newRow("server's room id is taken")
        << R"({"room_id":"r9","last_read_seq":50})"
        << R"({"room_id":"r9","last_read_seq":50,"unread_message_count":0,"mention_me_unread_seq":null,"mention_all_unread_seq":null})";
}

void TestImRoomRecords::readResult()
{
    QFETCH(QString, reply);
    QFETCH(QString, encoded);
    // The last two arguments are the fallbacks for room_id and last_read_seq. The other fields
    // fall back to 0 or null.
    const ImRoomReadResult result = ImRoomReadResult::fromJson(js(reply), QStringLiteral("r1"), 40);
    QCOMPARE(dumped(result.toJson()), encoded);
}

void TestImRoomRecords::readResultRejectsNonTextRoomId()
{
    // A number, an object and a boolean: each is present and not null, so the request's id must
    // not silently replace it.
    for (const char* reply : {R"({"room_id":5})", R"({"room_id":{}})", R"({"room_id":false})"}) {
        try {
            ImRoomReadResult::fromJson(Json::parse(reply), QStringLiteral("r1"), 40);
            // Reached when the decode returns normally, which is the failure this test looks for;
            // the message is the reply that was wrongly accepted.
            QFAIL(reply);
        } catch (const ImWireTypeError& e) {
            // The exception has to name the offending key, not merely have the right type.
            QCOMPARE(e.field(), std::string("room_id"));
        }
    }
}

void TestImRoomRecords::legacySummaryDerivedValues_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("roomType");
    QTest::addColumn<QString>("updatedAt");
    QTest::addColumn<bool>("disbanded");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<qint64>("updatedAtSeconds");

    // An archived chat counts as disbanded too. 1714521600 is midnight UTC on 1 May 2024 in
    // seconds since the epoch.
    QTest::newRow("archived chat") << "chat"
                                   << "archived"
                                   << "group"
                                   << "2024-05-01T00:00:00Z" << true << false << qint64(1714521600);
    QTest::newRow("disbanded chat") << "chat"
                                    << "disbanded"
                                    << "direct"
                                    << "" << true << true << qint64(0);
    // A time that cannot be parsed gives 0, the same as the empty one above, so 0 means that no
    // usable time is there.
    QTest::newRow("active chat") << "chat"
                                 << "active"
                                 << "direct"
                                 << "not a time" << false << true << qint64(0);
    // The phase counts for the chat scene alone, so this room is not disbanded. 08:00 at +08:00 is
    // midnight UTC, hence the same seconds as in the first row; ignoring the offset would add
    // 28800.
    QTest::newRow("other scene disbanded")
        << "service"
        << "disbanded"
        << ""
        << "2024-05-01T08:00:00+08:00" << false << false << qint64(1714521600);
    // Comparison is case-sensitive on both fields: "Chat" is not the chat scene, so archived has
    // no effect, and "Direct" is not a direct room.
    QTest::newRow("capitalised direct is a group") << "Chat"
                                                   << "archived"
                                                   << "Direct"
                                                   << "" << false << false << qint64(0);
}

void TestImRoomRecords::legacySummaryDerivedValues()
{
    QFETCH(QString, scene);
    QFETCH(QString, phase);
    QFETCH(QString, roomType);
    QFETCH(QString, updatedAt);
    QFETCH(bool, disbanded);
    QFETCH(bool, direct);
    QFETCH(qint64, updatedAtSeconds);

    ImRoomSummary summary;
    summary.scene = scene;
    summary.phase = phase;
    summary.roomType = roomType;
    summary.updatedAt = updatedAt;
    QCOMPARE(summary.isDisbandedChatRoom(), disbanded);
    // The column tells direct from everything else; it does not state which other kind an empty or
    // unknown type maps to.
    QCOMPARE(summary.roomTypeKind() == RoomTypeKind::direct, direct);
    QCOMPARE(summary.updatedAtEpochSeconds(), updatedAtSeconds);
}

void TestImRoomRecords::legacySummaryEncoding()
{
    ImRoomSummary summary;
    summary.roomId = QStringLiteral("r1");
    summary.title = QStringLiteral("大货跟进");
    summary.directPeerSignature = QStringLiteral("在忙");
    summary.roomType = QStringLiteral("group");
    summary.scene = QStringLiteral("chat");
    summary.phase = QStringLiteral("active");
    summary.role = QStringLiteral("member");
    summary.unread = 2;
    summary.lastSeq = 30;
    summary.lastReadSeq = 28;
    summary.updatedAt = QStringLiteral("2024-05-01T00:00:00Z");
    summary.muted = true;
    // This type has its own keys, such as role, unread and last_read_seq, which ImRoomSummaryV2
    // does not write. The principal, avatar and pinned_at were not set and come out as null, and
    // the unset hidden as false. The adjacent literals join into one line without blanks, which
    // the exact comparison needs.
    QCOMPARE(
        dumped(summary.toJson()),
        QStringLiteral(R"({"room_id":"r1","title":"大货跟进","direct_peer_principal":null,)"
                       R"("direct_peer_avatar_url":null,"direct_peer_signature":"在忙","room_type":"group",)"
                       R"("scene":"chat","phase":"active","role":"member","unread":2,"last_seq":30,)"
                       R"("last_read_seq":28,"updated_at":"2024-05-01T00:00:00Z","pinned_at":null,)"
                       R"("muted":true,"hidden":false})"));

    // A copy with a changed title leaves the original untouched.
    ImRoomSummary renamed = summary;
    renamed.title = QStringLiteral("新标题");
    QCOMPARE(renamed.title, QStringLiteral("新标题"));
    QCOMPARE(summary.title, QStringLiteral("大货跟进"));
}

// No GUI is needed for these records. The include that follows brings in the meta-object code for
// the Q_OBJECT class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestImRoomRecords)
#include "tst_im_room_records.moc"
