/*
 * Exercises the chat message type: reading it from wire JSON, the texts derived from it for
 * display and preview, and writing it back. Messages come from decode or withContent, which both
 * end in ImMessage::fromJson, and encoded results are compared as exact strings, so key order and
 * null versus absent keys count. Table-driven cases pair a slot ending in _data, which fills the
 * rows, with the slot that fetches them. The URL allow lists are installed for the whole run and
 * removed at its end. The envelope decode counter is shared by all messages, so tests compare
 * differences rather than absolute values.
 */
#include "records/im/im_message.h"
#include "records/im/im_preview_text.h"
#include "records/im/im_url_allow_lists.h"

#include "im_record_test_support.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A wrongly typed field throws ImWireTypeError out of this helper; wronglyTypedFieldsRaise relies
// on that, and in the other tests it would end the test as a failure.
ImMessage decode(const QString& text) { return ImMessage::fromJson(js(text)); }

// A message of `type` whose content is `content` (a JSON string value is built from it).
ImMessage withContent(const char* type, const QString& content, const QString& extra = QString())
{
    // The room_seq is fixed at 1 and no msg_id is set, so a case that needs a recall to be read
    // has to add the id through `extra`.
    Json json = Json::object();
    json["room_seq"] = 1;
    json["msg_type"] = type;
    json["content"] = content.toStdString();
    // `extra` is the text of a JSON object whose keys are laid over the three set above, so a key
    // named in both places takes its value from `extra`.
    if (!extra.isEmpty()) {
        // Held in a named variable because items() only refers to the object it walks; called on a
        // temporary inside the loop header, it would leave the loop reading a destroyed value.
        const Json more = js(extra);
        for (const auto& [key, value] : more.items())
            json[key] = value;
    }
    // Decoding, rather than filling in the fields directly, matters for agent messages: their
    // envelope is parsed during this call, which the decode-count tests depend on.
    return ImMessage::fromJson(json);
}

// Every key in the order the encoder writes it: a decoded copy must encode to exactly this.
const char* const kFullMessage =
    R"({"room_seq":42,"sender_role":"team","msg_type":"text","created_at":"2024-05-01T08:00:00Z","msg_id":901,"room_id":"r_1","sender_principal":"u:3","content":"@小助手 帮我查一下库存","sensitivity":"normal","source":"desktop","source_ts":1714550400,"source_seq":7,"mentions":[{"kind":"agent","id":"a1","display":"小助手"},{"kind":"user","id":"u:4"}],"management_event":{"event_id":"e1","event_type":"member_added","actor":{"principal":"u:1","display_name_snapshot":"张三"},"targets":[],"target_count":0,"occurred_at":"","audience_version":2},"reply":{"msg_id":880,"room_seq":40,"sender_principal":"u:4","sender_display":"李四","excerpt":"库存多少","excerpt_restricted":false,"excerpt_recalled":false},"system":{"v":1,"event_type":"system.agent_status","actor":{"principal":"agent:a1"},"targets":[],"agent_status":{"invocation_id":"i1","attempt":1,"agent_id":"a1","trigger_event_id":"ev1","trigger_room_seq":41,"state":"thinking"}},"recalled":{"actor_principal":"u:3","actor_display":"王五","sender_principal":"u:3","sender_display":"王五"},"voice_transcript":{"status":"done","text":"你好"},"listened":true,"corr_id":"c-1","restricted":false,"policy_version":"p3"})";

// Same host as the default URL in fileContent, so documents built there come from an allowed
// domain unless a row passes another URL.
const char* const kDocDomain = "files.vandrel-docs.cn";
const char* const kVodDomain = "vod.vandrel-media.cn";

// Content of an ordinary document message. It decodes to the fileMeta side of an artifact
// envelope, whereas kDescriptor below decodes to the descriptor side.
QString fileContent(const char* mime, const char* name, const char* url = "https://files.vandrel-docs.cn/d/1")
{
    // The values are pasted into the JSON text without escaping, so they must not contain quotes
    // or backslashes. Passing all three to one arg() call replaces the markers in a single pass; a
    // percent sequence inside a URL is then not taken for a marker.
    return QStringLiteral(R"({"doc_id":"d1","url":"%1","name":"%2","size":2048,"mime":"%3"})")
        .arg(QString::fromUtf8(url), QString::fromUtf8(name), QString::fromUtf8(mime));
}

// Complete artifact descriptor, used where a file message must be recognised as an artifact
// instead of a plain document.
const char* const kDescriptor =
    R"({"schema_version":1,"artifact_id":"art_1","name":"月报.pdf","mime":"application/pdf","size":1200,"sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","render_type":"pdf","capabilities":["download","preview"]})";

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase before the first and
// cleanupTestCase after the last. A slot ending in _data is not a test of its own: it is called to
// build the table for the slot whose name it extends, so the two names must stay in step.
class TestImMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void minimalMessage();
    void fullMessageRoundTripsInKeyOrder();
    void wronglyTypedFieldsRaise_data();
    void wronglyTypedFieldsRaise();
    void lenientFallbacks();
    void bundlePreviews_data();
    void bundlePreviews();
    void presenceFlagsWriteKeysBack_data();
    void presenceFlagsWriteKeysBack();
    void restrictedMessagesDropPrivateParts();
    void recallProjectionNeedsAMessageId();
    void agentEnvelope_data();
    void agentEnvelope();
    void agentEnvelopeDecodedOncePerMessage_data();
    void agentEnvelopeDecodedOncePerMessage();
    void agentEnvelopeOfAChangedContentIsDecodedAfresh();
    void previewText_data();
    void previewText();
    void artifactEnvelopeOnlyForVisibleFiles();
    void linkPresentation();
    void senderKinds_data();
    void senderKinds();
    void createdAtEpochSeconds();
    void mentions();
    void replyReferences();
    void forwardBundlePreviewText_data();
    void forwardBundlePreviewText();
    void agentChips();
    void voiceTranscripts_data();
    void voiceTranscripts();

