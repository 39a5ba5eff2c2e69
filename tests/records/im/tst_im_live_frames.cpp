/*
 * Tests the JSON frames of a live chat connection in both directions, and the ticket record.
 * Received text goes through ImDownFrame::parse, which can end in three ways: an empty optional
 * for text that is no usable frame, a frame with a message or a brief update, or an
 * ImWireTypeError when a field inside the block has the wrong type. Outgoing frames are built by
 * ImUpFrame and compared as exact text, so key order and left-out keys are part of what is
 * checked.
 */
#include "records/im/im_live_frames.h"

#include <QTest>

#include <optional>

using namespace vandrel;

namespace {

// Dumping both sides to text makes key order count and gives readable output when a comparison
// fails.
QString frameText(const Json& json) { return QString::fromStdString(json.dump()); }

// What a row expects from parse(). briefDropped is still a frame, only without its brief, while
// typeError means that parse() throws.
enum class FrameOutcome { none, message, briefKept, briefDropped, typeError };

} // namespace

// Makes the enum usable as a test column type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(FrameOutcome)
class TestImLiveFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void parseSurvivesHostileText();
    void loneSurrogateKeepsTheMessage_data();
    void loneSurrogateKeepsTheMessage();
    void messageFrameEncoding();
    void briefFrameEncoding();
    void ack();
    void send_data();
    void send();
    void ticket_data();
    void ticket();
};

void TestImLiveFrames::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<FrameOutcome>("outcome");

    QTest::newRow("not JSON") << "hello" << FrameOutcome::none;
    QTest::newRow("empty text") << "" << FrameOutcome::none;
    // The outermost value must be an object; a good frame inside an array is not unpacked.
    QTest::newRow("array") << R"([{"type":"message"}])" << FrameOutcome::none;
    QTest::newRow("no type") << R"({"block":{}})" << FrameOutcome::none;
    QTest::newRow("numeric type") << R"({"type":1,"block":{}})" << FrameOutcome::none;
    QTest::newRow("message without block") << R"({"type":"message"})" << FrameOutcome::none;
    // The block has to be an object, so an array or null counts the same as a missing block.
    QTest::newRow("message with array block") << R"({"type":"message","block":[]})" << FrameOutcome::none;
    QTest::newRow("message with null block") << R"({"type":"message","block":null})" << FrameOutcome::none;
    QTest::newRow("capitalised type") << R"({"type":"Message","block":{"room_seq":1}})" << FrameOutcome::none;
    QTest::newRow("unknown type") << R"({"type":"typing","block":{"room_seq":1}})" << FrameOutcome::none;
    // The escape is half of a surrogate pair, which a strict JSON parser refuses. One broken
    // character must not cost the whole message.
    QTest::newRow("lone surrogate escape")
        << R"({"type":"message","block":{"content":"\ud800"}})" << FrameOutcome::message;
    // The object itself is complete, but anything after it makes the text invalid.
    QTest::newRow("trailing garbage") << R"({"type":"message","block":{}} x)" << FrameOutcome::none;
    QTest::newRow("message")
        << R"({"type":"message","block":{"room_seq":7,"msg_type":"text","content":"到货了"}})"
        << FrameOutcome::message;
    // Missing fields do not throw; only fields of a wrong type do, as the last two rows show.
    QTest::newRow("empty block is a message") << R"({"type":"message","block":{}})" << FrameOutcome::message;
    QTest::newRow("brief object") << R"({"type":"brief-update","brief":{"room_id":"r1","n":2}})"
                                  << FrameOutcome::briefKept;
    QTest::newRow("brief array") << R"({"type":"brief-update","brief":[1,2]})" << FrameOutcome::briefDropped;
    // For a brief update the block is not read, even though this one would make a valid message.
    QTest::newRow("brief absent, block ignored")
        << R"({"type":"brief-update","block":{"room_seq":3}})" << FrameOutcome::briefDropped;
    // The frame has the right shape but a field inside does not. That throws instead of giving an
    // empty result, so a caller of parse() has to handle both.
    QTest::newRow("block with a non-numeric seq")
        << R"({"type":"message","block":{"room_seq":"7"}})" << FrameOutcome::typeError;
    QTest::newRow("block with a numeric content")
        << R"({"type":"message","block":{"room_seq":7,"content":12}})" << FrameOutcome::typeError;
}

void TestImLiveFrames::parse()
{
    QFETCH(QString, text);
    QFETCH(FrameOutcome, outcome);

    // These rows must be dealt with first, because the plain call below would let the exception
    // escape from the test.
    if (outcome == FrameOutcome::typeError) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImDownFrame::parse(text));
        return;
    }
    const std::optional<ImDownFrame> frame = ImDownFrame::parse(text);
    QCOMPARE(frame.has_value(), outcome != FrameOutcome::none);
    if (!frame)
        return;
    QCOMPARE(frame->isMessage(), outcome == FrameOutcome::message);
    QCOMPARE(frame->message.has_value(), outcome == FrameOutcome::message);
    QCOMPARE(frame->brief.has_value(), outcome == FrameOutcome::briefKept);
    if (outcome == FrameOutcome::message) {
        // The expected message takes a second route: the raw text is parsed apart from the frame
        // and its block decoded directly. Both routes must encode to the same text.
        const Json block = parseOutsideJson(text)->at("block");
        QCOMPARE(frameText(frame->message->toJson()), frameText(ImMessage::fromJson(block).toJson()));
    }
}

