/*
 * Pins how a doc file record is decoded, validated, encoded and compared, including which fault is
 * reported when there are several. Decoding checks the object type, then unknown keys, missing
 * keys, value types and the URL, and after that the same field rules that create applies. Single
 * records and the two validators report by throwing AssistantDocFormatException with a code, while
 * the list decoder skips bad elements and tells a callback. The URL rules depend on domain lists
 * that the test object keeps installed throughout.
 */
#include "assistant_record_samples.h"
#include "records/assistant/assistant_doc_file.h"
#include "scoped_im_url_allow_lists.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The sample with one key set to `valueJson` or, for an empty text, removed.
QString docWithField(const std::string& key, const std::string& valueJson)
{
    // valueJson is parsed as JSON, so its spelling decides the type: 1.0 is a real and "1" with
    // its quotes is a text. Text values therefore bring their own quotes.
    Json object = assistantSampleDocJson();
    if (valueJson.empty())
        object.erase(key);
    else
        object[key] = Json::parse(valueJson);
    return QString::fromStdString(object.dump());
}

QString docCodeOf(const QString& json)
{
    // Only the format exception becomes a code; others escape and fail the test. The angle
    // brackets keep the success answer from looking like a code.
    try {
        AssistantDocFileV1::fromJson(Json::parse(json.toStdString()));
    } catch (const AssistantDocFormatException& e) {
        return e.code();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

class TestAssistantDocFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesAndEncodesInKeyOrder();
    void decoding_data();
    void decoding();
    void fileNames_data();
    void fileNames();
    void urls_data();
    void urls();
    void createChecksInFieldOrder();
    void decodeList_data();
    void decodeList();
    void equalityComparesUrlsAsUrls();

private:
    // As a member it lives as long as the test object, so the sample domains apply to every test
    // function, including those that decode URLs only in passing.
    ScopedImUrlAllowLists m_domains{assistantSampleDocDomains()};
};

void TestAssistantDocFile::decodesAndEncodesInKeyOrder()
{
    Json shuffled = Json::object();
    // The keys go in exactly reversed, so a decoder that relied on their order would fail.
    for (const char* key : {"url", "sha256", "size", "mime", "name", "doc_id", "storage", "schema_version"})
        shuffled[key] = assistantSampleDocJson()[key];
    const AssistantDocFileV1 file = AssistantDocFileV1::fromJson(shuffled);
    QCOMPARE(file.docId, QStringLiteral("doc_01"));
    QCOMPARE(file.name, QString::fromUtf8("三月销售汇总.xlsx"));
    QCOMPARE(file.size, 48213);
    QCOMPARE(file.url, QUrl(QStringLiteral("https://dl.vdocs.test/d/doc_01")));
    // Comparing dumps rather than objects makes the key order count.
    QCOMPARE(file.toJson().dump(), assistantSampleDocJson().dump());
    QCOMPARE(AssistantDocFileV1::fromJson(file.toJson()), file);
}

// Most rows carry a single fault. Rows with two or more pin the order of the checks, since only
// the first fault found is reported.
void TestAssistantDocFile::decoding_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("code");

    QTest::newRow("not an object") << "[]"
                                   << "invalid:doc_file";
    QTest::newRow("extra key, all else valid") << docWithField("note", R"("x")") << "unknown_key:note";
    // Every required key is missing as well, yet the unknown key is reported, so that check comes
    // first.
    QTest::newRow("unknown key before a missing one") << QString(R"({"zz":1})") << "unknown_key:zz";
    QTest::newRow("missing sha256") << docWithField("sha256", "") << "missing:sha256";
    // Six keys are missing. The one named is the first in the record's own order, not in that of
    // the input.
    QTest::newRow("missing in table order") << QString(R"({"url":"x","size":1})") << "missing:schema_version";
    // The number equals 1 but is a real, and the schema version has to be an integer.
    QTest::newRow("schema 1.0") << docWithField("schema_version", "1.0") << "invalid:schema_version";
    QTest::newRow("schema text") << docWithField("schema_version", R"("1")") << "invalid:schema_version";
    QTest::newRow("schema 2") << docWithField("schema_version", "2") << "invalid:schema_version";
    QTest::newRow("storage vod") << docWithField("storage", R"("vod")") << "invalid:storage";
    QTest::newRow("size text") << docWithField("size", R"("12")") << "invalid:size";
    QTest::newRow("size real") << docWithField("size", "12.0") << "invalid:size";
    QTest::newRow("size 0") << docWithField("size", "0") << "invalid:size";
    // The upper limit is 10000000 and inclusive, as the accepted row below shows.
    QTest::newRow("size 10000001") << docWithField("size", "10000001") << "invalid:size";
    // This is 2^64 - 1. Converted to a signed 64-bit integer it would wrap to -1, so the range has
    // to be judged on the unsigned value or it must be refused before conversion.
    QTest::newRow("size past 64 bits") << docWithField("size", "18446744073709551615") << "invalid:size";
    QTest::newRow("size 10000000") << docWithField("size", "10000000") << "<accepted>";
    QTest::newRow("doc id number") << docWithField("doc_id", "5") << "invalid:doc_id";
    // Both name and url have the wrong type, and name is reported because it comes earlier in the
    // record.
    QTest::newRow("texts checked in order") << QString::fromStdString([] {
        Json o = assistantSampleDocJson();
        o["url"] = 1;
        o["name"] = 2;
        return o.dump();
    }()) << "invalid:name";
    QTest::newRow("sha null") << docWithField("sha256", "null") << "invalid:sha256";
    // The doc id is a text, so it passes the type check, and its forbidden point is noticed only
    // after the URL has been parsed. Hence url is reported although doc_id comes first in the
    // record.
    QTest::newRow("url before the record rules") << QString::fromStdString([] {
        Json o = assistantSampleDocJson();
        o["doc_id"] = "a.b";
        o["url"] = "http://dl.vdocs.test/x";
        return o.dump();
    }()) << "invalid:url";
    // With a good URL the same id does reach the record rules and is refused there.
    QTest::newRow("doc id with a point") << docWithField("doc_id", R"("a.b")") << "invalid:doc_id";
    QTest::newRow("doc id of 65") << docWithField("doc_id", '"' + std::string(65, 'd') + '"')
                                  << "invalid:doc_id";
    // Only a bare lower-case type/subtype passes: parameters and capitals are both refused, not
    // normalised.
    QTest::newRow("mime with parameter")
        << docWithField("mime", R"("text/plain; charset=utf-8")") << "invalid:mime";
    QTest::newRow("mime capitals") << docWithField("mime", R"("Application/PDF")") << "invalid:mime";
    QTest::newRow("sha upper case") << docWithField(
        "sha256", '"' + QString::fromLatin1(kAssistantSampleSha).toUpper().toStdString() + '"')
                                    << "invalid:sha256";
    // Both values are texts of a bad form, so this row shows the order of the record rules, name
    // before mime.
    QTest::newRow("name and mime: name first") << QString::fromStdString([] {
        Json o = assistantSampleDocJson();
        o["name"] = "..";
        o["mime"] = "BAD";
        return o.dump();
    }()) << "invalid:name";
}

