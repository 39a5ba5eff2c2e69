// Downloads into the file cache from a real HTTPS server on loopback: one download per file
// however many ask, the activity lease it holds, redirects checked on every hop, the size rules
// and a stalled body, and what housekeeping and the purge do while a download runs.
#include "base/platform/guarded_start.h"
#include "fake_https_server.h"
#include "file_cache_test_support.h"
#include "private_modes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::filecache;
using namespace std::chrono_literals;

using Reply = FakeHttpServer::Reply;

namespace {

// A name under .test, which is reserved and resolves nowhere. It works because loopbackGetter
// swaps it for the loopback address.
const QString kVodHost = QStringLiteral("vod.example.test");

// Records what the cache asked for; VOD addresses (which must use the default port) are routed
// to the loopback server, as a resolver would route the real host.
struct DownloadRouting {
    // One entry for each call of the getter, not for each hop: a redirect followed to its target
    // makes two requests but adds one flag.
    QList<bool> followFlags;
};

// The returned function keeps its own copies of the options and the port and shares the routing,
// so it does not refer to the server later. The port is read now, so the server must already have
// one.
ImFileHttpGetter loopbackGetter(const FakeHttpsServer& server, std::shared_ptr<DownloadRouting> routing)
{
    const ImFileHttpClient::Options options{.tls = server.clientConfiguration(), .redirectAllowed = {}};
    const quint16 port = server.port();
    return [options, port, routing](QUrl url, bool followRedirects) {
        routing->followFlags.append(followRedirects);
        // url is a copy, so the cache goes on seeing the VOD address it asked for, and its record
        // and checks are not affected by the swap.
        if (url.host() == kVodHost) {
            url.setHost(QStringLiteral("127.0.0.1"));
            url.setPort(port);
        }
        return ImFileHttpClient::get(url, followRedirects, options);
    };
}

// A cache kit whose downloads go to its own HTTPS server.
struct DownloadKit {
    // The order of these members matters. kit's initializer uses server and routing, and cache
    // refers into kit, so each must come after what it needs.
    FakeHttpsServer server;
    std::shared_ptr<DownloadRouting> routing = std::make_shared<DownloadRouting>();
    FileCacheKit kit{loopbackGetter(server, routing)};
    // Bound once to the first cache. A test that puts another object into kit.cache has to go
    // through kit.cache from then on.
    ImFileCache& cache = *kit.cache;

    // The clock belongs to kit, which is built after the server, so it is handed over here. Delays
    // in scripted replies then pass when a test advances the clock, not in real time.
    DownloadKit() { server.useClock(kit.clock); }

    QString docUrl(const QString& path) const
    {
        // An address that already starts with https: stays as it is, since "https:" does not
        // contain "http:".
        return server.url(path).toString().replace(QStringLiteral("http:"), QStringLiteral("https:"));
    }
    // No port is given, as a VOD address must use the default one; the getter puts in the
    // server's.
    static QString vodUrl(const QString& path) { return QStringLiteral("https://") + kVodHost + path; }

