// The read-report coordinator against the loopback IM service and the identity's real cursor
// file: the debounce, the one request per room, the retry of failed reports, reports that
// survive a restart, refusals that can never succeed, and the mention revision handed on.
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "net/token/service_token_cache.h"
#include "read_cursor_test_support.h"
#include "records/im/im_room_records.h"
#include "records/json_input.h"
#include "state/roomlist/im_read_cursor_store.h"
#include "state/roomlist/im_room_read_coordinator.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

// The order of the members matters: each is built from those above it, the scoped clock from the
// clock, the client from the service and the tokens, and they are destroyed in reverse. Moving one
// up can hand out something not yet built.
struct ReadCoordKit {
    ScratchRoot root;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> tokens = std::make_unique<ServiceTokenCache>(fetcher);
    // The client gets the token cache as a bare pointer, so the cache has to outlive it; being
    // declared first, it does.
    std::shared_ptr<ImClient> client = ImClient::bearer(service.url(QStringLiteral("/im/")).toString(),
                                                        RoomClientMetadata::fallback(), tokens.get());
    std::shared_ptr<ImReadCursorStore> cursors = std::make_shared<ImReadCursorStore>(testNamespace());
    // Read by the coordinator through a callback, so a test can change a room's revision while a
    // request is under way. A room not in here has revision 0.
    QHash<QString, qint64> revisions;
    QList<std::pair<ImRoomReadResult, qint64>> results;
    int sessionInvalidCalls = 0;
    std::unique_ptr<ImRoomReadCoordinator> coordinator;

    ReadCoordKit()
    {
        Log::resetForTesting();
        // The service counts its reply delays on the same fake clock, so a delayed answer arrives
        // only when the test advances the time.
        service.http.useClock(clock);
        service.answerReads();
        makeCoordinator();
    }
    ~ReadCoordKit()
    {
        // The coordinator goes first because its callbacks write into this kit; the events still
        // queued then run while the service and the clock exist.
        coordinator.reset();
        drainEvents();
        Log::resetForTesting();
    }

    void makeCoordinator()
    {
        // The callbacks capture this, so the kit must stay where it was built. The assignment
        // creates the new coordinator before it destroys the old one, so the restart tests reset
        // the old one first to keep two from running at once.
        coordinator = std::make_unique<ImRoomReadCoordinator>(
            client, [this](const QString& roomId) { return revisions.value(roomId); },
            [this](const ImRoomReadResult& result, qint64 revision) {
                results.append({result, revision});
            },
            [this] { ++sessionInvalidCalls; }, kSelf, cursors);
    }

    // Returns once the task is done, and by then the read is in the file: tests look at the file
    // right after this call.
    void see(const QString& roomId, qint64 seq) { awaitTask(coordinator->enqueueVisible(roomId, seq)); }

    QList<qint64> sentSeqs() const
    {
        QList<qint64> seqs;
        // A request without a seq shows up as -1 and fails the comparison, instead of passing for
        // a real number.
        for (const FakeHttpServer::Request& request : service.readRequests())
            seqs.append(request.json().value("seq", qint64(-1)));
        return seqs;
    }
    // Waits until `count` reads reached the service and the coordinator has dealt with the last
    // answer.
    [[nodiscard]] bool waitForReads(int count, const QString& roomId = QStringLiteral("r1"))
    {
        // Both conditions are needed: a request counts as soon as it arrives, while the room
        // counts as sending until its answer is dealt with. The count covers the requests of all
        // rooms, the sending check only roomId.
        return waitFor([this, count, &roomId] {
            return service.readRequests().size() == count && !coordinator->isSending(roomId);
        });
    }
    // The pending reads the file holds, by room id.
    Json filePending() const
    {
        // A file that is missing, unreadable or without the key gives an empty object, so
        // fileHasNoPending() is true for those too.
        const std::optional<Json> file = parseOutsideJson(fileBytes(cursors->filePath()));
        if (!file || !file->is_object() || !file->contains("pending_reads"))
            return Json::object();
        return file->at("pending_reads");
    }
    bool fileHasNoPending() const { return filePending().empty(); }
    qint64 filePendingSeq(const char* roomId) const
    {
        const Json pendingReads = filePending();
        // 0 stands for a room without a pending read.
        return pendingReads.contains(roomId) ? pendingReads.at(roomId).value("pending_seq", qint64(0)) : 0;
    }
    QString filePendingRequestId(const char* roomId) const
    {
        const Json pendingReads = filePending();
        return pendingReads.contains(roomId)
                   ? QString::fromStdString(pendingReads.at(roomId).value("client_request_id", std::string()))
                   : QString();
    }
};

} // namespace