private:
    // A member rather than a local of initTestCase, because setInstance is given its address and
    // the object has to outlive the tests that look it up.
    ImUrlAllowLists m_allowLists{{QString::fromLatin1(kDocDomain)}, QString::fromLatin1(kVodDomain)};
};

// Done once for the run, so no test may replace the instance without putting this one back.
void TestImMessage::initTestCase() { ImUrlAllowLists::setInstance(&m_allowLists); }

// Clears the global pointer while m_allowLists still exists; otherwise it would go on pointing at
// a member of a destroyed test object.
void TestImMessage::cleanupTestCase() { ImUrlAllowLists::setInstance(nullptr); }

void TestImMessage::minimalMessage()
{
    // Only room_seq is given, so whatever else is checked below is a default: empty strings for
    // the plain text fields, no value for the optional ones.
    const ImMessage message = decode(R"({"room_seq":12})");
    QCOMPARE(message.roomSeq, 12);
    QVERIFY(message.msgType.isEmpty());
    QVERIFY(message.senderRole.isEmpty());
    QVERIFY(message.createdAt.isEmpty());
    QVERIFY(message.policyVersion.isEmpty());
    QVERIFY(!message.msgId);
    QVERIFY(message.mentions.isEmpty());
    QVERIFY(message.bundlePreview.isEmpty());
    QVERIFY(!message.restricted);
    QCOMPARE(message.displayText(), QString());
    // Pins which keys are written even when nothing was received, and in what form: null, an empty
    // string, an empty list or false. The keys management_event, system, recalled and
    // bundle_preview must be missing here, because they are written only under conditions tested
    // further down.
    QCOMPARE(
        dumped(message.toJson()),
        R"({"room_seq":12,"sender_role":"","msg_type":"","created_at":"","msg_id":null,"room_id":null,"sender_principal":null,"content":null,"sensitivity":null,"source":null,"source_ts":null,"source_seq":null,"mentions":[],"reply":null,"voice_transcript":null,"listened":null,"corr_id":null,"restricted":false,"policy_version":""})");
}

void TestImMessage::fullMessageRoundTripsInKeyOrder()
{
    const QString text = QString::fromUtf8(kFullMessage);
    // Beyond the re-encoding at the end, individual fields are checked because a decoder and an
    // encoder that made the same mistake could still reproduce the text.
    const ImMessage message = decode(text);
    QCOMPARE(message.msgId, 901);
    QCOMPARE(*message.roomId, "r_1");
    QCOMPARE(message.mentions.size(), 2);
    QCOMPARE(message.managementEvent->eventType, "member_added");
    QCOMPARE(message.reply->excerpt, QString::fromUtf8("库存多少"));
    QCOMPARE(message.system.agentStatus->triggerRoomSeq, 41);
    // The recalled object in the JSON carries no target. Both target values are taken from the
    // message around it, msg_id 901 and room_seq 42.
    QCOMPARE(message.recalled->targetMessageId, 901);
    QCOMPARE(message.recalled->targetRoomSeq, 42);
    QCOMPARE(message.voiceTranscript->text, QString::fromUtf8("你好"));
    QCOMPARE(message.listened, true);
    QCOMPARE(*message.corrId, "c-1");

    // The input also holds values that could easily get lost on the way, such as
    // "excerpt_recalled":false in the reply and the empty occurred_at. They have to come back
    // because they were received.
    checkReencodes(message, text);
}

void TestImMessage::wronglyTypedFieldsRaise_data()
{
    // Each row has a single field of the wrong type and the name the error must report. For nested
    // objects that is the innermost key alone: a bad reply.msg_id is reported as "msg_id", without
    // the path.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("field");

    QTest::newRow("room_seq as text") << R"({"room_seq":"7"})"
                                      << "room_seq";
    QTest::newRow("room_id as number") << R"({"room_id":5})"
                                       << "room_id";
    QTest::newRow("msg_id as text") << R"({"msg_id":"9"})"
                                    << "msg_id";
    QTest::newRow("content as object") << R"({"content":{"text":"x"}})"
                                       << "content";
    QTest::newRow("sender_principal as bool") << R"({"sender_principal":true})"
                                              << "sender_principal";
    QTest::newRow("source_ts as text") << R"({"source_ts":"1"})"
                                       << "source_ts";
    QTest::newRow("corr_id as number") << R"({"corr_id":1})"
                                       << "corr_id";
    QTest::newRow("reply msg_id as text") << R"({"reply":{"msg_id":"1"}})"
                                          << "msg_id";
    QTest::newRow("management target_count as text") << R"({"management_event":{"target_count":"3"}})"
                                                     << "target_count";
    QTest::newRow("system recall id as text")
        << R"({"system":{"v":1,"event_type":"system.message_recalled","recall":{"target_message_id":"1"}}})"
        << "target_message_id";
    // Restriction does not relax the check on content: the number 7 still raises, although parts
    // such as management_event are skipped on a restricted message.
    QTest::newRow("content as number on restricted message")
        << R"({"restricted":true,"room_id":"r","content":7})"
        << "content";
    // The same profile_version passes unread in restrictedMessagesDropPrivateParts, where the
    // message is restricted; here it must raise.
    QTest::newRow("system profile version as text")
        << R"({"system":{"v":1,"event_type":"system.agent_profile_changed","agent_profile":{"profile_version":"2"}}})"
        << "profile_version";
}