    // The type and the name a.pdf are fixed, so a test finds the expected path with
    // payloadFile(id, {}, "a.pdf"). A test that needs another name must call the cache itself.
    QCoro::Task<std::optional<QString>> fetch(const QString& url, const QString& id, qint64 size,
                                              bool vod = false, ImFileCache::ProgressCallback progress = {})
    {
        return cache.download(url, id, size, vod, QStringLiteral("application/pdf"), QStringLiteral("a.pdf"),
                              std::move(progress));
    }
};

// A task started now and collected later, so a test can act while it runs.
template <typename T> struct RunningTask {
    // For a download T is itself an optional, so there are two layers: the outer one is empty
    // until the task ends, the inner one is the download's answer. Hence **value in the tests.
    // Both members are shared with the collecting coroutine, so they stay valid if a failed check
    // makes the test return early.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

template <typename T>
QCoro::Task<> collectRunning(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> value,
                             std::shared_ptr<bool> done)
{
    // The value is stored before done is set, so a test that has seen done may read the value.
    value->emplace(co_await std::move(task));
    *done = true;
}

template <typename T> RunningTask<T> startRunning(QCoro::Task<T> task)
{
    RunningTask<T> running;
    // Hands the collector over to run by itself. The test keeps the two shared members and has to
    // turn the event loop, as with waitFor, to see them change.
    guardedStart(collectRunning(std::move(task), running.value, running.done));
    return running;
}

// For a task without a result, such as clearAll(), the flag is all there is to collect.
QCoro::Task<> collectRunningVoid(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await std::move(task);
    *done = true;
}

} // namespace

// Every test builds its own DownloadKit, so request counts, leases and clock start afresh and
// expected numbers can be exact.
class TestImFileCacheDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void downloadsOnceStoresRecordAndHoldsALease();
    void concurrentCallersShareOneDownload();
    void addressesTheAllowListTakesDownload_data();
    void addressesTheAllowListTakesDownload();
    void redirectsAreFollowedOnlyToAllowedDocumentHosts_data();
    void redirectsAreFollowedOnlyToAllowedDocumentHosts();
    void responseSizeRules_data();
    void responseSizeRules();
    void stalledBodyFailsAndDeletesItsPartialFile();
    void headThatNeverComesFailsTheConnection();
    void housekeepingSparesThePayloadOfARunningDownload();
    void purgeWaitsForRunningDownloadsAndClosesTheCache();
};

void TestImFileCacheDownload::downloadsOnceStoresRecordAndHoldsALease()
{
    DownloadKit d;
    // The reply is listed under the path alone, although the address asked for also has a query.
    d.server.enqueue("GET", QStringLiteral("/f/1"), Reply::text(200, "hello world!"));
    // Starts at -1, so the check for 1 also fails if progress is never reported.
    int leasesDuringTransfer = -1;
    const auto progress = [&](qint64, qint64) { leasesDuringTransfer = d.kit.registry.openLeaseCount(); };
    const QString url = d.docUrl(QStringLiteral("/f/1?sig=s"));

    const std::optional<QString> path = awaitTask(d.fetch(url, QStringLiteral("doc/1"), 12, false, progress));
    QCOMPARE(path, std::optional<QString>(
                       d.cache.payloadFile(QStringLiteral("doc/1"), {}, QStringLiteral("a.pdf"))));
    QCOMPARE(readFileBytes(*path), QByteArray("hello world!"));
    QCOMPARE(leasesDuringTransfer, 1);
    QCOMPARE(d.kit.registry.openLeaseCount(), 0);
    QCOMPARE(d.routing->followFlags, QList<bool>{true});

    // The record is compared byte for byte. The size is the 12 bytes of "hello world!", the
    // address keeps its query, and savedAt can be exact because the test does not move the clock.
    const ImFileCacheEntry written{.storageKind = QStringLiteral("doc"),
                                   .resourceId = QStringLiteral("doc/1"),
                                   .name = QStringLiteral("a.pdf"),
                                   .mime = QStringLiteral("application/pdf"),
                                   .size = 12,
                                   .url = url,
                                   .savedAt = d.kit.nowSeconds()};
    QCOMPARE(readFileBytes(d.cache.metaFile(QStringLiteral("doc/1"))), written.encode());
    // The user's files are theirs alone, in folders only they can enter.
    const QStringList open = openToOthers(d.kit.documents.path(), d.cache.root());
    QVERIFY2(open.isEmpty(), qPrintable(open.join(u',')));

    // Found again by key, by this cache and by one made after a restart, without a request.
    QCOMPARE(awaitTask(d.fetch(url, QStringLiteral("doc/1"), 12)), path);
    // Replaces the object d.cache refers to, so the lookup below uses d.kit.cache. The new cache
    // has the folder alone to learn from.
    d.kit.cache = std::make_unique<ImFileCache>(d.kit.documents.path(), fileCacheNamespace(), d.kit.registry);
    QCOMPARE(awaitTask(d.kit.cache->localPathOf(QStringLiteral("doc/1"), 12, false, url)), path);
    // One request for a download, a repeated download and a lookup after the restart.
    QCOMPARE(d.server.requestCount(), 1);
}

