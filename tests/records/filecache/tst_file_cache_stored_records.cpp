// The files the caches read back from disk: the file cache's entry record (what it vouches for,
// older layouts, its age) and the sent-image index (records, refusals, plain file names).
#include "base/errors.h"
#include "records/filecache/im_file_cache_entry.h"
#include "records/filecache/sent_image_record.h"
#include "records/json_input.h"
#include "scoped_im_url_allow_lists.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

// Allows the optional identity as a column type in addColumn and QFETCH. The macro has to stand
// outside any namespace and ahead of its first use.
Q_DECLARE_METATYPE(std::optional<vandrel::StoredImFileIdentity>)

namespace {

const QString kStoredDocUrl = QStringLiteral("https://dl.vdocs.test/f/1?sig=x");
const QString kStoredVodUrl = QStringLiteral("https://v.vod.example-cdn.test/v/1.mp4");

// The parse result is dereferenced without a check, so pass only text that is valid JSON. Broken
// input is tested through functions that take raw bytes.
Json storedRecordJson(const char* text) { return *parseOutsideJson(QByteArray(text)); }

// Returns the optional and not the bare identity, because a streamed value must have exactly the
// type its column was declared with.
std::optional<StoredImFileIdentity> storedIdentity(const QString& id, const QString& url, bool vod,
                                                   qint64 size)
{
    return StoredImFileIdentity{.identity = {.resourceId = id, .url = url, .isVod = vod}, .size = size};
}

} // namespace

// Covers two stores with different manners: a bad cache entry yields no identity or a zero time,
// and a bad sent-image index is refused whole. The allow lists are a member, so they exist before
// the first test function and last until after the final one.
class TestFileCacheStoredRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storedIdentityReadsOnlyWhatItCanVouchFor_data();
    void storedIdentityReadsOnlyWhatItCanVouchFor();
    void entryWritesItsKeysInOrderAndReadsBack();
    void textFieldsRaiseOnlyForAnotherType();
    void savedAtFallsBackToZero_data();
    void savedAtFallsBackToZero();
    void sentImageIndexDecodesOrRefusesWhole_data();
    void sentImageIndexDecodesOrRefusesWhole();
    void sentImageRecordWritesItsFiveKeys();
    void plainFileNamesOnly_data();
    void plainFileNamesOnly();

private:
    ScopedImUrlAllowLists m_lists{ScopedImUrlAllowLists::sample()};
};

// Rows that expect an identity share two prepared values. Most refusing rows change one thing in a
// good record, so a failure points at a single rule.
void TestFileCacheStoredRecords::storedIdentityReadsOnlyWhatItCanVouchFor_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<std::optional<StoredImFileIdentity>>("expected");
    const auto doc = storedIdentity(QStringLiteral("d1"), kStoredDocUrl, false, 12);
    const auto vod = storedIdentity(QStringLiteral("v1"), kStoredVodUrl, true, 12);
    QTest::newRow("doc")
        << R"({"storage_kind":"doc","resource_id":"d1","size":12,"url":"https://dl.vdocs.test/f/1?sig=x"})"
        << doc;
    QTest::newRow("vod")
        << R"({"storage_kind":"vod","resource_id":"v1","size":12,"url":"https://v.vod.example-cdn.test/v/1.mp4"})"
        << vod;
    // An older layout names the id doc_id and has no storage_kind. It must give the same identity
    // as the current one.
    QTest::newRow("older doc_id") << R"({"doc_id":"d1","size":12,"url":"https://dl.vdocs.test/f/1?sig=x"})"
                                  << doc;
    // With no storage_kind, the URL decides between vod and doc.
    QTest::newRow("kind from url: vod")
        << R"({"resource_id":"v1","size":12,"url":"https://v.vod.example-cdn.test/v/1.mp4"})" << vod;
    QTest::newRow("kind from url: doc")
        << R"({"resource_id":"d1","size":12,"url":"https://dl.vdocs.test/f/1?sig=x"})" << doc;
    // The URL alone would pass as doc, but a kind that is present and unknown is refused. The URL
    // is asked only when the key is missing.
    QTest::newRow("unknown kind")
        << R"({"storage_kind":"cos","resource_id":"d1","size":12,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    // A stated kind must agree with the URL; neither one overrules the other.
    QTest::newRow("vod kind, doc url")
        << R"({"storage_kind":"vod","resource_id":"d1","size":12,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    QTest::newRow("untrusted url")
        << R"({"storage_kind":"doc","resource_id":"d1","size":12,"url":"https://evil.test/f"})"
        << std::optional<StoredImFileIdentity>();
    // A size of zero is refused even though the rest of the record is good.
    QTest::newRow("size zero")
        << R"({"storage_kind":"doc","resource_id":"d1","size":0,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    // The value is one more than 100 × 1024 × 1024 = 104857600.
    QTest::newRow("size past cap")
        << R"({"storage_kind":"doc","resource_id":"d1","size":104857601,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    // This is the largest unsigned 64-bit number. Squeezed into a qint64 it would turn into -1, so
    // the range has to be checked before converting.
    QTest::newRow("size huge unsigned")
        << R"({"storage_kind":"doc","resource_id":"d1","size":18446744073709551615,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    // Only an integer counts as a size, so 12.0 is refused although it equals 12. The saved_at
    // field is looser and accepts real numbers.
    QTest::newRow("size real")
        << R"({"storage_kind":"doc","resource_id":"d1","size":12.0,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    QTest::newRow("empty id")
        << R"({"storage_kind":"doc","resource_id":"","size":12,"url":"https://dl.vdocs.test/f/1"})"
        << std::optional<StoredImFileIdentity>();
    QTest::newRow("no url") << R"({"storage_kind":"doc","resource_id":"d1","size":12})"
                            << std::optional<StoredImFileIdentity>();
    // Valid JSON of the wrong shape gives no identity and raises nothing.
    QTest::newRow("not an object") << R"([1])" << std::optional<StoredImFileIdentity>();
}