void TestAssistantDocFile::decoding()
{
    QFETCH(QString, json);
    QFETCH(QString, code);
    QCOMPARE(docCodeOf(json), code);
}

void TestAssistantDocFile::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("Chinese xlsx") << QString::fromUtf8("季度报表.xlsx") << true;
    // Windows reserves COM1 to COM9, so COM10 is an ordinary name and a prefix test on COM1 would
    // be wrong.
    QTest::newRow("COM10 with extension") << "COM10.txt" << true;
    // 251 letters and the 4 bytes of ".pdf" make 255, the longest name allowed.
    QTest::newRow("255 bytes") << QString(251, u'n') + QStringLiteral(".pdf") << true;
    QTest::newRow("inner space") << "a b.pdf" << true;
    QTest::newRow("two points") << ".." << false;
    QTest::newRow("one point") << "." << false;
    QTest::newRow("ends with point") << "report." << false;
    QTest::newRow("leading space") << " report.pdf" << false;
    // U+3000 is white space outside ASCII, so trimming only plain spaces would miss it.
    QTest::newRow("trailing ideographic space") << QString::fromUtf8("report.pdf\u3000") << false;
    QTest::newRow("slash") << "a/b.pdf" << false;
    QTest::newRow("backslash") << "a\\b.pdf" << false;
    QTest::newRow("colon") << "a:b.pdf" << false;
    QTest::newRow("star") << "a*.pdf" << false;
    QTest::newRow("question mark") << "a?.pdf" << false;
    QTest::newRow("quote") << "a\".pdf" << false;
    QTest::newRow("angle") << "a<b>.pdf" << false;
    QTest::newRow("pipe") << "a|b.pdf" << false;
    // A device name is recognised by the part before the first point, whatever its case and
    // however many extensions follow.
    QTest::newRow("CON with extension") << "con.tar.gz" << false;
    QTest::newRow("LPT1 alone") << "LPT1" << false;
    QTest::newRow("nul mixed case") << "Nul.txt" << false;
    QTest::newRow("file: any case") << "FiLe:report.pdf" << false;
    QTest::newRow("tab") << "a\tb.pdf" << false;
    QTest::newRow("DEL") << QStringLiteral("a\u007fb.pdf") << false;
    QTest::newRow("256 bytes") << QString(252, u'n') + QStringLiteral(".pdf") << false;
    // 84 characters of three bytes and 4 ASCII letters make 252 + 4 = 256 bytes, though only 88
    // code units. The limit counts UTF-8 bytes.
    QTest::newRow("256 bytes of CJK") << QString(84, QChar(0x4e2d)) + QStringLiteral("pdf1") << false;
    QTest::newRow("empty") << "" << false;
}

