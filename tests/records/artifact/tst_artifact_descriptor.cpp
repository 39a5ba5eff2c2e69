/*
 * Checks how a descriptor, a JSON object of eight keys, is decoded, built directly, encoded,
 * compared and read from a list. A bad descriptor raises an exception whose reason text is
 * compared exactly, so the order of the checks is under test too: keys first, then capabilities,
 * then JSON types, then field rules. Most rows start from one valid descriptor and change a single
 * key, so the reason can be traced to that key. List decoding reports bad entries through a
 * callback with their index and carries on.
 */
#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"

#include <QSet>
#include <QTest>

using namespace vandrel;

namespace {

// 64 lower-case hex digits, the form the sha256 field demands. Nothing here hashes any content;
// only the shape of the text matters.
const char* const kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The id is pasted into the JSON text without escaping, so a caller must not pass a quote or a
// backslash.
Json validDescriptor(const std::string& id = "rpt_2024-q1")
{
    return Json::parse(R"({"schema_version":1,"artifact_id":")" + id
                       + R"(","name":"季度销售报表.pdf","mime":"application/pdf","size":24576,"sha256":")"
                       + kSha + R"(","render_type":"pdf","capabilities":["download","preview"]})");
}

// The valid descriptor with one key replaced (JSON text of the value) or, for an empty
// value, removed.
QString withField(const std::string& key, const std::string& valueJson)
{
    // The value is JSON text, so a row picks the type as well: 1.0 is a real, "1" in quotes a
    // string. An empty JSON string arrives here as two quote characters, so it replaces the value
    // and does not remove the key. A key the descriptor lacks is added as a ninth.
    Json object = validDescriptor();
    if (valueJson.empty())
        object.erase(key);
    else
        object[key] = Json::parse(valueJson);
    // Rows carry text that is parsed again later, so the dump has to write 12.0 with its fraction
    // for the value to stay a real.
    return QString::fromStdString(object.dump());
}

// Turns the outcome into one comparable string. The accepted marker has no colon, unlike the
// reasons, so the two can't be confused. An exception of another type is not caught and fails the
// test.
QString reasonOf(const Json& object)
{
    try {
        ArtifactDescriptorV1::fromJson(object);
    } catch (const ArtifactFormatException& e) {
        return e.reason();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

// Each slot builds its own descriptors, so a slot can be run alone.
class TestArtifactDescriptor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesAValidDescriptor();
    void roundTripKeepsKeyOrder();
    void rejections_data();
    void rejections();
    void acceptedVariants_data();
    void acceptedVariants();
    void constructorChecksInTableOrder();
    void equalityAndHash();
    void decodeList_data();
    void decodeList();
};

void TestArtifactDescriptor::decodesAValidDescriptor()
{
    const ArtifactDescriptorV1 d = ArtifactDescriptorV1::fromJson(validDescriptor());
    QCOMPARE(d.artifactId, QStringLiteral("rpt_2024-q1"));
    // The JSON text holds UTF-8, so the expected name is read as UTF-8 too; Latin-1 would garble
    // the Chinese characters.
    QCOMPARE(d.name, QString::fromUtf8("季度销售报表.pdf"));
    QCOMPARE(d.mime, QStringLiteral("application/pdf"));
    QCOMPARE(d.size, 24576);
    QCOMPARE(d.sha256, QString::fromLatin1(kSha));
    QCOMPARE(d.renderType, ArtifactRenderType::pdf);
    // The extra parentheses keep the comma inside the braces from being taken as a separator
    // between macro arguments.
    QCOMPARE(d.capabilities,
             (QList<ArtifactCapability>{ArtifactCapability::download, ArtifactCapability::preview}));
    QVERIFY(d.canDownload());
    QVERIFY(d.canPreview());

    // The render type stays pdf while the list shrinks to one entry, which shows that both answers
    // come from the capabilities and not from the type.
    Json previewOnly = validDescriptor();
    previewOnly["capabilities"] = Json::array({"preview"});
    const ArtifactDescriptorV1 p = ArtifactDescriptorV1::fromJson(previewOnly);
    QVERIFY(!p.canDownload());
    QVERIFY(p.canPreview());
}

void TestArtifactDescriptor::roundTripKeepsKeyOrder()
{
    // Decoding accepts the keys in any order; encoding always writes the fixed order.
    const Json shuffled = Json::parse(
        std::string(R"({"capabilities":["download"],"render_type":"spreadsheet","sha256":")") + kSha
        + R"(","size":1,"mime":"text/csv","name":"a.csv","artifact_id":"x","schema_version":1})");
    const ArtifactDescriptorV1 d = ArtifactDescriptorV1::fromJson(shuffled);
    const Json encoded = d.toJson();
    // The expected text is not in alphabetical order, so the comparison also relies on Json
    // keeping keys in the order they were inserted.
    const std::string expected =
        std::string(
            R"({"schema_version":1,"artifact_id":"x","name":"a.csv","mime":"text/csv","size":1,"sha256":")")
        + kSha + R"(","render_type":"spreadsheet","capabilities":["download"]})";
    QCOMPARE(encoded.dump(), expected);
    // Equality is checked after a trip through text, so a field lost or changed in encoding would
    // show up here.
    QCOMPARE(ArtifactDescriptorV1::fromJson(Json::parse(encoded.dump())), d);
    QCOMPARE(ArtifactDescriptorV1::fromJson(validDescriptor()).toJson().dump(), validDescriptor().dump());
}

