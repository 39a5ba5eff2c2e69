/*
 * Exercises the entry point for JSON that comes from outside, using nlohmann's own parser as the
 * yardstick for ordinary input. The entry point departs from it in two ways: it refuses values
 * nested too deeply, and it replaces lone surrogate escapes with U+FFFD where the plain parser
 * would reject the text. Small builders produce deep, wide or many-keyed input, and results are
 * compared as compact text. Later tests pass such input through the message and reply decoders, to
 * show that the same limits hold there. They also check that objects keep their order and lookups
 * at sizes where an index is used.
 */
#include "records/im/im_artifact_envelope.h"
#include "records/im/im_errors.h"
#include "records/im/im_file_records.h"
#include "records/im/im_history.h"
#include "records/im/im_live_frames.h"
#include "records/im/im_system_records.h"
#include "records/json_input.h"
#include "scoped_im_url_allow_lists.h"

#include <QTest>

#include <string>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// `inner` wrapped in `levels` arrays.
QByteArray inArrays(int levels, const QByteArray& inner = {})
{
    // With nothing inside, two levels give [[]], and the deepest array is at level 1. An inner
    // value sits one level deeper, at level `levels`.
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// `inner` wrapped in `levels` objects, each the value of "a" in its parent.
QByteArray inObjects(int levels, const QByteArray& inner = "{}")
{
    // The default inner value is itself an object, so two levels give {"a":{"a":{}}}, which is
    // three objects. This is why the nesting rows ask for 64 to get 65.
    return QByteArray(R"({"a":)").repeated(levels) + inner + QByteArray(levels, '}');
}

// The outcome nlohmann's own parser gives, for comparing with the entry point.
std::optional<Json> plainParse(const QByteArray& text)
{
    // With exceptions off, the parser marks a failure by returning a discarded value, which is
    // turned into an empty optional here to match the entry point's result.
    Json parsed = Json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// A parse outcome as text, for comparing and showing: the compact JSON, or "<refused>".
QString shown(const std::optional<Json>& value)
{
    // Comparing text also covers the order of the members, and two refusals compare as equal.
    return value ? QString::fromStdString(value->dump()) : QStringLiteral("<refused>");
}

// An object of `count` keys "k0", "k1", ... whose values are their numbers.
QByteArray objectOfKeys(int count)
{
    // A count of 2 gives {"k0":0,"k1":1}. Number and position agree, so a test can work out the
    // expected value of any key.
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
    return text + "}";
}

enum class Site { errorBody, downFrame, fileContent, artifactEnvelope, agentEnvelope };

// Whether a decoder of message or reply content read `text` as JSON (rather than as the text
// it keeps for anything that is not).
bool readAsJson(Site site, const QString& text)
{
    // The decoders signal success differently. An error body is returned in any case, so its
    // details tell whether the JSON was read; the other four return something that may be empty.
    switch (site) {
    case Site::errorBody:
        return ImErrorBody::parse(text).details.has_value();
    case Site::downFrame:
        return ImDownFrame::parse(text).has_value();
    case Site::fileContent:
        return im_file_content::parseContentObject(text).has_value();
    case Site::artifactEnvelope:
        return ImArtifactEnvelope::fromContent(text).has_value();
    case Site::agentEnvelope:
        return ImAgentEnvelope::tryDecode(text).has_value();
    }
    return false;
}

// A piece of content each site reads as JSON, with `value` as the value of one more member.
QString contentWith(Site site, const QByteArray& value)
{
    // The rest of each text is acceptable to its decoder, as the shallow rows confirm, so a
    // refusal can be put down to `value`. It lies inside details or brief for the first two sites,
    // and directly in the top object for the others.
    switch (site) {
    case Site::errorBody:
        return QString::fromUtf8(R"({"error":"busy","details":{"x":)" + value + "}}");
    case Site::downFrame:
        return QString::fromUtf8(R"({"type":"brief-update","brief":{"x":)" + value + "}}");
    case Site::fileContent:
    case Site::artifactEnvelope:
        return QString::fromUtf8(
            R"({"doc_id":"d1","url":"https://dl.vdocs.test/f/1","name":"a.png","size":3,"mime":"image/png","x":)"
            + value + "}");
    case Site::agentEnvelope:
        return QString::fromUtf8(R"({"text":"好的","chips":[],"x":)" + value + "}");
    }
    return {};
}

} // namespace

// Qt's meta-type system has to know the enum for it to be used as a test data column.
Q_DECLARE_METATYPE(Site)

class TestJsonInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nesting_data();
    void nesting();
    void surrogateHalves_data();
    void surrogateHalves();
    void ordinaryInputAsNlohmannReadsIt_data();
    void ordinaryInputAsNlohmannReadsIt();
    void manyDistinctKeys();
    void repeatedKeyKeepsItsPlace_data();
    void repeatedKeyKeepsItsPlace();
    void contentDecodersRefuseDeepValues_data();
    void contentDecodersRefuseDeepValues();
    void historyPageKeepsEveryMessage();
    void textOverloadReadsTheUtf8();
};