void TestImMessage::wronglyTypedFieldsRaise()
{
    QFETCH(QString, json);
    QFETCH(QString, field);
    // QFAIL inside the block ends the row when nothing is thrown. Only ImWireTypeError is caught,
    // so an exception of another type does not count as the expected outcome.
    try {
        decode(json);
        QFAIL("expected a type error");
    } catch (const ImWireTypeError& error) {
        // Comparing the field name makes sure the error came from the value under test and not
        // from some other field in the row's JSON.
        QCOMPARE(QString::fromStdString(error.field()), field);
    }
}

void TestImMessage::lenientFallbacks()
{
    // These are the fields where a wrong type falls back to a default instead of raising. Nothing
    // is converted: the text "true" does not make the message restricted, and the number 1 does
    // not make it listened. The voice transcript is an object but has no status, so it is dropped
    // as well.
    const ImMessage message = decode(
        R"({"room_seq":7.9,"sender_role":5,"msg_type":["text"],"created_at":null,"restricted":"true",
            "listened":1,"mentions":{"kind":"agent"},"reply":"r","voice_transcript":{"text":"x"},
            "policy_version":false,"unknown":{"deep":[1,2]}})");
    // A fractional number is accepted for room_seq and cut to an integer, 7.9 to 7, while a number
    // sent as text raises.
    QCOMPARE(message.roomSeq, 7);
    QVERIFY(message.senderRole.isEmpty());
    QVERIFY(message.msgType.isEmpty());
    QVERIFY(message.createdAt.isEmpty());
    QVERIFY(!message.restricted);
    QVERIFY(!message.listened.has_value());
    QVERIFY(message.mentions.isEmpty());
    QVERIFY(!message.reply);
    QVERIFY(!message.voiceTranscript);
    QVERIFY(message.policyVersion.isEmpty());

    // Guards against treating false like a missing value: an absent flag has no value, a received
    // false has one.
    QCOMPARE(decode(R"({"listened":false})").listened, false);
    // The cut goes towards zero: -3.9 gives -3, where rounding down would give -4.
    QCOMPARE(decode(R"({"room_seq":-3.9})").roomSeq, -3);
    // Array elements that are not objects are skipped, objects are kept even when their fields are
    // unusable. Of the five elements two remain; in the second the id is a number, so it reads as
    // an empty string, as does the missing kind.
    const ImMessage mentions = decode(R"({"mentions":[1,"x",{"kind":"agent","id":"a1"},null,{"id":7}]})");
    QCOMPARE(mentions.mentions.size(), 2);
    QCOMPARE(mentions.mentions.at(1), (ImMention{"", "", std::nullopt}));
}

void TestImMessage::bundlePreviews_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("previews");

    // Seven entries, of which four are usable. B has a blank summary, the bare 7 is no object and
    // D has a numeric summary, so these are skipped without using up a place. A, C and E fill the
    // limit of three and F is left out. The summary of C is trimmed from " 3 " to "3".
    const QString five = QStringLiteral(R"([{"sender_display_name":"A","summary":"1"},
        {"sender_display_name":"B","summary":"   "},{"sender_display_name":"C","summary":" 3 "},
        7,{"sender_display_name":"D","summary":4},{"sender_display_name":"E","summary":"5"},
        {"sender_display_name":"F","summary":"6"}])");
    QTest::newRow("first three valid kept")
        << QStringLiteral(R"({"msg_type":"forward_bundle","bundle_preview":%1})").arg(five)
        << QStringList{"A:1", "C:3", "E:5"};
    // The same array as in the first row, so the empty result can only come from the restricted
    // flag; the next row does likewise for the message type.
    QTest::newRow("restricted")
        << QStringLiteral(R"({"msg_type":"forward_bundle","restricted":true,"bundle_preview":%1})").arg(five)
        << QStringList{};
    QTest::newRow("other message type")
        << QStringLiteral(R"({"msg_type":"text","bundle_preview":%1})").arg(five) << QStringList{};
    QTest::newRow("not an array") << R"({"msg_type":"forward_bundle","bundle_preview":{"a":1}})"
                                  << QStringList{};
}

void TestImMessage::bundlePreviews()
{
    QFETCH(QString, json);
    QFETCH(QStringList, previews);
    // Decoding never raises in this table: a bundle_preview of the wrong shape simply gives an
    // empty list.
    const ImMessage message = decode(json);
    QStringList found;
    for (const ImBundlePreview& p : message.bundlePreview)
        found << p.senderDisplayName + ":" + p.summary;
    QCOMPARE(found, previews);
    // Written back only when there is something to write.
    QCOMPARE(message.toJson().contains("bundle_preview"), !previews.isEmpty());
    // Decoding the encoded message has to give the same list, which shows that the trimming and
    // the limit of three do not change a list that has already been through them.
    if (!previews.isEmpty())
        QCOMPARE(ImMessage::fromJson(message.toJson()).bundlePreview, message.bundlePreview);
}