void TestImLiveFrames::parseSurvivesHostileText()
{
    // Deep nesting must come back as "not a frame", never as a stack overflow later when the
    // frame is copied or encoded.
    const QString deepArray = QString(100000, u'[') + QString(100000, u']');
    QVERIFY(!ImDownFrame::parse(deepArray).has_value());
    // 50,000 braces are opened and never closed, so the parser meets the depth before it could
    // notice the missing ends.
    const QString unbalanced = QStringLiteral(R"({"type":"message","block":)") + QString(50000, u'{');
    QVERIFY(!ImDownFrame::parse(unbalanced).has_value());
    // Builds a well-formed frame with a chosen number of nested arrays in the brief, so that depth
    // alone decides the result.
    const auto briefNested = [](int levels) {
        return QStringLiteral(R"({"type":"brief-update","brief":{"a":)") + QString(levels, u'[')
               + QString(levels, u']') + QStringLiteral("}}");
    };
    QVERIFY(!ImDownFrame::parse(briefNested(20000)).has_value());
    // The limit holds for a message block as well as for a brief.
    const QString deepBlock = QStringLiteral(R"({"type":"message","block":{"room_seq":1,"x":)")
                              + QString(20000, u'[') + QString(20000, u']') + QStringLiteral("}}");
    QVERIFY(!ImDownFrame::parse(deepBlock).has_value());

    // Right at the limit the frame is still read: the frame object is level 0, the brief 1, its
    // arrays 2 and deeper.
    const int allowed = ImDownFrame::kMaxNesting - 1;
    const std::optional<ImDownFrame> atLimit = ImDownFrame::parse(briefNested(allowed));
    QVERIFY(atLimit.has_value());
    QVERIFY(atLimit->brief.has_value());
    QVERIFY(!ImDownFrame::parse(briefNested(allowed + 1)).has_value());
}

void TestImLiveFrames::loneSurrogateKeepsTheMessage_data()
{
    // The raw literals keep the backslash, so it is the JSON parser that sees the escape, not the
    // C++ compiler.
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QString>("content");

    // A half without its partner becomes one U+FFFD, the Unicode replacement character.
    QTest::newRow("high half alone") << R"(\ud83d)" << QStringLiteral("\uFFFD");
    QTest::newRow("low half alone") << R"(\udc00)" << QStringLiteral("\uFFFD");
    QTest::newRow("inside text") << R"(到\ud83d货了)" << QStringLiteral("到\uFFFD货了");
    // Two halves that belong together must not be replaced: D83D and DE00 combine to U+1F600.
    QTest::newRow("whole pair") << R"(\ud83d\ude00)" << QStringLiteral("\U0001F600");
}

void TestImLiveFrames::loneSurrogateKeepsTheMessage()
{
    QFETCH(QString, escaped);
    QFETCH(QString, content);

    const std::optional<ImDownFrame> frame =
        ImDownFrame::parse(QStringLiteral(R"({"type":"message","block":{"room_seq":5,"content":")") + escaped
                           + QStringLiteral(R"("}})"));
    QVERIFY(frame.has_value());
    QVERIFY(frame->isMessage());
    // The fields around the damaged text must survive too, not only the text.
    QCOMPARE(frame->message->roomSeq, qint64(5));
    QCOMPARE(frame->message->content, std::optional<QString>(content));
}

void TestImLiveFrames::messageFrameEncoding()
{
    // The input carries a brief as well, to show that a message frame does not pass it on.
    const std::optional<ImDownFrame> frame = ImDownFrame::parse(
        QStringLiteral(R"({"type":"message","brief":{"x":1},"block":{"room_seq":9,"content":"好"}})"));
    QVERIFY(frame.has_value());
    QVERIFY(frame->isMessage());
    QCOMPARE(frame->message->roomSeq, qint64(9));
    const Json json = frame->toJson();
    // Exactly two keys, type and block, with type written first.
    QCOMPARE(json.size(), size_t(2));
    QCOMPARE(json.begin().key(), std::string("type"));
    QCOMPARE(frameText(json.at("type")), QStringLiteral(R"("message")"));
    QCOMPARE(frameText(json.at("block")), frameText(frame->message->toJson()));
    QVERIFY(!json.contains("brief"));
}

void TestImLiveFrames::briefFrameEncoding()
{
    const auto kept =
        ImDownFrame::parse(QStringLiteral(R"({"type":"brief-update","brief":{"room_id":"r1"}})"));
    QVERIFY(kept.has_value());
    QCOMPARE(frameText(kept->toJson()),
             QStringLiteral(R"({"type":"brief-update","brief":{"room_id":"r1"}})"));
    // A brief that is not an object is dropped, and encoding then leaves the key out instead of
    // writing null.
    const auto dropped = ImDownFrame::parse(QStringLiteral(R"({"type":"brief-update","brief":"x"})"));
    QVERIFY(dropped.has_value());
    QVERIFY(!dropped->isMessage());
    QCOMPARE(frameText(dropped->toJson()), QStringLiteral(R"({"type":"brief-update"})"));
}