void TestJsonInput::nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");

    // The top-level value is level 0, so 65 containers reach level 64.
    QTest::newRow("a number") << QByteArray("7") << true;
    // These occupy levels 0 to 64, and one more array would reach level 65.
    QTest::newRow("65 arrays") << inArrays(65) << true;
    QTest::newRow("66 arrays") << inArrays(66) << false;
    // Plain values count as a level too. In 64 arrays the number is at level 64, the last one
    // allowed; in 65 it is at level 65 and refused, although 65 empty arrays are fine.
    QTest::newRow("a number in 64 arrays") << inArrays(64, "1") << true;
    QTest::newRow("a number in 65 arrays") << inArrays(65, "1") << false;
    QTest::newRow("a string in 65 arrays") << inArrays(65, R"("s")") << false;
    QTest::newRow("65 objects") << inObjects(64) << true;
    QTest::newRow("66 objects") << inObjects(65) << false;
    QTest::newRow("null in 64 objects") << inObjects(64, "null") << true;
    QTest::newRow("null in 65 objects") << inObjects(65, "null") << false;
    // Objects and arrays share one count: 32 + 33 makes 65 containers and passes, 32 + 34 makes 66
    // and does not.
    QTest::newRow("arrays and objects mixed")
        << QByteArray(R"({"a":)").repeated(32) + inArrays(33) + QByteArray(32, '}') << true;
    QTest::newRow("one level too many, mixed")
        << QByteArray(R"({"a":)").repeated(32) + inArrays(34) + QByteArray(32, '}') << false;
    // Each of the 5,000 elements goes down to level 3 and comes back. Only the current depth
    // matters, not how many brackets have been opened in total.
    QTest::newRow("wide, not deep") << "[" + QByteArray("[[1]],").repeated(5000) + "[]]" << true;
    QTest::newRow("brackets inside a string") << "[\"" + QByteArray(1000, '[') + "\"]" << true;
    // Both inner values use levels 1 to 64. The second is accepted only if closing the first takes
    // the depth back down to the outer array.
    QTest::newRow("closed again at the limit") << "[" + inArrays(64) + "," + inArrays(64) + "]" << true;
    // Input this deep must come back as an ordinary refusal, without exhausting the stack on the
    // way.
    QTest::newRow("100000 arrays") << inArrays(100000) << false;
    QTest::newRow("100000 objects") << inObjects(100000) << false;
    QTest::newRow("100000 arrays, never closed") << QByteArray(100000, '[') << false;
}

void TestJsonInput::nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);

    const std::optional<Json> parsed = parseOutsideJson(text);
    QCOMPARE(parsed.has_value(), accepted);
    // The limit must not alter what is accepted, so the value has to match the plain parser's.
    // Refused rows never reach that parser.
    if (accepted)
        QCOMPARE(shown(parsed), shown(plainParse(text)));
}