void TestImMessage::presenceFlagsWriteKeysBack_data()
{
    // For management_event, system and recalled the message remembers that the key was received,
    // apart from whether its value could be used. A received but unusable value is written back as
    // null, and a key that never came is not written.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written"); // empty: no key

    QTest::newRow("management event as number") << R"({"management_event":5})"
                                                << "management_event"
                                                << "null";
    QTest::newRow("no management event") << R"({})"
                                         << "management_event"
                                         << "";
    // Only the version differs from the readable system objects in this test, which carry "v":1.
    // The object is dropped as a whole, yet its key is still written.
    QTest::newRow("system of another version") << R"({"system":{"v":2}})"
                                               << "system"
                                               << "null";
    QTest::newRow("system null") << R"({"system":null})"
                                 << "system"
                                 << "null";
    QTest::newRow("no system") << R"({})"
                               << "system"
                               << "";
    // The projection itself is well formed; what is missing is the msg_id of the message, without
    // which it is not kept.
    QTest::newRow("recalled without message id") << R"({"room_seq":3,"recalled":{"actor_principal":"u:1",
        "sender_principal":"u:1"}})"
                                                 << "recalled"
                                                 << "null";
    QTest::newRow("no recalled") << R"({})"
                                 << "recalled"
                                 << "";
}

void TestImMessage::presenceFlagsWriteKeysBack()
{
    QFETCH(QString, json);
    QFETCH(QString, key);
    QFETCH(QString, written);
    const Json encoded = decode(json).toJson();
    const std::string k = key.toStdString();
    QCOMPARE(encoded.contains(k), !written.isEmpty());
    // The guard is needed because operator[] on a const JSON object must not be used with a key
    // that is absent.
    if (!written.isEmpty())
        QCOMPARE(dumped(encoded[k]), written);
}

void TestImMessage::restrictedMessagesDropPrivateParts()
{
    // Each part here is valid and would be read on an unrestricted message, so its absence
    // afterwards is due to the flag alone.
    const ImMessage message = decode(QString::fromUtf8(
        R"({"room_seq":5,"msg_id":3,"msg_type":"file","restricted":true,"content":"{}",
            "management_event":{"event_type":"member_added"},
            "reply":{"msg_id":1,"room_seq":1,"excerpt_restricted":true},
            "system":{"v":1,"event_type":"system.agent_profile_changed","actor":{"principal":"u:1"},
                      "agent_profile":{"agent_id":"a1","profile_version":2}},
            "voice_transcript":{"status":"done","text":"秘密"}})"));
    QVERIFY(!message.managementEvent);
    QVERIFY(!message.system.profileChange);
    QVERIFY(!message.voiceTranscript);
    // The reply is still read: the quote shows that its excerpt was withheld.
    QVERIFY(message.reply->excerptRestricted);
    const Json encoded = message.toJson();
    // The keys were present in the input, so they are written as null rather than left out, as in
    // presenceFlagsWriteKeysBack. The private contents do not reappear in the encoded form.
    QVERIFY(encoded["management_event"].is_null());
    QVERIFY(encoded["system"].is_null());
    // The restriction decides the preview before the message type does, so no file label is shown.
    QCOMPARE(message.previewText(), QString::fromUtf8("[内容不可见]"));

    // The parts a restricted message never reads cannot fail it either.
    const ImMessage unread = decode(
        R"({"restricted":true,"management_event":{"target_count":"3"},
            "system":{"v":1,"event_type":"system.agent_profile_changed","agent_profile":{"profile_version":"2"}}})");
    QVERIFY(unread.restricted);
}

void TestImMessage::recallProjectionNeedsAMessageId()
{
    // A fragment without surrounding braces, so that the same recall data can be placed in a
    // message with an id and in one without.
    const QString projection = QStringLiteral(
        R"("recalled":{"actor_principal":"u:9","actor_display":"管理员","sender_principal":"u:3","sender_display":""})");
    const ImMessage withId = decode(QStringLiteral(R"({"room_seq":8,"msg_id":77,%1})").arg(projection));
    QVERIFY(withId.recalled);
    // The actor u:9 and the sender u:3 differ, so this recall was made by someone else.
    QVERIFY(withId.recalled->byOther());
    QCOMPARE(withId.recalled->targetMessageId, 77);
    // The target id is not part of the written object. It is derived from the message again on the
    // next decode, so the output matches the four keys received.
    QCOMPARE(
        dumped(withId.toJson()["recalled"]),
        QString::fromUtf8(
            R"({"actor_principal":"u:9","actor_display":"管理员","sender_principal":"u:3","sender_display":""})"));

    const ImMessage withoutId = decode(QStringLiteral(R"({"room_seq":8,%1})").arg(projection));
    QVERIFY(!withoutId.recalled);
}

void TestImMessage::agentEnvelope_data()
{
    // The agentText column separates two cases that look alike: a null QString means that no
    // envelope was decoded, an empty one that an envelope was decoded and its text is empty.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("agentText"); // null: none

    const QString envelope = QString::fromUtf8(
        R"({"text":"本月销量 1200 件","chips":[{"source_type":"erp","ref":"r1","redaction_level":"none"}]})");
    QTest::newRow("agent envelope") << "agent" << envelope << QString::fromUtf8("本月销量 1200 件")
                                    << QString::fromUtf8("本月销量 1200 件");
    // An empty answer is still a valid envelope, so the display text is empty and does not fall
    // back to the raw JSON.
    QTest::newRow("agent without chips") << "agent"
                                         << R"({"text":""})"
                                         << ""
                                         << "";
    // When the content cannot be decoded as an envelope, the display text is the raw content. The
    // next two rows show the same for valid JSON of the wrong shape.
    QTest::newRow("agent content not json") << "agent"
                                            << "plain answer"
                                            << "plain answer" << QString();
    QTest::newRow("agent text not a string") << "agent"
                                             << R"({"text":5})"
                                             << R"({"text":5})" << QString();
    QTest::newRow("agent content an array") << "agent"
                                            << R"(["text"])"
                                            << R"(["text"])" << QString();
    // The message type decides whether an envelope is looked for. A text message that happens to
    // contain the same JSON is shown exactly as sent.
    QTest::newRow("text message with envelope json") << "text" << envelope << envelope << QString();
}

