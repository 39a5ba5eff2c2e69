// What the file cache trusts on disk: a record that names the same resource, URL and storage
// kind, with a payload of exactly the recorded size; what it deletes, migrates or leaves alone.
#include "file_cache_test_support.h"

#include <QTest>

#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::filecache;

namespace {

// The document URL carries a query, which the lookups below accept for a document, while a vod URL
// with a query is among the refused requests in the last test.
const QString kLookupDocUrl = QStringLiteral("https://127.0.0.1:1/f/1?sig=a");
const QString kLookupVodUrl = QStringLiteral("https://v.vod.example.test/v/1.mp4");

// Counts the requests a cache starts; none of these tests may start one.
struct LookupGetterCount {
    // Held through a shared_ptr, so each copy of the getter adds to the same number and the test
    // can still read it after handing the getter to the kit.
    int calls = 0;
};

QCoro::Task<std::unique_ptr<ImFileHttpResponse>> refuseLookupRequest()
{
    throw ImFileTransferError(QStringLiteral("no network in lookup tests"));
    // Never reached, but the keyword makes this function a coroutine. The exception then travels
    // inside the returned task and surfaces where that task is awaited; without this line it would
    // leave the plain call at once.
    co_return std::unique_ptr<ImFileHttpResponse>();
}

ImFileHttpGetter countingLookupGetter(std::shared_ptr<LookupGetterCount> count)
{
    return [count](QUrl, bool) {
        // Counted before the task is made, so a request that then fails still shows up.
        ++count->calls;
        return refuseLookupRequest();
    };
}

} // namespace

class TestImFileCacheLookup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rootLiesInTheNamespaceFolder();
    void verifiedEntryIsFoundAgainByANewCache();
    // Qt Test runs the slot ending in _data first to fill a table, then the slot of the same name
    // without the suffix once per row.
    void mismatchedIdentityIsAConflict_data();
    void mismatchedIdentityIsAConflict();
    void aFifoAtTheRecordPathIsAConflict();
    void wrongSizedPayloadIsDeletedWithItsRecord();
    void payloadWithoutRecordIsLeftAlone();
    void legacyBinPayloadMovesToItsExtension();
    void recordWithNonTextNameFailsTheLookup();
    void refusedRequestsAnswerNothingAtOnce_data();
    void refusedRequestsAnswerNothingAtOnce();
};

void TestImFileCacheLookup::rootLiesInTheNamespaceFolder()
{
    FileCacheKit kit;
    QCOMPARE(kit.cache->root(), kit.documents.path() + QStringLiteral("/principal_cache/")
                                    + fileCacheNamespace().id() + QStringLiteral("/im_files"));
    QCOMPARE(kit.cache->metaFile(QStringLiteral("d1")), kit.cache->root() + u'/'
                                                            + ImFileCache::fileKeyOf(QStringLiteral("d1"))
                                                            + QStringLiteral(".meta.json"));
    // Building a cache and asking it for paths creates nothing on disk.
    QVERIFY(!QFileInfo::exists(kit.cache->root()));
}

void TestImFileCacheLookup::verifiedEntryIsFoundAgainByANewCache()
{
    FileCacheKit kit;
    const QString path = kit.writeEntry(QStringLiteral("d1"), kLookupDocUrl, false, "0123456789");
    // As after a restart: a new cache object over the same folder.
    kit.cache = std::make_unique<ImFileCache>(kit.documents.path(), fileCacheNamespace(), kit.registry);
    // The replacement shares only the documents folder, the namespace and the registry with the
    // first cache, so nothing the old object held in its own members can help this lookup.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 10, false, kLookupDocUrl)),
             std::optional<QString>(path));
    // The requested size only bounds the request; the record's size is what counts.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 99, false, kLookupDocUrl)),
             std::optional<QString>(path));
}

