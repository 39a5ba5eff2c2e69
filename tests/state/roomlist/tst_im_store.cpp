// The room list store against the loopback IM service: refreshing and its failures, the fence
// that keeps answers of requests in flight from undoing local changes, titles, live messages,
// local hiding and disposal.
#include "im_store_test_support.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "records/im/im_preview_text.h"
#include "test_metatypes.h"

#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <functional>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::roomlist;

namespace {

using LocalChange = std::function<void(StoreKit&)>;

// The log lines of the store (timestamps dropped).
QStringList storeLog() { return loggedLines(QStringLiteral("[ImStore]")); }

// The three times share one format and zone and rise in the order written, so a newest-first list
// of the rooms in this file puts r1 (09:00) before r3 (08:30) before r2 (08:00).
const QString kEarly = QStringLiteral("2026-03-14T08:00:00Z");
const QString kLater = QStringLiteral("2026-03-14T08:30:00Z");
const QString kLatest = QStringLiteral("2026-03-14T09:00:00Z");

// r1, a group chat at seq 10, and r2, a direct room at seq 3; r1 is the newer.
QList<ListedRoom> twoRooms()
{
    // The head of 10 also serves as the seq of r1's title: the title tests below offer 9, 10 and
    // 11 to be under, at and over it. No mention is set here.
    ListedRoom r1{.id = q("r1"), .title = q("面料群"), .lastSeq = 10, .unread = 2, .updatedAt = kLatest};
    ListedRoom r2{.id = q("r2"), .title = q("张三"), .lastSeq = 3, .updatedAt = kEarly};
    r2.roomType = q("direct");
    return {r1, r2};
}

// What the service answers later: r1 renamed at seq 12 with 5 unread, and a new room r3.
QList<ListedRoom> laterRooms()
{
    // Built on twoRooms() so that r1 and r2 keep their ids and times; what differs for r1 is what
    // a test can use to tell which of the two answers the store has taken.
    QList<ListedRoom> rooms = twoRooms();
    rooms[0].title = q("新群名");
    rooms[0].lastSeq = 12;
    rooms[0].unread = 5;
    rooms[0].mentionMe = 11;
    // r3 is in this answer and not in twoRooms(), so its presence in the store is the proof that
    // this answer was applied. It goes in last although its time places it second.
    rooms.append(ListedRoom{.id = q("r3"), .title = q("新群"), .updatedAt = kLater});
    return rooms;
}

// The network transport, counting the undecoded answers it has handed on. The client goes on
// from an answer to handing its body to the thread pool without a turn of the event loop, so
// once the count moves the body waits there.
class AnswerCountingTransport final : public ImHttpTransport {
public:
    // Counts from the start of the transport's life, so a test compares it with a value taken just
    // before its own request rather than with a fixed number.
    int undecodedAnswers = 0;

    // Hands back the inner transport's task as it is. Answers on this path are not counted.
    QCoro::Task<ImHttpResponse> send(QByteArray method, QUrl url, Headers headers,
                                     std::optional<QByteArray> body,
                                     std::chrono::milliseconds timeout) override
    {
        return m_network.send(std::move(method), std::move(url), std::move(headers), std::move(body),
                              timeout);
    }
    QCoro::Task<ImHttpByteResponse> sendForBytes(QByteArray method, QUrl url, Headers headers,
                                                 std::optional<QByteArray> body,
                                                 std::chrono::milliseconds timeout) override
    {
        // Awaited here instead of being returned like the other two, because the count must move
        // after the answer is in and before the caller resumes with it. If the request throws, the
        // increment is skipped and the count keeps to answers that arrived.
        ImHttpByteResponse response = co_await m_network.sendForBytes(
            std::move(method), std::move(url), std::move(headers), std::move(body), timeout);
        ++undecodedAnswers;
        co_return response;
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl url, Headers headers, std::shared_ptr<QIODevice> body,
                                         qint64 length, std::chrono::milliseconds timeout) override
    {
        return m_network.putBytes(std::move(url), std::move(headers), std::move(body), length, timeout);
    }

private:
    ImNetworkTransport m_network;
};

// Keeps Qt's thread pool to one thread and that one busy until let go, so work handed to the
// pool meanwhile waits in its queue.
class HeldThreadPool {
public:
    // Takes the pool over in a fixed order: earlier work is drained, the limit drops to one
    // thread, and a job that blocks on m_release is started. The old limit is read in the
    // initialiser, before it is changed.
    HeldThreadPool()
        : m_previousMax(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        pool->start([this] {
            m_started.release();
            m_release.acquire();
        });
        // Blocks until the job is really running. After this the pool's single thread is taken,
        // and work handed to the pool stays queued until letGo().
        m_started.acquire();
    }
    // The order matters. Without letGo() the wait would never end, since the job still blocks. The
    // wait must end before the members go, because the job uses both semaphores through this. The
    // old thread limit comes back last, for the tests that follow.
    ~HeldThreadPool()
    {
        letGo();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_previousMax);
    }
    void letGo()
    {
        // The test lets go by itself and the destructor does so again; the flag makes the second
        // call do nothing. The destructor's call is the one that counts when a failed check leaves
        // the test early.
        if (!m_released) {
            m_released = true;
            m_release.release();
        }
    }

private:
    int m_previousMax;
    // Both semaphores start with no permits, so each acquire waits for the release made on the
    // other thread.
    QSemaphore m_started;
    QSemaphore m_release;
    bool m_released = false;
};