void TestFileCacheStoredRecords::storedIdentityReadsOnlyWhatItCanVouchFor()
{
    QFETCH(QString, record);
    QFETCH(std::optional<StoredImFileIdentity>, expected);
    QCOMPARE(StoredImFileIdentity::tryParse(storedRecordJson(record.toUtf8().constData())), expected);
}

void TestFileCacheStoredRecords::entryWritesItsKeysInOrderAndReadsBack()
{
    const ImFileCacheEntry entry{.storageKind = QStringLiteral("doc"),
                                 .resourceId = QStringLiteral("d1"),
                                 .name = QStringLiteral("报告.pdf"),
                                 .mime = QStringLiteral("application/pdf"),
                                 .size = 12,
                                 .url = kStoredDocUrl,
                                 .savedAt = 1773482400};
    const QByteArray expected = "{\"storage_kind\":\"doc\",\"resource_id\":\"d1\",\"name\":\""
                                + QStringLiteral("报告").toUtf8()
                                + ".pdf\",\"mime\":\"application/pdf\",\"size\":12,"
                                  "\"url\":\"https://dl.vdocs.test/f/1?sig=x\",\"saved_at\":1773482400}";
    QCOMPARE(entry.encode(), expected);
    // Reads the written bytes back by both routes: the identity from parsed JSON and the time from
    // the raw bytes. The name and MIME type are not part of the identity.
    const Json back = *parseOutsideJson(entry.encode());
    QCOMPARE(StoredImFileIdentity::tryParse(back),
             storedIdentity(QStringLiteral("d1"), kStoredDocUrl, false, 12));
    QCOMPARE(storedImFileSavedAt(entry.encode()), qint64(1773482400));
}

void TestFileCacheStoredRecords::textFieldsRaiseOnlyForAnotherType()
{
    // Null and absent both read as empty text. Only a value of another type, here the number 5,
    // raises.
    const Json record = storedRecordJson(R"({"name":"a.pdf","mime":null,"other":5})");
    QCOMPARE(storedImFileText(record, "name"), QStringLiteral("a.pdf"));
    QCOMPARE(storedImFileText(record, "mime"), QString());
    QCOMPARE(storedImFileText(record, "absent"), QString());
    QVERIFY_THROWS_EXCEPTION(FormatError, storedImFileText(record, "other"));
}

// Reading the age never raises in these rows: whatever is not a number in an object counts as 0,
// the oldest possible time among them.
void TestFileCacheStoredRecords::savedAtFallsBackToZero_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("savedAt");
    QTest::newRow("integer") << QByteArray(R"({"saved_at":1700000000})") << qint64(1700000000);
    QTest::newRow("real truncated") << QByteArray(R"({"saved_at":1700000000.9})") << qint64(1700000000);
    // Text is not converted, so "5" gives 0 and not 5.
    QTest::newRow("text") << QByteArray(R"({"saved_at":"5"})") << qint64(0);
    QTest::newRow("null") << QByteArray(R"({"saved_at":null})") << qint64(0);
    QTest::newRow("absent") << QByteArray(R"({})") << qint64(0);
    // The function parses the bytes itself, and a syntax error has to end in 0 as well.
    QTest::newRow("broken json") << QByteArray(R"({"saved_at":)") << qint64(0);
    QTest::newRow("array") << QByteArray(R"([1700000000])") << qint64(0);
}

