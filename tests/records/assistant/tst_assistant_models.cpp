/*
 * Checks the assistant records one at a time: strict decoding with exact error texts, encoding
 * with a fixed key order, conversion of time text, patched copies, and the rules for replies,
 * titles and file cards. Two builders give a small valid message and conversation, and the
 * decoding rows alter them, mostly one key at a time, so an expected error points to that key.
 * Encoding checks compare text or decode the result again, which ties the two directions together.
 * The test object holds an allow list of sample domains for its whole life, so it is in place
 * before the first case runs.
 */
#include "assistant_record_samples.h"
#include "records/assistant/assistant_models.h"
#include "records/assistant/assistant_time.h"
#include "scoped_im_url_allow_lists.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The keys stand in the order in which a message is encoded and the time has three fraction
// digits. One test compares this text with the encoder's output, so reordering the literal would
// break it.
Json modelsMessageJson()
{
    return Json::parse(R"({"id":"m1","conversation_id":"c1","role":"assistant","markdown":"共 128 件",
        "status":"completed","created_at":"2026-03-14T02:00:00.000Z"})");
}

// The count and the conversation id agree with the single message put in below, so the unchanged
// result is accepted and a row fails only through its own edit.
Json modelsConversationJson()
{
    Json conversation = Json::parse(R"({"id":"c1","title":"本月销量","created_at":"2026-03-14T01:00:00.000Z",
        "updated_at":"2026-03-14T02:00:00.000Z","message_count":1,"messages_loaded":true})");
    conversation["messages"] = Json::array({modelsMessageJson()});
    return conversation;
}

// `base` with `key` set to `valueJson` (removed when empty), inside a conversation when
// `inMessage` is set.
QString modelsWith(bool inMessage, const std::string& key, const std::string& valueJson)
{
    Json conversation = modelsConversationJson();
    // A reference, so the edit lands inside the conversation that is written out at the end. A
    // copy of the message would leave the output unchanged.
    Json& target = inMessage ? conversation["messages"][0] : conversation;
    if (valueJson.empty())
        target.erase(key);
    else
        target[key] = Json::parse(valueJson);
    return QString::fromStdString(conversation.dump());
}

