/*
 * Checks how message content is recognised as an attachment: either an artifact descriptor or a
 * plain document file. ImArtifactEnvelope::fromContent must refuse text whose top-level object
 * repeats a key, which hasUniqueTopLevelJsonObjectKeys detects on the raw text because parsing
 * would hide it. Small builders produce one valid object of each shape, and the tests bend these
 * to reach a single refusal at a time. init and cleanup install and remove the sample URL allow
 * lists around the tests, since a file's URL decides whether it can be fetched.
 */
#include "records/im/im_artifact_envelope.h"
#include "scoped_im_url_allow_lists.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// 64 lower-case hex digits, the length of a SHA-256 digest; the rejection table replaces it with
// "ABC" to break the descriptor.
const char* const kSha = "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae";

Json descriptorObject()
{
    return Json{{"schema_version", 1},
                {"artifact_id", "a_1"},
                {"name", "月度对账单.pdf"},
                {"mime", "application/pdf"},
                {"size", 4096},
                {"sha256", kSha},
                {"render_type", "pdf"},
                {"capabilities", {"download", "preview"}}};
}

// The default URL lies inside the sample document domains. Passing another one changes nothing
// else, so a different result is due to the URL alone.
Json documentObject(const char* url = "https://dl.vdocs.test/f/1")
{
    return Json{{"doc_id", "d1"}, {"url", url}, {"name", "样品图.png"}, {"size", 300}, {"mime", "image/png"}};
}

QString envelopeText(const Json& object) { return qStringOf(object.dump()); }

// The same object envelopeText with the member `extra` (raw JSON, e.g. "\"k\":1") inserted first.
QString withLeadingMember(const Json& object, const std::string& extra)
{
    // Works on text because a JSON object value cannot hold the same key twice. Position 1 is just
    // after the opening brace: {"a":1} with "k":1 becomes {"k":1,"a":1}. The added comma means the
    // object must not be empty.
    std::string dumped = object.dump();
    dumped.insert(1, extra + ",");
    return qStringOf(dumped);
}

} // namespace

class TestImArtifactEnvelope : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and data row, and cleanup after it, so no
    // lists carry over from one to the next.
    void init() { m_lists = std::make_unique<ScopedImUrlAllowLists>(ScopedImUrlAllowLists::sample()); }
    void cleanup() { m_lists.reset(); }

    void uniqueKeyScan_data();
    void uniqueKeyScan();
    void parserWouldMergeWhatTheScanRefuses();
    void artifactShape();
    void fileShape();
    void rejections_data();
    void rejections();

private:
    // Held by pointer so that the lists can be created and destroyed around a test instead of
    // living as long as the test object.
    std::unique_ptr<ScopedImUrlAllowLists> m_lists;
};