void TestImMessage::agentEnvelope()
{
    QFETCH(QString, type);
    QFETCH(QString, content);
    QFETCH(QString, display);
    QFETCH(QString, agentText);
    const ImMessage message = withContent(type.toLatin1().constData(), content);
    // The flag follows the type alone: it is true even for agent messages whose content does not
    // decode, so callers still have to check decodedAgentText.
    QCOMPARE(message.isAgentEnvelope(), type == "agent");
    QCOMPARE(message.displayText(), display);
    // isNull, not isEmpty, because the row with an empty answer expects a value.
    QCOMPARE(message.decodedAgentText().has_value(), !agentText.isNull());
    if (!agentText.isNull())
        QCOMPARE(*message.decodedAgentText(), agentText);
}

void TestImMessage::agentEnvelopeDecodedOncePerMessage_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("display");
    // In the raw string \n is a JSON escape, which decoding turns into the real line break of the
    // expected text.
    QTest::newRow("answer") << R"({"text":"- 第1项\n- 第2项"})" << QString::fromUtf8("- 第1项\n- 第2项");
    QTest::newRow("not json") << "plain answer"
                              << "plain answer";
    QTest::newRow("text not a string") << R"({"text":5})"
                                       << R"({"text":5})";
}

// However often a row, a preview or a copy of the message reads it, the envelope is parsed
// when the message is read from the wire and never again.
void TestImMessage::agentEnvelopeDecodedOncePerMessage()
{
    QFETCH(QString, content);
    QFETCH(QString, display);
    // The counter runs on across the whole program, earlier rows included, so only its growth from
    // here says anything.
    const qint64 before = ImAgentEnvelope::decodeCount();
    const ImMessage message = withContent("agent", content);
    // One decode is counted for the rows with unreadable content too. The failure must be
    // remembered like a result, or each later read would try the parse again.
    QCOMPARE(ImAgentEnvelope::decodeCount(), before + 1);

    for (int i = 0; i < 5; ++i) {
        // A fresh copy in each round checks that the remembered result travels with the message
        // and is not rebuilt by the copy.
        const ImMessage copy = message;
        QCOMPARE(message.displayText(), display);
        QCOMPARE(copy.displayText(), display);
        QCOMPARE(message.decodedAgentText(), copy.decodedAgentText());
        // The preview is built from the display text, trimmed and then shortened, so it needs no
        // parse of its own.
        QCOMPARE(copy.previewText(), imPreviewPrefix(display.trimmed()));
    }
    // Five rounds of five reads each, and the count still stands at the single decode made by
    // withContent.
    QCOMPARE(ImAgentEnvelope::decodeCount(), before + 1);
}

void TestImMessage::agentEnvelopeOfAChangedContentIsDecodedAfresh()
{
    const ImMessage message = withContent("agent", QStringLiteral(R"({"text":"旧的回答"})"));

    // The copy starts out with the text remembered for the old content. content is a plain public
    // field, so nothing is told of the assignment; the read itself has to notice that the
    // remembered text no longer belongs to it.
    ImMessage replaced = message;
    replaced.content = QStringLiteral(R"({"text":"新的回答"})");
    QCOMPARE(replaced.decodedAgentText(), std::optional<QString>(QStringLiteral("新的回答")));
    QCOMPARE(message.decodedAgentText(), std::optional<QString>(QStringLiteral("旧的回答")));

    ImMessage edited = message;
    // Edits the string in place, with the length unchanged, so comparing lengths would not be
    // enough to detect it. QString copies its shared data before the change, which leaves
    // `message` untouched.
    edited.content->replace(QStringLiteral("旧"), QStringLiteral("改"));
    QCOMPARE(edited.decodedAgentText(), std::optional<QString>(QStringLiteral("改的回答")));

    ImMessage cleared = message;
    // With the content gone, the remembered answer must not be returned either.
    cleared.content.reset();
    QCOMPARE(cleared.decodedAgentText(), std::nullopt);

    // An equal text in a buffer of its own is the same content: kept, not parsed again.
    ImMessage equal = message;
    // The trip through UTF-8 forces a new buffer. A plain assignment would share the buffer of
    // `message`, and a check that only compares addresses would pass unnoticed.
    equal.content = QString::fromUtf8(message.content->toUtf8());
    const qint64 before = ImAgentEnvelope::decodeCount();
    QCOMPARE(equal.decodedAgentText(), std::optional<QString>(QStringLiteral("旧的回答")));
    QCOMPARE(ImAgentEnvelope::decodeCount(), before);

    // Kept for a message changed outside the wire decoder once it is asked to.
    replaced.rememberAgentText();
    // Taken after the call to rememberAgentText, since that call may do the one parse needed; from
    // here on, reads must add none.
    const qint64 remembered = ImAgentEnvelope::decodeCount();
    QCOMPARE(replaced.displayText(), QStringLiteral("新的回答"));
    QCOMPARE(ImAgentEnvelope::decodeCount(), remembered);
    QCOMPARE(replaced, replaced);
    QVERIFY(!(replaced == message));
}