void TestJsonInput::surrogateHalves_data()
{
    // Each input is one JSON text; the expected value is written as JSON that nlohmann reads
    // as it stands, or empty when the input must be refused.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // The raw strings keep the backslashes, so the parser receives the escape sequence itself and
    // not a character.
    QTest::newRow("high half alone") << QByteArray(R"("\ud83d")") << QByteArray(R"("\ufffd")");
    QTest::newRow("low half alone") << QByteArray(R"("\udc00")") << QByteArray(R"("\ufffd")");
    QTest::newRow("high half amid text") << QByteArray(R"("a\ud83d x")") << QByteArray(R"("a\ufffd x")");
    // The two halves together encode U+1F600 and must be left as they are.
    QTest::newRow("pair") << QByteArray(R"("\ud83d\ude00")") << QByteArray(R"("\ud83d\ude00")");
    QTest::newRow("pair in capitals") << QByteArray(R"("\uD83D\uDE00")") << QByteArray(R"("\ud83d\ude00")");
    // The first high half is followed by another high half, so it is replaced alone; the second
    // one still finds its low half.
    QTest::newRow("two highs, then a low")
        << QByteArray(R"("\ud83d\ud83d\ude00")") << QByteArray(R"("\ufffd\ud83d\ude00")");
    QTest::newRow("low before high") << QByteArray(R"("\ude00\ud83d")") << QByteArray(R"("\ufffd\ufffd")");
    // Only the half is replaced. The escape after it must not be swallowed in the search for a
    // partner.
    QTest::newRow("high, then another escape") << QByteArray(R"("\ud83d\n")") << QByteArray(R"("\ufffd\n")");
    QTest::newRow("high, then a letter escape")
        << QByteArray(R"("\ud83d\u0041")") << QByteArray(R"("\ufffdA")");
    // The first backslash escapes the second, so "ud800" is plain text and must stay. In the next
    // row a third backslash does begin an escape, so backslashes have to be read in pairs from the
    // left.
    QTest::newRow("escaped backslash, then letters")
        << QByteArray(R"("\\ud800")") << QByteArray(R"("\\ud800")");
    QTest::newRow("escaped backslash, then a half")
        << QByteArray(R"("\\\ud800")") << QByteArray(R"("\\\ufffd")");
    QTest::newRow("escaped quote, then a half") << QByteArray(R"("\"\ud800")") << QByteArray(R"("\"\ufffd")");
    QTest::newRow("in a key and a value") << QByteArray(R"({"\udbff":"\udfff","k":["\ud800",1]})")
                                          << QByteArray(R"({"\ufffd":"\ufffd","k":["\ufffd",1]})");
    // The complete pair in the first string must have no influence on the half in the second.
    QTest::newRow("after a string with a pair")
        << QByteArray(R"(["\ud83d\ude00","\ud83d"])") << QByteArray(R"(["\ud83d\ude00","\ufffd"])");
    // Replacing a half does not make broken JSON acceptable: this string is still missing its
    // closing quote.
    QTest::newRow("unterminated string") << QByteArray(R"("\ud83d)") << QByteArray();
    QTest::newRow("broken escape after a half") << QByteArray(R"("\ud83d\u12")") << QByteArray();
    QTest::newRow("short escape") << QByteArray(R"("\ud8")") << QByteArray();
    QTest::newRow("escape outside a string") << QByteArray(R"(\ud800)") << QByteArray();
    QTest::newRow("half at the very end") << QByteArray(R"("\ud800)") << QByteArray();
}

void TestJsonInput::surrogateHalves()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    const std::optional<Json> parsed = parseOutsideJson(text);
    // Empty is free to mean refusal, because no JSON value is written as empty text.
    if (expected.isEmpty()) {
        QVERIFY(!parsed.has_value());
        return;
    }
    // The expected text contains only whole pairs and ordinary characters, so nlohmann can read it
    // without any replacement.
    QCOMPARE(shown(parsed), shown(Json::parse(expected.toStdString())));
}