void TestImFileCacheLookup::mismatchedIdentityIsAConflict_data()
{
    QTest::addColumn<bool>("storedVod");
    QTest::addColumn<QString>("storedUrl");
    QTest::addColumn<bool>("askedVod");
    QTest::addColumn<QString>("askedUrl");
    // This row differs in both storage kind and URL. The next one keeps the kind and changes only
    // the URL, from /f/1?sig=a to /f/2, so a different URL alone is enough for a conflict.
    QTest::newRow("vod record asked as document") << true << kLookupVodUrl << false << kLookupDocUrl;
    QTest::newRow("other url") << false << kLookupDocUrl << false
                               << QStringLiteral("https://127.0.0.1:1/f/2");
}

void TestImFileCacheLookup::mismatchedIdentityIsAConflict()
{
    QFETCH(bool, storedVod);
    QFETCH(QString, storedUrl);
    QFETCH(bool, askedVod);
    QFETCH(QString, askedUrl);
    auto count = std::make_shared<LookupGetterCount>();
    FileCacheKit kit(countingLookupGetter(count));
    // The payload is ten bytes and ten are asked for below, so size cannot be the reason the entry
    // is turned down.
    kit.writeEntry(QStringLiteral("r1"), storedUrl, storedVod, "0123456789");
    const QStringList before = kit.rootFiles();

    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("r1"), 10, askedVod, askedUrl)), std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("cache identity conflict resource=r1")));
    // A download of the same resource must not replace the conflicting entry either: it gives up
    // before a request is started, and the file list taken above has to be unchanged afterwards.
    QCOMPARE(awaitTask(kit.cache->download(askedUrl, QStringLiteral("r1"), 10, askedVod,
                                           QStringLiteral("application/pdf"), QStringLiteral("a.pdf"))),
             std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("download cache conflict resource=r1")));
    QCOMPARE(count->calls, 0);
    QCOMPARE(kit.rootFiles(), before);
    // Giving up early must not leave a lease behind in the registry, on the lookup path or on the
    // download path.
    QCOMPARE(kit.registry.openLeaseCount(), 0);
}

// Opened plainly, a FIFO without a writer would hold the UI thread for good.
void TestImFileCacheLookup::aFifoAtTheRecordPathIsAConflict()
{
    FileCacheKit kit;
    // The cache has not created its root yet, and mkfifo does not create parent folders.
    QVERIFY(QDir().mkpath(kit.cache->root()));
    const QString record = kit.cache->metaFile(QStringLiteral("r1"));
    // Mode 0600 lets the owner read and write, so missing permission is not what stops the lookup.
    // The encoded name is a temporary that lives until the call has returned.
    QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    // That this wait ends at all is half of the check; the other half is that the odd record
    // counts as a conflict and not as an absent one.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("r1"), 10, false, kLookupDocUrl)), std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("cache identity conflict resource=r1")));
}

void TestImFileCacheLookup::wrongSizedPayloadIsDeletedWithItsRecord()
{
    FileCacheKit kit;
    const QString path = kit.writeEntry(QStringLiteral("d1"), kLookupDocUrl, false, "0123456789");
    writeFileBytes(path, "012345678"); // one byte short of the record
    // The size asked for equals the recorded size, 10, so the only disagreement is with the nine
    // bytes on disk.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 10, false, kLookupDocUrl)), std::nullopt);
    // An empty root shows that both files went. A record left without its payload, or the reverse,
    // would fail here.
    QVERIFY(kit.rootFiles().isEmpty());
}

void TestImFileCacheLookup::payloadWithoutRecordIsLeftAlone()
{
    FileCacheKit kit;
    const QString path =
        kit.cache->payloadFile(QStringLiteral("d1"), QStringLiteral("application/pdf"), QString());
    writeFileBytes(path, "partial");
    // Without a record there is nothing to check the bytes against, so the lookup finds nothing.
    // It must not delete them either, unlike in the wrong-size case, where a record proves the
    // payload bad.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 10, false, kLookupDocUrl)), std::nullopt);
    QVERIFY(QFileInfo::exists(path));
}