// Reports only the first broken rule, since decoding stops at the throw. That is what lets some
// rows check the order of the rules by breaking two of them.
QString modelsErrorOf(const QString& json)
{
    try {
        AssistantConversation::fromJson(Json::parse(json.toStdString()));
    } catch (const FormatError& e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

class TestAssistantModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversationDecoding_data();
    void conversationDecoding();
    void plainMessageEncodesSixKeys();
    void fullMessageRoundTrips();
    void conversationEncodingOrder();
    void times_data();
    void times();
    void copyWithRules();
    void replyRule_data();
    void replyRule();
    void replyMetaFromReply();
    void titles_data();
    void titles();
    void exceptionTextAndMeta();
    void derivedFileCards();

private:
    // As a member it is built before the test methods run and destroyed after the last one, so no
    // single test has to set it up.
    ScopedImUrlAllowLists m_domains{assistantSampleDocDomains()};
};

// Values are JSON text: 17 becomes a number, while a string needs its own quotes inside the raw
// literal. This lets a row give a key the wrong type as easily as a wrong value.
void TestAssistantModels::conversationDecoding_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("valid") << QString::fromStdString(modelsConversationJson().dump()) << "<accepted>";
    // The id is wrong here as well, so the row proves that messages is checked before it.
    QTest::newRow("messages first") << QString(R"({"id":1})") << "messages must be a list";
    QTest::newRow("id") << modelsWith(false, "id", "3") << "id must be a string";
    QTest::newRow("title") << modelsWith(false, "title", "") << "title must be a string";
    QTest::newRow("created_at empty")
        << modelsWith(false, "created_at", R"("")") << "created_at must be an ISO timestamp";
    QTest::newRow("created_at no date")
        << modelsWith(false, "created_at", R"("yesterday")") << "created_at must be an ISO timestamp";
    // A number gets the same message as unreadable text, so the error does not tell a wrong type
    // from a wrong value.
    QTest::newRow("updated_at") << modelsWith(false, "updated_at", "17")
                                << "updated_at must be an ISO timestamp";
    // archived_at is treated more gently than the other two times: an unreadable value does not
    // refuse the conversation.
    QTest::newRow("archived_at empty is lenient")
        << modelsWith(false, "archived_at", R"("")") << "<accepted>";
    QTest::newRow("archived_at garbage is lenient")
        << modelsWith(false, "archived_at", "[1]") << "<accepted>";
    QTest::newRow("message not object")
        << modelsWith(false, "messages", "[1]") << "messages[] must be an object";
    QTest::newRow("message_count -1")
        << modelsWith(false, "message_count", "-1") << "message_count must be a non-negative int or null";
    // The count must be an integer in the JSON itself, so 1.0 is refused although its value is
    // whole.
    QTest::newRow("message_count 1.0")
        << modelsWith(false, "message_count", "1.0") << "message_count must be a non-negative int or null";
    QTest::newRow("messages_loaded yes")
        << modelsWith(false, "messages_loaded", R"("yes")") << "messages_loaded must be a bool";
    // Numbers do not pass as booleans; 1 is refused just like the text "yes".
    QTest::newRow("messages_loaded 1")
        << modelsWith(false, "messages_loaded", "1") << "messages_loaded must be a bool";
    // A revision starts at 1, so 0 is refused here, while a message_count of 0 is accepted.
    QTest::newRow("history_revision 0")
        << modelsWith(false, "history_revision", "0") << "history_revision must be a positive int or null";
    QTest::newRow("unknown keys ignored") << modelsWith(false, "colour", R"("red")") << "<accepted>";
    QTest::newRow("message id") << modelsWith(true, "id", "") << "id must be a string";
    QTest::newRow("message conversation_id")
        << modelsWith(true, "conversation_id", "1") << "conversation_id must be a string";
    QTest::newRow("role") << modelsWith(true, "role", R"("system")") << "role has an unsupported value";
    QTest::newRow("markdown") << modelsWith(true, "markdown", "null") << "markdown must be a string";
    QTest::newRow("status sending") << modelsWith(true, "status", R"("sending")")
                                    << "status has an unsupported value";
    // Both fields are wrong, and the error names the role, so the role is checked before the
    // markdown. The lambda is called on the spot because the edit helper changes only one key.
    QTest::newRow("role before markdown") << QString::fromStdString([] {
        Json c = modelsConversationJson();
        c["messages"][0]["role"] = "x";
        c["messages"][0]["markdown"] = 1;
        return c.dump();
    }()) << "role has an unsupported value";
    // The text has the right shape but names month 13, so matching the pattern is not enough; the
    // date must exist.
    QTest::newRow("message created_at") << modelsWith(true, "created_at", R"("2026-13-01T00:00:00Z")")
                                        << "created_at must be an ISO timestamp";
    QTest::newRow("request_id number")
        << modelsWith(true, "request_id", "5") << "request_id must be a string or null";
    // An explicit null counts as no request id, as the error text of the row before says.
    QTest::newRow("request_id null") << modelsWith(true, "request_id", "null") << "<accepted>";
    QTest::newRow("reply_meta list") << modelsWith(true, "reply_meta", "[]")
                                     << "reply_meta must be an object";
    QTest::newRow("failure_meta text")
        << modelsWith(true, "failure_meta", R"("x")") << "failure_meta must be an object";
    QTest::newRow("failure kind") << modelsWith(true, "failure_meta",
                                                R"({"error_kind":"gone","retriable":true})")
                                  << "error_kind has an unsupported value";
    QTest::newRow("failure retriable")
        << modelsWith(true, "failure_meta", R"({"error_kind":"timeout","retriable":1})")
        << "retriable must be a bool";
    // From here each reply_meta row adds the keys that the one before stumbled over, so the check
    // order is result_state, is_mock, data_as_of, source_labels. A missing later key does not hide
    // the earlier error.
    QTest::newRow("result_state") << modelsWith(true, "reply_meta", R"({"result_state":"ok"})")
                                  << "result_state has an unsupported value";
    QTest::newRow("is_mock") << modelsWith(true, "reply_meta", R"({"result_state":"empty","is_mock":0})")
                             << "is_mock must be a bool";
    QTest::newRow("data_as_of") << modelsWith(true, "reply_meta",
                                              R"({"result_state":"empty","is_mock":false,"data_as_of":""})")
                                << "data_as_of must be an ISO timestamp";
    // One number among the labels refuses the list and with it the conversation; labels are not
    // filtered one by one.
    QTest::newRow("source_labels") << modelsWith(true, "reply_meta",
                                                 R"({"result_state":"empty","is_mock":false,
                                                 "data_as_of":"2026-03-14T00:00:00Z","source_labels":["a",1]})")
                                   << "source_labels must be a string list";
    // File cards are the exception to strict decoding: a bad card is left out and the message
    // around it survives.
    QTest::newRow("bad file cards are dropped, not fatal")
        << modelsWith(true, "artifacts", R"([{"x":1}])") << "<accepted>";
    // The same leniency holds when the whole value has the wrong type.
    QTest::newRow("file cards not a list")
        << modelsWith(true, "assistant_files", R"({"x":1})") << "<accepted>";
}

