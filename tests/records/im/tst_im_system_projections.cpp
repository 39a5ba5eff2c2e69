/*
 * Checks how JSON "system" objects are decoded into recall, agent status and profile change
 * projections and encoded back, along with the recall placeholder text, room title changes and
 * management events. Three valid sample messages feed the first tests; edited() changes one field
 * at a time, so a changed result can be traced to that field. Bad input has two outcomes that the
 * tests keep apart: an empty result for missing or unacceptable values, and an ImWireTypeError for
 * a number field that holds another JSON type. Encoding tests compare exact text, so key order and
 * omitted keys count as part of the contract.
 */
#include "records/im/im_system_records.h"

#include "im_record_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The actor (u:7) and the sender (u:3) differ here, so this sample is a recall of someone else's
// message. Line breaks inside these raw strings fall between JSON tokens, where the parser ignores
// them.
const char* const kRecallSystem = R"({"v":1,"event_type":"system.message_recalled",
    "actor":{"principal":"u:7","display":"王五"},"targets":null,
    "recall":{"target_message_id":41,"target_room_seq":9,"actor_principal":"u:7","actor_display":"王五",
              "sender_principal":"u:3","sender_display":"李四"}})";

const char* const kStatusSystem =
    R"({"v":1,"event_type":"system.agent_status","actor":{"principal":"agent:a1"},
    "targets":[],"agent_status":{"invocation_id":"inv-1","attempt":1,"agent_id":"a1",
    "trigger_event_id":"ev-1","trigger_room_seq":5,"state":"thinking"}})";

const char* const kProfileSystem = R"({"v":1,"event_type":"system.agent_profile_changed",
    "actor":{"principal":"u:1","display":"张三"},"targets":null,
    "agent_profile":{"agent_id":"a1","profile_version":3,"customized":true}})";

enum class Found { none, recall, status, profile };

// Reduces a projection set to one value that a data row can state. If two projections were filled
// at once the result is none, so a row that expects recall, status or profile also fails when a
// second projection appears beside the right one.
Found which(const ImSystemProjections& p)
{
    const int count =
        int(p.recall.has_value()) + int(p.agentStatus.has_value()) + int(p.profileChange.has_value());
    if (count > 1)
        return Found::none; // never expected: the event types exclude each other
    if (p.recall)
        return Found::recall;
    if (p.agentStatus)
        return Found::status;
    if (p.profileChange)
        return Found::profile;
    return Found::none;
}

// `base` with one dotted path replaced by `replacement` (a JSON text, or absent to remove it).
Json edited(const char* base, const std::string& path, const char* replacement)
{
    // The path is walked inside this local copy, and node points into it. For
    // "recall.target_room_seq" the loop moves node to the "recall" object and leaves rest as
    // "target_room_seq"; for "v" there is no dot, so node stays at the root.
    Json json = Json::parse(base);
    Json* node = &json;
    std::string rest = path;
    for (size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.')) {
        node = &(*node)[rest.substr(0, dot)];
        rest = rest.substr(dot + 1);
    }
    // The replacement is parsed as JSON, so text needs its own quotes: "1" stores a number and
    // "\"1\"" stores a string. A null pointer removes the key, which differs from passing "null".
    if (replacement == nullptr)
        node->erase(rest);
    else
        (*node)[rest] = Json::parse(replacement);
    return json;
}

} // namespace

// The macro has to stand at global scope, outside the unnamed namespace, and come before Found is
// used as a test data column.
Q_DECLARE_METATYPE(Found)
class TestImSystemProjections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parsers_data();
    void parsers();
    void restrictedMessagesSkipProfileChanges();
    void wronglyTypedNumbersRaise_data();
    void wronglyTypedNumbersRaise();
    void decodedValues();
    void encodeRebuildsTheSystemObject_data();
    void encodeRebuildsTheSystemObject();
    void recallProjection_data();
    void recallProjection();
    void mergeKeepsPresentFields();
    void placeholderText_data();
    void placeholderText();
    void titleChange_data();
    void titleChange();
    void managementEventDecodesAndRoundTrips();
    void managementEventLenientParts();
    void managementEventTypeErrors_data();
    void managementEventTypeErrors();
};