// The characters here are ones that get encoded on their way to the server, so the address as text
// and the path as served have to be given separately.
void TestImFileCacheDownload::addressesTheAllowListTakesDownload_data()
{
    QTest::addColumn<QString>("pathAndQuery"); // as the server lists it, unencoded
    QTest::addColumn<QString>("servedPath");   // as the request arrives, decoded
    QTest::newRow("a space") << QStringLiteral("/f/月度 报表.pdf") << QStringLiteral("/f/月度 报表.pdf");
    QTest::newRow("a bar") << QStringLiteral("/f/a|b.pdf") << QStringLiteral("/f/a|b.pdf");
    QTest::newRow("braces and a caret in the query")
        << QStringLiteral("/f/q.pdf?name={x}^1") << QStringLiteral("/f/q.pdf");
}

// An address the allow-list accepted is fetched as the allow-list read it.
void TestImFileCacheDownload::addressesTheAllowListTakesDownload()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(QString, servedPath);
    DownloadKit d;
    d.server.enqueue("GET", servedPath, Reply::text(200, "file bytes"));
    // Joined as plain text. Passed through docUrl, the odd characters would go through a QUrl
    // first and might not reach the cache as written.
    const QString url = d.docUrl(QString()) + pathAndQuery;
    // The case is meaningful only for an address the allow-list takes, so that is checked before
    // the download.
    QVERIFY(isImFileUrlAllowed(url));

    const std::optional<QString> path = awaitTask(d.fetch(url, QStringLiteral("doc-odd"), 10));
    QVERIFY(path.has_value());
    QCOMPARE(readFileBytes(*path), QByteArray("file bytes"));
    QCOMPARE(d.server.requestsTo("GET", servedPath).size(), 1);
    // The record keeps the address as the message gave it, so the next lookup matches.
    QCOMPARE(awaitTask(d.cache.localPathOf(QStringLiteral("doc-odd"), 10, false, url)), path);
}

void TestImFileCacheDownload::concurrentCallersShareOneDownload()
{
    DownloadKit d;
    // The delay keeps the first download running until the test advances the clock, so the later
    // calls are certain to meet it.
    d.server.enqueue("GET", QStringLiteral("/f/2"), Reply::text(200, "0123456789").withInitialDelay(5s));
    const QString url = d.docUrl(QStringLiteral("/f/2"));
    int firstProgress = 0;
    int secondProgress = 0;

    auto first =
        startRunning(d.fetch(url, QStringLiteral("d2"), 10, false, [&](qint64, qint64) { ++firstProgress; }));
    // Same id and same address as the first call, so it joins that download and gets its result.
    auto second = startRunning(
        d.fetch(url, QStringLiteral("d2"), 10, false, [&](qint64, qint64) { ++secondProgress; }));
    // Same resource, another address: refused while the first runs.
    QCOMPARE(awaitTask(d.fetch(d.docUrl(QStringLiteral("/f/other")), QStringLiteral("d2"), 10)),
             std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("download identity conflict resource=d2")));
    // The clock may move only once the request has arrived; before that the server has no reply to
    // delay.
    QVERIFY(d.server.waitForRequests(1));
    // The lease belongs to the download, not to the callers: two are waiting and one lease is
    // open.
    QCOMPARE(d.kit.registry.openLeaseCount(), 1);

    d.kit.clock.advance(5s);
    QVERIFY(waitFor([&] { return *first.done && *second.done; }));
    const QString expected = d.cache.payloadFile(QStringLiteral("d2"), {}, QStringLiteral("a.pdf"));
    QCOMPARE(**first.value, std::optional<QString>(expected));
    QCOMPARE(**second.value, std::optional<QString>(expected));
    QCOMPARE(d.server.requestCount(), 1);
    QVERIFY(firstProgress > 0);
    // A caller that joins gets the result but no progress; that goes to the callback of the one
    // who started the download.
    QCOMPARE(secondProgress, 0);
    QCOMPARE(d.kit.registry.openLeaseCount(), 0);
    // The id is free again, so a later call for it is not held against the finished download.
    QVERIFY(!d.cache.isDownloading(QStringLiteral("d2")));
}