void TestAssistantModels::conversationDecoding()
{
    QFETCH(QString, json);
    QFETCH(QString, error);
    QCOMPARE(modelsErrorOf(json), error);
}

// A message without optional data must write only its six basic keys, with no nulls or empty lists
// for the rest.
void TestAssistantModels::plainMessageEncodesSixKeys()
{
    const AssistantMessage message = AssistantMessage::fromJson(modelsMessageJson());
    // Comparing the dumped text checks key order and time format too, which a comparison of parsed
    // values could miss.
    QCOMPARE(message.toJson().dump(), modelsMessageJson().dump());
    QCOMPARE(message.toJson().size(), size_t(6));
    QVERIFY(!message.requestId && !message.replyMeta && !message.failureMeta);
    QVERIFY(message.artifacts.isEmpty() && message.assistantFiles.isEmpty());
    QCOMPARE(AssistantMessage::fromJson(message.toJson()), message);
}

// Fills in the optional keys together. The status stays completed, so the decoder accepts reply
// meta and failure meta on a message that has not failed.
void TestAssistantModels::fullMessageRoundTrips()
{
    Json json = modelsMessageJson();
    json["request_id"] = "request-1773453600000000-1";
    json["reply_meta"] = Json::parse(
        R"({"result_state":"insufficient","is_mock":true,"data_as_of":"2026-03-13T16:00:00.000Z","source_labels":["销售单"]})");
    json["failure_meta"] = Json::parse(R"({"error_kind":"interrupted","retriable":true})");
    Json artifacts = Json::array();
    // Four artifacts are one more than a message keeps. Decoding cuts the list to three instead of
    // refusing the message.
    for (const char* id : {"a1", "a2", "a3", "a4"})
        artifacts.push_back(assistantSampleArtifactJson(id));
    json["artifacts"] = artifacts;
    // The empty object is no valid file card, so it is dropped and one file remains.
    json["assistant_files"] = Json::array({assistantSampleDocJson("d1"), Json::object()});
    const AssistantMessage message = AssistantMessage::fromJson(json);
    QCOMPARE(message.requestId, std::optional<QString>(QStringLiteral("request-1773453600000000-1")));
    QCOMPARE(message.replyMeta->resultState, AssistantResultState::insufficient);
    QVERIFY(message.replyMeta->isMock);
    QCOMPARE(message.replyMeta->sourceLabels, QStringList{QString::fromUtf8("销售单")});
    QCOMPARE(message.failureMeta, (std::optional<AssistantFailureMeta>(
                                      AssistantFailureMeta{AssistantErrorKind::interrupted, true})));
    QCOMPARE(message.artifacts.size(), 3);
    QCOMPARE(message.assistantFiles.size(), 1);
    // Compares with the decoded message and not with the input JSON, since cards were already cut
    // from that. A second pass must lose nothing more.
    QCOMPARE(AssistantMessage::fromJson(message.toJson()), message);
    const std::string encoded = message.toJson().dump();
    // Positions in the text show the key order: the failure meta comes before the artifacts, and
    // those before the assistant files.
    QVERIFY(encoded.find("\"failure_meta\"") < encoded.find("\"artifacts\""));
    QVERIFY(encoded.find("\"artifacts\"") < encoded.find("\"assistant_files\""));
}