void TestJsonInput::ordinaryInputAsNlohmannReadsIt_data()
{
    QTest::addColumn<QByteArray>("text");

    // No outcome is written down in this table. The rows mix valid and invalid text, and the plain
    // parser decides which is which.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("white space") << QByteArray(" \n\t");
    QTest::newRow("a word") << QByteArray("hello");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("object") << QByteArray(R"({"b":1,"a":[true,null,2.5,"x"]})");
    QTest::newRow("two values") << QByteArray("1 2");
    QTest::newRow("trailing garbage") << QByteArray(R"({"a":1} x)");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    // The byte C3 announces a two-byte character, but 28 is not a continuation byte.
    QTest::newRow("malformed UTF-8") << QByteArray("\"\xC3\x28\"");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("comment") << QByteArray("/* c */ 1");
    // This is 2^64 - 1, the largest unsigned 64-bit value. The next row lies one below -2^63,
    // outside the signed range.
    QTest::newRow("huge integer") << QByteArray("18446744073709551615");
    QTest::newRow("below the smallest integer") << QByteArray("-9223372036854775809");
    QTest::newRow("negative zero") << QByteArray("-0");
    QTest::newRow("NUL escape") << QByteArray(R"("a\u0000b")");
    QTest::newRow("raw control character") << QByteArray("\"a\x01\"");
    QTest::newRow("repeated key") << QByteArray(R"({"a":1,"a":2})");
}

void TestJsonInput::ordinaryInputAsNlohmannReadsIt()
{
    QFETCH(QByteArray, text);
    QCOMPARE(shown(parseOutsideJson(text)), shown(plainParse(text)));
}

void TestJsonInput::manyDistinctKeys()
{
    // Past the size where the object keeps a hash index: every key is still found, in order.
    const int count = 80000;
    const std::optional<Json> parsed = parseOutsideJson(objectOfKeys(count));
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->size(), size_t(count));
    // Without this check the lookups below could pass by plain searching and say nothing about the
    // index.
    QVERIFY(parsed->get_ref<const Json::object_t&>().isIndexed());
    int expected = 0;
    // The loop counter is the expected key and value at once, so a member that is missing or out
    // of place shows at its position.
    for (const auto& [key, value] : parsed->items()) {
        QCOMPARE(key, "k" + std::to_string(expected));
        QCOMPARE(value.get<int>(), expected);
        ++expected;
    }
    for (int i = 0; i < count; ++i) {
        const auto found = parsed->find("k" + std::to_string(i));
        QVERIFY(found != parsed->end());
        QCOMPARE(found->get<int>(), i);
    }
    // The first key after the last one and a bare prefix must both be absent, so a lookup has to
    // match the whole key.
    QVERIFY(!parsed->contains("k80000"));
    QVERIFY(!parsed->contains("k"));
}

void TestJsonInput::repeatedKeyKeepsItsPlace_data()
{
    QTest::addColumn<int>("keys");
    QTest::addColumn<int>("repeated");

    // Below, at and past the size where the index is built.
    QTest::newRow("3 keys") << 3 << 1;
    const int indexedFrom = int(Json::object_t::kIndexedFrom);
    // Keys are numbered from 0, so indexedFrom - 1 is the last of them. With the next row this
    // covers both sides of the threshold, one repeating the last key and the other the first.
    QTest::newRow("as many keys as a search takes, last repeated") << indexedFrom << indexedFrom - 1;
    QTest::newRow("one key more, first repeated") << indexedFrom + 1 << 0;
    QTest::newRow("1000 keys") << 1000 << 637;
}

void TestJsonInput::repeatedKeyKeepsItsPlace()
{
    QFETCH(int, keys);
    QFETCH(int, repeated);

    // As nlohmann reads a repeated key: one member, where it first stood, with the last value.
    QByteArray text = objectOfKeys(keys);
    // The closing brace is removed so one more member can be added. With 3 keys and key 1
    // repeated, the text becomes {"k0":0,"k1":1,"k2":2,"k1":-1}.
    text.chop(1);
    text += ",\"k" + QByteArray::number(repeated) + "\":-1}";
    const std::optional<Json> parsed = parseOutsideJson(text);
    QVERIFY(parsed.has_value());
    // The repeat must not add a member: the example above still has three, reading 0, -1, 2 in
    // that order.
    QCOMPARE(parsed->size(), size_t(keys));
    int position = 0;
    for (const auto& [key, value] : parsed->items()) {
        QCOMPARE(key, "k" + std::to_string(position));
        QCOMPARE(value.get<int>(), position == repeated ? -1 : position);
        ++position;
    }
}