// A local change that may still be running when it returns (a read persists its cursor on the
// pool): the task to await once the pool is let go.
using StartedChange = std::function<QCoro::Task<>(StoreKit&)>;

// Gives changes that are complete on return the same signature as markRead, so that the test can
// await every row in the same way.
QCoro::Task<> changeDone() { co_return; }

} // namespace

// Lets the function types be stored in test data columns and fetched again. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(LocalChange)
Q_DECLARE_METATYPE(StartedChange)

class TestImStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in the order declared here. A slot ending in _data fills the table
    // for the test of the same name, which then runs once per row. Each test builds its own
    // StoreKit, so no store state passes from one to the next.
    void refreshShowsTheListNewestFirst();
    void failedRefreshKeepsTheList_data();
    void failedRefreshKeepsTheList();
    void brokenSessionIsReportedOnceUntilARefreshSucceeds();
    void refreshIfOlderThanWaitsTenSeconds();
    void olderAnswerArrivingLastIsDropped();
    void localChangesFenceListsInFlight_data();
    void localChangesFenceListsInFlight();
    void localChangesFenceListsBeingDecoded_data();
    void localChangesFenceListsBeingDecoded();
    void fencedAnswerKeepsHeadReadAndMentionState();
    void incomingTitleRule();
    void authoritativeTitles_data();
    void authoritativeTitles();
    void liveHeadMovesTheHeadButNotThePlace();
    void liveDisbandAndRename();
    void livePreviews_data();
    void livePreviews();
    void liveMentionsAndRecalls();
    void hiddenRoomComesBackOnlyWithALaterList();
    void disposedStoreChangesNothing();
};

void TestImStore::refreshShowsTheListNewestFirst()
{
    StoreKit kit;
    QCOMPARE(kit.store->listMode(), ImRoomListMode::unknown);
    QList<ListedRoom> rooms = twoRooms();
    // The service's order is r3, r1, r2, which is not the order expected below. The sorting by
    // time is therefore the store's work and not carried over from the answer.
    rooms.prepend(ListedRoom{.id = q("r3"), .title = q("新群"), .updatedAt = kLater});
    QList<bool> loadingSeen;
    // Records the loading flag at each change signal, so the list shows both how many
    // notifications there were and what a listener would have read at each.
    QObject::connect(kit.store.get(), &ImStore::changed, [&] { loadingSeen.append(kit.store->loading()); });
    kit.refreshWith(rooms);

    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r3"), q("r2")}));
    QCOMPARE(kit.store->listMode(), ImRoomListMode::v2);
    // Loading, the list, then the avatar tiles of the two group rooms.
    QCOMPARE(loadingSeen, (QList<bool>{true, false, false}));
    QVERIFY(!kit.store->lastError());
    QCOMPARE(kit.store->lastRefreshAt().value_or(QDateTime()), kit.clock.now());
    QCOMPARE(kit.store->summaryOf(q("r1"))->unread, 2);
    QCOMPARE(kit.store->summaryV2Of(q("r2"))->roomType, q("direct"));
    QCOMPARE(kit.listRequests(), 1);
}

void TestImStore::failedRefreshKeepsTheList_data()
{
    QTest::addColumn<FakeHttpServer::Reply>("reply");
    QTest::addColumn<ImErrorKind>("kind");
    QTest::addColumn<int>("sessionInvalidCalls");
    QTest::addColumn<QString>("logLine");

    // A 401 is the one row that reaches the session callback; a 500 is an ordinary server error
    // and leaves the session alone.
    QTest::newRow("session invalid")
        << FakeHttpServer::Reply::json(401, R"({"error":"expired"})") << ImErrorKind::sessionInvalid << 1
        << q("W [ImStore] room.list failed kind=ImErrorKind.sessionInvalid status=401");
    QTest::newRow("server") << FakeHttpServer::Reply::json(500, "{}") << ImErrorKind::server << 0
                            << q("W [ImStore] room.list failed kind=ImErrorKind.server status=500");
    // The request succeeds with 200, but last_seq is a string where a number belongs. The failure
    // comes from decoding, so it has no status to log, appears as an error instead of a warning,
    // and is reported with the kind unknown.
    QTest::newRow("undecodable list")
        << FakeHttpServer::Reply::json(200, R"({"rooms":[{"room_id":"x","last_seq":"ten"}]})")
        << ImErrorKind::unknown << 0 << q("E [ImStore] room.list unexpected failure type=ImWireTypeError");
}

void TestImStore::failedRefreshKeepsTheList()
{
    QFETCH(FakeHttpServer::Reply, reply);
    QFETCH(ImErrorKind, kind);
    QFETCH(int, sessionInvalidCalls);
    QFETCH(QString, logLine);
    StoreKit kit;
    kit.refreshWith(twoRooms());
    // The time of the good refresh is kept and the clock then moves on 5 seconds. If the failed
    // attempt stamped its own time, the comparison with lastRefreshAt below would be 5 seconds
    // off.
    const QDateTime refreshedAt = kit.clock.now();
    kit.clock.advance(5s);

    kit.server.setFallback("GET", q("/im/room.list.v2"), reply);
    kit.refresh();

    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r2")}));
    QVERIFY(kit.store->lastError());
    QCOMPARE(kit.store->lastError()->kind(), kind);
    QVERIFY(!kit.store->loading());
    QCOMPARE(kit.store->lastRefreshAt().value_or(QDateTime()), refreshedAt);
    QCOMPARE(kit.sessionInvalidCalls, sessionInvalidCalls);
    // Compares the whole list, so the failure has to leave exactly one line and the good refresh
    // before it none.
    QCOMPARE(storeLog(), QStringList{logLine});
}