void TestImFileCacheLookup::legacyBinPayloadMovesToItsExtension()
{
    FileCacheKit kit;
    const QString pdf = kit.writeEntry(QStringLiteral("d1"), kLookupDocUrl, false, "0123456789");
    // Only the payload is renamed; its record stays as written, so the entry still passes the
    // identity and size checks under the old name.
    QVERIFY(QFile::rename(pdf, kit.cache->binFile(QStringLiteral("d1"))));

    // The first lookup does the move and already answers with the new path. The second one below
    // finds no .bin file any more and has to succeed from the new place alone.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 10, false, kLookupDocUrl)),
             std::optional<QString>(pdf));
    QVERIFY(!QFileInfo::exists(kit.cache->binFile(QStringLiteral("d1"))));
    QCOMPARE(readFileBytes(pdf), QByteArray("0123456789"));
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 10, false, kLookupDocUrl)),
             std::optional<QString>(pdf));
}

void TestImFileCacheLookup::recordWithNonTextNameFailsTheLookup()
{
    FileCacheKit kit;
    kit.writeEntry(QStringLiteral("d1"), kLookupDocUrl, false, "0123456789");
    // Kind, id, size and URL all match the request and the payload. Only the name is a number
    // where text is expected, so the failure comes from decoding the record and not from an
    // identity conflict.
    writeFileBytes(
        kit.cache->metaFile(QStringLiteral("d1")),
        R"({"storage_kind":"doc","resource_id":"d1","name":7,"size":10,"url":"https://127.0.0.1:1/f/1?sig=a"})");
    // The decoding error stays inside localPathOf(): the caller gets an empty result and the
    // error's type goes to the log.
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), 10, false, kLookupDocUrl)), std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("localPathOf failed resource=d1 err=FormatError")));
}

void TestImFileCacheLookup::refusedRequestsAnswerNothingAtOnce_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("vod");
    QTest::addColumn<QString>("logged");
    QTest::newRow("size zero") << qint64(0) << kLookupDocUrl << false
                               << QStringLiteral(
                                      "download rejected invalid expected size resource=d1 expected=0");
    // 104857601 is 100 * 1024 * 1024 + 1, one byte more than 100 MiB.
    QTest::newRow("size past cap") << qint64(104857601) << kLookupDocUrl << false
                                   << QStringLiteral("download rejected invalid expected size");
    QTest::newRow("untrusted host") << qint64(10) << QStringLiteral("https://evil.test/f") << false
                                    << QStringLiteral("download rejected untrusted URL");
    // Host and port are those of kLookupDocUrl, which is accepted over https, so the scheme
    // decides here.
    QTest::newRow("plain http") << qint64(10) << QStringLiteral("http://127.0.0.1:1/f") << false
                                << QStringLiteral("download rejected untrusted URL");
    QTest::newRow("vod with a query") << qint64(10) << QStringLiteral("https://v.vod.example.test/v.mp4?x=1")
                                      << true << QStringLiteral("download rejected untrusted URL");
}

void TestImFileCacheLookup::refusedRequestsAnswerNothingAtOnce()
{
    QFETCH(qint64, size);
    QFETCH(QString, url);
    QFETCH(bool, vod);
    QFETCH(QString, logged);
    auto count = std::make_shared<LookupGetterCount>();
    FileCacheKit kit(countingLookupGetter(count));
    // The stored entry has the very URL and kind that are asked for, so a refusal cannot be
    // explained by a missing or conflicting file: the request is judged before the entry may
    // answer it.
    kit.writeEntry(QStringLiteral("d1"), url, vod, "0123456789");
    QCOMPARE(awaitTask(kit.cache->localPathOf(QStringLiteral("d1"), size, vod, url)), std::nullopt);
    QCOMPARE(awaitTask(kit.cache->download(url, QStringLiteral("d1"), size, vod, QString(),
                                           QStringLiteral("a.pdf"))),
             std::nullopt);
    // Looked up after both calls, because the expected texts are those of a rejected download.
    QVERIFY(loggedLine(logged));
    QCOMPARE(count->calls, 0);
    QCOMPARE(kit.registry.openLeaseCount(), 0);
}

QTEST_MAIN(TestImFileCacheLookup)
#include "tst_im_file_cache_lookup.moc"