// The port is not known while the table is built, so the locations carry a %1 that the test fills
// in. The request count shows when a redirect was refused: 1 means the target was never asked.
void TestImFileCacheDownload::redirectsAreFollowedOnlyToAllowedDocumentHosts_data()
{
    QTest::addColumn<bool>("vod");
    QTest::addColumn<QString>("location"); // "%1" is the server's port
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("logged");
    QTest::newRow("document to an allowed host")
        << false << "https://127.0.0.1:%1/target" << true << 2 << QString();
    QTest::newRow("document, relative") << false << "/target" << true << 2 << QString();
    // localhost leads to the same machine, but the host is judged by its name and differs from
    // 127.0.0.1.
    QTest::newRow("document to another host") << false << "https://localhost:%1/target" << false << 1
                                              << "download connect failed resource=r err=redirect refused";
    QTest::newRow("document to plain http") << false << "http://127.0.0.1:%1/target" << false << 1
                                            << "download connect failed resource=r err=redirect refused";
    // The target would be allowed for a document. For VOD the 302 is itself the final answer, so
    // it is logged as an HTTP status and not as a refused redirect.
    QTest::newRow("vod is never followed")
        << true << "https://127.0.0.1:%1/target" << false << 1 << "download http 302 resource=r";
}

void TestImFileCacheDownload::redirectsAreFollowedOnlyToAllowedDocumentHosts()
{
    QFETCH(bool, vod);
    QFETCH(QString, location);
    QFETCH(bool, stored);
    QFETCH(int, requests);
    QFETCH(QString, logged);
    DownloadKit d;
    // A relative location names no port.
    const QString target = location.contains(QLatin1String("%1")) ? location.arg(d.server.port()) : location;
    d.server.enqueue("GET", QStringLiteral("/start"),
                     Reply::empty(302).withHeader("Location", target.toUtf8()));
    // A fallback and not a queued reply, since three of the five rows never get as far as the
    // target.
    d.server.setFallback("GET", QStringLiteral("/target"), Reply::text(200, "0123456789"));
    const QString url =
        vod ? DownloadKit::vodUrl(QStringLiteral("/start")) : d.docUrl(QStringLiteral("/start"));

    const std::optional<QString> path = awaitTask(d.fetch(url, QStringLiteral("r"), 10, vod));
    QCOMPARE(path.has_value(), stored);
    QCOMPARE(d.server.requestCount(), requests);
    // One flag even in the rows with two requests: the getter is asked once and the hops happen
    // inside it.
    QCOMPARE(d.routing->followFlags, QList<bool>{!vod});
    if (!logged.isEmpty())
        QVERIFY2(loggedLine(logged), qPrintable(logged));
    // Neither a payload nor a record may be left by a download that failed.
    if (!stored)
        QVERIFY(d.kit.rootFiles().isEmpty());
    QCOMPARE(d.kit.registry.openLeaseCount(), 0);
}

// The caller announces 12 bytes in every row. That number is not binding: a whole reply of 10
// bytes is stored. What the reply declares about itself is, so zero, too much or an early end
// stores nothing.
void TestImFileCacheDownload::responseSizeRules_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<qint64>("storedSize"); // 0: nothing stored
    // Left empty where the test makes no claim about the log.
    QTest::addColumn<QString>("logged");
    QTest::newRow("declares zero") << Reply::text(200, "") << qint64(0)
                                   << "download rejected response size resource=s declared=0 expected=12";
    // 104857601 is 100 MiB plus one byte. The body is a single byte, so it is the declared length
    // that gets the reply refused.
    QTest::newRow("declares past the cap")
        << Reply::text(200, "x")
               .withFraming(FakeHttpServer::Framing::UntilClose)
               .withHeader("Content-Length", "104857601")
        << qint64(0) << "download rejected response size resource=s declared=104857601";
    // A chunked reply declares no length, so the 10 bytes received are what counts.
    QTest::newRow("undeclared, shorter than announced")
        << Reply::text(200, "0123456789").withFraming(FakeHttpServer::Framing::Chunked) << qint64(10)
        << QString();
    QTest::newRow("declared 10 for 12 announced")
        << Reply::text(200, "0123456789") << qint64(10) << QString();
    QTest::newRow("not found") << Reply::text(404, "gone") << qint64(0) << "download http 404 resource=s";
    // The reply declares 10 bytes and stops after 4. The same body sent whole is stored in the row
    // above the 404.
    QTest::newRow("body ends early") << Reply::text(200, "0123456789").truncatedAfter(4) << qint64(0)
                                     << QString();
}