void TestImStore::brokenSessionIsReportedOnceUntilARefreshSucceeds()
{
    StoreKit kit;
    kit.server.setFallback("GET", q("/im/room.list.v2"), FakeHttpServer::Reply::json(401, "{}"));
    // Both refreshes get a 401, but the second belongs to the same unbroken run of failures, so
    // the callback count stays at 1.
    kit.refresh();
    kit.refresh();
    QCOMPARE(kit.sessionInvalidCalls, 1);

    // Removes the 401 reply so that the next refresh can succeed. That success clears the error
    // and arms the report again, which is why the 401 after it brings the count to 2.
    kit.server.clearRoutes();
    kit.refreshWith(twoRooms());
    QVERIFY(!kit.store->lastError());
    kit.server.setFallback("GET", q("/im/room.list.v2"), FakeHttpServer::Reply::json(401, "{}"));
    kit.refresh();
    QCOMPARE(kit.sessionInvalidCalls, 2);
}

void TestImStore::refreshIfOlderThanWaitsTenSeconds()
{
    StoreKit kit;
    kit.server.setFallback("GET", q("/im/room.list.v2"),
                           FakeHttpServer::Reply::json(200, roomListJson(twoRooms())));
    // Nothing has been fetched yet, so there is no age to compare and the request goes out at
    // once.
    awaitTask(kit.store->refreshIfOlderThan());
    QCOMPARE(kit.listRequests(), 1);

    kit.clock.advance(9s);
    awaitTask(kit.store->refreshIfOlderThan());
    QCOMPARE(kit.listRequests(), 1);

    // 9 + 2 makes 11 seconds since the only refresh, past the ten-second limit, so a second
    // request is sent. The skipped call at 9 seconds did not restart the count; otherwise the age
    // would be 2 seconds here.
    kit.clock.advance(2s);
    awaitTask(kit.store->refreshIfOlderThan());
    QCOMPARE(kit.listRequests(), 2);
}

void TestImStore::olderAnswerArrivingLastIsDropped()
{
    StoreKit kit;
    // The replies are queued in the order of the requests: the first refresh gets the old list
    // after 2 seconds of the kit's clock, the second gets the newer list at once.
    kit.enqueueList(twoRooms(), 2s);
    kit.enqueueList(laterRooms());
    QCoro::Task<> older = kit.store->refresh();
    // The first request has to reach the server before the second is sent, or the two could swap
    // their queued replies and the test would no longer have an old answer arriving last.
    QVERIFY(kit.server.waitForRequests(1));
    QVERIFY(kit.store->loading());

    kit.refresh();
    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r3"), q("r2")}));
    // Loading ends with the newest request, although the older one is still waiting for its
    // answer.
    QVERIFY(!kit.store->loading());
    const int notificationsBefore = kit.notifications;

    // Only now does the old answer arrive. It would put back the old title, an unread count of 2
    // and no mention, and would remove r3; the values below are all from laterRooms().
    kit.clock.advance(2s);
    awaitTask(std::move(older));
    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r3"), q("r2")}));
    QCOMPARE(kit.titleOf(q("r1")), q("新群名"));
    QCOMPARE(kit.store->summaryV2Of(q("r1"))->unreadMessageCount, 5);
    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 11);
    QVERIFY(!kit.store->loading());
    // A dropped answer is silent: listeners are not told, since nothing they can read has changed.
    QCOMPARE(kit.notifications, notificationsBefore);
}

void TestImStore::localChangesFenceListsInFlight_data()
{
    QTest::addColumn<LocalChange>("change");
    // True when the change must make the store discard a list that was requested before it; false
    // when that list must still be applied.
    QTest::addColumn<bool>("fences");

    QTest::newRow("marking read") << LocalChange([](StoreKit& kit) {
        awaitTask(kit.store->markRead(q("r1"), 10));
    }) << true;
    // Reading up to 0 does not advance the cursor, so there is no local state that an older list
    // could undo.
    QTest::newRow("marking read at 0")
        << LocalChange([](StoreKit& kit) { awaitTask(kit.store->markRead(q("r1"), 0)); }) << false;
    // r1's title was taken at seq 10, so 11 wins and 9 in the next row loses. A refused title
    // changes nothing and so has nothing to protect.
    QTest::newRow("an accepted title") << LocalChange([](StoreKit& kit) {
        QVERIFY(kit.store->applyAuthoritativeRoomTitle(q("r1"), q("改名"), 11));
    }) << true;
    QTest::newRow("a refused title") << LocalChange([](StoreKit& kit) {
        QVERIFY(!kit.store->applyAuthoritativeRoomTitle(q("r1"), q("改名"), 9));
    }) << false;
    // r2's head is 3, so message 4 moves it, while message 3 in the next row is the head already
    // and leaves the room as it was.
    QTest::newRow("a live head") << LocalChange([](StoreKit& kit) {
        kit.store->applyLiveMessage(q("r2"), liveMessage(4));
    }) << true;
    QTest::newRow("a live message behind the head")
        << LocalChange([](StoreKit& kit) { kit.store->applyLiveMessage(q("r2"), liveMessage(3)); }) << false;
    // Seq 9 is behind r1's head of 10 and does not move it, yet the message adds a mention of the
    // user. The fence goes up for that, so being behind the head is not enough to skip it. The
    // recall in the next row fences from behind the head too.
    QTest::newRow("a live mention behind the head") << LocalChange([](StoreKit& kit) {
        kit.store->applyLiveMessage(q("r1"), liveMessage(9, q("staff:8"), mentioning("person", kSelf)));
    }) << true;
    QTest::newRow("a recall") << LocalChange([](StoreKit& kit) {
        kit.store->applyLiveMessage(q("r1"), liveMessage(9, q("staff:8"), recalling(8)));
    }) << true;
    // A hide does not discard the list, so news about other rooms still gets in. The hidden room
    // is kept out by a rule of its own, tested in hiddenRoomComesBackOnlyWithALaterList.
    QTest::newRow("a local hide") << LocalChange([](StoreKit& kit) { kit.store->hideRoomLocally(q("r2")); })
                                  << false;
}