void TestImSystemProjections::parsers_data()
{
    QTest::addColumn<Json>("system");
    QTest::addColumn<Found>("found");

    QTest::newRow("recall") << Json::parse(kRecallSystem) << Found::recall;
    QTest::newRow("agent status") << Json::parse(kStatusSystem) << Found::status;
    QTest::newRow("profile change") << Json::parse(kProfileSystem) << Found::profile;
    // The version is compared by numeric value, so 1.0 passes, while the string "1" two rows below
    // does not.
    QTest::newRow("version 1.0 is 1") << edited(kRecallSystem, "v", "1.0") << Found::recall;
    QTest::newRow("version 2") << edited(kRecallSystem, "v", "2") << Found::none;
    QTest::newRow("version as text") << edited(kRecallSystem, "v", "\"1\"") << Found::none;
    QTest::newRow("no version") << edited(kRecallSystem, "v", nullptr) << Found::none;
    QTest::newRow("recall payload as array") << edited(kRecallSystem, "recall", "[]") << Found::none;
    QTest::newRow("unknown event type")
        << edited(kRecallSystem, "event_type", "\"system.other\"") << Found::none;
    QTest::newRow("event type case differs")
        << edited(kRecallSystem, "event_type", "\"System.message_recalled\"") << Found::none;
    // The status sample has no "recall" key. Once its event type says recall, the agent_status
    // payload is not picked up instead: type and payload key must agree.
    QTest::newRow("payload under another type's key")
        << edited(kStatusSystem, "event_type", "\"system.message_recalled\"") << Found::none;
    QTest::newRow("not an object") << Json::parse("[1]") << Found::none;
    QTest::newRow("null") << Json() << Found::none;

    // Sequence numbers and ids must be positive. Zero gives no projection, just like a missing
    // field, and does not raise.
    QTest::newRow("recall seq 0") << edited(kRecallSystem, "recall.target_room_seq", "0") << Found::none;
    QTest::newRow("recall id missing")
        << edited(kRecallSystem, "recall.target_message_id", nullptr) << Found::none;
    QTest::newRow("recall sender empty")
        << edited(kRecallSystem, "recall.sender_principal", "\"\"") << Found::none;
    QTest::newRow("recall actor not text")
        << edited(kRecallSystem, "recall.actor_principal", "7") << Found::none;
    // A real number is accepted where an integer is expected, unlike a string, which raises. The
    // row checks only that a recall comes out, not which id it holds.
    QTest::newRow("recall real id truncated")
        << edited(kRecallSystem, "recall.target_message_id", "41.9") << Found::recall;

    // Dismissal is accepted together with "done" but makes a "failed" status invalid, as the next
    // row shows. Two edits are chained by dumping the first result, because edited() takes its
    // base as text; the temporary string lives until the end of the full expression.
    QTest::newRow("status done dismissed")
        << edited(edited(kStatusSystem, "agent_status.state", "\"done\"").dump().c_str(),
                  "agent_status.dismissed", "true")
        << Found::status;
    QTest::newRow("status failed dismissed")
        << edited(edited(kStatusSystem, "agent_status.state", "\"failed\"").dump().c_str(),
                  "agent_status.dismissed", "true")
        << Found::none;
    // The string "true" does not count as dismissed. If it did, this failed status would be
    // rejected like the one in the row above.
    QTest::newRow("status dismissed as text")
        << edited(edited(kStatusSystem, "agent_status.state", "\"failed\"").dump().c_str(),
                  "agent_status.dismissed", "\"true\"")
        << Found::status;
    QTest::newRow("status capitalised")
        << edited(kStatusSystem, "agent_status.state", "\"Thinking\"") << Found::none;
    // A missing attempt gives no projection, whereas an attempt of the wrong type raises; see
    // wronglyTypedNumbersRaise_data().
    QTest::newRow("status attempt absent")
        << edited(kStatusSystem, "agent_status.attempt", nullptr) << Found::none;
    QTest::newRow("status attempt 0") << edited(kStatusSystem, "agent_status.attempt", "0") << Found::none;
    QTest::newRow("status trigger seq absent")
        << edited(kStatusSystem, "agent_status.trigger_room_seq", nullptr) << Found::none;
    QTest::newRow("status no trigger event")
        << edited(kStatusSystem, "agent_status.trigger_event_id", "\"\"") << Found::none;

    // A profile change needs a usable actor in the outer object, because the payload does not name
    // who made the change.
    QTest::newRow("profile actor missing") << edited(kProfileSystem, "actor", nullptr) << Found::none;
    QTest::newRow("profile actor not object") << edited(kProfileSystem, "actor", "\"u:1\"") << Found::none;
    QTest::newRow("profile actor blank")
        << edited(kProfileSystem, "actor.principal", "\" \\u3000\"") << Found::none;
    QTest::newRow("profile agent id spaces")
        << edited(kProfileSystem, "agent_profile.agent_id", "\"   \"") << Found::none;
    QTest::newRow("profile version 0")
        << edited(kProfileSystem, "agent_profile.profile_version", "0") << Found::none;
}