class TestImRoomReadCoordinator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsWithinTheDebounceGoAsOneRequest();
    void aLowerSeqChangesNothing();
    void aFailingReportIsRetriedWithTheSameRead();
    void refusalsThatCannotSucceedDropTheRead_data();
    void refusalsThatCannotSucceedDropTheRead();
    void pendingReadsSurviveARestart();
    void aReadSeenDuringTheRequestGoesByTheRetry();
    void flushSkipsTheDebounce();
    void theSinkGetsTheRevisionFromBeforeTheRequest();
    void nothingIsSentAfterDispose();
};

void TestImRoomReadCoordinator::readsWithinTheDebounceGoAsOneRequest()
{
    ReadCoordKit kit;
    kit.see(q("r1"), 10);
    kit.clock.advance(200ms);
    kit.see(q("r1"), 12);
    // The file already holds the read while the debounce is still running, so a stop before the
    // request does not lose it.
    QCOMPARE(kit.filePendingSeq("r1"), 12);
    // This makes 699 ms since the first read but 499 ms since the second. No request yet means
    // that the higher read restarted the 500 ms; one more millisecond completes them.
    kit.clock.advance(499ms);
    drainEvents();
    QCOMPARE(kit.service.readRequests().size(), 0);
    kit.clock.advance(1ms);
    QVERIFY(kit.waitForReads(1));
    // The sink is waited for on its own, as the request count alone does not show that it has been
    // called.
    QVERIFY(waitFor([&kit] { return kit.results.size() == 1; }));
    QCOMPARE(kit.sentSeqs(), QList<qint64>{12});
    QCOMPARE(kit.results.first().first.lastReadSeq, 12);
    // A delivered read must leave both the memory and the file, or the next start would send it
    // again.
    QVERIFY(kit.coordinator->pending().isEmpty());
    QVERIFY(kit.fileHasNoPending());
}

void TestImRoomReadCoordinator::aLowerSeqChangesNothing()
{
    ReadCoordKit kit;
    kit.see(q("r1"), 12);
    const ImPendingRead held = kit.coordinator->pending().value(q("r1"));
    kit.clock.advance(300ms);
    kit.see(q("r1"), 10);
    // The whole held read is compared, not just its seq, so a lower seq may not give it a new
    // request id either.
    QCOMPARE(kit.coordinator->pending().value(q("r1")), held);
    // The debounce was not restarted: it ends 500 ms after the first read.
    kit.clock.advance(200ms);
    QVERIFY(kit.waitForReads(1));
    QCOMPARE(kit.sentSeqs(), QList<qint64>{12});
}

void TestImRoomReadCoordinator::aFailingReportIsRetriedWithTheSameRead()
{
    ReadCoordKit kit;
    kit.service.refuseReads(500, q("INTERNAL"));
    kit.see(q("r1"), 7);
    const ImPendingRead first = kit.coordinator->pending().value(q("r1"));
    kit.clock.advance(500ms);
    QVERIFY(kit.waitForReads(1));
    // The retry comes 2000 ms after the failure: nothing at 1999, the second request at 2000.
    kit.clock.advance(1999ms);
    drainEvents();
    QCOMPARE(kit.service.readRequests().size(), 1);
    kit.clock.advance(1ms);
    QVERIFY(kit.waitForReads(2));
    QCOMPARE(kit.coordinator->pending().value(q("r1")), first);
    // The request id in the file is still the one made when the read was first seen, so a retry
    // after a restart would use it as well.
    QCOMPARE(kit.filePendingRequestId("r1"), first.clientRequestId);

    kit.service.answerReads();
    // The second retry again comes after 2000 ms; the wait has not grown with the failures.
    kit.clock.advance(2000ms);
    QVERIFY(kit.waitForReads(3));
    QVERIFY(waitFor([&kit] { return kit.results.size() == 1; }));
    QCOMPARE(kit.sentSeqs(), (QList<qint64>{7, 7, 7}));
    QVERIFY(kit.coordinator->pending().isEmpty());
    QVERIFY(kit.fileHasNoPending());
    QCOMPARE(kit.sessionInvalidCalls, 0);
}