void TestImStore::localChangesFenceListsInFlight()
{
    QFETCH(LocalChange, change);
    QFETCH(bool, fences);
    StoreKit kit;
    kit.answerReads(Json{{"room_id", "r1"}, {"last_read_seq", 10}, {"unread_message_count", 0}});
    kit.refreshWith(twoRooms());
    kit.enqueueList(laterRooms(), 1s);
    QCoro::Task<> inFlight = kit.store->refresh();
    // refreshWith made the first list request, so a count of 2 means that the one in flight has
    // reached the server. A change made earlier than that could come before the request and would
    // test nothing.
    QVERIFY(waitFor([&kit] { return kit.listRequests() == 2; }));

    change(kit);
    // The answer is held back until the clock moves, so it cannot arrive before the change has
    // been made.
    kit.clock.advance(1s);
    awaitTask(std::move(inFlight));

    QCOMPARE(kit.roomIds().contains(q("r3")), !fences);
    QCOMPARE(kit.store->summaryV2Of(q("r3")).has_value(), !fences);
    // Loading has to end in both cases; a discarded answer still finishes its request.
    QVERIFY(!kit.store->loading());
}

void TestImStore::localChangesFenceListsBeingDecoded_data()
{
    QTest::addColumn<StartedChange>("change");
    QTest::addColumn<bool>("fences");

    QTest::newRow("marking read") << StartedChange([](StoreKit& kit) {
        return kit.store->markRead(q("r1"), 10);
    }) << true;
    QTest::newRow("an accepted title") << StartedChange([](StoreKit& kit) {
        // The result goes unchecked in these rows. QVERIFY leaves with a bare return, which does
        // not compile in a lambda that returns a task.
        kit.store->applyAuthoritativeRoomTitle(q("r1"), q("改名"), 11);
        return changeDone();
    }) << true;
    QTest::newRow("a refused title") << StartedChange([](StoreKit& kit) {
        kit.store->applyAuthoritativeRoomTitle(q("r1"), q("改名"), 9);
        return changeDone();
    }) << false;
    QTest::newRow("a live head") << StartedChange([](StoreKit& kit) {
        kit.store->applyLiveMessage(q("r2"), liveMessage(4));
        return changeDone();
    }) << true;
    QTest::newRow("a local hide") << StartedChange([](StoreKit& kit) {
        kit.store->hideRoomLocally(q("r2"));
        return changeDone();
    }) << false;
}

// The list's body is decoded on the thread pool after it arrived: a local change made while it
// waits there outdates it as it outdates one still on the wire.
void TestImStore::localChangesFenceListsBeingDecoded()
{
    QFETCH(StartedChange, change);
    QFETCH(bool, fences);
    StoreKit kit;
    // The kit's client is replaced by one that sends through the counting transport to the same
    // fake server. The first store is disposed and a new one made, so that the store under test is
    // the one using the new client.
    auto transport = std::make_shared<AnswerCountingTransport>();
    ImRequestPipeline::Settings settings;
    settings.baseUrl = kit.server.url(q("/im")).toString();
    settings.accessToken = q("token");
    settings.transport = transport;
    kit.store->dispose();
    kit.client = std::make_shared<ImClient>(std::make_shared<const ImRequestPipeline>(settings));
    kit.makeStore(kSelf);
    kit.answerReads(Json{{"room_id", "r1"}, {"last_read_seq", 10}, {"unread_message_count", 0}});
    kit.refreshWith(twoRooms());
    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r2")}));
    // Long enough to be decoded on the pool: a short reply is decoded as it arrives, which
    // leaves no time for a change in between.
    QList<ListedRoom> later = laterRooms();
    // Adds f0 to f29, which makes 33 rooms. They are there for the size of the body alone and take
    // no part in the checks.
    for (int i = 0; i < 30; ++i)
        later.append(
            ListedRoom{.id = QStringLiteral("f%1").arg(i), .title = QStringLiteral("旧群%1").arg(i)});
    // Guards the premise of the test. If the limit were raised above this body's size, the list
    // would be decoded on arrival and the change would come too late to fence anything.
    QVERIFY(qsizetype(roomListJson(later).dump().size()) > ImRequestPipeline::kDecodedInPlaceBytes);
    kit.enqueueList(later);
    const int answersBefore = transport->undecodedAnswers;

    // The pool is held only now, after the first refresh has finished, since any pool work of that
    // refresh would have stalled behind the blocked thread.
    HeldThreadPool pool;
    QCoro::Task<> refreshing = kit.store->refresh();
    // From here the answer has arrived but its body is still in the pool's queue, which is the gap
    // the change has to fall into.
    QVERIFY(waitFor([&] { return transport->undecodedAnswers == answersBefore + 1; }));
    QVERIFY(kit.store->loading());
    // Started but not awaited: marking read writes its cursor on the pool, whose only thread is
    // blocked, so waiting here would never end. Both tasks are awaited after letGo().
    QCoro::Task<> changing = change(kit);
    pool.letGo();
    awaitTask(std::move(refreshing));
    awaitTask(std::move(changing));

    QCOMPARE(kit.roomIds().contains(q("r3")), !fences);
    QCOMPARE(kit.store->summaryV2Of(q("r3")).has_value(), !fences);
    // Holds for the title rows as well: an accepted title leaves r1 with its own new name, and
    // after a refused one the list is applied and brings the service's name.
    QCOMPARE(kit.titleOf(q("r1")) == q("新群名"), !fences);
    QVERIFY(!kit.store->loading());
}