void TestImSystemProjections::parsers()
{
    QFETCH(Json, system);
    QFETCH(Found, found);
    // The second argument is the restricted flag. It stays false here so that all three kinds can
    // be produced.
    QCOMPARE(which(ImSystemProjections::fromSystem(system, false)), found);
}

void TestImSystemProjections::restrictedMessagesSkipProfileChanges()
{
    // The same sample yields a profile change when the flag is false, so the empty result comes
    // from the flag alone.
    QVERIFY(ImSystemProjections::fromSystem(Json::parse(kProfileSystem), true).isEmpty());
    // The other two are still read for a restricted message.
    QCOMPARE(which(ImSystemProjections::fromSystem(Json::parse(kRecallSystem), true)), Found::recall);
    QCOMPARE(which(ImSystemProjections::fromSystem(Json::parse(kStatusSystem), true)), Found::status);
}

// Each row puts a non-number into a field that must be a number. The expected name is the bare
// key, such as "target_room_seq", without the "recall" prefix that edited() uses.
void TestImSystemProjections::wronglyTypedNumbersRaise_data()
{
    QTest::addColumn<Json>("system");
    QTest::addColumn<QString>("field");

    QTest::newRow("recall id as text")
        << edited(kRecallSystem, "recall.target_message_id", "\"41\"") << "target_message_id";
    QTest::newRow("recall seq as bool")
        << edited(kRecallSystem, "recall.target_room_seq", "true") << "target_room_seq";
    QTest::newRow("status attempt as text")
        << edited(kStatusSystem, "agent_status.attempt", "\"1\"") << "attempt";
    QTest::newRow("status trigger seq as object")
        << edited(kStatusSystem, "agent_status.trigger_room_seq", "{}") << "trigger_room_seq";
    QTest::newRow("profile version as text")
        << edited(kProfileSystem, "agent_profile.profile_version", "\"3\"") << "profile_version";
}

void TestImSystemProjections::wronglyTypedNumbersRaise()
{
    QFETCH(Json, system);
    QFETCH(QString, field);
    try {
        ImSystemProjections::fromSystem(system, false);
        // Reached only if decoding did not throw. Without this line a decoder that quietly
        // accepted the value would pass the test.
        QFAIL("expected a type error");
    } catch (const ImWireTypeError& error) {
        QCOMPARE(QString::fromStdString(error.field()), field);
    }
}

void TestImSystemProjections::decodedValues()
{
    const ImSystemProjections recall = ImSystemProjections::fromSystem(Json::parse(kRecallSystem), false);
    // The extra parentheses around the braced value keep the preprocessor from splitting it at its
    // commas into several macro arguments. The same form is used throughout these tests.
    QCOMPARE(*recall.recall,
             (ImRecallInfo{41, 9, "u:7", QString::fromUtf8("王五"), "u:3", QString::fromUtf8("李四")}));
    // True because the actor u:7 is not the sender u:3.
    QVERIFY(recall.recall->byOther());

    const ImSystemProjections status = ImSystemProjections::fromSystem(Json::parse(kStatusSystem), false);
    // The sample has no "dismissed" key, and the last member shows that a missing one decodes to
    // false.
    QCOMPARE(*status.agentStatus,
             (ImAgentPresentationStatus{"inv-1", 1, "a1", "ev-1", 5, "thinking", false}));

    const ImSystemProjections profile = ImSystemProjections::fromSystem(Json::parse(kProfileSystem), false);
    // The last two values come from the outer "actor" object, the first three from
    // "agent_profile".
    QCOMPARE(*profile.profileChange, (ImAgentProfileChange{"a1", 3, true, "u:1", QString::fromUtf8("张三")}));
}