void TestImFileCacheDownload::responseSizeRules()
{
    QFETCH(Reply, reply);
    QFETCH(qint64, storedSize);
    QFETCH(QString, logged);
    DownloadKit d;
    d.server.enqueue("GET", QStringLiteral("/s"), reply);
    const std::optional<QString> path =
        awaitTask(d.fetch(d.docUrl(QStringLiteral("/s")), QStringLiteral("s"), 12));
    QCOMPARE(path.has_value(), storedSize > 0);
    if (path) {
        QCOMPARE(QFileInfo(*path).size(), storedSize);
        // The record holds the size that was stored, 10, and not the 12 the caller announced.
        QVERIFY(readFileBytes(d.cache.metaFile(QStringLiteral("s")))
                    .contains("\"size\":" + QByteArray::number(storedSize)));
    } else {
        QVERIFY(d.kit.rootFiles().isEmpty());
    }
    if (!logged.isEmpty())
        QVERIFY2(loggedLine(logged), qPrintable(logged));
    QCOMPARE(d.kit.registry.openLeaseCount(), 0);
}

void TestImFileCacheDownload::stalledBodyFailsAndDeletesItsPartialFile()
{
    DownloadKit d;
    Reply slow = Reply::text(200, {});
    // The second piece is due long after any limit tested here, so the body stands still after
    // "abc".
    slow.pieces = {{0ms, "abc"}, {10min, "defg"}};
    d.server.enqueue("GET", QStringLiteral("/slow"), slow);
    qint64 received = 0;
    auto running = startRunning(d.fetch(d.docUrl(QStringLiteral("/slow")), QStringLiteral("slow"), 7, false,
                                        [&](qint64 count, qint64) { received = count; }));
    // The stall is measured from the last bytes received, so the first three must have arrived
    // before the clock moves.
    QVERIFY(waitFor([&] { return received == 3; }));
    const QString payload = d.cache.payloadFile(QStringLiteral("slow"), {}, QStringLiteral("a.pdf"));
    // The body is written straight to its final name, so a payload file by itself does not prove a
    // finished download.
    QVERIFY(QFileInfo::exists(payload));
    QCOMPARE(d.kit.registry.openLeaseCount(), 1);

    // 59 s of silence are still allowed and the next second, the 60th, ends the download.
    // drainEvents lets a timer that fires too early show itself before the check.
    d.kit.clock.advance(59s);
    drainEvents();
    QVERIFY(!*running.done);
    d.kit.clock.advance(1s);
    QVERIFY(waitFor([&] { return *running.done; }));
    QCOMPARE(**running.value, std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("download stream failed resource=slow err=stalled")));
    // What was left would be a cut-off file under the name of a whole one.
    QVERIFY(!QFileInfo::exists(payload));
    QCOMPARE(d.kit.registry.openLeaseCount(), 0);
}

void TestImFileCacheDownload::headThatNeverComesFailsTheConnection()
{
    DownloadKit d;
    d.server.enqueue("GET", QStringLiteral("/hang"), Reply::hang());
    auto running = startRunning(d.fetch(d.docUrl(QStringLiteral("/hang")), QStringLiteral("h"), 7));
    // Makes sure the server has the request, so what runs out is the wait for its reply and not an
    // attempt to reach it.
    QVERIFY(d.server.waitForRequests(1));
    // The wait for the head ends after 10 s, much sooner than the 60 s a silent body gets, and is
    // logged as a failed connection.
    d.kit.clock.advance(10s);
    QVERIFY(waitFor([&] { return *running.done; }));
    QCOMPARE(**running.value, std::nullopt);
    QVERIFY(loggedLine(QStringLiteral("download connect failed resource=h err=connect timeout")));
    QCOMPARE(d.kit.registry.openLeaseCount(), 0);
}