void TestImStore::fencedAnswerKeepsHeadReadAndMentionState()
{
    StoreKit kit;
    // The service never answers a read, yet markRead is awaited below and returns. Its task does
    // not wait for the service, and the cursor checked at the end is the local one.
    kit.server.setFallback("POST", q("/im/room.read"), FakeHttpServer::Reply::hang());
    QList<ListedRoom> rooms = twoRooms();
    rooms[0].mentionMe = 9;
    kit.refreshWith(rooms);

    // The service's answer was made before the user read r1 and before @-me at 11 arrived.
    QList<ListedRoom> stale = rooms;
    // 3 instead of the 2 of the first list, so that the unread count shows whether this answer was
    // applied.
    stale[0].unread = 3;
    kit.enqueueList(stale, 1s);
    QCoro::Task<> inFlight = kit.store->refresh();
    QVERIFY(waitFor([&kit] { return kit.listRequests() == 2; }));
    // Moves the cursor to 10, which covers the mention at 9. The live message then brings head 11
    // and a new mention at 11, and the answer still in flight knows of neither.
    awaitTask(kit.store->markRead(q("r1"), 10));
    kit.store->applyLiveMessage(q("r1"), liveMessage(11, q("staff:8"), mentioning("person", kSelf)));
    kit.clock.advance(1s);
    awaitTask(std::move(inFlight));

    QCOMPARE(kit.store->summaryOf(q("r1"))->lastSeq, 11);
    QCOMPARE(kit.store->readCursorOf(q("r1")), 10);
    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 11);
    // Still the 2 of the first list: the outdated answer's 3 was not taken, and the local read
    // does not change this count while the service has not confirmed it.
    QCOMPARE(kit.store->summaryV2Of(q("r1"))->unreadMessageCount, 2);
    QVERIFY(!kit.store->loading());
}

void TestImStore::incomingTitleRule()
{
    StoreKit kit;
    QList<ListedRoom> rooms = twoRooms();
    rooms[0].title = q("A");
    kit.refreshWith(rooms);
    QCOMPARE(kit.titleOf(q("r1")), q("A"));

    // The same seq with another title: the accepted one stays, with one warning.
    rooms[0].title = q("B");
    rooms[1].title = q("李四"); // a direct room takes whatever the list says
    kit.refreshWith(rooms);
    QCOMPARE(kit.titleOf(q("r1")), q("A"));
    QCOMPARE(kit.store->summaryV2Of(q("r1"))->title, q("A"));
    QCOMPARE(kit.titleOf(q("r2")), q("李四"));
    // One line in all, so r2's new title at its unchanged seq 3 gave no warning.
    QCOMPARE(storeLog(), QStringList{q("W [ImStore] ignored conflicting room title at room_seq=10")});

    rooms[0].lastSeq = 11;
    kit.refreshWith(rooms);
    QCOMPARE(kit.titleOf(q("r1")), q("B"));

    // An older list does not bring back an older title.
    rooms[0].lastSeq = 10;
    rooms[0].title = q("A");
    kit.refreshWith(rooms);
    QCOMPARE(kit.titleOf(q("r1")), q("B"));
}

