/*
 * Checks how an assistant reply is built from a streamed body of "data:" lines, and what request
 * body asks for it. Raw bytes go through PellumStreamLineSplitter, whose lines go one at a time to
 * PellumStreamAnswer::readLine; finish then gives the AssistantReply. Both objects keep state
 * between calls, so a test uses one instance per stream and calls finish last. Refusals arrive as
 * AssistantException, from readLine or from finish, and readPellumStream turns them into an
 * optional error. The table, limit, error event and request body tests call the code under test
 * directly.
 */
#include "assistant_record_samples.h"
#include "records/assistant/pellum_ai_stream.h"
#include "records/json_input.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The parse result is dereferenced without a check, so the text has to be valid JSON.
Json pellumStreamJson(const char* text) { return *parseOutsideJson(QByteArray(text)); }

// A query result of two columns ("name", and "amount" in money) with `rows` rows.
Json pellumQueryResult(int rows, bool truncated = false)
{
    // The "money" format of the second column is what makes 12.5 print as 12.50.
    Json result = pellumStreamJson(R"({"type":"query_result","data":{"columns":[
        {"field":"name","display":"客户"},{"field":"amount","display":"金额","format":"money"}],"rows":[]}})");
    // Rows are named c0, c1 and so on, so a test can tell by name which rows reached the table.
    for (int i = 0; i < rows; ++i)
        result["data"]["rows"].push_back(Json{{"name", "c" + std::to_string(i)}, {"amount", 12.5}});
    // Without the argument the key is left out altogether, not set to false.
    if (truncated)
        result["data"]["truncated"] = true;
    return result;
}

// Feeds the whole stream as one piece and reads it to the end. A failure from any step gives
// nullopt and fills `error`; on success `error` is left as the caller passed it.
std::optional<AssistantReply> readPellumStream(const QByteArray& stream,
                                               std::optional<AssistantException>& error)
{
    // The try block covers reading as well as finishing, since a bad line fails in readLine while
    // a stream without its done event fails in finish.
    try {
        PellumStreamLineSplitter splitter;
        PellumStreamAnswer answer;
        QList<QByteArray> lines = splitter.feed(stream);
        // A last line without a line end comes only from finish. The "no data text is empty" row
        // ends that way, and its done event would be lost without this step.
        if (auto rest = splitter.finish())
            lines.append(*rest);
        for (const QByteArray& line : lines)
            answer.readLine(line);
        return answer.finish(QStringLiteral("message-1-1"), 7);
    } catch (const AssistantException& failure) {
        error = failure;
        return std::nullopt;
    }
}

} // namespace