void TestImMessage::previewText_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("preview");

    // The content is a valid image, yet the restricted label wins over the image label.
    QTest::newRow("restricted file") << "file" << fileContent("image/png", "a.png")
                                     << R"({"restricted":true})" << QString::fromUtf8("[内容不可见]");
    QTest::newRow("unreadable file") << "file"
                                     << "not json"
                                     << "" << QString::fromUtf8("[不支持的消息]");
    // The JSON is well formed, but a name that climbs out of its folder makes the file unreadable
    // as a whole, so the name never appears in the preview.
    QTest::newRow("file with unsafe name")
        << "file" << fileContent("text/plain", "../etc") << "" << QString::fromUtf8("[不支持的消息]");
    // An image shows only its label; other files show the label followed by their name.
    QTest::newRow("image") << "file" << fileContent("image/png", "a.png") << ""
                           << QString::fromUtf8("[图片]");
    QTest::newRow("document") << "file" << fileContent("application/pdf", "报价.pdf") << ""
                              << QString::fromUtf8("[文件] 报价.pdf");
    // Listed like any file, even though it may not be fetched.
    QTest::newRow("document outside allow-list")
        << "file" << fileContent("application/pdf", "a.pdf", "https://evil.example/a") << ""
        << QString::fromUtf8("[文件] a.pdf");
    QTest::newRow("artifact") << "file" << QString::fromUtf8(kDescriptor) << ""
                              << QString::fromUtf8("[文件] 月报.pdf");
    // Recalling changes the preview of a file but not of a text, as the next row shows. The msg_id
    // is needed in both, or the recall would be dropped while decoding.
    QTest::newRow("recalled file")
        << "file" << fileContent("image/png", "a.png")
        << R"({"msg_id":4,"recalled":{"actor_principal":"u:1","sender_principal":"u:1"}})"
        << QString::fromUtf8("[不支持的消息]");
    QTest::newRow("recalled text keeps its text")
        << "text"
        << " hi "
        << R"({"msg_id":4,"recalled":{"actor_principal":"u:1","sender_principal":"u:1"}})"
        << "hi";
    // Content that is a JSON list is not a title, so the fixed label takes its place; the next row
    // has a real title, which is trimmed and used.
    QTest::newRow("bundle as json") << "forward_bundle"
                                    << R"([{"a":1}])"
                                    << "" << QString::fromUtf8("[聊天记录]");
    QTest::newRow("bundle title") << "forward_bundle" << QString::fromUtf8(" 群聊的聊天记录 ") << ""
                                  << QString::fromUtf8("群聊的聊天记录");
    // A text that is nothing but a link is replaced by a fixed label. With a mention on the
    // message, as in the following row, it counts as ordinary text and keeps the URL.
    QTest::newRow("link") << "text"
                          << " https://x.cn/a "
                          << "" << QString::fromUtf8("分享链接");
    QTest::newRow("link with mention") << "text"
                                       << "https://x.cn/a"
                                       << R"({"mentions":[{"kind":"user","id":"u"}]})"
                                       << "https://x.cn/a";
    // The ideographic space U+3000 is trimmed along with ordinary spaces and line breaks.
    QTest::newRow("text trimmed") << "text" << QString::fromUtf8("\u3000你好 \n") << ""
                                  << QString::fromUtf8("你好");
    QTest::newRow("agent answer") << "agent"
                                  << R"({"text":" done "})"
                                  << ""
                                  << "done";
    // A message of any length previews as one line's prefix; a cut never splits a code point.
    const QString longLine = QString::fromUtf8("面料到货后请按款号核对").repeated(100000);
    // Eleven characters repeated 100000 times give 1,100,000 UTF-16 units, of which only the first
    // kImPreviewMaxLength may be returned.
    QTest::newRow("megabyte line") << "text" << longLine << "" << longLine.left(kImPreviewMaxLength);
    // The emoji takes two UTF-16 units, the first in the last allowed place and the second just
    // past it. Cutting at the limit would leave half a pair, so the preview ends one unit short.
    const QString emojiAtCut = QString(kImPreviewMaxLength - 1, u'a') + QString::fromUtf8("😀") + "tail";
    QTest::newRow("pair at the cut") << "text" << emojiAtCut << "" << QString(kImPreviewMaxLength - 1, u'a');
    // Moved one place forward, the pair fills the last two allowed places exactly. It has to be
    // kept, and the preview uses the full length.
    const QString exact = QString(kImPreviewMaxLength - 2, u'b') + QString::fromUtf8("😀") + "tail";
    QTest::newRow("pair before the cut") << "text" << exact << "" << exact.left(kImPreviewMaxLength);
    const QString bullet = QString::fromUtf8("- 第一项 **款号** A-1");
    // The doubled backslash puts the two characters \n into the JSON, which decode to a line
    // break; the expected value therefore uses a real one. Line breaks and list marks inside the
    // text are kept.
    QTest::newRow("long agent answer")
        << "agent" << QStringLiteral(R"({"text":"%1"})").arg(QString(bullet + "\\n").repeated(5000)) << ""
        << QString(bullet + u'\n').repeated(5000).left(kImPreviewMaxLength);
    QTest::newRow("long bundle title")
        << "forward_bundle" << longLine << "" << longLine.left(kImPreviewMaxLength);
    QTest::newRow("management event type") << "management_event"
                                           << ""
                                           << ""
                                           << "";
}

void TestImMessage::previewText()
{
    QFETCH(QString, type);
    QFETCH(QString, content);
    QFETCH(QString, extra);
    QFETCH(QString, preview);
    // The rows without an `extra` pass an empty string, for which withContent adds no keys.
    QCOMPARE(withContent(type.toLatin1().constData(), content, extra).previewText(), preview);
}