void TestImStore::authoritativeTitles_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("title");
    // The cells for this column have to be of exactly this type, hence the LL suffix in the rows:
    // Qt Test does not convert an int to the column's type.
    QTest::addColumn<qint64>("seq");
    QTest::addColumn<QString>("shown"); // the room's title afterwards; unchanged when refused
    QTest::addColumn<bool>("warns");

    const QString unchanged = q("面料群");
    const QString eighty = QString(80, QChar(0x5B57));
    // An emoji outside the basic plane takes two UTF-16 units, so this string has a size() of 160
    // but 80 code points. The row fails if the limit of 80 is measured with size().
    QString emoji;
    for (int i = 0; i < 80; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    // U+3000 is the ideographic space; it is trimmed like the plain one. A title that is empty
    // after trimming is refused, as the row with only spaces shows.
    QTest::newRow("higher seq, trimmed") << "r1"
                                         << " \u3000新群名 " << 11LL << "新群名" << false;
    QTest::newRow("80 code points") << "r1" << eighty << 11LL << eighty << false;
    QTest::newRow("80 emoji are 80 code points") << "r1" << emoji << 11LL << emoji << false;
    QTest::newRow("81 code points") << "r1" << eighty + q("字") << 11LL << unchanged << false;
    QTest::newRow("only spaces") << "r1" << q(" \u3000 ") << 11LL << unchanged << false;
    QTest::newRow("lower seq") << "r1" << q("新群名") << 9LL << unchanged << false;
    // Equal to the accepted title once trimmed, so there is nothing to change: the call returns
    // false, but without the warning that a different title at the same seq gives.
    QTest::newRow("same seq, same title") << "r1" << q(" 面料群") << 10LL << unchanged << false;
    QTest::newRow("same seq, other title") << "r1" << q("新群名") << 10LL << unchanged << true;
    // A direct room skips the comparison with earlier seqs, so 0 is enough in the next row
    // although r2's head is 3. A negative seq is refused even there.
    QTest::newRow("negative seq") << "r2" << q("王五") << -1LL << q("张三") << false;
    QTest::newRow("a direct room at any seq") << "r2" << q("王五") << 0LL << q("王五") << false;
    QTest::newRow("unknown room") << "r9" << q("王五") << 20LL << q("<absent>") << false;
    QTest::newRow("empty room id") << "" << q("王五") << 20LL << q("<absent>") << false;
}

void TestImStore::authoritativeTitles()
{
    QFETCH(QString, roomId);
    QFETCH(QString, title);
    QFETCH(qint64, seq);
    QFETCH(QString, shown);
    QFETCH(bool, warns);
    StoreKit kit;
    kit.refreshWith(twoRooms());
    const QString before = kit.titleOf(roomId);
    const int notificationsBefore = kit.notifications;

    const bool accepted = kit.store->applyAuthoritativeRoomTitle(roomId, title, seq);

    // Acceptance is worked out from the title before and after, so a row needs no column for it:
    // the call returns true exactly when the shown title is to change.
    QCOMPARE(accepted, shown != before);
    QCOMPARE(kit.titleOf(roomId), shown);
    if (accepted)
        QCOMPARE(kit.store->summaryV2Of(roomId)->title, shown);
    // An accepted title notifies once and a refused one not at all, even when it logs a warning.
    QCOMPARE(kit.notifications, notificationsBefore + (accepted ? 1 : 0));
    QCOMPARE(storeLog().size(), warns ? 1 : 0);
}

void TestImStore::liveHeadMovesTheHeadButNotThePlace()
{
    StoreKit kit;
    kit.refreshWith(twoRooms());
    int notifications = kit.notifications;

    kit.store->applyLiveMessage(q("r2"), liveMessage(3)); // the head already
    QCOMPARE(kit.store->summaryOf(q("r2"))->updatedAt, kEarly);

    // Message 7 carries the time 10:07, later than r1's 09:00. Sorted by that time r2 would come
    // first, but a live message updates the room where it stands.
    kit.store->applyLiveMessage(q("r2"), liveMessage(7));
    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r2")}));
    QCOMPARE(kit.store->summaryOf(q("r2"))->lastSeq, 7);
    QCOMPARE(kit.store->summaryOf(q("r2"))->updatedAt, q("2026-03-14T10:07:00Z"));
    QVERIFY(kit.notifications > notifications);

    // A message without a usable time takes the current one.
    notifications = kit.notifications;
    // An empty created_at cannot be used as a time, so the kit's clock supplies it, written in UTC
    // with milliseconds.
    kit.store->applyLiveMessage(q("r2"), liveMessage(8, q("staff:8"), Json{{"created_at", ""}}));
    QCOMPARE(kit.store->summaryOf(q("r2"))->updatedAt, kit.clock.now().toUTC().toString(Qt::ISODateWithMs));
    QCOMPARE(kit.notifications, notifications + 1);
}

void TestImStore::liveDisbandAndRename()
{
    StoreKit kit;
    kit.refreshWith(twoRooms());

    // One management message has two effects: the new name is taken, and the message itself
    // becomes the head at 11.
    kit.store->applyLiveMessage(q("r1"),
                                liveMessage(11, q("staff:8"), managing("room_renamed", q("春季面料"))));
    QCOMPARE(kit.titleOf(q("r1")), q("春季面料"));
    QCOMPARE(kit.store->summaryOf(q("r1"))->lastSeq, 11);

    // A restricted message's rename is not taken.
    Json restricted = managing("room_renamed", q("看不见"));
    restricted["restricted"] = true;
    kit.store->applyLiveMessage(q("r1"), liveMessage(12, q("staff:8"), restricted));
    QCOMPARE(kit.titleOf(q("r1")), q("春季面料"));

    QVERIFY(!kit.store->isDisbandedChatRoom(q("r1")));
    kit.store->applyLiveMessage(q("r1"), liveMessage(13, q("staff:8"), managing("room_disbanded")));
    QCOMPARE(kit.store->summaryOf(q("r1"))->phase, q("disbanded"));
    QVERIFY(kit.store->isDisbandedChatRoom(q("r1")));
}