void TestImArtifactEnvelope::uniqueKeyScan_data()
{
    QTest::addColumn<QByteArray>("envelopeText");
    QTest::addColumn<bool>("unique");

    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("empty object with spaces") << QByteArray(" \t\r\n{ \n}") << true;
    QTest::newRow("distinct keys") << QByteArray(R"({"a":1,"b":[1,2],"c":{"d":null}})") << true;
    QTest::newRow("repeated key, equal values") << QByteArray(R"({"sha256":"x","sha256":"x"})") << false;
    QTest::newRow("repeat written with an escape") << QByteArray(R"({"name":"a","n\u0061me":"b"})") << false;
    QTest::newRow("CJK repeat written with an escape") << QByteArray(R"({"名":1,"\u540d":2})") << false;
    QTest::newRow("keys differing in case") << QByteArray(R"({"k":1,"K":2})") << true;
    // Only keys of the outermost object are compared; repeats inside a nested object or list are
    // let through.
    QTest::newRow("nested repeats do not matter")
        << QByteArray(R"({"capabilities":{"k":1,"k":2},"b":[{"k":1,"k":1}]})") << true;
    QTest::newRow("white space before the colon") << QByteArray("{\"a\" \n: 1 , \"b\"\t:2}") << true;
    QTest::newRow("brace and comma inside a string") << QByteArray(R"({"a":"},{","b":"]"})") << true;
    // The value contains what looks like a closing brace and a second "a" key. The scan has to
    // honour \" inside strings, or it would report a repeat that is not there.
    QTest::newRow("escaped quote inside a value") << QByteArray(R"({"a":"x\"},\"a\":1","b":2})") << true;
    QTest::newRow("escaped quote in a repeated key") << QByteArray(R"({"a\"b":1,"a\"b":2})") << false;
    // The two backslashes are one escaped backslash, so the quote after them does close the key.
    // Treating it as escaped would run past the end of the key.
    QTest::newRow("key ending in a backslash") << QByteArray(R"({"a\\":1,"a\\":2})") << false;
    QTest::newRow("leading byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << false;
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})") << false;
    QTest::newRow("not an object") << QByteArray("[1]") << false;
    QTest::newRow("empty envelopeText") << QByteArray("") << false;
    QTest::newRow("unquoted key") << QByteArray("{a:1}") << false;
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << false;
    QTest::newRow("ends inside a value") << QByteArray(R"({"a":[1,2)") << false;
    QTest::newRow("ends inside a key") << QByteArray(R"({"ab)") << false;
    QTest::newRow("stray closing bracket") << QByteArray(R"({"a":]})") << false;
    // Brackets are matched by kind, not just counted: a brace may not close an open square
    // bracket.
    QTest::newRow("brace closing a bracket") << QByteArray(R"({"a":[}]})") << false;
    QTest::newRow("undecodable key escape") << QByteArray(R"({"\x":1})") << false;
    // The scan stops at the closing brace, so a true result says nothing about what follows.
    // fromContent still refuses trailing text, as the rejection table shows.
    QTest::newRow("nothing past the object is judged") << QByteArray(R"({"a":1} {"a":1,"a":2})") << true;
    // Half a surrogate pair reads as U+FFFD in a key as anywhere else, so two such keys repeat.
    QTest::newRow("key with half a surrogate pair") << QByteArray(R"({"\ud800":1,"b":2})") << true;
    // Both halves decode to the same U+FFFD, which makes two differently written keys equal.
    QTest::newRow("two halves make one key") << QByteArray(R"({"\ud800":1,"\udbff":2})") << false;
}

void TestImArtifactEnvelope::uniqueKeyScan()
{
    QFETCH(QByteArray, envelopeText);
    QFETCH(bool, unique);
    // The length is passed explicitly, so the scan sees exactly the bytes of the row and does not
    // rely on a terminator.
    QCOMPARE(hasUniqueTopLevelJsonObjectKeys(
                 std::string_view(envelopeText.constData(), size_t(envelopeText.size()))),
             unique);
}

void TestImArtifactEnvelope::parserWouldMergeWhatTheScanRefuses()
{
    // The parser accepts the repeated key and keeps only one value: the scan is the only guard.
    const std::string envelopeText = R"({"sha256":"aaa","sha256":"bbb"})";
    const Json merged = Json::parse(envelopeText);
    QCOMPARE(merged.size(), size_t(1));
    QVERIFY(!hasUniqueTopLevelJsonObjectKeys(envelopeText));

    Json descriptor = descriptorObject();
    // Repeats the digest with the very same value: even a harmless-looking repeat is refused. The
    // descriptor without the extra member is accepted in artifactShape, so the repeat is the only
    // cause.
    const QString twice = withLeadingMember(descriptor, std::string("\"sha256\":\"") + kSha + "\"");
    QVERIFY(Json::parse(twice.toStdString()).is_object());
    QVERIFY(!ImArtifactEnvelope::fromContent(twice).has_value());
}

void TestImArtifactEnvelope::artifactShape()
{
    const auto envelope = ImArtifactEnvelope::fromContent(envelopeText(descriptorObject()));
    QVERIFY(envelope.has_value());
    // The shapes exclude each other: an artifact fills descriptor and leaves facts and fileMeta
    // empty, so code must ask isArtifact before it dereferences one of them.
    QVERIFY(envelope->isArtifact());
    QVERIFY(!envelope->facts.has_value());
    QVERIFY(!envelope->fileMeta.has_value());
    QCOMPARE(*envelope->descriptor, ArtifactDescriptorV1::fromJson(descriptorObject()));

    // What a descriptor encodes comes back as the same envelope.
    const QString encoded = qStringOf(envelope->descriptor->toJson().dump());
    QCOMPARE(ImArtifactEnvelope::fromContent(encoded), envelope);
}