void TestFileCacheStoredRecords::savedAtFallsBackToZero()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, savedAt);
    QCOMPARE(storedImFileSavedAt(bytes), savedAt);
}

void TestFileCacheStoredRecords::sentImageIndexDecodesOrRefusesWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count"); // -1: refused
    // Shows what a record may lack: the first has no sentText or status, and the second has a null
    // sentText and a real ts. The line break inside the raw string is plain JSON white space.
    QTest::newRow("two records") << QByteArray(R"([{"ts":1,"corrId":"a","files":["x.jpg"]},
        {"ts":2.7,"corrId":"b","sentText":null,"files":[],"status":"sent"}])")
                                 << 2;
    // An empty list is a valid result and differs from a refusal, which is why the table marks
    // refusals with -1.
    QTest::newRow("empty array") << QByteArray("[]") << 0;
    QTest::newRow("object instead of array") << QByteArray(R"({"ts":1,"corrId":"a","files":[]})") << -1;
    QTest::newRow("missing corrId") << QByteArray(R"([{"ts":1,"files":[]}])") << -1;
    QTest::newRow("ts as text") << QByteArray(R"([{"ts":"1","corrId":"a","files":[]}])") << -1;
    // A single wrong file entry refuses the entire index; the record is not skipped.
    QTest::newRow("number in files") << QByteArray(R"([{"ts":1,"corrId":"a","files":[3]}])") << -1;
    // A status may be null or absent, but a number in its place is an error.
    QTest::newRow("status of another type")
        << QByteArray(R"([{"ts":1,"corrId":"a","files":[],"status":1}])") << -1;
    QTest::newRow("not json") << QByteArray("[{") << -1;
}

void TestFileCacheStoredRecords::sentImageIndexDecodesOrRefusesWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    const std::optional<QList<SentImageRecord>> records = decodeSentImageIndex(bytes);
    // A count of -1 expects no value at all. The size is compared only after that, when there is a
    // list to look at.
    QCOMPARE(records.has_value(), count >= 0);
    if (records)
        QCOMPARE(records->size(), count);
}

void TestFileCacheStoredRecords::sentImageRecordWritesItsFiveKeys()
{
    // The keys come in another order, status is null and sentText is missing, so the test covers
    // order and defaults at once.
    const std::optional<QList<SentImageRecord>> records =
        decodeSentImageIndex(R"([{"status":null,"files":["a.jpg"],"corrId":"c","ts":9.5}])");
    // A failed QVERIFY returns from the function, which protects the dereferences below.
    QVERIFY(records);
    // Here ts 9.5 is cut to 9 and the null status becomes "sending". The extra parentheses keep
    // the macro from splitting the initializer at its commas.
    QCOMPARE(records->at(0), (SentImageRecord{.ts = 9,
                                              .corrId = QStringLiteral("c"),
                                              .sentText = QString(),
                                              .files = {QStringLiteral("a.jpg")},
                                              .status = QStringLiteral("sending")}));
    // Defaults are written out too, so a record read from an older or partial entry is stored with
    // all five keys.
    QCOMPARE(encodeSentImageIndex(*records),
             QByteArray(R"([{"ts":9,"corrId":"c","sentText":"","files":["a.jpg"],"status":"sending"}])"));
}

void TestFileCacheStoredRecords::plainFileNamesOnly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("plain") << "a.jpg" << true;
    // Only the whole names "." and ".." are refused; dots at the start of a longer name are fine.
    QTest::newRow("leading dots kept") << "..a.jpg" << true;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("self") << "." << false;
    QTest::newRow("traversal") << "../../x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // Refused on any platform, even where a backslash is legal in a file name.
    QTest::newRow("backslash") << "a\\b" << false;
    // Built from a QChar because a plain literal would end at the zero character and test only
    // "a".
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("empty") << "" << false;
}

void TestFileCacheStoredRecords::plainFileNamesOnly()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(isPlainSentImageFileName(name), plain);
}

QTEST_MAIN(TestFileCacheStoredRecords)
#include "tst_file_cache_stored_records.moc"