void TestImLiveFrames::ack()
{
    QCOMPARE(ImUpFrame::encode(ImUpFrame::ack(42)), QStringLiteral(R"({"type":"ack","up_to_seq":42})"));
    // Zero is a real value here and must be written, not treated as absent.
    QCOMPARE(ImUpFrame::encode(ImUpFrame::ack(0)), QStringLiteral(R"({"type":"ack","up_to_seq":0})"));
}

void TestImLiveFrames::send_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<ImMention>>("mentions");
    QTest::addColumn<std::optional<QString>>("msgType");
    QTest::addColumn<std::optional<qint64>>("replyTo");
    QTest::addColumn<QString>("encoded");

    const QList<ImMention> none;
    QTest::newRow("plain text") << "你好" << none << std::optional<QString>() << std::optional<qint64>()
                                << R"({"type":"send","text":"你好","corr_id":"c-1"})";
    // An msg_type that is set but empty counts as not set.
    QTest::newRow("empty msg_type is omitted")
        << "hi" << none << std::optional<QString>(QString()) << std::optional<qint64>()
        << R"({"type":"send","text":"hi","corr_id":"c-1"})";
    // The text is itself JSON but travels as a plain string, so its quotes are escaped. The reply
    // id is wrapped in an object of its own.
    QTest::newRow("file with reply")
        << R"({"name":"a.pdf"})" << none << std::optional<QString>("file") << std::optional<qint64>(77)
        << R"({"type":"send","text":"{\"name\":\"a.pdf\"}","corr_id":"c-1","msg_type":"file","reply_to":{"msg_id":77}})";
    // A reply id of 0 is still written, because the optional holds a value. The second mention has
    // no display name, so that key is missing from its object.
    QTest::newRow("mentions last")
        << "@助手 报价"
        << QList<ImMention>{ImMention{QStringLiteral("agent"), QStringLiteral("a1"), QStringLiteral("助手")},
                            ImMention{QStringLiteral("staff"), QStringLiteral("staff:2")}}
        << std::optional<QString>() << std::optional<qint64>(0)
        << R"({"type":"send","text":"@助手 报价","corr_id":"c-1","reply_to":{"msg_id":0},"mentions":[{"kind":"agent","id":"a1","display":"助手"},{"kind":"staff","id":"staff:2"}]})";
    QTest::newRow("control characters escaped")
        << "a\nb\"c" << none << std::optional<QString>() << std::optional<qint64>()
        << R"({"type":"send","text":"a\nb\"c","corr_id":"c-1"})";
}

void TestImLiveFrames::send()
{
    QFETCH(QString, text);
    QFETCH(QList<ImMention>, mentions);
    QFETCH(std::optional<QString>, msgType);
    QFETCH(std::optional<qint64>, replyTo);
    QFETCH(QString, encoded);
    // The fixed correlation id keeps the expected text the same on every run.
    QCOMPARE(ImUpFrame::encode(ImUpFrame::send(text, QStringLiteral("c-1"), mentions, msgType, replyTo)),
             encoded);
}

void TestImLiveFrames::ticket_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<qint64>("expires");
    QTest::addColumn<bool>("fails");

    QTest::newRow("full") << R"({"ticket":"tk-1","expires_in_seconds":60})"
                          << "tk-1" << qint64(60) << false;
    QTest::newRow("no expiry") << R"({"ticket":"tk-1"})"
                               << "tk-1" << qint64(0) << false;
    // The two fields treat bad input differently. A number as ticket reads as empty text, and 30.7
    // is cut to 30, not rounded to 31.
    QTest::newRow("numeric ticket") << R"({"ticket":5,"expires_in_seconds":30.7})"
                                    << "" << qint64(30) << false;
    // Text where a number belongs throws, even though it would convert to 60. The other expected
    // values are not used in this row.
    QTest::newRow("text expiry") << R"({"ticket":"tk-1","expires_in_seconds":"60"})"
                                 << "" << qint64(0) << true;
}

void TestImLiveFrames::ticket()
{
    QFETCH(QString, json);
    QFETCH(QString, ticket);
    QFETCH(qint64, expires);
    QFETCH(bool, fails);

    const Json object = Json::parse(json.toStdString());
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(ImWireTypeError, ImWsTicket::fromJson(object));
        return;
    }
    const ImWsTicket decoded = ImWsTicket::fromJson(object);
    QCOMPARE(decoded.ticket, ticket);
    QCOMPARE(decoded.expiresInSeconds, expires);
    // Decoding the encoded ticket must give an equal one, also for the rows where a value was
    // replaced by its default.
    QCOMPARE(ImWsTicket::fromJson(decoded.toJson()), decoded);
    QCOMPARE(decoded.toJson().begin().key(), std::string("ticket"));
}

QTEST_GUILESS_MAIN(TestImLiveFrames)
#include "test_metatypes.h"
#include "tst_im_live_frames.moc"
