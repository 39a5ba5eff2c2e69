/*
 * Runs the document download controller against a local HTTPS server and checks the outcome, the
 * published snapshot, the files on disk and the requests the server saw. Each test builds its own
 * DocDownloadKit, describes a document, scripts the server's replies and then starts a download,
 * either waiting for its end or holding the running task to interfere with it. The document record
 * carries the size and SHA-256 that the body has to match, so a test provokes a failure by serving
 * something else. Two fake clocks keep time under test control, one for the client's timeouts and
 * one for the server's pauses. Replies must be queued before the download starts, and the kit must
 * outlive the tasks begun from it.
 */
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_clock.h"
#include "fake_https_server.h"
#include "scoped_im_url_allow_lists.h"
#include "state/assistant/assistant_doc_download_controller.h"
#include "test_wait.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <sys/stat.h>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

// QTest tables store column values by metatype, so the enum is declared here for addColumn and
// QFETCH to carry it. The macro specialises a Qt template and therefore stands outside every
// namespace, with the type's full name.
Q_DECLARE_METATYPE(vandrel::AssistantDocDownloadFailure)

namespace {

using DocReply = FakeHttpServer::Reply;

const QString kDocNamespace = QStringLiteral("provider:crm:staff-7");
const QString kDocConversation = QStringLiteral("c_report");

// A document host on loopback behind TLS. "localhost" is the trusted document domain of these
// tests; the same server reached as 127.0.0.1 is an untrusted host.
struct DocDownloadKit {
    // The server gets its clock before any test can queue a reply with a pause. The controller
    // receives the private folder as a callback, so it holds no path of its own from construction.
    DocDownloadKit()
    {
        server.useClock(serverClock);
        controller = std::make_unique<AssistantDocDownloadController>(registry, kDocNamespace, transport,
                                                                      [this] { return privateTemp.path(); });
    }

    ~DocDownloadKit()
    {
        // The controller goes first and the event loop is drained afterwards, so that whatever it
        // leaves queued runs while the server, registry and clocks still exist. Leaving this to
        // the member destructors would give those events no turn.
        controller.reset();
        drainEvents();
    }

    // The port belongs to the running server, so an address can only be built from a living kit.
    QString origin(const QString& host = QStringLiteral("localhost")) const
    {
        return QStringLiteral("https://%1:%2").arg(host).arg(server.port());
    }
    QUrl at(const QString& path) const { return QUrl(origin() + path); }

    // Size and digest are both computed from the content given here. A test that wants a mismatch
    // passes the expected bytes here and queues different ones on the server.
    AssistantDocFileV1 file(const QByteArray& content, const QString& path = QStringLiteral("/d/report"),
                            const QString& name = QStringLiteral("月度报表.xlsx"))
    {
        return AssistantDocFileV1::create(
            QStringLiteral("doc_1"), name,
            QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
            content.size(),
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()),
            at(path));
    }

    // Starts collecting a task's result without waiting for it, so a test can cancel, advance time
    // or start a second download meanwhile. The outcome is shared because the test and the
    // collecting side both hold it. A QCoro task runs at once up to its first suspension, so one
    // that is refused early can already be done when this returns.
    template <typename T> std::shared_ptr<vandrel::testing::detail::TaskOutcome<T>> begin(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<vandrel::testing::detail::TaskOutcome<T>>();
        vandrel::testing::detail::collectOutcome(std::move(task), outcome);
        return outcome;
    }

    // The counterpart of begin() for tests that only need the end result. It returns once the
    // download has ended, in success or failure.
    AssistantDocDownloadOutcome run(const AssistantDocFileV1& doc,
                                    const QString& conversation = kDocConversation)
    {
        return awaitTask(controller->download(doc, conversation));
    }

    // The folder name has to equal the one the controller uses below the private path. Tests look
    // for leftovers here and also plant links and folders here beforehand.
    QString root() const { return privateTemp.path() + QStringLiteral("/vandrel_assistant_doc"); }