void TestImArtifactEnvelope::fileShape()
{
    const auto inside = ImArtifactEnvelope::fromContent(envelopeText(documentObject()));
    QVERIFY(inside.has_value());
    QVERIFY(!inside->isArtifact());
    QCOMPARE(inside->facts->kind, ImMediaPresentationKind::image);
    QCOMPARE(inside->facts->name, QString::fromUtf8("样品图.png"));
    // A file has two parts: facts describe it for display, and fileMeta is there only when it can
    // be fetched. The next case loses fileMeta and keeps facts.
    QVERIFY(inside->fileMeta.has_value());
    QCOMPARE(*inside->fileMeta, *ImFileMeta::fromContent(envelopeText(documentObject())));

    // Listed but not fetchable: the URL lies outside the document domains.
    const auto outside =
        ImArtifactEnvelope::fromContent(envelopeText(documentObject("https://evil.test/f/1")));
    QVERIFY(outside.has_value());
    QVERIFY(outside->facts.has_value());
    QVERIFY(!outside->fileMeta.has_value());

    // Leading white space is fine for the scan and the parser.
    QVERIFY(
        ImArtifactEnvelope::fromContent(QStringLiteral("\n  ") + envelopeText(documentObject())).has_value());

    // Half a surrogate pair in the name costs one character, not the attachment.
    const QString halfPair =
        envelopeText(documentObject()).replace(QStringLiteral("样品图"), QStringLiteral("\\ud83d图"));
    // The double backslash above leaves a JSON escape in the text, which the parser turns into
    // U+FFFD. The replacement finds its target because dump writes the Chinese characters
    // unescaped.
    const auto replaced = ImArtifactEnvelope::fromContent(halfPair);
    QVERIFY(replaced.has_value());
    QCOMPARE(replaced->facts->name, QStringLiteral("\uFFFD图.png"));
}

void TestImArtifactEnvelope::rejections_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("isNull"); // true: no content at all

    Json brokenDescriptor = documentObject();
    brokenDescriptor["render_type"] = "pdf"; // would pass as a plain file without this key
    Json onlyCapabilities = documentObject();
    // Json::array makes sure that the single entry stays a list; bare braces around one string
    // could be taken for the string itself.
    onlyCapabilities["capabilities"] = Json::array({"download"});
    Json badSha = descriptorObject();
    badSha["sha256"] = "ABC";

    std::string padded = documentObject().dump();
    // The added member costs 9 bytes besides the filler: 7 for "pad":" and 2 for the closing quote
    // and comma. A dump of 100 bytes would get 3988 letters, and 100 + 9 + 3988 = 4097.
    padded.insert(1, "\"pad\":\"" + std::string(4097 - padded.size() - 9, 'x') + "\",");

    QTest::newRow("null content") << QString() << true;
    // Streams the same QString as the row above; only the isNull column separates absent content
    // from empty content.
    QTest::newRow("empty content") << QString() << false;
    // One descriptor key is enough to have the content judged as a descriptor. It then fails as
    // one and must not fall back to being a plain file.
    QTest::newRow("descriptor key on a valid file") << envelopeText(brokenDescriptor) << false;
    QTest::newRow("capabilities on a valid file") << envelopeText(onlyCapabilities) << false;
    QTest::newRow("descriptor with a bad sha256") << envelopeText(badSha) << false;
    QTest::newRow("repeated name") << withLeadingMember(documentObject(), "\"n\\u0061me\":\"x.png\"")
                                   << false;
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + envelopeText(documentObject()) << false;
    // chopped(1) removes the closing brace, and the added text puts it back behind a comma.
    QTest::newRow("trailing comma") << envelopeText(documentObject()).chopped(1) + ",}" << false;
    QTest::newRow("4097 bytes") << qStringOf(padded) << false;
    QTest::newRow("not JSON after the object") << envelopeText(documentObject()) + "x" << false;
    QTest::newRow("invalid file") << envelopeText(Json{{"doc_id", "d"}, {"url", "u"}}) << false;
}

void TestImArtifactEnvelope::rejections()
{
    QFETCH(QString, content);
    QFETCH(bool, isNull);
    // Guards the padding sum in the data slot; the row name must match. The size is taken in UTF-8
    // bytes because the Chinese characters count as one QChar each but three bytes.
    if (QByteArray(QTest::currentDataTag()) == "4097 bytes")
        QCOMPARE(content.toUtf8().size(), 4097);
    const std::optional<QString> given = isNull ? std::nullopt : std::optional<QString>(content);
    QVERIFY(!ImArtifactEnvelope::fromContent(given).has_value());
}

QTEST_GUILESS_MAIN(TestImArtifactEnvelope)
#include "tst_im_artifact_envelope.moc"