void TestImFileCacheDownload::housekeepingSparesThePayloadOfARunningDownload()
{
    DownloadKit d;
    Reply slow = Reply::text(200, {});
    // The gap of 30 s stays below the 60 s stall limit, so advancing the clock by it completes the
    // body instead of failing it.
    slow.pieces = {{0ms, "abc"}, {30s, "defg"}};
    d.server.enqueue("GET", QStringLiteral("/run"), slow);
    qint64 received = 0;
    auto running = startRunning(d.fetch(d.docUrl(QStringLiteral("/run")), QStringLiteral("run"), 7, false,
                                        [&](qint64 count, qint64) { received = count; }));
    QVERIFY(waitFor([&] { return received == 3; }));
    // Like the payload of the running download, this file has no record yet. What sets them apart
    // is that nobody is downloading this one.
    const QString orphan = d.cache.root() + QStringLiteral("/left-0badf00d.bin");
    writeFileBytes(orphan, "debris");

    // Run while the download waits for its second piece. If it took the payload for debris, the
    // download would end with a file that is gone.
    awaitTask(d.cache.cleanup());
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo::exists(d.cache.payloadFile(QStringLiteral("run"), {}, QStringLiteral("a.pdf"))));

    d.kit.clock.advance(30s);
    QVERIFY(waitFor([&] { return *running.done; }));
    QVERIFY(running.value->value().has_value());
    // All seven bytes, 3 from before the cleanup and 4 from after it, so the file was neither
    // replaced nor cut.
    QCOMPARE(readFileBytes(*running.value->value()), QByteArray("abcdefg"));
}

void TestImFileCacheDownload::purgeWaitsForRunningDownloadsAndClosesTheCache()
{
    DownloadKit d;
    const QString cachedUrl = d.docUrl(QStringLiteral("/cached"));
    // A finished entry that is on disk before the purge, to show below that a closed cache no
    // longer gives out even what it still has.
    const QString cached = d.kit.writeEntry(QStringLiteral("old"), cachedUrl, false, "0123456789");
    Reply slow = Reply::text(200, {});
    slow.pieces = {{0ms, "abc"}, {30s, "defg"}};
    d.server.enqueue("GET", QStringLiteral("/run"), slow);
    qint64 received = 0;
    auto running = startRunning(d.fetch(d.docUrl(QStringLiteral("/run")), QStringLiteral("run"), 7, false,
                                        [&](qint64 count, qint64) { received = count; }));
    QVERIFY(waitFor([&] { return received == 3; }));

    // Two purges are started while the download runs. The second must wait like the first, not
    // return early or block it.
    auto purged = std::make_shared<bool>(false);
    auto purgedAgain = std::make_shared<bool>(false);
    guardedStart(collectRunningVoid(d.cache.clearAll(), purged));
    guardedStart(collectRunningVoid(d.cache.clearAll(), purgedAgain));
    // Gives a purge that does not wait the chance to finish, so the checks below would catch it.
    drainEvents();
    // Closing comes first and deleting last: new work is turned away at once, while the folder
    // stays until the running download is through.
    QVERIFY(d.cache.isClosed());
    QVERIFY(!*purged);
    QVERIFY(QFileInfo::exists(d.cache.root()));
    // The root folder is still there, so the refusal comes from the closed state and not from a
    // missing file.
    QCOMPARE(awaitTask(d.cache.localPathOf(QStringLiteral("old"), 10, false, cachedUrl)), std::nullopt);

    // Delivers the rest of the body. The purges wait for the download to end, so they can't finish
    // before this.
    d.kit.clock.advance(30s);
    QVERIFY(waitFor([&] { return *purged && *purgedAgain; }));
    // The running download finished without writing its record, and the folder is gone.
    QCOMPARE(**running.value, std::nullopt);
    QVERIFY(!QFileInfo::exists(d.cache.root()));
    QVERIFY(!QFileInfo::exists(cached));
    // A download asked for after the purge gives nothing and must not bring the folder back to
    // life. The count of 1 below is the request for /run alone.
    QCOMPARE(awaitTask(d.fetch(cachedUrl, QStringLiteral("old"), 10)), std::nullopt);
    QCOMPARE(d.server.requestCount(), 1);
    // Purging a cache that is already closed and deleted has to end normally; a task that never
    // finished would hang here.
    awaitTask(d.cache.clearAll());
}

QTEST_MAIN(TestImFileCacheDownload)
#include "tst_im_file_cache_download.moc"