void TestImRoomReadCoordinator::refusalsThatCannotSucceedDropTheRead_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<int>("sessionInvalidCalls");
    // The codes vary within one status on purpose: 403 and 409 are dropped with any of the codes
    // listed here.
    QTest::newRow("notMember") << 403 << q("NOT_MEMBER") << true << 0;
    QTest::newRow("notFound") << 404 << q("NO_SUCH_ROOM") << true << 0;
    QTest::newRow("roomDisbanded") << 409 << q("ROOM_DISBANDED") << true << 0;
    QTest::newRow("capabilityDenied") << 403 << q("CAPABILITY_DENIED") << true << 0;
    // Each of the two refused rooms reports the broken session.
    QTest::newRow("sessionInvalid") << 401 << q("UNAUTHORIZED") << true << 2;
    // Every other refusal the service would repeat for ever is dropped too.
    QTest::newRow("conflict") << 409 << q("BUSY") << true << 0;
    QTest::newRow("badRequest") << 400 << q("BAD_SEQ") << true << 0;
    QTest::newRow("invalidReadCursor") << 400 << q("INVALID_READ_CURSOR") << true << 0;
    QTest::newRow("roomUnavailable") << 409 << q("room_unavailable") << true << 0;
    QTest::newRow("unknown") << 302 << q("MOVED") << true << 0;
    // From here on the refusals may pass by themselves, so the read is kept and tried again:
    // server errors and rate limiting.
    QTest::newRow("server") << 500 << q("INTERNAL") << false << 0;
    QTest::newRow("rateLimited") << 429 << q("SLOW_DOWN") << false << 0;
    QTest::newRow("dependencyUnavailable") << 503 << q("DEPENDENCY_UNAVAILABLE") << false << 0;
    QTest::newRow("authUnavailable") << 503 << q("UPSTREAM") << false << 0;
}

void TestImRoomReadCoordinator::refusalsThatCannotSucceedDropTheRead()
{
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(bool, dropped);
    QFETCH(int, sessionInvalidCalls);

    ReadCoordKit kit;
    kit.service.refuseReads(status, code);
    kit.see(q("r1"), 9);
    // A second room shows that each room is handled for itself: both are sent, and both are
    // dropped or kept.
    kit.see(q("r2"), 4);
    kit.clock.advance(500ms);
    QVERIFY(waitFor([&kit] {
        return kit.service.readRequests().size() >= 2 && !kit.coordinator->isSending(q("r1"))
               && !kit.coordinator->isSending(q("r2"));
    }));
    // Taken before the restart below, so that any request made by the new coordinator shows up as
    // a difference.
    const int sent = int(kit.service.readRequests().size());
    QCOMPARE(kit.coordinator->pending().isEmpty(), dropped);
    QCOMPARE(kit.fileHasNoPending(), dropped);
    QCOMPARE(kit.sessionInvalidCalls, sessionInvalidCalls);
    // The sink hears only of reads the service accepted, whether a refused one is dropped or kept.
    QVERIFY(kit.results.isEmpty());

    if (dropped) {
        // Nothing is left to retry, and a new start finds nothing to send either.
        kit.coordinator.reset();
        kit.makeCoordinator();
        awaitTask(kit.coordinator->start());
        QVERIFY(kit.coordinator->pending().isEmpty());
        QCOMPARE(int(kit.service.readRequests().size()), sent);
    } else {
        kit.service.answerReads();
        // One retry delay is enough to deliver both rooms' reads.
        kit.clock.advance(2000ms);
        QVERIFY(waitFor([&kit] { return kit.results.size() == 2; }));
        QVERIFY(kit.coordinator->pending().isEmpty());
        QVERIFY(kit.fileHasNoPending());
    }
}

void TestImRoomReadCoordinator::pendingReadsSurviveARestart()
{
    ReadCoordKit kit;
    kit.service.refuseReads(500, q("INTERNAL"));
    kit.see(q("r1"), 21);
    kit.see(q("r2"), 5);
    kit.clock.advance(500ms);
    // This waits only for the requests to arrive, not for their answers, so the coordinator may be
    // destroyed with answers still open. The reads have to outlast that too.
    QVERIFY(waitFor([&kit] { return kit.service.readRequests().size() == 2; }));
    kit.coordinator.reset();

    // The next run, over the same file through a fresh store, sends both without a new read.
    kit.cursors = std::make_shared<ImReadCursorStore>(testNamespace());
    kit.makeCoordinator();
    kit.service.answerReads();
    // Clears the first run's requests, so the seqs below are those of the new run alone.
    kit.service.http.clearRequests();
    // The clock is not advanced after this: reads found in the file are sent at once, without a
    // debounce.
    awaitTask(kit.coordinator->start());
    QVERIFY(waitFor([&kit] { return kit.results.size() == 2; }));
    QList<qint64> seqs = kit.sentSeqs();
    // Which room is sent first is not fixed, so the seqs are sorted before comparing.
    std::sort(seqs.begin(), seqs.end());
    QCOMPARE(seqs, (QList<qint64>{5, 21}));
    QVERIFY(kit.fileHasNoPending());
    // A second start answers the first one's completion and sends nothing more.
    awaitTask(kit.coordinator->start());
    QCOMPARE(kit.service.readRequests().size(), 2);
}