    // Every file left under the private folder, ".part" files included.
    QStringList filesLeft() const
    {
        QStringList found;
        // Hidden is asked for so that a leftover with a leading dot is counted too. Links to
        // directories are not entered, since FollowSymlinks is not set. A missing root gives an
        // empty list, so an empty result does not prove that the folder exists.
        QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    // Tests compare this with 0 after a download ends, which catches a transfer that was
    // registered and not released.
    int openTransfers() const { return registry.snapshot().transferCount; }

    // Members are built in this order and destroyed in reverse. The clock therefore precedes the
    // scope that refers to it, and the server precedes the transport that reads its TLS
    // configuration.
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC)};
    ScopedClock clockScope{clock};
    // Server pauses run on their own clock, which only a test that wants a stalled body moves.
    FakeClock serverClock{QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC)};
    ScopedImUrlAllowLists domains{
        ImUrlAllowLists({QStringLiteral("localhost")}, QStringLiteral("vod.example-cdn.test"))};
    FakeHttpsServer server;
    QTemporaryDir privateTemp;
    ActivityRegistry registry;
    // The server's client configuration makes its test certificate acceptable. A transport built
    // with default options is refused, as aHostWithoutATrustedCertificateIsUntrusted() shows.
    std::shared_ptr<IoAssistantDocTransport> transport = std::make_shared<IoAssistantDocTransport>(
        IoAssistantDocTransport::Options{.tls = server.clientConfiguration()});
    std::unique_ptr<AssistantDocDownloadController> controller;
};