void TestImStore::livePreviews_data()
{
    QTest::addColumn<QList<int>>("seqs");    // live messages of r1, in arrival order
    // Parallel to the seqs: the entry at an index belongs to the message at the same index, so the
    // two lists must be equally long.
    QTest::addColumn<QList<Json>>("extras"); // their keys over a plain text by staff:8
    QTest::addColumn<QString>("preview");    // synced/message seq, text, sender, mentions me

    QTest::newRow("text") << QList<int>{11} << QList<Json>{Json::object()}
                          << "11/11 第11条消息 staff:8 false";
    QTest::newRow("mentioning me") << QList<int>{11} << QList<Json>{mentioning("person", kSelf)}
                                   << "11/11 第11条消息 staff:8 true";
    // A recall becomes the preview's text as a notice and has no sender, which the expected string
    // shows as "-". Who recalled whose message decides the wording; the next row has the user
    // recalling their own.
    QTest::newRow("recall notice") << QList<int>{11} << QList<Json>{recalling(9, q("staff:8"), q("staff:9"))}
                                   << "11/11 李四撤回了王五的一条消息 - false";
    QTest::newRow("my own recall") << QList<int>{11} << QList<Json>{recalling(9, kSelf, kSelf)}
                                   << "11/11 你撤回了一条消息 - false";
    // The status message moves the synced seq to 12, while the shown text stays that of message
    // 11, hence 12/11.
    QTest::newRow("agent status keeps the text")
        << QList<int>{11, 12} << QList<Json>{Json::object(), agentStatus(11)}
        << "12/11 第11条消息 staff:8 false";
    // With no earlier preview to keep, the status gives 12/12 and an empty text, which leaves two
    // spaces in the expected string. A management event in the same position gives 12/0, as it
    // never counts as the shown message.
    QTest::newRow("agent status without preview")
        << QList<int>{12} << QList<Json>{agentStatus(11)} << "12/12  - false";
    QTest::newRow("management event only syncs")
        << QList<int>{11, 12} << QList<Json>{Json::object(), managing("member_added")}
        << "12/11 第11条消息 staff:8 false";
    QTest::newRow("management event without preview")
        << QList<int>{12} << QList<Json>{managing("member_added")} << "12/0  - false";
    // The list keeps one line's prefix of a message of any length.
    const QString megabyte = QStringLiteral("面料到货后请按款号核对").repeated(100000);
    // The unit is 11 characters, so the line has 1.1 million. What remains in the preview is its
    // first kImPreviewMaxLength characters.
    QTest::newRow("a megabyte line")
        << QList<int>{11} << QList<Json>{Json{{"content", megabyte.toStdString()}}}
        << QStringLiteral("11/11 %1 staff:8 false").arg(megabyte.left(kImPreviewMaxLength));
    QTest::newRow("an older message does not replace a newer one")
        << QList<int>{14, 12} << QList<Json>{Json::object(), Json::object()}
        << "14/14 第14条消息 staff:8 false";
}

void TestImStore::livePreviews()
{
    QFETCH(QList<int>, seqs);
    QFETCH(QList<Json>, extras);
    QFETCH(QString, preview);
    StoreKit kit;
    // The rows are about live messages alone: the backfill after the refresh finds nothing.
    kit.server.setFallback("GET", q("/im/history.paginate"), FakeHttpServer::Reply::json(503, "{}"));
    kit.refreshWith(twoRooms());
    for (qsizetype i = 0; i < seqs.size(); ++i)
        kit.store->applyLiveMessage(q("r1"), liveMessage(seqs.at(i), q("staff:8"), extras.at(i)));

    const ImStore::Preview shown = kit.store->previews().value(q("r1"));
    // The text goes in with the last arg call, which fills its three places in one pass. A percent
    // sign followed by a digit in the text is therefore not taken for a place to fill.
    QCOMPARE(QStringLiteral("%1/%2 %3 %4 %5")
                 .arg(shown.syncedSeq)
                 .arg(shown.messageSeq)
                 .arg(shown.text, shown.senderPrincipal.value_or(q("-")),
                      shown.mentionsMe ? q("true") : q("false")),
             preview);
}

void TestImStore::liveMentionsAndRecalls()
{
    StoreKit kit;
    kit.answerReads(Json{{"room_id", "r1"}, {"last_read_seq", 10}, {"unread_message_count", 0}});
    kit.refreshWith(twoRooms());
    // Taken as a baseline, so that the check below counts the changes made by the live messages
    // and not those of the refresh.
    const qint64 revision = kit.store->mentionRevisionOf(q("r1"));

    // The mentions arrive out of order, 14 before 12, and the store reports the earliest: 12.
    // Mentions of everyone are kept apart, so 13 does not compete with them.
    kit.store->applyLiveMessage(q("r1"), liveMessage(14, q("staff:8"), mentioning("person", kSelf)));
    kit.store->applyLiveMessage(q("r1"), liveMessage(12, q("staff:9"), mentioning("person", kSelf)));
    kit.store->applyLiveMessage(q("r1"), liveMessage(13, q("staff:9"), mentioning("all")));
    // Not candidates: my own message, someone else mentioned, a direct room.
    kit.store->applyLiveMessage(q("r1"), liveMessage(15, kSelf, mentioning("person", kSelf)));
    kit.store->applyLiveMessage(q("r1"), liveMessage(16, q("staff:9"), mentioning("person", q("staff:70"))));
    kit.store->applyLiveMessage(q("r2"), liveMessage(5, q("staff:9"), mentioning("person", kSelf)));
    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 12);
    QCOMPARE(kit.store->mentionAllSeqs().value(q("r1")), 13);
    QVERIFY(!kit.store->mentionMeSeqs().contains(q("r2")));
    // Three messages were taken, so the revision rises by 3; the three that were not candidates
    // leave it alone.
    QCOMPARE(kit.store->mentionRevisionOf(q("r1")), revision + 3);

    // A recall of the earliest hands over to the next; a recall of the last clears the room.
    kit.store->applyLiveMessage(q("r1"), liveMessage(17, q("staff:9"), recalling(12)));
    QCOMPARE(kit.store->mentionMeSeqs().value(q("r1")), 14);
    kit.store->applyLiveMessage(q("r1"), liveMessage(18, q("staff:8"), recalling(14)));
    QVERIFY(!kit.store->mentionMeSeqs().contains(q("r1")));
    QCOMPARE(kit.store->mentionAllSeqs().value(q("r1")), 13);

    // Reading up to 13 clears @-all; a mention at or below the cursor is not taken.
    awaitTask(kit.store->markRead(q("r1"), 13));
    QVERIFY(!kit.store->mentionAllSeqs().contains(q("r1")));
    kit.store->applyLiveMessage(q("r1"), liveMessage(13, q("staff:9"), mentioning("all")));
    QVERIFY(!kit.store->mentionAllSeqs().contains(q("r1")));
}