// Checks the written key order first, then how the count and the loaded flag are filled in when
// decoding.
void TestAssistantModels::conversationEncodingOrder()
{
    AssistantConversation conversation = AssistantConversation::fromJson(modelsConversationJson());
    // The two optional fields are set so that archived_at and history_revision appear in the key
    // list; the builder's JSON has neither.
    conversation.archivedAt = assistantSampleTime(5);
    conversation.historyRevision = 7;
    std::string keys;
    const Json encoded = conversation.toJson();
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        keys += it.key() + ",";
    QCOMPARE(QString::fromStdString(keys),
             QStringLiteral("id,title,created_at,updated_at,archived_at,message_count,messages_loaded,"
                            "history_revision,messages,"));
    QCOMPARE(AssistantConversation::fromJson(conversation.toJson()), conversation);

    Json counts = modelsConversationJson();
    // This repeats message id m1, which is accepted at this level. Unique ids are a rule of the
    // history as a whole.
    counts["messages"].push_back(modelsMessageJson());
    counts["message_count"] = 0;
    // A stated count wins even when it disagrees with the list: 0 is kept beside two messages.
    QCOMPARE(AssistantConversation::fromJson(counts).messageCount, 0);
    counts.erase("message_count");
    // With no stated count the length of the list is used, here 2.
    QCOMPARE(AssistantConversation::fromJson(counts).messageCount, 2);
    counts["messages_loaded"] = nullptr;
    // A null flag is read as true, so a conversation that does not say otherwise counts as loaded.
    QVERIFY(AssistantConversation::fromJson(counts).messagesLoaded);
}

// Times are held as microseconds since 1970 in UTC. The third column is the text written back,
// which uses three fraction digits when the time is whole milliseconds and six when it is not.
void TestAssistantModels::times_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("written");

    QTest::newRow("utc millis") << "2026-03-14T02:00:00.123Z" << assistantSampleTime(123000)
                                << "2026-03-14T02:00:00.123Z";
    QTest::newRow("utc micros") << "2026-03-14T02:00:00.123456Z" << assistantSampleTime(123456)
                                << "2026-03-14T02:00:00.123456Z";
    // Ten o'clock at +08:00 is 02:00 UTC, and it is written with Z, so the offset is not kept.
    QTest::newRow("offset +08:00") << "2026-03-14T10:00:00+08:00" << assistantSampleTime()
                                   << "2026-03-14T02:00:00.000Z";
    // Half past midnight at -01:30 is 02:00 UTC. The offset may omit its colon, and .5 means
    // 500000 microseconds, not 5.
    QTest::newRow("offset -0130") << "2026-03-14T00:30:00.5-0130" << assistantSampleTime(500000)
                                  << "2026-03-14T02:00:00.500Z";
    // The fraction is 1.9 microseconds and becomes 1: digits past the sixth are cut, not rounded.
    QTest::newRow("nanoseconds cut") << "2026-03-14T02:00:00.0000019Z" << assistantSampleTime(1)
                                     << "2026-03-14T02:00:00.000001Z";
    // A space may stand in place of the T, and the seconds may be missing.
    QTest::newRow("space separator") << "2026-03-14 02:00Z" << assistantSampleTime()
                                     << "2026-03-14T02:00:00.000Z";
    // One microsecond before 1970 is -1. Plain division would round this towards zero and give
    // second 0, so a formatter has to round down for negative values.
    QTest::newRow("before 1970") << "1969-12-31T23:59:59.999999Z" << qint64(-1)
                                 << "1969-12-31T23:59:59.999999Z";
    // The local year is 9999, but in UTC it is 00:30 on the first day of year 10000, which no
    // longer fits four digits. The limit applies after the offset.
    QTest::newRow("past year 9999 in UTC") << "9999-12-31T23:30:00-01:00" << qint64(0) << "";
    QTest::newRow("no such day") << "2026-02-30T00:00:00Z" << qint64(0) << "";
    // Hour 24 is refused and not carried over to midnight of the next day.
    QTest::newRow("hour 24") << "2026-03-14T24:00:00Z" << qint64(0) << "";
    QTest::newRow("trailing text") << "2026-03-14T02:00:00Zx" << qint64(0) << "";
    // A point must be followed by at least one digit.
    QTest::newRow("empty fraction") << "2026-03-14T02:00:00.Z" << qint64(0) << "";
}

void TestAssistantModels::times()
{
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    QFETCH(QString, written);
    const std::optional<qint64> parsed = parseAssistantTime(text);
    // Rows with no written form are those that must be refused, so their microsecond value is not
    // looked at.
    if (written.isEmpty()) {
        QVERIFY(!parsed);
        return;
    }
    QCOMPARE(parsed, std::optional<qint64>(micros));
    QCOMPARE(formatAssistantTime(micros), written);
    // Reads the written text back, so formatting must lose nothing down to the microsecond, even
    // where the input text had another form.
    QCOMPARE(parseAssistantTime(written), std::optional<qint64>(micros));
}