void TestImSystemProjections::encodeRebuildsTheSystemObject_data()
{
    QTest::addColumn<Json>("system");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("recall")
        << Json::parse(kRecallSystem)
        << QString::fromUtf8(
               R"({"v":1,"event_type":"system.message_recalled","actor":{"principal":"u:7","display":"王五"},"targets":null,"recall":{"target_message_id":41,"target_room_seq":9,"actor_principal":"u:7","actor_display":"王五","sender_principal":"u:3","sender_display":"李四"}})");
    // An empty display name and a missing one both lead to an omitted key. The outer actor loses
    // its display too, although the input still had one there, so it is rebuilt from the recall
    // payload and not copied.
    QTest::newRow("recall without display names")
        << edited(edited(kRecallSystem, "recall.actor_display", "\"\"").dump().c_str(),
                  "recall.sender_display", nullptr)
        << QString::fromUtf8(
               R"({"v":1,"event_type":"system.message_recalled","actor":{"principal":"u:7"},"targets":null,"recall":{"target_message_id":41,"target_room_seq":9,"actor_principal":"u:7","sender_principal":"u:3"}})");
    // The actor is rebuilt from the agent id, whatever the server sent.
    QTest::newRow("agent status")
        << edited(kStatusSystem, "actor.principal", "\"svc:x\"")
        << R"({"v":1,"event_type":"system.agent_status","actor":{"principal":"agent:a1"},"targets":[],"agent_status":{"invocation_id":"inv-1","attempt":1,"agent_id":"a1","trigger_event_id":"ev-1","trigger_room_seq":5,"state":"thinking"}})";
    // "dismissed" is written only when true; the row above, where it is false, has no such key.
    QTest::newRow("dismissed agent status")
        << edited(edited(kStatusSystem, "agent_status.state", "\"done\"").dump().c_str(),
                  "agent_status.dismissed", "true")
        << R"({"v":1,"event_type":"system.agent_status","actor":{"principal":"agent:a1"},"targets":[],"agent_status":{"invocation_id":"inv-1","attempt":1,"agent_id":"a1","trigger_event_id":"ev-1","trigger_room_seq":5,"state":"done","dismissed":true}})";
    QTest::newRow("profile change")
        << Json::parse(kProfileSystem)
        << QString::fromUtf8(
               R"({"v":1,"event_type":"system.agent_profile_changed","actor":{"principal":"u:1","display":"张三"},"targets":null,"agent_profile":{"agent_id":"a1","profile_version":3,"customized":true}})");
    // With no projection present the encoder writes JSON null. Decoding null gives an empty set
    // again, so the round trip in the test also holds for this row.
    QTest::newRow("nothing") << edited(kRecallSystem, "v", "2") << "null";
}

void TestImSystemProjections::encodeRebuildsTheSystemObject()
{
    QFETCH(Json, system);
    QFETCH(QString, encoded);
    const ImSystemProjections projections = ImSystemProjections::fromSystem(system, false);
    QCOMPARE(dumped(projections.toJson()), encoded);
    // What was written reads back as the same projections.
    QCOMPARE(ImSystemProjections::fromSystem(projections.toJson(), false), projections);
}

// In this form the JSON holds only the people involved. The message id and room sequence are
// passed in separately, and each must be above zero for a result.
void TestImSystemProjections::recallProjection_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("messageId");
    QTest::addColumn<qint64>("roomSeq");
    QTest::addColumn<bool>("valid");

    const QString full = QStringLiteral(R"({"actor_principal":"u:1","sender_principal":"u:1"})");
    QTest::newRow("complete") << full << qint64(5) << qint64(3) << true;
    QTest::newRow("message without id") << full << qint64(0) << qint64(3) << false;
    QTest::newRow("no sequence") << full << qint64(5) << qint64(0) << false;
    QTest::newRow("no sender") << R"({"actor_principal":"u:1"})" << qint64(5) << qint64(3) << false;
    QTest::newRow("not an object") << "true" << qint64(5) << qint64(3) << false;
}

void TestImSystemProjections::recallProjection()
{
    QFETCH(QString, value);
    QFETCH(qint64, messageId);
    QFETCH(qint64, roomSeq);
    QFETCH(bool, valid);

    const auto info = ImRecallInfo::tryFromProjection(js(value), messageId, roomSeq);
    QCOMPARE(info.has_value(), valid);
    // Rows that expect no result end here, since there is nothing left to inspect.
    if (!info)
        return;
    QCOMPARE(info->targetMessageId, messageId);
    QCOMPARE(info->targetRoomSeq, roomSeq);
    // Both principals are u:1, so this is a sender recalling their own message.
    QVERIFY(!info->byOther());
    // Unlike the system object, this form writes missing display names as empty strings, and it
    // leaves out the id and sequence that the caller supplies when reading.
    QCOMPARE(dumped(info->toProjectionJson()),
             R"({"actor_principal":"u:1","actor_display":"","sender_principal":"u:1","sender_display":""})");
}