void TestImStore::hiddenRoomComesBackOnlyWithALaterList()
{
    StoreKit kit;
    // Written after the kit has made its store and still visible in it after the refresh, so the
    // store reads this file later than at its construction.
    QVERIFY(writeFileBytes(kit.filePath(), R"({"cursors":{"r2":1},"marked_unread":["r1","r2"]})"));
    QList<ListedRoom> rooms = twoRooms();
    kit.refreshWith(rooms);
    QCOMPARE(kit.store->markedUnread(), (QSet<QString>{q("r1"), q("r2")}));

    // A list requested before the hide is answered after it: the room stays hidden.
    kit.enqueueList(rooms, 1s);
    QCoro::Task<> before = kit.store->refresh();
    QVERIFY(waitFor([&kit] { return kit.listRequests() == 2; }));
    kit.store->hideRoomLocally(q("r2"));
    QCOMPARE(kit.roomIds(), QStringList{q("r1")});
    QVERIFY(!kit.store->summaryV2Of(q("r2")));
    // The hide removes r2 from the unread marks but leaves its read cursor in the file. The write
    // happens in the background, so the test waits for the content.
    QVERIFY(kit.waitForFile(R"({"cursors":{"r2":1},"marked_unread":["r1"]})"));
    kit.clock.advance(1s);
    awaitTask(std::move(before));
    QCOMPARE(kit.roomIds(), QStringList{q("r1")});

    // A later list that shows it ended keeps it hidden; one that shows it active brings it back.
    rooms[1].terminalKind = q("removed");
    kit.refreshWith(rooms);
    QCOMPARE(kit.roomIds(), QStringList{q("r1")});
    rooms[1].terminalKind.reset();
    // Requested after the hide and showing the room as active: both are needed. The answer to the
    // earlier request showed it active too, but was asked for before the hide.
    kit.refreshWith(rooms);
    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r2")}));
    QVERIFY(kit.store->summaryV2Of(q("r2")));
}

void TestImStore::disposedStoreChangesNothing()
{
    StoreKit kit;
    kit.answerReads(Json{{"room_id", "r1"}, {"last_read_seq", 10}});
    kit.refreshWith(twoRooms());
    kit.enqueueList(laterRooms(), 1s);
    QCoro::Task<> inFlight = kit.store->refresh();
    QVERIFY(waitFor([&kit] { return kit.listRequests() == 2; }));
    const QByteArray fileBefore = kit.file();

    kit.store->dispose();
    // Counted after dispose(), so that the final comparison covers only what the calls on the
    // disposed store and the late answer would add.
    const int notifications = kit.notifications;
    kit.clock.advance(1s);
    awaitTask(std::move(inFlight));
    awaitTask(kit.store->markRead(q("r1"), 10));
    kit.store->applyLiveMessage(q("r1"), liveMessage(20));
    QVERIFY(!kit.store->applyAuthoritativeRoomTitle(q("r1"), q("改名"), 30));
    kit.store->hideRoomLocally(q("r1"));
    awaitTask(kit.store->refresh());
    // Runs what is still queued in the event loop, so that a late notification would show in the
    // checks below and not slip past them.
    drainEvents();

    QCOMPARE(kit.roomIds(), (QStringList{q("r1"), q("r2")}));
    QCOMPARE(kit.titleOf(q("r1")), q("面料群"));
    QCOMPARE(kit.store->summaryOf(q("r1"))->lastSeq, 10);
    QCOMPARE(kit.store->unreadOf(q("r1")), 2);
    QCOMPARE(kit.notifications, notifications);
    // The two requests made before the disposal: refreshing a disposed store completes without
    // sending anything, just as markRead sends no read request.
    QCOMPARE(kit.listRequests(), 2);
    QVERIFY(kit.readRequests().isEmpty());
    QCOMPARE(kit.file(), fileBefore);
}

// Runs the tests with an event loop but no GUI, which the network replies and tasks here need. The
// generated moc file is included in this source because the class with Q_OBJECT is defined here
// and not in a header.
QTEST_GUILESS_MAIN(TestImStore)
#include "test_metatypes.h"
#include "tst_im_store.moc"