// A patch tells three cases apart: a field left out stays as it is, a field with a value is set,
// and an optional field given as an empty optional is cleared.
void TestAssistantModels::copyWithRules()
{
    AssistantMessage message = AssistantMessage::fromJson(modelsMessageJson());
    message.requestId = QStringLiteral("r1");
    message.replyMeta = AssistantReplyMeta{.dataAsOf = 1};
    // The reply meta is named with an empty optional and so is cleared, while the request id is
    // not named and stays. Both are set beforehand so the difference shows.
    const AssistantMessage failed = message.copyWith(AssistantMessagePatch{
        .status = AssistantMessageStatus::failed,
        .replyMeta = std::optional<AssistantReplyMeta>(),
        .failureMeta = AssistantFailureMeta{AssistantErrorKind::timeout, true},
    });
    QCOMPARE(failed.status, AssistantMessageStatus::failed);
    QCOMPARE(failed.requestId, message.requestId);
    QVERIFY(!failed.replyMeta);
    QCOMPARE(failed.markdown, message.markdown);
    QCOMPARE(failed.id, message.id);

    AssistantConversation conversation = AssistantConversation::fromJson(modelsConversationJson());
    conversation.archivedAt = assistantSampleTime();
    // A count of 40 that does not match the one message makes it visible whether a patch
    // recalculates it.
    conversation.messageCount = 40;
    const AssistantConversation replaced = conversation.copyWith(AssistantConversationPatch{
        .messages =
            QList<AssistantMessage>{message, failed.copyWith({.status = AssistantMessageStatus::completed})},
        .archivedAt = std::optional<qint64>()});
    // New messages without a count reset it to the length of the list, so 40 becomes 2.
    QCOMPARE(replaced.messageCount, 2);
    QVERIFY(!replaced.archivedAt);
    const AssistantConversation counted = conversation.copyWith(
        AssistantConversationPatch{.messages = QList<AssistantMessage>{message}, .messageCount = 9});
    // A count given along with the messages wins over the length of the list: 9 stays beside one
    // message.
    QCOMPARE(counted.messageCount, 9);
    // A patch that changes only the title leaves the archive time alone.
    QCOMPARE(conversation.copyWith({.title = QStringLiteral("新")}).archivedAt, conversation.archivedAt);
}

// A reply needs visible text or at least one file card, and may hold up to three artifacts and
// three files.
void TestAssistantModels::replyRule_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("artifacts");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("markdown only") << "答" << 0 << 0 << true;
    QTest::newRow("blank with one file") << " \n" << 0 << 1 << true;
    QTest::newRow("blank with one artifact") << "" << 1 << 0 << true;
    // The ideographic space U+3000 counts as blank too, so a check for ASCII space alone would let
    // this through.
    QTest::newRow("blank and nothing") << QString::fromUtf8(" \u3000\t") << 0 << 0 << false;
    // Too many cards are refused even when there is text. Decoding a message cuts the list
    // instead, so the two paths treat the fourth artifact differently.
    QTest::newRow("four artifacts with markdown") << "答" << 4 << 0 << false;
    QTest::newRow("four files with markdown") << "答" << 0 << 4 << false;
    // The limit applies to each list by itself, so six cards in total are accepted, even without
    // text.
    QTest::newRow("three of each") << "" << 3 << 3 << true;
}

void TestAssistantModels::replyRule()
{
    QFETCH(QString, markdown);
    QFETCH(int, artifacts);
    QFETCH(int, files);
    QFETCH(bool, accepted);
    // The cards get numbered ids, so a refusal comes from how many there are and not from a
    // repeated id.
    QList<ArtifactDescriptorV1> artifactList;
    for (int i = 0; i < artifacts; ++i)
        artifactList.append(
            ArtifactDescriptorV1::fromJson(assistantSampleArtifactJson("a" + std::to_string(i))));
    QList<AssistantDocFileV1> fileList;
    for (int i = 0; i < files; ++i)
        fileList.append(AssistantDocFileV1::fromJson(assistantSampleDocJson("d" + std::to_string(i))));
    try {
        const AssistantReply reply = AssistantReply::create(
            QStringLiteral("r"), markdown, AssistantResultState::success, 0, {}, artifactList, fileList);
        // Guards the refused rows: if creation returns where it should throw, this fails. The
        // check in the catch block does the reverse for accepted rows.
        QVERIFY(accepted);
        QCOMPARE(reply.artifacts.size(), artifacts);
    } catch (const FormatError& e) {
        QVERIFY(!accepted);
        // Both ways of breaking the rule give this one text, so the message does not say which of
        // them happened.
        QCOMPARE(e.message(), QStringLiteral("assistant reply requires markdown or up to three files"));
    }
}