void TestImMessage::artifactEnvelopeOnlyForVisibleFiles()
{
    const ImMessage artifact = withContent("file", QString::fromUtf8(kDescriptor));
    QVERIFY(artifact.artifactEnvelope());
    // An artifact fills `descriptor` and a plain document fills `fileMeta`, so code using the
    // envelope has to look at which one is set before reading it.
    QCOMPARE(artifact.artifactEnvelope()->descriptor->artifactId, "art_1");

    const ImMessage document = withContent("file", fileContent("application/pdf", "a.pdf"));
    QVERIFY(document.artifactEnvelope());
    QVERIFY(document.artifactEnvelope()->fileMeta);
    QCOMPARE(document.artifactEnvelope()->fileMeta->url, "https://files.vandrel-docs.cn/d/1");

    // The same descriptor that was accepted above is refused once the type is text, or once the
    // message is restricted.
    QVERIFY(!withContent("text", QString::fromUtf8(kDescriptor)).artifactEnvelope());
    QVERIFY(
        !withContent("file", QString::fromUtf8(kDescriptor), R"({"restricted":true})").artifactEnvelope());
}

void TestImMessage::linkPresentation()
{
    // Surrounding whitespace, here a tab and a space, does not stop a text from being a link. The
    // link text keeps the capital letter as typed, while the host is given in lower case.
    const auto link = withContent("text", "\thttps://Example.cn/p?q=1 ").linkPresentation();
    QVERIFY(link);
    QCOMPARE(link->text, "https://Example.cn/p?q=1");
    QCOMPARE(link->host, "example.cn");
    // (moc misreads "//" inside a raw string within a macro, so the content is built first)
    const QString agentLink = QString::fromUtf8(R"({"text":"https://x.cn"})");
    // The displayed answer is nothing but a link, yet agent messages get no link presentation.
    QVERIFY(!withContent("agent", agentLink).linkPresentation());
    QVERIFY(!withContent("text", "https://x.cn", R"({"restricted":true})").linkPresentation());
}

void TestImMessage::senderKinds_data()
{
    QTest::addColumn<QString>("json");
    // Held as an int so that the column can also express the absence of a sender, which the enum
    // has no place for here.
    QTest::addColumn<int>("senderKind"); // -1: none
    QTest::addColumn<RoleKind>("role");

    QTest::newRow("agent") << R"({"sender_principal":"agent:a1","sender_role":"agent"})"
                           << int(PrincipalKind::agent) << RoleKind::agent;
    QTest::newRow("service") << R"({"sender_principal":"svc:bot","sender_role":"team"})"
                             << int(PrincipalKind::service) << RoleKind::team;
    // The prefix counts only with its colon: "agent1" is not an agent but falls under staff, like
    // "u:1" in the next row.
    QTest::newRow("agent without colon") << R"({"sender_principal":"agent1","sender_role":"requester"})"
                                         << int(PrincipalKind::staff) << RoleKind::requester;
    // Role names are matched with their case, so "Team" is unknown while "team" is recognised.
    QTest::newRow("capitalised role") << R"({"sender_principal":"u:1","sender_role":"Team"})"
                                      << int(PrincipalKind::staff) << RoleKind::unknown;
    QTest::newRow("no sender") << R"({})" << -1 << RoleKind::unknown;
}

void TestImMessage::senderKinds()
{
    QFETCH(QString, json);
    QFETCH(int, senderKind);
    QFETCH(RoleKind, role);
    const ImMessage message = decode(json);
    // senderKind is empty when the message has no sender_principal, so it is mapped to the -1 of
    // the table before comparing.
    QCOMPARE(message.senderKind() ? int(*message.senderKind()) : -1, senderKind);
    QCOMPARE(message.senderRoleKind(), role);
}

void TestImMessage::createdAtEpochSeconds()
{
    // The fraction is dropped, not rounded: .999 seconds still gives the whole second, 1704067200.
    QCOMPARE(decode(R"({"created_at":"2024-01-01T00:00:00.999Z"})").createdAtEpochSeconds(), 1704067200);
    // An unreadable time gives 0, not an error, so callers cannot tell it from the start of the
    // epoch.
    QCOMPARE(decode(R"({"created_at":"yesterday"})").createdAtEpochSeconds(), 0);
}

void TestImMessage::mentions()
{
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    QVERIFY((ImMention{"agent", "a1"}).isAgent());
    // An agent mention needs both the exact kind "agent" and an id; the next line shows that the
    // kind is matched with its case.
    QVERIFY(!(ImMention{"agent", ""}).isAgent());
    QVERIFY(!(ImMention{"Agent", "a1"}).isAgent());
    // With no display name the key is left out, not written as null.
    QCOMPARE(dumped(ImMention{"user", "u:1"}.toJson()), R"({"kind":"user","id":"u:1"})");
    QCOMPARE(dumped(ImMention{"agent", "a1", QString::fromUtf8("小助手")}.toJson()),
             QString::fromUtf8(R"({"kind":"agent","id":"a1","display":"小助手"})"));
    // A non-string display reads as none.
    QCOMPARE(ImMention::fromJson(js(R"({"kind":"agent","id":"a1","display":3})")).display, std::nullopt);
}

void TestImMessage::replyReferences()
{
    const auto plain = ImReplyRef::tryFromJson(js(R"({"msg_id":5,"room_seq":4,"excerpt":"原文"})"));
    QVERIFY(plain);
    // Missing sender fields are written as empty strings, whereas excerpt_recalled does not
    // appear, because it was neither received nor set.
    QCOMPARE(
        dumped(plain->toJson()),
        QString::fromUtf8(
            R"({"msg_id":5,"room_seq":4,"sender_principal":"","sender_display":"","excerpt":"原文","excerpt_restricted":false})"));

    // Returns a changed copy: the excerpt is emptied, the flag is set and the ids stay. Because
    // the flag is now true, its key is written even though the original had none.
    const ImReplyRef recalled = plain->asRecalled();
    QVERIFY(recalled.excerpt.isEmpty());
    QVERIFY(recalled.excerptRecalled);
    QCOMPARE(recalled.msgId, 5);
    QCOMPARE(
        dumped(recalled.toJson()),
        R"({"msg_id":5,"room_seq":4,"sender_principal":"","sender_display":"","excerpt":"","excerpt_restricted":false,"excerpt_recalled":true})");

    // A received "excerpt_recalled": false is written back as it came.
    const auto explicitFalse = ImReplyRef::tryFromJson(js(R"({"msg_id":5,"excerpt_recalled":"yes"})"));
    // "yes" is no boolean, so the flag reads as false, but the presence of the key is kept
    // separately and decides whether it is written.
    QVERIFY(explicitFalse->hasExcerptRecalledKey);
    QVERIFY(!explicitFalse->excerptRecalled);
    QVERIFY(explicitFalse->toJson().contains("excerpt_recalled"));

    QVERIFY(!ImReplyRef::tryFromJson(js("[1]")));
    QVERIFY(!ImReplyRef::tryFromJson(Json()));
}

void TestImMessage::forwardBundlePreviewText_data()
{
    QTest::addColumn<QString>("content"); // null: no content
    QTest::addColumn<QString>("text");

    // A null string stands for absent content and is passed on as nullopt; the blank row below is
    // content that exists but has nothing to show. Both get the fixed label.
    QTest::newRow("none") << QString() << QString::fromUtf8("[聊天记录]");
    QTest::newRow("blank") << " \n" << QString::fromUtf8("[聊天记录]");
    // The leading space does not hide the JSON object: it still gives the label and is not shown
    // as a title.
    QTest::newRow("object") << R"( {"x":1})" << QString::fromUtf8("[聊天记录]");
    QTest::newRow("text") << QString::fromUtf8(" 张三和李四的聊天记录")
                          << QString::fromUtf8("张三和李四的聊天记录");
}

void TestImMessage::forwardBundlePreviewText()
{
    QFETCH(QString, content);
    QFETCH(QString, text);
    QCOMPARE(imForwardBundlePreviewText(content.isNull() ? std::nullopt : std::optional<QString>(content)),
             text);
}

void TestImMessage::agentChips()
{
    // The chips mix three cases: a full object with its keys in another order, a bare string,
    // which is skipped, and an object whose ref is a number, which is kept with empty fields. Two
    // chips remain.
    const auto envelope = ImAgentEnvelope::tryDecode(QString::fromUtf8(
        R"({"text":"答复","chips":[{"redaction_level":"masked","ref":"inv/7","source_type":"erp"},"x",{"ref":3}]})"));
    QVERIFY(envelope);
    QCOMPARE(envelope->chips,
             (QList<ImAgentChip>{ImAgentChip{"erp", "inv/7", "masked"}, ImAgentChip{"", "", ""}}));
    // Written in the fixed order, whatever order they came in.
    QCOMPARE(dumped(envelope->chips.first().toJson()),
             R"({"source_type":"erp","ref":"inv/7","redaction_level":"masked"})");
    // Chips that are not an array do not spoil the answer text.
    const auto noChips = ImAgentEnvelope::tryDecode(QStringLiteral(R"({"text":"ok","chips":{"ref":"r"}})"));
    QVERIFY(noChips);
    QVERIFY(noChips->chips.isEmpty());
    // Absent content and JSON that breaks off both give no envelope; neither raises an error.
    QVERIFY(!ImAgentEnvelope::tryDecode(std::nullopt));
    QVERIFY(!ImAgentEnvelope::tryDecode(QStringLiteral("{\"text\":")));
}

void TestImMessage::voiceTranscripts_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("encoded"); // empty: none

    QTest::newRow("done") << QString::fromUtf8(R"({"status":"done","text":"明天送货"})")
                          << QString::fromUtf8(R"({"status":"done","text":"明天送货"})");
    // The status alone makes a transcript. Missing or non-string text becomes an empty string and
    // is written as such, so the key is present in the output.
    QTest::newRow("pending without text") << R"({"status":"pending"})"
                                          << R"({"status":"pending","text":""})";
    QTest::newRow("text not a string") << R"({"status":"failed","text":5})"
                                       << R"({"status":"failed","text":""})";
    // Without a usable status the transcript is dropped, even though there is text.
    QTest::newRow("empty status") << R"({"status":"","text":"x"})"
                                  << "";
    QTest::newRow("status not a string") << R"({"status":1})"
                                         << "";
    QTest::newRow("not an object") << R"("done")"
                                   << "";
}

void TestImMessage::voiceTranscripts()
{
    QFETCH(QString, json);
    QFETCH(QString, encoded);
    // Called directly first, so that a failure here points at the projection and one further down
    // at the way the message uses it.
    const auto transcript = ImVoiceTranscript::tryFromProjection(js(json));
    QCOMPARE(transcript.has_value(), !encoded.isEmpty());
    if (transcript)
        QCOMPARE(dumped(transcript->toJson()), encoded);
    // The same projection on a message, and back.
    const ImMessage message = decode(QStringLiteral(R"({"room_seq":1,"voice_transcript":%1})").arg(json));
    QCOMPARE(message.voiceTranscript, transcript);
    // Unlike management_event or system, voice_transcript is written whether or not it could be
    // read, so a dropped transcript shows as null.
    QCOMPARE(dumped(message.toJson()["voice_transcript"]),
             encoded.isEmpty() ? QStringLiteral("null") : encoded);
}

// Starts the tests with a QCoreApplication, so no display is needed. The include after it brings
// in the moc output, required because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestImMessage)
#include "tst_im_message.moc"