void TestImSystemProjections::mergeKeepsPresentFields()
{
    const ImRecallInfo kept{0, 9, "u:7", "", "u:3", QString::fromUtf8("李四")};
    const ImRecallInfo arriving{41, 8, "u:8", QString::fromUtf8("王五"), "", "x"};
    // Each field is merged by itself: the existing value wins if present, otherwise the arriving
    // one fills the gap. Id 0 becomes 41 and the empty actor display is filled, while sequence 9
    // stays over 8 and the sender display stays over "x".
    QCOMPARE(kept.mergedWith(arriving),
             (ImRecallInfo{41, 9, "u:7", QString::fromUtf8("王五"), "u:3", QString::fromUtf8("李四")}));
    // A negative id counts as missing too.
    QCOMPARE((ImRecallInfo{-1, -1, "", "", "", ""}).mergedWith(arriving), arriving);
}

void TestImSystemProjections::placeholderText_data()
{
    QTest::addColumn<QString>("actorDisplay");
    QTest::addColumn<bool>("actorIsMe");
    QTest::addColumn<bool>("byOther");
    QTest::addColumn<QString>("senderDisplay");
    QTest::addColumn<QString>("text");

    QTest::newRow("I recalled mine") << "" << true << false << "" << QString::fromUtf8("你撤回了一条消息");
    QTest::newRow("I recalled someone's")
        << QString::fromUtf8("张三") << true << true << QString::fromUtf8("李四")
        << QString::fromUtf8("你撤回了李四的一条消息");
    QTest::newRow("I recalled someone nameless's")
        << "" << true << true << "" << QString::fromUtf8("有人撤回了一条消息");
    QTest::newRow("admin recalled someone's")
        << QString::fromUtf8("王五") << false << true << QString::fromUtf8("李四")
        << QString::fromUtf8("王五撤回了李四的一条消息");
    // A missing actor name also leads to the generic text; the known sender name is then dropped
    // and not shown alone.
    QTest::newRow("nameless admin") << "" << false << true << QString::fromUtf8("李四")
                                    << QString::fromUtf8("有人撤回了一条消息");
    QTest::newRow("sender recalled own")
        << QString::fromUtf8("李四") << false << false << QString::fromUtf8("李四")
        << QString::fromUtf8("李四撤回了一条消息");
    QTest::newRow("nameless sender") << "" << false << false << "" << QString::fromUtf8("有人撤回了一条消息");
}

void TestImSystemProjections::placeholderText()
{
    QFETCH(QString, actorDisplay);
    QFETCH(bool, actorIsMe);
    QFETCH(bool, byOther);
    QFETCH(QString, senderDisplay);
    QFETCH(QString, text);
    QCOMPARE(imRecallPlaceholderText(actorDisplay, actorIsMe, byOther, senderDisplay), text);
}

void TestImSystemProjections::titleChange_data()
{
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("title"); // null QString: no change

    // This character takes one UTF-16 unit, so QString length and code point count agree for it.
    // The emoji below takes two units, which is what tells the two ways of counting apart.
    const QString cjk80 = QString(80, QChar(0x6C34));
    QString emoji80;
    for (int i = 0; i < 80; ++i)
        emoji80 += QString::fromUtf8("👕");
    Json value = Json::object();
    // The comma expression first sets the title and then yields the whole object for the row. The
    // parentheses are needed, and value is reused because each row stores its own copy.
    QTest::newRow("80 cjk") << (value["title"] = cjk80.toStdString(), value) << cjk80;
    QTest::newRow("81 cjk") << (value["title"] = (cjk80 + QChar(0x6C34)).toStdString(), value) << QString();
    // Counted in code points: 80 emoji are 160 UTF-16 units.
    QTest::newRow("80 emoji") << (value["title"] = emoji80.toStdString(), value) << emoji80;
    QTest::newRow("trimmed") << js(QString::fromUtf8(R"({"title":"\u3000 新群名 \n"})"))
                             << QString::fromUtf8("新群名");
    // Trimming comes before the length check: the text has 82 characters with its spaces and 80
    // without, so it is accepted.
    QTest::newRow("81 with spaces around 80")
        << (value["title"] = (" " + cjk80 + " ").toStdString(), value) << cjk80;
    QTest::newRow("blank") << js(R"({"title":"  "})") << QString();
    QTest::newRow("number") << js(R"({"title":5})") << QString();
    QTest::newRow("not an object") << js(R"("title")") << QString();
}