// The meta takes over the result state, the data time and the labels. No mock flag is given when
// the reply is created, and the meta reports false.
void TestAssistantModels::replyMetaFromReply()
{
    const AssistantReply reply =
        AssistantReply::create(QStringLiteral("r"), QStringLiteral("答"), AssistantResultState::empty,
                               assistantSampleTime(), {QStringLiteral("库存")});
    QCOMPARE(reply.toMeta(),
             (AssistantReplyMeta{
                 AssistantResultState::empty, false, assistantSampleTime(), {QStringLiteral("库存")}}));
}

// A title holds at most 24 code points. Longer text is cut to 23 and given an ellipsis, so the
// result is again 24.
void TestAssistantModels::titles_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("title");

    // Runs of mixed white space become a single space, and U+3000 counts as white space here as
    // well.
    QTest::newRow("trimmed and collapsed")
        << QString::fromUtf8("  本月\n\t 销量\u3000 多少  ") << QString::fromUtf8("本月 销量 多少");
    QTest::newRow("24 code points kept") << QString(24, u'x') << QString(24, u'x');
    QTest::newRow("25 code points cut") << QString(25, u'x') << QString(23, u'x') + QChar(0x2026);
    // Each emoji takes two UTF-16 units in a QString, so 25 of them are 50 units. The cut keeps 23
    // whole ones, or 46 units; counting units would shorten the title too early and could split a
    // pair.
    QTest::newRow("astral counted as one")
        << QString::fromUtf8("😀").repeated(25) << QString::fromUtf8("😀").repeated(23) + QChar(0x2026);
    // A question of only white space gives an empty title, so a caller that needs a visible one
    // must supply it.
    QTest::newRow("only white space") << " \n "
                                      << "";
    QTest::newRow("30 from a provider")
        << QString(30, QChar(0x4e2d)) << QString(23, QChar(0x4e2d)) + QChar(0x2026);
}

void TestAssistantModels::titles()
{
    QFETCH(QString, question);
    QFETCH(QString, title);
    QCOMPARE(assistantTitleForQuestion(question), title);
}

void TestAssistantModels::exceptionTextAndMeta()
{
    const AssistantException bad(AssistantErrorKind::badResponse, false);
    // The debug text uses the enumerator's name, badResponse, and the JSON form uses words with
    // underscores, as in error_kind, so the two are not interchangeable.
    QCOMPARE(bad.toString(),
             QStringLiteral("AssistantException(kind: AssistantErrorKind.badResponse, retriable: false)"));
    const AssistantException timeout(AssistantErrorKind::timeout, true);
    QCOMPARE(timeout.toFailureMeta(), (AssistantFailureMeta{AssistantErrorKind::timeout, true}));
    // Compared as text, which fixes the order of the two keys and the spelling of the stored kind.
    QCOMPARE(timeout.toFailureMeta().toJson().dump(),
             std::string(R"({"error_kind":"timeout","retriable":true})"));
    QCOMPARE(assistantEnumDebugText(AssistantStoreFailureKind::corrupt),
             QStringLiteral("AssistantStoreFailureKind.corrupt"));
}

// What is shown is worked out from the two card lists on each call, so the same message is changed
// step by step and asked again.
void TestAssistantModels::derivedFileCards()
{
    AssistantMessage message = AssistantMessage::fromJson(modelsMessageJson());
    QVERIFY(!message.hasFileCards());
    message.artifacts = {ArtifactDescriptorV1::fromJson(assistantSampleArtifactJson())};
    QVERIFY(message.hasFileCards());
    // With no document file present the artifact can be rendered.
    QCOMPARE(message.renderableArtifacts().size(), 1);
    message.assistantFiles = {AssistantDocFileV1::fromJson(assistantSampleDocJson())};
    // One document file is enough to hide the artifacts, so the two kinds of card are not shown
    // side by side.
    QVERIFY(message.suppressesArtifacts());
    // Nothing here takes the artifact off the message; the list is empty because of the document
    // file. Code that draws cards should use this list and not the raw field.
    QVERIFY(message.renderableArtifacts().isEmpty());
}

// Supplies main for this second program, so the two test files have to be built as separate
// executables.
QTEST_MAIN(TestAssistantModels)
#include "tst_assistant_models.moc"