// The text is 20 bytes and the filler 3000, 3020 in all. That leaves both parts non-empty when
// tests split the body at 100 or 1000. The space after \x04 matters: a hex digit there would
// become part of the escape.
const QByteArray kDocContent = QByteArray("PK\x03\x04 monthly report ") + QByteArray(3000, 'x');

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestAssistantDocDownloadController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void downloadsIntoAPrivateFolderOfItsScope()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.enqueue("GET", QStringLiteral("/d/report"),
                           DocReply::text(200, kDocContent, "application/octet-stream"));
        QList<AssistantDocDownloadSnapshot> seen;
        // The signal is used only as a prompt, and the state is read back through snapshotOf().
        // The list thus holds what an observer would see at each change.
        connect(kit.controller.get(), &AssistantDocDownloadController::changed, this,
                [&kit, &seen, &doc] { seen.append(kit.controller->snapshotOf(doc, kDocConversation)); });

        const AssistantDocDownloadOutcome outcome = kit.run(doc);
        QVERIFY(outcome.succeeded());
        // Dereferencing the path relies on the check above: QVERIFY leaves the function on
        // failure, so an empty optional is not reached.
        const QString path = *outcome.path();
        // The expected layout is root, then one folder per scope key, then the document's own name
        // unchanged.
        const QString scopeFolder =
            kit.root() + u'/'
            + assistantDocScopeFolderName(kit.controller->scopeFor(doc, kDocConversation).key());
        QCOMPARE(path, scopeFolder + QStringLiteral("/月度报表.xlsx"));
        QCOMPARE(assistantFileBytes(path), kDocContent);
        // Exactly one file may remain, so a part file left beside the finished one would fail
        // here.
        QCOMPARE(kit.filesLeft(), QStringList{path});

        // The folders are the application's own and closed to other users.
        struct stat info {};
        // lstat reports on the entry itself, so a link in place of the folder would not pass by
        // borrowing its target's mode. The mask drops the file type bits and keeps the
        // permissions.
        QCOMPARE(::lstat(QFile::encodeName(kit.root()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(::lstat(QFile::encodeName(scopeFolder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);

        const AssistantDocDownloadSnapshot ready = kit.controller->snapshotOf(doc, kDocConversation);
        QCOMPARE(ready.phase, AssistantDocDownloadPhase::ready);
        QCOMPARE(ready.savedPath, std::optional<QString>(path));
        QCOMPARE(ready.receivedBytes, kDocContent.size());
        QCOMPARE(ready.progress(), std::optional<double>(1.0));
        // Only a lower bound, because the number of progress signals depends on how the body is
        // cut up on arrival. The first signal already shows 0 bytes received and the full declared
        // total.
        QVERIFY(seen.size() >= 3);
        QCOMPARE(seen.first().phase, AssistantDocDownloadPhase::downloading);
        QCOMPARE(seen.first().receivedBytes, 0);
        QCOMPARE(seen.first().totalBytes, std::optional<qint64>(kDocContent.size()));
        QCOMPARE(kit.openTransfers(), 0);

        // The request to the document host must carry no credentials of the application.
        const FakeHttpServer::Request request = kit.server.lastRequest();
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("Cookie"));
    }

    void namesUpToTheLimitDownload_data()
    {
        QTest::addColumn<QString>("name");
        const QString xlsx = QStringLiteral(".xlsx");
        // The suffix takes 5 bytes, so 255 means 250 letters plus ".xlsx". The lengths straddle
        // the point where appending ".part" stops fitting: 250 + 5 is 255, but 251 + 5 is 256, too
        // long for a usual 255-byte file name limit.
        for (const int bytes : {250, 251, 253, 255})
            QTest::addRow("ASCII, %d bytes", bytes) << QStringLiteral("r").repeated(bytes - 5) + xlsx;
        // Three bytes a character: 83 of them and ".xlsx" are 254 bytes.
        QTest::newRow("Han, 254 bytes") << QStringLiteral("报").repeated(83) + xlsx;
        // Four bytes a character, two UTF-16 units: 62 of them, "ab" and ".xlsx" are 255 bytes.
        QTest::newRow("emoji, 255 bytes")
            << QStringLiteral("\U0001F4CA").repeated(62) + QStringLiteral("ab") + xlsx;
    }

    // A document name may have 255 bytes; the download's part file must not need more.
    void namesUpToTheLimitDownload()
    {
        QFETCH(QString, name);
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent, QStringLiteral("/d/long"), name);
        kit.server.enqueue("GET", QStringLiteral("/d/long"),
                           DocReply::text(200, kDocContent, "application/octet-stream"));

        const AssistantDocDownloadOutcome outcome = kit.run(doc);
        QVERIFY(outcome.succeeded());
        // The whole name must survive; shortening it to make room for a temporary suffix would
        // fail here.
        QCOMPARE(QFileInfo(*outcome.path()).fileName(), name);
        QCOMPARE(assistantFileBytes(*outcome.path()), kDocContent);
        QCOMPARE(kit.filesLeft(), QStringList{*outcome.path()});
    }

    void theSameDocumentInTwoConversationsGetsTwoFolders()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        // A fallback answers repeated requests, which is needed because the second conversation
        // fetches the document again instead of reusing the first copy.
        kit.server.setFallback("GET", QStringLiteral("/d/report"), DocReply::text(200, kDocContent));
        const AssistantDocDownloadOutcome first = kit.run(doc, QStringLiteral("c_one"));
        const AssistantDocDownloadOutcome second = kit.run(doc, QStringLiteral("c_two"));
        QVERIFY(first.succeeded() && second.succeeded());
        // The file names are equal, so only the folders can keep the copies apart. Sharing one
        // folder would let one conversation's discard remove the other's file.
        QVERIFY(QFileInfo(*first.path()).absolutePath() != QFileInfo(*second.path()).absolutePath());
        QCOMPARE(kit.filesLeft().size(), 2);
    }

    void redirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<QString>("finalLocation"); // where the last hop points; empty: "/d/final"
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<AssistantDocDownloadFailure>("failure");
        // Counts every request including the first, so it shows whether a refused redirect was
        // still followed.
        QTest::addColumn<int>("requests");

        // A filler for rows that succeed; the test reads the failure column only when succeeds is
        // false.
        const auto none = AssistantDocDownloadFailure::unavailable;
        // Five redirects plus the document make 6 requests. With six redirects the count is also
        // 6, from /r/0 to /r/5, because the sixth Location is not followed and /d/final is never
        // asked for.
        QTest::newRow("five redirects") << 5 << QString() << 200 << true << none << 6;
        QTest::newRow("a sixth redirect")
            << 6 << QString() << 200 << false << AssistantDocDownloadFailure::unavailable << 6;
        // Resolved against /r/0, "../d/final" becomes /d/final on the same host, so it passes the
        // same checks as an absolute address.
        QTest::newRow("relative location") << 1 << QStringLiteral("../d/final") << 200 << true << none << 2;
        QTest::newRow("to plain http") << 1 << QStringLiteral("http://localhost:%PORT%/d/final") << 200
                                       << false << AssistantDocDownloadFailure::untrusted << 1;
        QTest::newRow("to an untrusted host") << 1 << QStringLiteral("https://127.0.0.1:%PORT%/d/final")
                                              << 200 << false << AssistantDocDownloadFailure::untrusted << 1;
        // The host begins with the allowed name, so comparing only a prefix would let it through.
        QTest::newRow("to a look-alike host") << 1 << QStringLiteral("https://localhost.evil:%PORT%/d/final")
                                              << 200 << false << AssistantDocDownloadFailure::untrusted << 1;
        // Host, port and scheme are all acceptable here; the user part alone leads to the refusal.
        QTest::newRow("with user information") << 1 << QStringLiteral("https://user@localhost:%PORT%/d/final")
                                               << 200 << false << AssistantDocDownloadFailure::untrusted << 1;
        QTest::newRow("location that is no URI") << 1 << QStringLiteral("https://local host/%zz") << 200
                                                 << false << AssistantDocDownloadFailure::untrusted << 1;
        // "-" is a marker for the test, which then sends the redirect without a Location header.
        QTest::newRow("no location") << 1 << QStringLiteral("-") << 200 << false
                                     << AssistantDocDownloadFailure::unavailable << 1;
        QTest::newRow("not found") << 0 << QString() << 404 << false
                                   << AssistantDocDownloadFailure::unavailable << 1;
        // A 503 is reported as offline, whereas the 404 above is unavailable.
        QTest::newRow("server error")
            << 0 << QString() << 503 << false << AssistantDocDownloadFailure::offline << 1;
    }

    void redirects()
    {
        QFETCH(int, hops);
        QFETCH(QString, finalLocation);
        QFETCH(int, finalStatus);
        QFETCH(bool, succeeds);
        QFETCH(AssistantDocDownloadFailure, failure);
        QFETCH(int, requests);

        DocDownloadKit kit;
        // The port is known only once the kit's server exists, so the table holds a placeholder.
        finalLocation.replace(QStringLiteral("%PORT%"), QString::number(kit.server.port()));
        // /r/0 -> /r/1 -> ... -> /r/<hops - 1> -> the final location.
        for (int i = 0; i < hops; ++i) {
            // Even hops answer 302 and odd ones 307, so a chain of two or more covers both codes.
            DocReply reply = DocReply::empty(i % 2 ? 307 : 302);
            const QString next = i + 1 < hops              ? kit.origin() + QStringLiteral("/r/%1").arg(i + 1)
                                 : finalLocation.isEmpty() ? kit.origin() + QStringLiteral("/d/final")
                                                           : finalLocation;
            if (next != QLatin1String("-"))
                reply.withHeader("Location", next.toUtf8());
            kit.server.enqueue("GET", QStringLiteral("/r/%1").arg(i), reply);
        }
        // Queued even for rows that must stop earlier, so a redirect followed by mistake finds an
        // answer and shows up in the outcome or the request count.
        kit.server.enqueue("GET", QStringLiteral("/d/final"), DocReply::text(finalStatus, kDocContent));
        // With no hops the loop above queues nothing, and the download starts directly at the
        // final path.
        const AssistantDocFileV1 doc =
            kit.file(kDocContent, hops > 0 ? QStringLiteral("/r/0") : QStringLiteral("/d/final"));

        const AssistantDocDownloadOutcome outcome = kit.run(doc);
        QCOMPARE(outcome.succeeded(), succeeds);
        QCOMPARE(kit.server.requestCount(), requests);
        const AssistantDocDownloadSnapshot snapshot = kit.controller->snapshotOf(doc, kDocConversation);
        if (succeeds) {
            QCOMPARE(assistantFileBytes(*outcome.path()), kDocContent);
        } else {
            QCOMPARE(outcome.failure(), std::optional<AssistantDocDownloadFailure>(failure));
            QCOMPARE(snapshot.phase, AssistantDocDownloadPhase::failed);
            QCOMPARE(snapshot.failure, std::optional<AssistantDocDownloadFailure>(failure));
            // A failure takes the progress back to 0 but keeps the declared total of 3020 bytes.
            QCOMPARE(snapshot.receivedBytes, 0);
            QCOMPARE(snapshot.totalBytes, std::optional<qint64>(kDocContent.size()));
            QVERIFY(kit.filesLeft().isEmpty());
        }
        QCOMPARE(kit.openTransfers(), 0);
    }

    void bodiesThatDoNotMatchTheDeclaredFile_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("framing");
        QTest::addColumn<AssistantDocDownloadFailure>("failure");

        const int withLength = int(FakeHttpServer::Framing::ContentLength);
        const int chunked = int(FakeHttpServer::Framing::Chunked);
        // The same 3021 bytes give two results. Announced in Content-Length, they contradict the
        // declared 3020 and count as integrity. Sent chunked, as in the next row, no length is
        // announced and the extra byte shows only on arrival, as oversize.
        QTest::newRow("declared length one byte over")
            << kDocContent + "y" << withLength << AssistantDocDownloadFailure::integrity;
        QTest::newRow("one byte longer")
            << kDocContent + "y" << chunked << AssistantDocDownloadFailure::oversize;
        // Chunked framing lets 3019 bytes end as a complete, valid response, so the shortfall is a
        // mismatch with the document and not a broken connection.
        QTest::newRow("one byte shorter")
            << kDocContent.chopped(1) << chunked << AssistantDocDownloadFailure::integrity;
        // The length stays at 3020, so only the digest can tell the difference. The copy is needed
        // because replace() changes its object in place.
        QTest::newRow("other bytes") << QByteArray(kDocContent).replace('x', 'z') << withLength
                                     << AssistantDocDownloadFailure::integrity;
    }

    void bodiesThatDoNotMatchTheDeclaredFile()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, framing);
        QFETCH(AssistantDocDownloadFailure, failure);

        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        // The body comes in two pieces, so a mismatch is met after some bytes may already have
        // been written. The framing went through the table as an int and is cast back here.
        kit.server.enqueue(
            "GET", QStringLiteral("/d/report"),
            DocReply::stream({body.left(1000), body.mid(1000)}, 0ms, FakeHttpServer::Framing(framing)));
        const AssistantDocDownloadOutcome outcome = kit.run(doc);
        QCOMPARE(outcome.failure(), std::optional<AssistantDocDownloadFailure>(failure));
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation).failure,
                 std::optional<AssistantDocDownloadFailure>(failure));
        // Neither the target nor its ".part" remains.
        QVERIFY(kit.filesLeft().isEmpty());
    }

    void aDocumentOverTheLimitIsNotFetched()
    {
        DocDownloadKit kit;
        AssistantDocFileV1 doc = kit.file(kDocContent);
        // Only a record built around the rules can say more than ten million bytes.
        doc.size = AssistantDocFileV1::kMaxBytes + 1;
        // The body is small and sent without a length, so the oversize result can only come from
        // the size in the record.
        kit.server.enqueue("GET", QStringLiteral("/d/report"),
                           DocReply::stream({kDocContent}, 0ms, FakeHttpServer::Framing::Chunked));
        QCOMPARE(kit.run(doc).failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::oversize));
        QVERIFY(kit.filesLeft().isEmpty());
    }

    void cancelStopsARunningDownload()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        // The rest of the body waits for a server clock that never moves.
        DocReply reply = DocReply::stream({kDocContent.left(100), kDocContent.mid(100)}, 60s);
        kit.server.enqueue("GET", QStringLiteral("/d/report"), reply);
        auto running = kit.begin(kit.controller->download(doc, kDocConversation));
        // Waiting for exactly the first 100 bytes makes sure the cancel below hits a transfer in
        // the middle of its body, not one still connecting.
        QVERIFY(
            waitFor([&] { return kit.controller->snapshotOf(doc, kDocConversation).receivedBytes == 100; }));
        QCOMPARE(kit.openTransfers(), 1);

        // A second download of the same copy does not start while the first runs.
        auto second = kit.begin(kit.controller->download(doc, kDocConversation));
        // Checked without running the event loop: the refusal comes before the second task first
        // suspends. The running download keeps its single transfer and request.
        QVERIFY(second->done);
        QCOMPARE(second->value->failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::unavailable));
        QCOMPARE(kit.openTransfers(), 1);
        QCOMPARE(kit.server.requestCount(), 1);

        kit.controller->cancel(doc, kDocConversation);
        // The snapshot is back to its default at once, before the cancelled task has ended.
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation), AssistantDocDownloadSnapshot{});
        QVERIFY(waitFor([&running] { return running->done; }));
        QVERIFY(!running->value->succeeded());
        QCOMPARE(running->value->failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::unavailable));
        // Checked again after the task's end, because its late unavailable result must not turn
        // the reset snapshot into a failed one.
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation), AssistantDocDownloadSnapshot{});
        QVERIFY(kit.filesLeft().isEmpty());
        QCOMPARE(kit.openTransfers(), 0);
    }

    void aHostThatNeverAnswersTimesOutAsOffline()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.enqueue("GET", QStringLiteral("/d/report"), DocReply::hang());
        auto running = kit.begin(kit.controller->download(doc, kDocConversation));
        // Time may move only after the request has arrived; otherwise the advance could come
        // before the timeout was even armed.
        QVERIFY(kit.server.waitForRequests(1));
        // Stops 1 ms short of the limit and drains events, so a timeout that fires too early has
        // the chance to show. The last millisecond must then end the download.
        kit.clock.advance(IoAssistantDocTransport::kConnectTimeout - 1ms);
        drainEvents();
        QVERIFY(!running->done);
        kit.clock.advance(1ms);
        QVERIFY(waitFor([&running] { return running->done; }));
        QCOMPARE(running->value->failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::offline));
    }

    void aHostWithoutATrustedCertificateIsUntrusted()
    {
        DocDownloadKit kit;
        // The system trust store does not know the test CA.
        auto plain = std::make_shared<IoAssistantDocTransport>();
        // Declared after the kit, so this controller is destroyed first, while the registry it
        // refers to still exists.
        AssistantDocDownloadController controller(kit.registry, kDocNamespace, plain,
                                                  [&kit] { return kit.privateTemp.path(); });
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        const AssistantDocDownloadOutcome outcome = awaitTask(controller.download(doc, kDocConversation));
        QCOMPARE(outcome.failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::untrusted));
    }

    void adoptAndDiscardTouchOnlyThePrivateCopy()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.setFallback("GET", QStringLiteral("/d/report"), DocReply::text(200, kDocContent));
        const QString privateCopy = *kit.run(doc).path();
        QTemporaryDir elsewhere;
        const QString saved = elsewhere.filePath(QStringLiteral("我的报表.xlsx"));
        QVERIFY(assistantWriteFile(saved, kDocContent));

        // Adopting moves ownership to the user: the private copy is deleted and the snapshot stays
        // ready, now pointing at the saved file.
        kit.controller->adoptSavedCopy(doc, kDocConversation, saved);
        QVERIFY(!QFile::exists(privateCopy));
        AssistantDocDownloadSnapshot snapshot = kit.controller->snapshotOf(doc, kDocConversation);
        QCOMPARE(snapshot.phase, AssistantDocDownloadPhase::ready);
        QCOMPARE(snapshot.savedPath, std::optional<QString>(saved));
        QCOMPARE(snapshot.receivedBytes, kDocContent.size());

        // After adoption, discard only resets the state. The file belongs to the user and must
        // stay.
        kit.controller->discard(doc, kDocConversation);
        QVERIFY(QFile::exists(saved));
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation), AssistantDocDownloadSnapshot{});

        // A copy still in the private folder goes with discard.
        const QString again = *kit.run(doc).path();
        QVERIFY(QFile::exists(again));
        kit.controller->discard(doc, kDocConversation);
        QVERIFY(!QFile::exists(again));
    }

    void bindingChangedPurgesWithoutFollowingLinks()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.setFallback("GET", QStringLiteral("/d/report"), DocReply::text(200, kDocContent));
        QVERIFY(kit.run(doc).succeeded());
        QTemporaryDir outside;
        const QString keep = outside.filePath(QStringLiteral("keep.txt"));
        QVERIFY(assistantWriteFile(keep, "not ours"));
        // One link leads to a folder and one to a file. A recursive removal has to delete the
        // links themselves; entering the first would destroy keep.txt.
        QVERIFY(QFile::link(outside.path(), kit.root() + QStringLiteral("/planted")));
        QVERIFY(QFile::link(keep, kit.root() + QStringLiteral("/planted-file")));
        int changes = 0;
        // Connected after the first download, so only signals from the purge are counted. It must
        // announce itself once, however many entries it removes.
        connect(kit.controller.get(), &AssistantDocDownloadController::changed, this,
                [&changes] { ++changes; });

        awaitTask(kit.controller->bindingChanged());
        QVERIFY(!QFileInfo::exists(kit.root()));
        QVERIFY(QFile::exists(keep));
        QCOMPARE(assistantFileBytes(keep), QByteArray("not ours"));
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation), AssistantDocDownloadSnapshot{});
        QCOMPARE(changes, 1);

        // The next download makes the folder again.
        QVERIFY(kit.run(doc).succeeded());
    }

    void bindingChangedStopsARunningDownload()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.enqueue("GET", QStringLiteral("/d/report"),
                           DocReply::stream({kDocContent.left(100), kDocContent.mid(100)}, 60s));
        auto running = kit.begin(kit.controller->download(doc, kDocConversation));
        QVERIFY(
            waitFor([&] { return kit.controller->snapshotOf(doc, kDocConversation).receivedBytes == 100; }));
        awaitTask(kit.controller->bindingChanged());
        // The purge and the download are separate tasks, so the download's own end is awaited as
        // well before its effects are checked.
        QVERIFY(waitFor([&running] { return running->done; }));
        QVERIFY(!running->value->succeeded());
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation), AssistantDocDownloadSnapshot{});
        QVERIFY(!QFileInfo::exists(kit.root()));
        QCOMPARE(kit.openTransfers(), 0);
    }

    void aFolderThatIsNotTheApplicationsOwnIsRefused_data()
    {
        QTest::addColumn<bool>("asLink");
        QTest::newRow("a link to another folder") << true;
        QTest::newRow("open to other users") << false;
    }

    void aFolderThatIsNotTheApplicationsOwnIsRefused()
    {
        QFETCH(bool, asLink);
        DocDownloadKit kit;
        QTemporaryDir elsewhere;
        if (asLink) {
            // The link stands exactly where the controller expects its root, so writing without a
            // check would put the document into the other folder.
            QVERIFY(QFile::link(elsewhere.path(), kit.root()));
        } else {
            QVERIFY(QDir().mkdir(kit.root()));
            // The mode is set explicitly because the result of mkdir depends on the process's
            // umask, which might already close the folder to others.
            QVERIFY(::chmod(QFile::encodeName(kit.root()).constData(), 0755) == 0);
        }
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.setFallback("GET", QStringLiteral("/d/report"), DocReply::text(200, kDocContent));
        QCOMPARE(kit.run(doc).failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::storage));
        QCOMPARE(kit.controller->snapshotOf(doc, kDocConversation).failure,
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::storage));
        // No request at all shows that the folder is checked before the network is used.
        QCOMPARE(kit.server.requestCount(), 0);
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void disposeEndsEverything()
    {
        DocDownloadKit kit;
        const AssistantDocFileV1 doc = kit.file(kDocContent);
        kit.server.setFallback("GET", QStringLiteral("/d/report"), DocReply::text(200, kDocContent));
        QVERIFY(kit.run(doc).succeeded());
        int changes = 0;
        connect(kit.controller.get(), &AssistantDocDownloadController::changed, this,
                [&changes] { ++changes; });
        // The folder is gone and the transport closed as soon as this call returns; the checks
        // below run without waiting for events.
        kit.controller->dispose();
        QVERIFY(!QFileInfo::exists(kit.root()));
        QVERIFY(kit.transport->isClosed());
        // The server would still answer through its fallback, so the refusal comes from the
        // disposed controller. The request count of 1 below is that of the download before
        // dispose().
        QCOMPARE(kit.run(doc).failure(),
                 std::optional<AssistantDocDownloadFailure>(AssistantDocDownloadFailure::unavailable));
        // Both calls stay permitted after dispose() and do nothing visible: no signal is emitted,
        // neither by them nor by dispose() itself.
        kit.controller->cancel(doc, kDocConversation);
        kit.controller->discard(doc, kDocConversation);
        QCOMPARE(changes, 0);
        QCOMPARE(kit.server.requestCount(), 1);
    }
};

// Supplies main() with an application object, which the event-driven tests need. Because the
// Q_OBJECT class lives in a .cpp file, its moc output must be included after the class.
QTEST_MAIN(TestAssistantDocDownloadController)
#include "tst_assistant_doc_download_controller.moc"