void TestArtifactDescriptor::rejections_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("reason");

    // The top-level type is checked before any key is looked for; otherwise the reason would name
    // a key.
    QTest::newRow("not an object") << "[1]"
                                   << "invalid:descriptor";
    // The reason names the offending key, so it depends on the input and is not a fixed list of
    // texts.
    QTest::newRow("ninth key") << withField("note", R"("x")") << "unknown_key:note";
    QTest::newRow("missing sha256") << withField("sha256", "") << "missing:sha256";
    // All eight known keys are absent as well, yet the foreign one is reported.
    QTest::newRow("foreign key before a missing one") << QString(R"({"zz":1})") << "unknown_key:zz";
    // Several keys are missing, and the first in the fixed key order is named, whatever order the
    // input used. The empty capabilities list is also bad but is not reached, since presence is
    // checked before values.
    QTest::newRow("first missing in listed order")
        << QString(R"({"name":"a","capabilities":[]})") << "missing:schema_version";
    // A key holding null is there but has the wrong type, so the reason is invalid and not
    // missing.
    QTest::newRow("null counts as present") << withField("sha256", "null") << "invalid:sha256";
    // 1.0 equals 1 as a number but is a JSON real, and the version must be an integer.
    QTest::newRow("schema 1.0") << withField("schema_version", "1.0") << "invalid:schema_version";
    QTest::newRow("schema text") << withField("schema_version", R"("1")") << "invalid:schema_version";
    QTest::newRow("schema 2") << withField("schema_version", "2") << "invalid:schema_version";
    // Both entries are known, and only their order is wrong: download has to come before preview.
    QTest::newRow("capabilities reversed")
        << withField("capabilities", R"(["preview","download"])") << "invalid:capabilities_order";
    // Decoding treats a repeat as an order error, because the second entry does not come after the
    // first. Direct construction gives a different reason for a repeat.
    QTest::newRow("capabilities repeated")
        << withField("capabilities", R"(["download","download"])") << "invalid:capabilities_order";
    QTest::newRow("capabilities empty") << withField("capabilities", "[]") << "invalid:capabilities";
    QTest::newRow("capabilities three")
        << withField("capabilities", R"(["download","preview","share"])") << "invalid:capabilities";
    // An unknown name refuses the whole descriptor; the entry is not skipped.
    QTest::newRow("capability unknown")
        << withField("capabilities", R"(["share"])") << "invalid:capabilities";
    QTest::newRow("capability not a string")
        << withField("capabilities", R"(["download",1])") << "invalid:capabilities";
    QTest::newRow("capabilities not an array")
        << withField("capabilities", R"("download")") << "invalid:capabilities";
    QTest::newRow("capability wrong case")
        << withField("capabilities", R"(["Download"])") << "invalid:capabilities";
    // Capabilities are checked before the other fields.
    QTest::newRow("capabilities before id") << QString::fromStdString([] {
        Json o = validDescriptor();
        o["artifact_id"] = 5;
        o["capabilities"] = Json::array();
        return o.dump();
    }()) << "invalid:capabilities";
    QTest::newRow("id not a string") << withField("artifact_id", "12") << "invalid:artifact_id";
    QTest::newRow("id with a dot") << withField("artifact_id", R"("a.b")") << "invalid:artifact_id";
    // One character over the limit; 64 characters are accepted further down.
    QTest::newRow("id of 65") << withField("artifact_id", '"' + std::string(65, 'a') + '"')
                              << "invalid:artifact_id";
    QTest::newRow("id empty") << withField("artifact_id", R"("")") << "invalid:artifact_id";
    QTest::newRow("name null") << withField("name", "null") << "invalid:name";
    QTest::newRow("name dot dot") << withField("name", R"("..")") << "invalid:name";
    QTest::newRow("name with slash") << withField("name", R"("a/b.pdf")") << "invalid:name";
    QTest::newRow("name with backslash") << withField("name", R"("a\\b.pdf")") << "invalid:name";
    // The prefix is refused in any mix of case, as this row and the next show, but only at the
    // start of the name.
    QTest::newRow("name FILE:") << withField("name", R"("FILE:x.pdf")") << "invalid:name";
    QTest::newRow("name File:") << withField("name", R"("File:x.pdf")") << "invalid:name";
    QTest::newRow("name with tab") << withField("name", R"("a\tb.pdf")") << "invalid:name";
    // DEL is 0x7F, above the printable ASCII range, so a test for codes below 0x20 alone would
    // miss it.
    QTest::newRow("name with DEL") << withField("name", R"("a\u007fb.pdf")") << "invalid:name";
    // 252 letters plus the four of ".pdf" make 256 bytes, one too many.
    QTest::newRow("name of 256 bytes")
        << withField("name", '"' + std::string(252, 'n') + ".pdf\"") << "invalid:name";
    // One byte for "a" and 85 characters of three bytes each make 256 bytes but just 86
    // characters. The limit therefore counts UTF-8 bytes, not characters.
    QTest::newRow("name of 256 bytes in CJK") << withField(
        "name", "\"a" + [] {
            std::string s;
            for (int i = 0; i < 85; ++i)
                s += "报";
            return s;
        }() + "\"") << "invalid:name";
    QTest::newRow("name empty") << withField("name", R"("")") << "invalid:name";
    // An "e" followed by U+0301 looks the same as the single character U+00E9, which is accepted.
    // Refusing the split form leaves one spelling for each such name.
    QTest::newRow("combining acute") << withField("name", R"("cafe\u0301.pdf")") << "invalid:name_nfc";
    // No precomposed character exists for x with U+FE20, so normalizing would leave this name
    // unchanged. The mark itself has to be refused; comparing the name with its normalized form
    // would not catch it.
    QTest::newRow("combining half mark") << withField("name", R"("x\ufe20.pdf")") << "invalid:name_nfc";
    // A control character wins over a combining mark.
    QTest::newRow("control and combining") << withField("name", R"("e\u0301\n.pdf")") << "invalid:name";
    QTest::newRow("mime upper case") << withField("mime", R"("Application/PDF")") << "invalid:mime";
    QTest::newRow("mime parameter") << withField("mime", R"("text/plain; charset=utf-8")") << "invalid:mime";
    // "application/" is 12 bytes, and 116 more make 128, one over the longest accepted type.
    QTest::newRow("mime of 128 bytes")
        << withField("mime", "\"application/" + std::string(116, 'x') + '"') << "invalid:mime";
    QTest::newRow("mime without subtype") << withField("mime", R"("text/")") << "invalid:mime";
    QTest::newRow("mime two slashes") << withField("mime", R"("a/b/c")") << "invalid:mime";
    QTest::newRow("mime starting with plus") << withField("mime", R"("+a/b")") << "invalid:mime";
    // A real is refused even when it has no fractional part, as with the schema version.
    QTest::newRow("size real") << withField("size", "12.0") << "invalid:size";
    QTest::newRow("size text") << withField("size", R"("12")") << "invalid:size";
    QTest::newRow("size zero") << withField("size", "0") << "invalid:size";
    // 100 * 1024 * 1024 is 104857600, so this is one byte over.
    QTest::newRow("size over 100 MiB") << withField("size", "104857601") << "invalid:size";
    // 2^64 - 1 fits an unsigned 64-bit integer but would turn into -1 if read as signed. It must
    // be refused, not wrapped into some other size.
    QTest::newRow("size beyond 64 bits") << withField("size", "18446744073709551615") << "invalid:size";
    QTest::newRow("size negative") << withField("size", "-5") << "invalid:size";
    // The same digest in capitals. Refusing it leaves one spelling per digest, so plain string
    // comparison is enough.
    QTest::newRow("sha upper case") << withField(
        "sha256", "\"" + QString::fromLatin1(kSha).toUpper().toStdString() + "\"")
                                    << "invalid:sha256";
    QTest::newRow("sha short") << withField("sha256", R"("abc")") << "invalid:sha256";
    // Render type names are matched with exact case.
    QTest::newRow("render type unknown") << withField("render_type", R"("Pdf")") << "invalid:render_type";
    QTest::newRow("render type number") << withField("render_type", "3") << "invalid:render_type";
    // The JSON type checks of step 4 run before the field rules of construction.
    QTest::newRow("type check before rules") << QString::fromStdString([] {
        // "bad.id" is a string and so passes the type check; its dot would be found only in
        // construction, after the render type has already failed.
        Json o = validDescriptor();
        o["artifact_id"] = "bad.id";
        o["render_type"] = "nope";
        return o.dump();
    }()) << "invalid:render_type";
}