void TestJsonInput::contentDecodersRefuseDeepValues_data()
{
    QTest::addColumn<Site>("site");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("read");

    // Each site's member "x" sits at level 2 (error details, brief) or 1 (message contents):
    // the deepest array allowed is at level 64.
    const struct {
        const char* name;
        Site site;
        int level;
    } sites[] = {{"error body", Site::errorBody, 2},
                 {"live frame", Site::downFrame, 2},
                 {"file content", Site::fileContent, 1},
                 {"artifact envelope", Site::artifactEnvelope, 1},
                 {"agent envelope", Site::agentEnvelope, 1}};
    for (const auto& entry : sites) {
        // The outermost array is at `level` and each further one adds a level, so the deepest is
        // at level + depth - 1. With a limit of 64 this allows 63 arrays at level 2 and 64 at
        // level 1.
        const int allowed = kMaxOutsideJsonNesting - entry.level + 1;
        QTest::addRow("%s, shallow", entry.name) << entry.site << 1 << true;
        QTest::addRow("%s, at the limit", entry.name) << entry.site << allowed << true;
        QTest::addRow("%s, past the limit", entry.name) << entry.site << allowed + 1 << false;
        // Still short enough for the content size bounds of messages.
        QTest::addRow("%s, 1500 deep", entry.name) << entry.site << 1500 << false;
    }
}

void TestJsonInput::contentDecodersRefuseDeepValues()
{
    QFETCH(Site, site);
    QFETCH(int, depth);
    QFETCH(bool, read);

    // The lists must be in place before a decoder runs and stay until the comparison is done, so
    // the object is a named local and not a temporary.
    const ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
    QCOMPARE(readAsJson(site, contentWith(site, inArrays(depth))), read);
}

void TestJsonInput::historyPageKeepsEveryMessage()
{
    // One message holding half of a surrogate pair no longer costs the whole page.
    const QByteArray reply =
        R"({"messages":[{"room_seq":1,"content":"早"},{"room_seq":2,"content":"\ud83d"},)"
        R"({"room_seq":3,"content":"\udc00好"}],"has_more":true})";
    // The second message consists of nothing but a high half, and the third has a low half in
    // front of an ordinary character.
    const std::optional<Json> parsed = parseOutsideJson(reply);
    QVERIFY(parsed.has_value());
    const ImHistoryPage page = ImHistoryPage::fromJson(*parsed);
    // The size is checked first because the lines below index into the list.
    QCOMPARE(page.messages.size(), 3);
    QCOMPARE(page.messages[0].content, std::optional<QString>(QStringLiteral("早")));
    QCOMPARE(page.messages[1].content, std::optional<QString>(QStringLiteral("\uFFFD")));
    QCOMPARE(page.messages[2].content, std::optional<QString>(QStringLiteral("\uFFFD好")));
    QVERIFY(page.hasMore);
}

void TestJsonInput::textOverloadReadsTheUtf8()
{
    QCOMPARE(shown(parseOutsideJson(QStringLiteral(R"({"名":"张"})"))), QStringLiteral(R"({"名":"张"})"));
    // The depth limit must hold for this overload as well: 66 arrays are refused, as they are when
    // given as bytes.
    QVERIFY(!parseOutsideJson(QString::fromUtf8(inArrays(66))).has_value());
    // The expected text holds the character U+FFFD itself and not an escape, since dump() leaves
    // characters outside ASCII unescaped by default.
    QCOMPARE(shown(parseOutsideJson(QStringLiteral(R"("\ud800")"))), QStringLiteral("\"\uFFFD\""));
}

QTEST_GUILESS_MAIN(TestJsonInput)
#include "tst_json_input.moc"