// Qt Test runs a slot once for each row of the slot named like it with _data added; a slot without
// such a partner runs once.
class TestPellumAiStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queryResultTable_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<std::optional<QString>>("expected");
        const QString head = QStringLiteral("| 客户 | 金额 |\n| --- | --- |\n");
        QTest::newRow("money cell keeps two decimals")
            << pellumQueryResult(1) << std::optional<QString>(head + QStringLiteral("| c0 | 12.50 |"));
        // A header with no rows under it still gets one row, with a dash in each of the two
        // columns.
        QTest::newRow("no rows gives the placeholder row")
            << pellumQueryResult(0) << std::optional<QString>(head + QStringLiteral("| — | — |"));
        QTest::newRow("truncated flag adds the note")
            << pellumQueryResult(1, true)
            << std::optional<QString>(head
                                      + QStringLiteral("| c0 | 12.50 |\n\n> 结果较多，仅展示前 50 条。"));
        // The three blanks of the first display count as no name, so the header is "f". In the
        // cells, "a|b\nc" becomes "a\|b c", because a bare pipe or line break would end the cell
        // or the row. 3.0 has no format and stays 3.0. In the second row the missing "f" and the
        // null "n" both give a dash, and the third row, 7, is not an object and gives no row.
        QTest::newRow("blank display falls back to the field, cells are escaped")
            << pellumStreamJson(R"({"type":"query_result","data":{"columns":[{"field":"f","display":"   "},
                {"field":"n","display":"N"}],"rows":[{"f":"a|b\nc","n":3.0},{"n":null},7]}})")
            << std::optional<QString>(
                   QStringLiteral("| f | N |\n| --- | --- |\n| a\\|b c | 3.0 |\n| — | — |"));
        // The columns are well formed here, so the type alone makes the result nullopt.
        QTest::newRow("other type") << pellumStreamJson(
            R"({"type":"chart","data":{"columns":[{"field":"a","display":"A"}],"rows":[]}})")
                                    << std::optional<QString>();
        // A column with no field cannot be looked up in the rows, so there is no table at all, not
        // one with the column left out.
        QTest::newRow("a column without field spoils it")
            << pellumStreamJson(R"({"type":"query_result","data":{"columns":[{"display":"A"}],"rows":[]}})")
            << std::optional<QString>();
        QTest::newRow("no columns") << pellumStreamJson(
            R"({"type":"query_result","data":{"columns":[],"rows":[]}})")
                                    << std::optional<QString>();
    }
    void queryResultTable()
    {
        QFETCH(Json, value);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(pellumQueryResultMarkdown(value), expected);
    }

    void queryResultShowsFiftyRows()
    {
        // The truncated flag is not set, so the note at the end has to come from the row count: 51
        // rows are one more than is shown.
        const std::optional<QString> table = pellumQueryResultMarkdown(pellumQueryResult(51));
        QVERIFY(table);
        QCOMPARE(table->count(QStringLiteral("| 12.50 |")), 50);
        QVERIFY(table->endsWith(QStringLiteral("\n\n> 结果较多，仅展示前 50 条。")));
        // Rows count from c0, so c49 is the fiftieth and c50 the first one left out.
        QVERIFY(!table->contains(QStringLiteral("| c50 |")));
    }

    void lineSplitting_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("lf, cr and crlf")
            << QList<QByteArray>{"a\nb\rc\r\nd"} << QList<QByteArray>{"a", "b", "c", "d"};
        // The "\r" ending the first piece already closes "a", so the "\n" opening the second
        // belongs to it and must not give an empty line. The "\r" after "b" closes that line, and
        // the third piece starts with its own "\r", so its "\r\n" is a real empty line.
        QTest::newRow("crlf split between pieces")
            << QList<QByteArray>{"a\r", "\nb\r", "\r\n"} << QList<QByteArray>{"a", "b", ""};
        // "da" has no line end yet, so it is held back until the second piece completes it.
        QTest::newRow("line across pieces")
            << QList<QByteArray>{"da", "ta: x\n"} << QList<QByteArray>{"data: x"};
    }
    void lineSplitting()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, lines);
        // One splitter takes all the pieces, since it has to remember an open line or a trailing
        // "\r" from one feed to the next.
        PellumStreamLineSplitter splitter;
        QList<QByteArray> got;
        for (const QByteArray& piece : pieces)
            got.append(splitter.feed(piece));
        // Gives a line only if the input stopped inside one: "d" in the first row, nothing in the
        // other two.
        if (auto rest = splitter.finish())
            got.append(*rest);
        QCOMPARE(got, lines);
    }

    void streamAnswer_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<AssistantResultState>("state");
        QTest::addColumn<int>("artifacts");
        QTest::addColumn<int>("errorKind"); // -1: no failure
        const int none = -1;
        const int bad = int(AssistantErrorKind::badResponse);
        // The JSON may follow "data:" directly or after several blanks. The comment line, the
        // event line, "[DONE]" and the empty data line are passed over, and "[DONE]" does not end
        // the answer: the done event after it does. The blank at the end of the second delta is
        // trimmed from the finished text.
        QTest::newRow("text pieces, both data forms, skipped lines")
            << QByteArray("data:{\"type\":\"text_delta\",\"content\":\"你好\"}\n: comment\nevent: x\n"
                          "data:     {\"type\":\"text_delta\",\"content\":\"，世界 \"}\ndata: [DONE]\ndata:\n"
                          "data: {\"type\":\"done\"}\n")
            << QStringLiteral("你好，世界") << AssistantResultState::success << 0 << none;
        // The done event marks the answer complete but does not close it to later deltas.
        QTest::newRow("text after done is kept")
            << QByteArray("data: {\"type\":\"done\"}\ndata: {\"type\":\"text_delta\",\"content\":\"晚到\"}\n")
            << QStringLiteral("晚到") << AssistantResultState::success << 0 << none;
        // The text is kept as markdown, yet the state is empty, because this phrase says there is
        // no data.
        QTest::newRow("no data text is empty")
            << QByteArray(
                   "data: {\"type\":\"text_delta\",\"content\":\"暂无数据\"}\ndata: {\"type\":\"done\"}")
            << QStringLiteral("暂无数据") << AssistantResultState::empty << 0 << none;
        // The text read so far is not handed out when the done event is missing. In rows that
        // fail, markdown, state and artifacts are only fillers, as the test returns before
        // comparing them.
        QTest::newRow("ends without done")
            << QByteArray("data: {\"type\":\"text_delta\",\"content\":\"半截\"}\n") << QString()
            << AssistantResultState::success << 0 << bad;
        // "[1]" is valid JSON, but an event has to be an object; the done event after it does not
        // repair the answer.
        QTest::newRow("payload not an object") << QByteArray("data: [1]\ndata: {\"type\":\"done\"}\n")
                                               << QString() << AssistantResultState::success << 0 << bad;
        QTest::newRow("text delta without text")
            << QByteArray("data: {\"type\":\"text_delta\",\"content\":5}\n") << QString()
            << AssistantResultState::success << 0 << bad;
        // The stream is complete but brought no text, table or artifact, so there is nothing to
        // reply with.
        QTest::newRow("done without anything") << QByteArray("data: {\"type\":\"done\"}\n") << QString()
                                               << AssistantResultState::success << 0 << bad;
        QTest::newRow("unknown types are ignored") << QByteArray(
            "data: {\"type\":\"thinking\"}\ndata: {\"type\":\"text_delta\",\"content\":\"ok\"}\n"
            "data: {\"type\":\"done\"}\n") << QStringLiteral("ok")
                                                   << AssistantResultState::success << 0 << none;
    }
    void streamAnswer()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QString, markdown);
        QFETCH(AssistantResultState, state);
        QFETCH(int, artifacts);
        QFETCH(int, errorKind);
        std::optional<AssistantException> error;
        const std::optional<AssistantReply> reply = readPellumStream(stream, error);
        // For failing rows the kind and the retry flag are checked, then the test ends, since
        // there is no reply to look at.
        if (errorKind >= 0) {
            QVERIFY(error);
            QCOMPARE(int(error->kind()), errorKind);
            QVERIFY(!error->retriable());
            return;
        }
        QVERIFY2(reply, error ? qPrintable(error->toString()) : "no reply");
        QCOMPARE(reply->markdown, markdown);
        QCOMPARE(reply->resultState, state);
        QCOMPARE(reply->artifacts.size(), artifacts);
        QCOMPARE(reply->sourceLabels, QStringList{QStringLiteral("Pellum AI")});
        QCOMPARE(reply->clientMessageId, QStringLiteral("message-1-1"));
    }

    void toolResultsAndArtifacts()
    {
        // A tool result whose data is not a query result, so it yields no table and must not take
        // the place of the first one.
        Json firstTool = Json{{"type", "tool_result"}, {"data", Json{{"type", "chart"}}}};
        Json secondTool = Json{{"type", "tool_result"}, {"data", pellumQueryResult(0)}};
        // Has a row "c0" where the second result has none, so the markdown shows which of the two
        // was used.
        Json thirdTool = Json{{"type", "tool_result"}, {"data", pellumQueryResult(1)}};
        // The third entry is a text, not an object. It is skipped without failing the two good
        // ones beside it.
        Json artifactsA =
            Json{{"type", "meta"},
                 {"artifacts", Json::array({assistantSampleArtifactJson("art_1"),
                                            assistantSampleArtifactJson("art_2"), Json("bad")})}};
        // Same id as before under a new name: the later entry replaces the earlier one at its
        // position, so art_1 stays first and the count stays 2.
        Json renamed = assistantSampleArtifactJson("art_1");
        renamed["name"] = "renamed.png";
        // Artifacts are read from the done event as well as from meta events.
        Json artifactsB = Json{{"type", "done"}, {"artifacts", Json::array({renamed})}};
        QByteArray stream = "data: {\"type\":\"text_delta\",\"content\":\"统计如下\"}\n";
        // dump without an indent writes one line, which is needed here because a line break would
        // end the data line.
        for (const Json& event : {firstTool, secondTool, thirdTool, artifactsA, artifactsB})
            stream += "data: " + QByteArray::fromStdString(event.dump()) + "\n";
        std::optional<AssistantException> error;
        const std::optional<AssistantReply> reply = readPellumStream(stream, error);
        QVERIFY(reply);
        // The chart gave no table, so the empty query result is the first table, and the
        // later one is not used.
        QCOMPARE(reply->markdown, QStringLiteral("统计如下\n\n| 客户 | 金额 |\n| --- | --- |\n| — | — |"));
        // The reply has text and two artifacts, but the table it took has no rows, and the state
        // follows that.
        QCOMPARE(reply->resultState, AssistantResultState::empty);
        QCOMPARE(reply->artifacts.size(), 2);
        QCOMPARE(reply->artifacts.at(0).name, QStringLiteral("renamed.png"));
        QCOMPARE(reply->artifacts.at(1).artifactId, QStringLiteral("art_2"));
    }

    void moreThanThreeArtifactsIsBadResponse()
    {
        QByteArray stream;
        // Each event brings a single artifact, so the limit of three has to hold over the whole
        // stream and not per event.
        for (const char* id : {"a1", "a2", "a3", "a4"}) {
            Json event{{"type", "meta"}, {"artifacts", Json::array({assistantSampleArtifactJson(id)})}};
            stream += "data: " + QByteArray::fromStdString(event.dump()) + "\n";
        }
        stream += "data: {\"type\":\"done\"}\n";
        std::optional<AssistantException> error;
        QVERIFY(!readPellumStream(stream, error));
        QCOMPARE(error->kind(), AssistantErrorKind::badResponse);
    }

    void artifactsPastTheirCountAreRefusedAtOnce()
    {
        // Builds one meta line with an artifact for each id, without a line end, as readLine takes
        // lines already split.
        const auto artifactLine = [](std::initializer_list<const char*> ids) {
            Json list = Json::array();
            for (const char* id : ids)
                list.push_back(assistantSampleArtifactJson(id));
            return QByteArray("data: ")
                   + QByteArray::fromStdString(Json{{"type", "meta"}, {"artifacts", list}}.dump());
        };
        PellumStreamAnswer answer;
        // Ids seen before replace their entry in place and take no new one.
        for (int i = 0; i < 2000; ++i)
            answer.readLine(artifactLine({"a1", "a2", "a3"}));
        try {
            // "a3" is known and only replaces its entry; "a4" would be the fourth, so this very
            // call has to throw, with no finish needed.
            answer.readLine(artifactLine({"a3", "a4"}));
            QFAIL("a fourth artifact must refuse the answer at once");
        } catch (const AssistantException& failure) {
            QCOMPARE(failure.kind(), AssistantErrorKind::badResponse);
            QVERIFY(!failure.retriable());
        }

        // The same rule on the accepting side, with ids given out of alphabetical order to show
        // that first sight sets the order.
        PellumStreamAnswer kept;
        for (int i = 0; i < 2000; ++i)
            kept.readLine(artifactLine({"a2", "a1"}));
        // "a3" is new and goes to the end, while "a1" keeps its second place, although it comes
        // later in this line.
        kept.readLine(artifactLine({"a3", "a1"}));
        kept.readLine(R"(data: {"type":"done"})");
        const AssistantReply reply = kept.finish(QStringLiteral("message-1-1"), 7);
        QStringList ids;
        for (const ArtifactDescriptorV1& artifact : reply.artifacts)
            ids.append(artifact.artifactId);
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(ids, (QStringList{"a2", "a1", "a3"}));
    }

    void textPastItsByteLimitIsRefusedAtOnce_data()
    {
        QTest::addColumn<QByteArray>("character");
        QTest::addColumn<qint64>("characters");
        QTest::addColumn<bool>("accepted");
        // The rows are worked out from the constant itself, so they move with the limit when it
        // changes.
        const qint64 limit = PellumStreamAnswer::kMaxTextBytes;
        QTest::newRow("ASCII up to the limit") << QByteArray("x") << limit << true;
        QTest::newRow("ASCII one byte past") << QByteArray("x") << limit + 1 << false;
        // Counted in UTF-8 bytes: a character of three bytes takes three.
        QTest::newRow("CJK up to the limit") << QByteArray("界") << limit / 3 << true;
        // The division rounds down, so this holds for any limit: with 10 bytes, 3 characters take
        // 9 and pass, while 4 take 12 and do not.
        QTest::newRow("CJK one character past") << QByteArray("界") << limit / 3 + 1 << false;
    }
    void textPastItsByteLimitIsRefusedAtOnce()
    {
        QFETCH(QByteArray, character);
        QFETCH(qint64, characters);
        QFETCH(bool, accepted);
        // Deltas of 64 Ki characters, the last one shorter.
        QList<QByteArray> lines;
        // For example, 65537 characters give one delta of 65536 and one of 1, so in the refused
        // rows the limit is passed by the last delta.
        for (qint64 sent = 0; sent < characters;) {
            const qint64 count = std::min<qint64>(65536, characters - sent);
            lines.append(R"(data: {"type":"text_delta","content":")" + character.repeated(count) + R"("})");
            sent += count;
        }
        PellumStreamAnswer answer;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            try {
                answer.readLine(lines.at(i));
            } catch (const AssistantException& failure) {
                // A throw is right only in the rows past the limit; any refusal in the others is a
                // failure.
                QVERIFY2(!accepted, "refused within the limit");
                // Refused at the delta that passed the limit, not at the end of the stream.
                QCOMPARE(i, lines.size() - 1);
                QCOMPARE(failure.kind(), AssistantErrorKind::badResponse);
                QVERIFY(!failure.retriable());
                return;
            }
        }
        // Reached only if no delta threw, which is wrong for the rows past the limit.
        QVERIFY2(accepted, "a text past the limit was taken");
        answer.readLine(R"(data: {"type":"done"})");
        // The QByteArray size of the character is its byte count, 3 for the CJK one, so the
        // product is the full length in bytes and shows that no text was lost.
        QCOMPARE(answer.finish(QStringLiteral("message-1-1"), 7).markdown.toUtf8().size(),
                 character.size() * characters);
    }

    void errorEvent_data()
    {
        QTest::addColumn<Json>("event");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        // The code is a number and the message in mixed case; the phrase is still found.
        QTest::newRow("code and message, any case")
            << pellumStreamJson(R"({"type":"error","error":{"code":401,"message":"Session EXPIRED"}})")
            << AssistantErrorKind::unauthenticated << false;
        // Here the error is a bare text instead of an object with code and message.
        QTest::newRow("chinese phrase") << pellumStreamJson(R"({"type":"error","error":"请重新登录"})")
                                        << AssistantErrorKind::unauthenticated << false;
        // A code given as text is enough by itself, with no message beside it.
        QTest::newRow("code alone") << pellumStreamJson(
            R"({"type":"error","error":{"code":"SESSION_EXPIRED"}})")
                                    << AssistantErrorKind::unauthenticated << false;
        // An error that does not speak of the sign-in counts as a passing outage, so it may be
        // tried again.
        QTest::newRow("other message")
            << pellumStreamJson(R"({"type":"error","error":{"code":500,"message":"boom"}})")
            << AssistantErrorKind::unavailable << true;
        QTest::newRow("no error value")
            << pellumStreamJson(R"({"type":"error"})") << AssistantErrorKind::unavailable << true;
    }
    void errorEvent()
    {
        QFETCH(Json, event);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        PellumStreamAnswer answer;
        try {
            // The error event throws from readLine itself, so a caller learns of it before the
            // stream ends.
            answer.readLine(QByteArray("data: ") + QByteArray::fromStdString(event.dump()));
            QFAIL("an error event must fail the answer");
        } catch (const AssistantException& failure) {
            QCOMPARE(failure.kind(), kind);
            QCOMPARE(failure.retriable(), retriable);
        }
    }

    void requestBodyKeyOrder()
    {
        const PellumBusinessSession session = PellumBusinessSession::create(
            QStringLiteral("sess-9"), QStringLiteral("u-7"), QStringLiteral("王"), 42, std::nullopt,
            {QStringLiteral("https://erp.example.com/pellum/")},
            QStringLiteral("https://erp.example.com/pellum/"));
        // The client message id and the title flag are set here but have no place in the expected
        // body.
        AssistantRequest request{.clientMessageId = QStringLiteral("message-1-1"),
                                 .conversationId = QStringLiteral("c_abc"),
                                 .text = QStringLiteral("本月销量"),
                                 .generateTitle = true};
        // Compared as bytes, so the order of the keys counts as well as their values; the expected
        // order is not alphabetical.
        QCOMPARE(
            QByteArray::fromStdString(pellumChatRequestBody(session, request).dump()),
            QByteArray(R"({"messages":[{"role":"user","content":"本月销量"}],"conversation_id":"c_abc",)"
                       R"("epid":42,"user_id":"u-7","pellum_base_url":"https://erp.example.com/pellum/",)"
                       R"("pellum_session_id":"sess-9"})"));
    }
};

QTEST_MAIN(TestPellumAiStream)
#include "tst_pellum_ai_stream.moc"