void TestImSystemProjections::titleChange()
{
    QFETCH(Json, value);
    QFETCH(QString, title);
    const auto change = ImRoomTitleChange::tryFromProjection(value);
    // Null and empty strings differ here. Only a null title means that no change is expected.
    QCOMPARE(change.has_value(), !title.isNull());
    if (change)
        QCOMPARE(change->title, title);
}

void TestImSystemProjections::managementEventDecodesAndRoundTrips()
{
    const QString text = QString::fromUtf8(
        R"({"event_id":"me-1","event_type":"member_added","actor":{"principal":"u:1","display_name_snapshot":"张三"},"targets":[{"principal":"u:2","display_name_snapshot":"李四","membership_epoch":3}],"target_count":5,"occurred_at":"2024-05-01T08:00:00Z","audience_version":12,"room_title_change":{"title":"面料群"}})");
    const auto event = ImManagementEvent::tryFromJson(js(text));
    QVERIFY(event);
    QCOMPARE(event->eventType, ImManagementEvent::kMemberAdded);
    QCOMPARE(event->actor, (ImPrincipalSnapshot{"u:1", QString::fromUtf8("张三")}));
    QCOMPARE(event->targets.size(), 1);
    QCOMPARE(event->targets.first(), (ImManagementEventTarget{"u:2", QString::fromUtf8("李四"), 3}));
    // The count is read from its own field. It is 5 although one target is listed, so it must not
    // be derived from the list size.
    QCOMPARE(event->targetCount, 5);
    QCOMPARE(event->audienceVersion, 12);
    QCOMPARE(event->roomTitleChange->title, QString::fromUtf8("面料群"));
    checkReencodes(*event, text);
}

void TestImSystemProjections::managementEventLenientParts()
{
    // Tolerated oddities: an actor that is text becomes an empty snapshot, the entries 7 and null
    // are dropped from the targets, and a blank title counts as no title change.
    const auto event = ImManagementEvent::tryFromJson(
        js(R"({"event_type":"room_disbanded","actor":"u:1","targets":[7,{"principal":"u:2"},null],
               "room_title_change":{"title":" "},"extra":1})"));
    QVERIFY(event);
    QCOMPARE(event->actor, ImPrincipalSnapshot{});
    QCOMPARE(event->targets.size(), 1);
    QCOMPARE(event->targets.first().membershipEpoch, 0);
    // A missing count stays 0 even though one target was kept.
    QCOMPARE(event->targetCount, 0);
    QVERIFY(!event->roomTitleChange);
    // Missing fields are written back with default values, but an absent title change leaves out
    // its key, and the unknown "extra" key is not carried over.
    QCOMPARE(
        dumped(event->toJson()),
        R"({"event_id":"","event_type":"room_disbanded","actor":{"principal":"","display_name_snapshot":""},"targets":[{"principal":"u:2","display_name_snapshot":"","membership_epoch":0}],"target_count":0,"occurred_at":"","audience_version":0})");

    // Only a value that is not an object is refused outright; the event above was accepted without
    // an event id.
    QVERIFY(!ImManagementEvent::tryFromJson(js("5")));
    QVERIFY(!ImManagementEvent::tryFromJson(js("[]")));
}

// The leniency for missing parts ends at number fields with a wrong type. The last row shows that
// an error inside a single target fails the whole event and does not just drop that target.
void TestImSystemProjections::managementEventTypeErrors_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("target_count as text") << R"({"target_count":"2"})";
    QTest::newRow("audience_version as bool") << R"({"audience_version":true})";
    QTest::newRow("membership_epoch as text") << R"({"targets":[{"membership_epoch":"1"}]})";
}

void TestImSystemProjections::managementEventTypeErrors()
{
    QFETCH(QString, json);
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImManagementEvent::tryFromJson(js(json)));
}

// The guiless main runs the tests without a GUI application. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestImSystemProjections)
#include "test_metatypes.h"
#include "tst_im_system_projections.moc"