void TestImRoomReadCoordinator::aReadSeenDuringTheRequestGoesByTheRetry()
{
    ReadCoordKit kit;
    // The 100 ms keep the first request open on the fake clock, long enough for the higher read to
    // come in before its answer.
    kit.service.http.setFallback("POST", q("/im/room.read"),
                                 FakeHttpServer::Reply::json(200, "{}").withInitialDelay(100ms));
    kit.see(q("r1"), 10);
    kit.clock.advance(500ms);
    QVERIFY(waitFor([&kit] { return kit.service.readRequests().size() == 1; }));
    // Arrives while 10 is on its way. There is one request per room at a time, so 15 is only
    // stored for now.
    kit.see(q("r1"), 15);
    kit.clock.advance(100ms);
    QVERIFY(kit.waitForReads(1));
    // The answer for 10 is not handed on: the file's read is 15 now.
    QVERIFY(kit.results.isEmpty());
    // The success for 10 must not clear the entry, or 15 would never be reported.
    QCOMPARE(kit.coordinator->pending().value(q("r1")).pendingSeq, 15);
    kit.service.answerReads();
    // 15 goes out after the retry delay of 2000 ms, as if the first report had failed.
    kit.clock.advance(2000ms);
    QVERIFY(kit.waitForReads(2));
    QVERIFY(waitFor([&kit] { return kit.results.size() == 1; }));
    QCOMPARE(kit.sentSeqs(), (QList<qint64>{10, 15}));
    QCOMPARE(kit.results.first().first.lastReadSeq, 15);
}

void TestImRoomReadCoordinator::flushSkipsTheDebounce()
{
    ReadCoordKit kit;
    // Not awaited: flush() has to wait for the durable write itself.
    guardedStart(kit.coordinator->enqueueVisible(q("r1"), 30));
    // The results are checked without any further waiting: flush() finishes only after the request
    // was answered and the sink called.
    awaitTask(kit.coordinator->flush());
    QCOMPARE(kit.sentSeqs(), QList<qint64>{30});
    QCOMPARE(kit.results.size(), 1);
    // The cancelled debounce sends nothing later.
    kit.clock.advance(600ms);
    drainEvents();
    QCOMPARE(kit.service.readRequests().size(), 1);
}

void TestImRoomReadCoordinator::theSinkGetsTheRevisionFromBeforeTheRequest()
{
    ReadCoordKit kit;
    kit.revisions.insert(q("r1"), 3);
    // The delayed answer leaves time to change the revision while the request is open.
    kit.service.http.setFallback("POST", q("/im/room.read"),
                                 FakeHttpServer::Reply::json(200, "{}").withInitialDelay(100ms));
    kit.see(q("r1"), 8);
    kit.clock.advance(500ms);
    QVERIFY(waitFor([&kit] { return kit.service.readRequests().size() == 1; }));
    kit.revisions.insert(q("r1"), 4);
    kit.clock.advance(100ms);
    QVERIFY(waitFor([&kit] { return kit.results.size() == 1; }));
    // The revision was 3 when the request left and 4 when the answer came. The sink must get 3,
    // since the answer speaks only for what was there at sending.
    QCOMPARE(kit.results.first().second, 3);
}

void TestImRoomReadCoordinator::nothingIsSentAfterDispose()
{
    ReadCoordKit kit;
    kit.see(q("r1"), 8);
    kit.coordinator->dispose();
    // 3000 ms is more than the debounce of 500 and the retry delay of 2000, so a timer left
    // running would have fired.
    kit.clock.advance(3000ms);
    // Both calls must still finish after dispose(), though they send nothing; a task that never
    // ended would hold up its caller.
    awaitTask(kit.coordinator->flush());
    awaitTask(kit.coordinator->enqueueVisible(q("r2"), 3));
    drainEvents();
    QCOMPARE(kit.service.readRequests().size(), 0);
    QVERIFY(kit.results.isEmpty());
    // The durable read stays for the next run.
    QCOMPARE(kit.filePendingSeq("r1"), 8);
}

QTEST_MAIN(TestImRoomReadCoordinator)
#include "tst_im_room_read_coordinator.moc"