void TestArtifactDescriptor::rejections()
{
    QFETCH(QString, json);
    QFETCH(QString, reason);
    // Comparing the whole reason proves more than that the input was refused: it shows which check
    // refused it.
    QCOMPARE(reasonOf(Json::parse(json.toStdString())), reason);
}

// Many of these rows sit just inside a limit whose other side is a row in the rejections, so
// moving a limit by one breaks a row in one table or the other.
void TestArtifactDescriptor::acceptedVariants_data()
{
    QTest::addColumn<QString>("json");
    QTest::newRow("size at 100 MiB") << withField("size", "104857600");
    // The JSON escape yields one precomposed character, so the name holds no combining mark.
    QTest::newRow("precomposed é") << withField("name", R"("caf\u00e9.pdf")");
    // 251 letters plus ".pdf" are 255 bytes, the longest name accepted.
    QTest::newRow("255 byte name") << withField("name", '"' + std::string(251, 'n') + ".pdf\"");
    QTest::newRow("64 char id") << withField("artifact_id", '"' + std::string(64, 'Z') + '"');
    // 12 bytes of "application/" plus 115 make 127.
    QTest::newRow("127 byte mime") << withField("mime", "\"application/" + std::string(115, 'x') + '"');
    QTest::newRow("mime with token symbols") << withField("mime", R"("application/vnd.ms-excel+x!#$&^_")");
    // The text "file:" is refused as a prefix, not wherever it occurs.
    QTest::newRow("file: not at the start") << withField("name", R"("my file:x.pdf")");
    // "unsupported" is a render type in its own right, so such a descriptor decodes normally and
    // is not an error.
    QTest::newRow("unsupported render type") << withField("render_type", R"("unsupported")");
    QTest::newRow("download only") << withField("capabilities", R"(["download"])");
}

void TestArtifactDescriptor::acceptedVariants()
{
    QFETCH(QString, json);
    QCOMPARE(reasonOf(Json::parse(json.toStdString())), QStringLiteral("<accepted>"));
}

void TestArtifactDescriptor::constructorChecksInTableOrder()
{
    // Does for create() what reasonOf does for JSON. The call is wrapped in a lambda so that the
    // exception is thrown inside the try block and not while the arguments are evaluated.
    const auto reason = [](auto&& build) -> QString {
        try {
            build();
        } catch (const ArtifactFormatException& e) {
            return e.reason();
        }
        return QStringLiteral("<accepted>");
    };
    const QString sha = QString::fromLatin1(kSha);
    using Caps = QList<ArtifactCapability>;
    const Caps ok{ArtifactCapability::download};
    // Every field is bad: the artifact id is reported first, then each in turn.
    QCOMPARE(reason([&] { ArtifactDescriptorV1::create("", "..", "X", 0, "", ArtifactRenderType::pdf, {}); }),
             "invalid:artifact_id");
    // The id is now good and the name is next. Each later step repairs just the field reported
    // before it and leaves the rest bad, which pins the order of the checks.
    QCOMPARE(
        reason([&] { ArtifactDescriptorV1::create("a", "..", "X", 0, "", ArtifactRenderType::pdf, {}); }),
        "invalid:name");
    QCOMPARE(reason([&] { ArtifactDescriptorV1::create("a", "n", "X", 0, "", ArtifactRenderType::pdf, {}); }),
             "invalid:mime");
    QCOMPARE(
        reason([&] { ArtifactDescriptorV1::create("a", "n", "a/b", 0, "", ArtifactRenderType::pdf, {}); }),
        "invalid:size");
    QCOMPARE(
        reason([&] { ArtifactDescriptorV1::create("a", "n", "a/b", 1, "", ArtifactRenderType::pdf, {}); }),
        "invalid:sha256");
    // Capabilities come last here, while decoding from JSON reports them ahead of the other field
    // values. Code that depends on the reason must know which way the descriptor was made.
    QCOMPARE(
        reason([&] { ArtifactDescriptorV1::create("a", "n", "a/b", 1, sha, ArtifactRenderType::pdf, {}); }),
        "invalid:capabilities");
    // In construction a repeat is a count error, not an order error.
    QCOMPARE(reason([&] {
                 ArtifactDescriptorV1::create("a", "n", "a/b", 1, sha, ArtifactRenderType::pdf,
                                              Caps{ArtifactCapability::preview, ArtifactCapability::preview});
             }),
             "invalid:capabilities");
    // Two different entries pass the count check, so this time the order is what fails.
    QCOMPARE(reason([&] {
                 ArtifactDescriptorV1::create(
                     "a", "n", "a/b", 1, sha, ArtifactRenderType::pdf,
                     Caps{ArtifactCapability::preview, ArtifactCapability::download});
             }),
             "invalid:capabilities_order");
    // The smallest good values: one-character id and name, a three-character type and a size of 1.
    QCOMPARE(
        reason([&] { ArtifactDescriptorV1::create("a", "n", "a/b", 1, sha, ArtifactRenderType::pdf, ok); }),
        "<accepted>");
}

void TestArtifactDescriptor::equalityAndHash()
{
    const ArtifactDescriptorV1 a = ArtifactDescriptorV1::fromJson(validDescriptor());
    const ArtifactDescriptorV1 b = ArtifactDescriptorV1::fromJson(validDescriptor());
    QCOMPARE(a, b);
    // Equal descriptors must hash alike, or a QSet could keep both. The reverse is not checked,
    // since unequal values may share a hash.
    QCOMPARE(qHash(a), qHash(b));
    Json other = validDescriptor();
    // Only the capabilities differ from the first two, so equality has to take that field into
    // account.
    other["capabilities"] = Json::array({"download"});
    const ArtifactDescriptorV1 c = ArtifactDescriptorV1::fromJson(other);
    QVERIFY(!(a == c));
    // The second descriptor equals the first and is dropped, which leaves two.
    QSet<ArtifactDescriptorV1> set{a, b, c};
    QCOMPARE(set.size(), 2);
}

void TestArtifactDescriptor::decodeList_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("failures");

    // Items are added one by one so that each stays a single element: 7 becomes a JSON number and
    // nullptr a JSON null.
    const auto list = [](std::initializer_list<Json> items) {
        Json array = Json::array();
        for (const Json& item : items)
            array.push_back(item);
        return QString::fromStdString(array.dump());
    };
    // Has the right shape but a digest that breaks the field rule, so it fails as an entry without
    // harming its neighbours.
    Json bad = validDescriptor("bad");
    bad["sha256"] = "nope";

    // Null means that there is no list: the result is empty and no failure is reported.
    QTest::newRow("null") << "null" << QStringList{} << QStringList{};
    // Index -1 marks a failure of the value as a whole, since no entry can be blamed. A single
    // descriptor is not taken as a list of one.
    QTest::newRow("object instead of array")
        << QString::fromStdString(validDescriptor().dump()) << QStringList{} << QStringList{"-1:invalidList"};
    // The inner quotes make this a JSON string that merely looks like an empty array.
    QTest::newRow("text") << R"("[]")" << QStringList{} << QStringList{"-1:invalidList"};
    QTest::newRow("empty") << "[]" << QStringList{} << QStringList{};
    // At most three descriptors are kept. The entries at 3 and 4 are valid, but each is still
    // reported by its own index.
    QTest::newRow("five valid") << list({validDescriptor("a"), validDescriptor("b"), validDescriptor("c"),
                                         validDescriptor("d"), validDescriptor("e")})
                                << QStringList{"a", "b", "c"} << QStringList{"3:tooMany", "4:tooMany"};
    QTest::newRow("valid, number, valid") << list({validDescriptor("a"), 7, validDescriptor("b")})
                                          << QStringList{"a", "b"} << QStringList{"1:invalidDescriptor"};
    // Failures use up no place: 0, 2 and 4 are bad, so the third good entry is at 5. Entry 6 is
    // bad as well, yet it reports tooMany, because a full list is noticed before the entry is
    // decoded.
    QTest::newRow("rejected entries do not count")
        << list({bad, validDescriptor("a"), nullptr, validDescriptor("b"), bad, validDescriptor("c"), bad})
        << QStringList{"a", "b", "c"}
        << QStringList{"0:invalidDescriptor", "2:invalidDescriptor", "4:invalidDescriptor", "6:tooMany"};
}

void TestArtifactDescriptor::decodeList()
{
    QFETCH(QString, json);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, failures);

    QStringList reported;
    const QList<ArtifactDescriptorV1> decoded = ArtifactDescriptorV1::decodeList(
        Json::parse(json.toStdString()), [&reported](int index, ArtifactDecodeFailure failure) {
            // Index and failure name are joined into one string, such as "1:invalidDescriptor", so
            // a single list compare covers index, kind and order of the reports.
            reported.append(QString::number(index) + u':' + artifactEnumNameText(failure));
        });
    QStringList decodedIds;
    for (const ArtifactDescriptorV1& d : decoded)
        decodedIds.append(d.artifactId);
    QCOMPARE(decodedIds, ids);
    QCOMPARE(reported, failures);
    // Without a callback the same list comes back.
    QCOMPARE(ArtifactDescriptorV1::decodeList(Json::parse(json.toStdString())), decoded);
}

// No GUI application is needed. The moc output below supplies the meta-object through which Qt
// Test finds the private slots.
QTEST_GUILESS_MAIN(TestArtifactDescriptor)
#include "tst_artifact_descriptor.moc"