void TestAssistantDocFile::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    bool passed = true;
    try {
        validateAssistantDocFileName(name);
    } catch (const AssistantDocFormatException& e) {
        // Every refused name must give this one code, whichever rule it breaks.
        QCOMPARE(e.code(), QStringLiteral("invalid:name"));
        passed = false;
    }
    QCOMPARE(passed, accepted);
}

void TestAssistantDocFile::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("domain itself") << "https://vdocs.test/d/1" << true;
    QTest::newRow("subdomain") << "https://a.b.vdocs.test/d/1?sig=x" << true;
    QTest::newRow("upper case host") << "https://DL.Files.Example.COM/d/1" << true;
    // A port is allowed, because only the host is matched against the domains.
    QTest::newRow("with port") << "https://dl.vdocs.test:8443/d/1" << true;
    QTest::newRow("plain http") << "http://dl.vdocs.test/d/1" << false;
    QTest::newRow("user name") << "https://user@dl.vdocs.test/d/1" << false;
    // The user info is empty, but its "@" is present and that alone is refused. A check for
    // non-empty user info would miss it.
    QTest::newRow("empty user info") << "https://@dl.vdocs.test/d/1" << false;
    QTest::newRow("fragment") << "https://dl.vdocs.test/d/1#top" << false;
    // Likewise the bare "#" is refused although the fragment is empty.
    QTest::newRow("empty fragment") << "https://dl.vdocs.test/d/1#" << false;
    // The allowed domain must stand at the end of the host, and the row below shows that it must
    // also start after a point.
    QTest::newRow("trusted then another domain") << "https://vdocs.test.evil.test/d/1" << false;
    QTest::newRow("ends without point") << "https://evilvdocs.test/d/1" << false;
    QTest::newRow("relative") << "/d/1" << false;
    QTest::newRow("no host") << "https:///d/1" << false;
    // The port is not a number, so this does not parse as a URL at all.
    QTest::newRow("not a URL") << "https://dl.vdocs.test:port/d" << false;
}

void TestAssistantDocFile::urls()
{
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    bool passed = true;
    try {
        // The parsed URL is not needed; whether the call throws decides the row.
        parseTrustedAssistantDocUrl(url);
    } catch (const AssistantDocFormatException& e) {
        QCOMPARE(e.code(), QStringLiteral("invalid:url"));
        passed = false;
    }
    QCOMPARE(passed, accepted);
}

// Starts with all six arguments bad and mends them from left to right. Each call then reports the
// next field, which fixes the order doc_id, name, mime, size, sha256, url.
void TestAssistantDocFile::createChecksInFieldOrder()
{
    const QUrl url(QStringLiteral("https://dl.vdocs.test/d/1"));
    const QString sha = QString::fromLatin1(kAssistantSampleSha);
    const auto codeOfCreate = [&](QString id, QString name, QString mime, qint64 size, QString digest,
                                  QUrl where) {
        try {
            AssistantDocFileV1::create(id, name, mime, size, digest, where);
        } catch (const AssistantDocFormatException& e) {
            return e.code();
        }
        return QStringLiteral("<accepted>");
    };
    QCOMPARE(codeOfCreate("", "..", "X", 0, "", QUrl()), QStringLiteral("invalid:doc_id"));
    QCOMPARE(codeOfCreate("d", "..", "X", 0, "", QUrl()), QStringLiteral("invalid:name"));
    QCOMPARE(codeOfCreate("d", "a.pdf", "X", 0, "", QUrl()), QStringLiteral("invalid:mime"));
    QCOMPARE(codeOfCreate("d", "a.pdf", "application/pdf", 0, "", QUrl()), QStringLiteral("invalid:size"));
    QCOMPARE(codeOfCreate("d", "a.pdf", "application/pdf", 1, "", QUrl()), QStringLiteral("invalid:sha256"));
    // create checks the URL last, unlike fromJson, which parses it before these rules run.
    QCOMPARE(codeOfCreate("d", "a.pdf", "application/pdf", 1, sha, QUrl()), QStringLiteral("invalid:url"));
    QCOMPARE(codeOfCreate("d", "a.pdf", "application/pdf", 1, sha, url), QStringLiteral("<accepted>"));
}

// keptIds lists the accepted files in order, and reports holds "index:failure" for each callback.
void TestAssistantDocFile::decodeList_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("keptIds");
    QTest::addColumn<QStringList>("reports");

    const auto list = [](std::initializer_list<Json> items) {
        Json array = Json::array();
        for (const Json& item : items)
            array.push_back(item);
        return QString::fromStdString(array.dump());
    };
    // JSON null means no files and is not a fault. Any other value that is not an array is
    // reported once, with index -1 because no element is to blame.
    QTest::newRow("null") << "null" << QStringList() << QStringList();
    QTest::newRow("not a list") << R"({"a":1})" << QStringList() << QStringList{"-1:invalidList"};
    // Three files are kept at most. Each valid one beyond that is reported separately, here at 3
    // and 4.
    QTest::newRow("five valid") << list({assistantSampleDocJson("a"), assistantSampleDocJson("b"),
                                         assistantSampleDocJson("c"), assistantSampleDocJson("d"),
                                         assistantSampleDocJson("e")})
                                << QStringList{"a", "b", "c"} << QStringList{"3:tooMany", "4:tooMany"};
    // A bad element does not stop the decoding, and indexes refer to the input, so "c" is still
    // read from position 2.
    QTest::newRow("second a number") << list(
        {assistantSampleDocJson("a"), Json(7), assistantSampleDocJson("c")})
                                     << QStringList{"a", "c"} << QStringList{"1:invalidFile"};
    // The bad element at 0 uses up no place: positions 1 to 3 are kept and only 4 is too many.
    QTest::newRow("bad one does not count toward three")
        << list({Json::object(), assistantSampleDocJson("a"), assistantSampleDocJson("b"),
                 assistantSampleDocJson("c"), assistantSampleDocJson("d")})
        << QStringList{"a", "b", "c"} << QStringList{"0:invalidFile", "4:tooMany"};
}

void TestAssistantDocFile::decodeList()
{
    QFETCH(QString, json);
    QFETCH(QStringList, keptIds);
    QFETCH(QStringList, reports);
    QStringList seen;
    const QList<AssistantDocFileV1> files = AssistantDocFileV1::decodeList(
        Json::parse(json.toStdString()), [&seen](int index, AssistantDocFileDecodeFailure failure) {
            // The enum value is used as an index, so these names must follow the declaration order
            // of AssistantDocFileDecodeFailure and cover all its values.
            static const char* names[] = {"invalidList", "invalidFile", "tooMany"};
            seen.append(QString::number(index) + u':' + QString::fromLatin1(names[int(failure)]));
        });
    QStringList ids;
    for (const AssistantDocFileV1& file : files)
        ids.append(file.docId);
    QCOMPARE(ids, keptIds);
    QCOMPARE(seen, reports);
    // Without a report the same elements are kept.
    QCOMPARE(AssistantDocFileV1::decodeList(Json::parse(json.toStdString())).size(), keptIds.size());
}

void TestAssistantDocFile::equalityComparesUrlsAsUrls()
{
    const AssistantDocFileV1 a = AssistantDocFileV1::fromJson(assistantSampleDocJson());
    Json upper = assistantSampleDocJson();
    // Only the host's case differs. QUrl lower-cases hosts, so the two records are equal although
    // their texts are not.
    upper["url"] = "https://DL.VDOCS.TEST/d/doc_01";
    const AssistantDocFileV1 b = AssistantDocFileV1::fromJson(upper);
    QCOMPARE(a, b);
    // Equal records must hash alike, or QSet and QHash would treat them as different keys.
    QCOMPARE(qHash(a), qHash(b));
    // A changed size guards against an equality that looks at the id or the URL alone.
    Json other = assistantSampleDocJson();
    other["size"] = 1;
    QVERIFY(!(AssistantDocFileV1::fromJson(other) == a));
}

// Constructing the test object also installs m_domains, before the first test function runs.
QTEST_MAIN(TestAssistantDocFile)
#include "tst_assistant_doc_file.moc"
