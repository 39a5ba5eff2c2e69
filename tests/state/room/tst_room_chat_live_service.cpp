/*
 * Runs a room controller against local HTTP and WebSocket servers with the real IM client in
 * between, so requests, tokens, tickets and frames are checked as they travel. A fixture queues
 * the server's replies, builds the room and collects what reaches its live sink; replies have to
 * be queued before the attach or reconnection that uses them. Two kinds of time are involved.
 * Acknowledgement spacing and reconnect delays follow a fake clock that moves only when a test
 * advances it, while socket traffic is real and has to be waited for.
 */
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/room_client_metadata.h"
#include "room_chat_test_support.h"
#include "state/room/room_chat_controller.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const RoomClientMetadata kRoomMetadata = RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2"));

// The message id is ten times the seq, so seq 8 has id 80 and content "m8", and code that mixed up
// the two numbers would fail. The correlation id is left out when empty, so ordinary messages lack
// the key instead of carrying a blank one.
Json messageJson(qint64 seq, const std::string& sender = "staff:other", const std::string& corrId = {})
{
    Json block{{"room_seq", seq},    {"msg_id", seq * 10},
               {"room_id", "r1"},    {"sender_principal", sender},
               {"msg_type", "text"}, {"content", "m" + std::to_string(seq)}};
    if (!corrId.empty())
        block["corr_id"] = corrId;
    return block;
}

// Wraps a message the way the room socket delivers it: an object of type "message" with the
// message itself under "block".
QString frameOf(const Json& block)
{
    return QString::fromStdString(Json{{"type", "message"}, {"block", block}}.dump());
}

// Compared as text with what the client sent, so key order and the lack of spaces matter: seq 7
// gives {"type":"ack","up_to_seq":7}.
QString ackFrame(qint64 seq) { return QStringLiteral(R"({"type":"ack","up_to_seq":%1})").arg(seq); }

// One room over the loopback IM service: history and tickets over HTTP, the room socket as a
// WebSocket under the same address, spoken to by the real IM client.
struct ServiceFixture {
    // The declaration order matters, since members are destroyed in reverse. The clock outlives
    // the ScopedClock that refers to it, and the token cache outlives the client, which only gets
    // a plain pointer to it.
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(service.url(QStringLiteral("/im")).toString(), kRoomMetadata, cache.get());
    QList<ImMessage> sunk;
    std::unique_ptr<ProbeRoomChatController> room;

    ServiceFixture() { Log::resetForTesting(); }
    // The room goes first, which closes its socket. The server then sees each connection end, and
    // remaining events run while the client and the servers still exist. The result of each wait
    // is ignored so that teardown continues after a failed test.
    ~ServiceFixture()
    {
        room.reset();
        for (int connection = 0; connection < service.ws.connectionCount(); ++connection)
            (void)service.ws.waitForDisconnected(connection);
        drainEvents();
        Log::resetForTesting();
    }

    // The same client fills all four API roles, so everything the room asks for goes to the one
    // service.
    void make(qint64 lastSeq)
    {
        RoomChatSetup setup;
        setup.apis.api = client;
        setup.apis.agentApi = client;
        setup.apis.agentProfileApi = client;
        setup.apis.recallApi = client;
        setup.roomId = kRoomR1;
        setup.title = QStringLiteral("采购群");
        setup.lastSeq = lastSeq;
        setup.myPrincipal = kMe;
        // The hook captures its own shared pointer instead of the fixture, so the client stays
        // alive for as long as the hook does.
        std::shared_ptr<ImClient> opener = client;
        setup.hooks.openChannel = [opener](QString roomId, qint64 resumeFromSeq,
                                           ImApi::MessageHandler onMessage, ImApi::FatalHandler onFatal) {
            return opener->openRoom(std::move(roomId), resumeFromSeq, std::move(onMessage),
                                    std::move(onFatal));
        };
        // This hook does capture the fixture, so the room must not outlive it; the destructor
        // resets the room before anything else.
        setup.hooks.liveMessageSink = [this](const ImMessage& message) { sunk.append(message); };
        room = std::make_unique<ProbeRoomChatController>(std::move(setup));
    }

    // Queues a single reply, in the order given, so each page request a test expects needs its own
    // call.
    void history(const QList<Json>& messages, bool hasMore)
    {
        Json list = Json::array();
        for (const Json& message : messages)
            list.push_back(message);
        service.http.enqueue("GET", QStringLiteral("/im/history.paginate"),
                             Reply::json(200, Json{{"messages", list}, {"has_more", hasMore}}));
    }

    // Each connection asks for a new ticket, so a test queues one per expected connection.
    // Different texts show in the handshake which one was used.
    void ticket(const std::string& text)
    {
        service.http.enqueue("POST", QStringLiteral("/im/ws.ticket"),
                             Reply::json(200, Json{{"ticket", text}, {"expires_in_seconds", 60}}));
    }

    // Counts what has arrived so far. A check that nothing more was requested should come after
    // events have had a chance to run.
    int requestsTo(const QByteArray& method, const QString& path) const
    {
        return int(service.http.requestsTo(method, path).size());
    }

    // Meant for polling with waitFor: a frame crosses a real socket, so its message is not yet
    // held when sendText returns.
    bool holds(qint64 seq) const { return room->messages().contains(seq); }
};

} // namespace

// Awaiting attach() does not mean that the socket is up, so the tests wait for connected() or
// isFatal() separately before relying on either.
class TstRoomChatLiveService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRoomLivesOverTheService()
    {
        ServiceFixture f;
        f.history({messageJson(7), messageJson(5), messageJson(6)}, true);
        f.ticket("t-1");
        f.make(3);
        // This id is the one the server's copy carries as its corr_id further down, and that match
        // is what removes the echo.
        f.room->addPendingEcho(pendingEcho(QStringLiteral("mobile-1-1"), QStringLiteral("发货了吗")));

        awaitTask(f.room->attach());

        // The newest page first, then a ticket and the socket resuming after the newest seq.
        const QList<FakeHttpServer::Request> pages =
            f.service.http.requestsTo("GET", QStringLiteral("/im/history.paginate"));
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().queryValue(QStringLiteral("room_id")), QStringLiteral("r1"));
        QCOMPARE(pages.first().queryValue(QStringLiteral("limit")), QStringLiteral("50"));
        QVERIFY(!pages.first().query.hasQueryItem(QStringLiteral("before_seq")));
        QCOMPARE(pages.first().header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{5, 6, 7}));
        QVERIFY(f.service.ws.waitForConnections(1));
        const FakeWebSocketServer::Handshake handshake = f.service.ws.lastHandshake();
        QCOMPARE(handshake.path, QStringLiteral("/im/ws"));
        QCOMPARE(handshake.queryValue(QStringLiteral("ticket")), QStringLiteral("t-1"));
        QCOMPARE(handshake.queryValue(QStringLiteral("resume_from_seq")), QStringLiteral("7"));
        QCOMPARE(f.requestsTo("POST", QStringLiteral("/im/ws.ticket")), 1);

        // Connected: everything held is acknowledged at once.
        QVERIFY(waitFor([&] { return f.room->connected(); }));
        // Waiting for this first acknowledgement makes sure it is out before any message is sent,
        // so the 2 s spacing is already running when seq 8 arrives.
        QVERIFY(f.service.ws.waitForTexts(1));

        // The server's copy of our send replaces its echo, keyed by seq like any message.
        f.service.ws.sendText(frameOf(messageJson(8, "staff:me", "mobile-1-1")));
        QVERIFY(waitFor([&] { return f.holds(8); }));
        QVERIFY(f.room->pendingEchoes().empty());
        QVERIFY(f.room->mySeqs().contains(8));
        // One entry, although four messages are held by now: the page's 5, 6 and 7 do not pass
        // through the live sink.
        QCOMPARE(f.sunk.size(), 1);
        QCOMPARE(f.sunk.first().roomSeq, qint64(8));

        // Within 2 s of the last acknowledgement nothing is acknowledged; after that the next
        // message is; a detach acknowledges the rest at once.
        f.clock.advance(2s);
        f.service.ws.sendText(frameOf(messageJson(9)));
        QVERIFY(waitFor([&] { return f.holds(9); }));
        f.service.ws.sendText(frameOf(messageJson(10)));
        // The clock does not move between 9 and 10, so 10 falls within 2 s of the acknowledgement
        // for 9 and stays unacknowledged until the detach.
        QVERIFY(waitFor([&] { return f.holds(10); }));
        awaitTask(f.room->detach());
        // The last acknowledgement is sent just before the socket closes. Once the server has seen
        // the disconnection, the list of received texts is complete.
        QVERIFY(f.service.ws.waitForDisconnected(0));
        // 7 was sent on connecting, 9 for the first message after the clock moved, and 10 by the
        // detach. Seq 8 has no frame of its own, because acknowledging up to 9 covers it.
        QCOMPARE(f.service.ws.receivedTexts(0), (QStringList{ackFrame(7), ackFrame(9), ackFrame(10)}));
        QVERIFY(!f.room->connected());
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{5, 6, 7, 8, 9, 10}));

        // Attached again: no new first page, a new socket resuming after seq 10, and nothing
        // acknowledged until something new arrives.
        f.ticket("t-2");
        awaitTask(f.room->attach());
        QVERIFY(f.service.ws.waitForConnections(2));
        QVERIFY(waitFor([&] { return f.room->connected(); }));
        QCOMPARE(f.requestsTo("GET", QStringLiteral("/im/history.paginate")), 1);
        QCOMPARE(f.service.ws.lastHandshake().queryValue(QStringLiteral("ticket")), QStringLiteral("t-2"));
        QCOMPARE(f.service.ws.lastHandshake().queryValue(QStringLiteral("resume_from_seq")),
                 QStringLiteral("10"));
        // Moves past the spacing after the acknowledgement for 10, so 11 can be acknowledged on
        // arrival.
        f.clock.advance(2s);
        // Connections are counted from 0, so the 1 here and in the next two checks is the second
        // socket.
        f.service.ws.sendText(frameOf(messageJson(11)), 1);
        QVERIFY(f.service.ws.waitForTexts(1, 1));
        // An exact list: an acknowledgement repeated for 10 on reconnecting would appear before 11
        // and fail the test.
        QCOMPARE(f.service.ws.receivedTexts(1), QStringList{ackFrame(11)});

        awaitTask(f.room->detach());
    }

    void aRefusedTicketStopsTheRoom_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<int>("ticketRequests");
        // A 401 is tried once more with a renewed token before it counts.
        QTest::newRow("session invalid") << 401 << ImErrorKind::sessionInvalid << 2;
        QTest::newRow("not a member") << 403 << ImErrorKind::notMember << 1;
    }

    void aRefusedTicketStopsTheRoom()
    {
        QFETCH(int, status);
        QFETCH(ImErrorKind, kind);
        QFETCH(int, ticketRequests);
        ServiceFixture f;
        f.history({messageJson(1)}, false);
        // A fallback answers any number of requests, so a client that kept asking would be caught
        // by the count instead of running out of replies.
        f.service.http.setFallback("POST", QStringLiteral("/im/ws.ticket"), Reply::json(status, "{}"));
        f.make(1);
        f.room->addPendingEcho(pendingEcho(QStringLiteral("mobile-2-1"), QStringLiteral("在吗")));
        ImUploadCancelToken upload;
        PendingEcho file = pendingEcho(QStringLiteral("mobile-2-2"), QString());
        file.msgType = QStringLiteral("file");
        file.filePhase = ImFileSendPhase::uploading;
        file.cancelToken = upload;
        f.room->addPendingEcho(std::move(file));

        awaitTask(f.room->attach());
        // The refusal can arrive after attach() has returned, so the fatal state is waited for.
        QVERIFY(waitFor([&] { return f.room->isFatal(); }));

        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(kind));
        QCOMPARE(f.room->fatalText(), roomErrorText(kind));
        QVERIFY(!f.room->connected());
        QVERIFY(!f.room->errorText());
        QCOMPARE(f.room->pendingEchoes().size(), std::size_t(2));
        for (const PendingEcho& echo : f.room->pendingEchoes())
            QCOMPARE(echo.state, RoomRowState::failed);
        // Echoes keep the order in which they were added, so index 1 is the file.
        QCOMPARE(f.room->pendingEchoes()[1].filePhase,
                 std::optional<ImFileSendPhase>(ImFileSendPhase::failed));
        QCOMPARE(f.room->pendingEchoes()[1].failureText,
                 std::optional<QString>(QStringLiteral("连接已断开，可重发")));
        QVERIFY(upload.isCancelled());
        // What the room held stays on screen.
        QCOMPARE(heldSeqs(*f.room), QList<qint64>{1});

        // Nothing asks for a ticket again: neither the stopped channel nor a new attach.
        f.clock.advance(10min);
        // The room still counts as attached after the fatal error; without this detach the attach
        // below would be skipped for that reason and prove nothing.
        awaitTask(f.room->detach());
        awaitTask(f.room->attach());
        drainEvents();
        QCOMPARE(f.requestsTo("POST", QStringLiteral("/im/ws.ticket")), ticketRequests);
        QCOMPARE(f.service.ws.connectionCount(), 0);
    }

    void aRefusedSessionStopsTheRoomBeforeItGoesLive()
    {
        ServiceFixture f;
        // Set as a fallback because a 401 may be repeated with a renewed token, and that second
        // request has to be refused too.
        f.service.http.setFallback("GET", QStringLiteral("/im/history.paginate"), Reply::json(401, "{}"));
        f.make(6);

        awaitTask(f.room->attach());

        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::sessionInvalid));
        // No ticket request means the room never tried to open its socket, although the setup gave
        // it a seq to resume from.
        QCOMPARE(f.requestsTo("POST", QStringLiteral("/im/ws.ticket")), 0);
        QVERIFY(f.room->messages().empty());
    }

    void aFailedFirstPageLeavesAnErrorAndTheRoomLive()
    {
        ServiceFixture f;
        f.service.http.enqueue("GET", QStringLiteral("/im/history.paginate"), Reply::json(404, "{}"));
        f.ticket("t-1");
        f.make(6);

        awaitTask(f.room->attach());

        // Checked before the connection is waited for, because connecting asks for the missing
        // page again and could change the error.
        QCOMPARE(f.room->errorText(), std::optional<QString>(QStringLiteral("房间不存在或已关闭")));
        QVERIFY(!f.room->isFatal());
        QVERIFY(f.service.ws.waitForConnections(1));
        // With no page held, the resume point is the 6 given to make().
        QCOMPARE(f.service.ws.lastHandshake().queryValue(QStringLiteral("resume_from_seq")),
                 QStringLiteral("6"));
        QVERIFY(waitFor([&] { return f.room->connected(); }));
        awaitTask(f.room->detach());
    }

    // The room socket resumes after the newest seq held, so a first page that failed never
    // arrives over it: each time the socket connects while the page is missing, the page is
    // asked for again, until it loads; once it has, connecting asks for nothing.
    void aReconnectLoadsTheHistoryThatFailed()
    {
        ServiceFixture f;
        const QString history = QStringLiteral("/im/history.paginate");
        // Two failures are queued: one for the attach and one for the retry made by the first
        // connection.
        f.service.http.enqueue("GET", history, Reply::json(503, "{}"));
        f.service.http.enqueue("GET", history, Reply::json(503, "{}"));
        f.ticket("t-1");
        f.make(6);

        awaitTask(f.room->attach());
        QVERIFY(f.room->errorText());
        QVERIFY(!f.room->historyLoaded());

        // The first connection retries at once; the service still fails it.
        QVERIFY(waitFor([&] { return f.room->connected(); }));
        // Both conditions are needed. The count shows that the retry reached the server, and the
        // end of loading shows that the room has handled the reply, so the checks below do not run
        // too early.
        QVERIFY(waitFor([&] { return f.requestsTo("GET", history) == 2 && !f.room->loading(); }));
        QVERIFY(f.room->errorText());
        QVERIFY(f.room->messages().empty());

        // The socket drops and comes back: the page loads, the error goes.
        f.history({messageJson(5), messageJson(6)}, false);
        f.ticket("t-2");
        f.service.ws.drop(0);
        // The loss must be noticed before the clock moves: a reconnect delay that started after
        // the advance would not run out.
        QVERIFY(waitFor([&] { return !f.room->connected(); }));
        f.clock.advance(ImClient::kInitialBackoff);
        QVERIFY(f.service.ws.waitForConnections(2));
        QVERIFY(waitFor([&] { return f.room->connected(); }));
        QVERIFY(waitFor([&] { return f.room->historyLoaded(); }));
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{5, 6}));
        QVERIFY(!f.room->errorText());
        // Three in all: the attach, the first connection and the reconnection that succeeded.
        QCOMPARE(f.requestsTo("GET", history), 3);
        QVERIFY(!f.room->rows().isEmpty());

        // Loaded: another reconnection asks for no page. (No frame came over the last socket, so
        // the channel waits twice as long before it tries again.)
        f.ticket("t-3");
        f.service.ws.drop(1);
        QVERIFY(waitFor([&] { return !f.room->connected(); }));
        f.clock.advance(2 * ImClient::kInitialBackoff);
        QVERIFY(f.service.ws.waitForConnections(3));
        QVERIFY(waitFor([&] { return f.room->connected(); }));
        // Runs pending events first, so a page request set off by this connection has a chance to
        // show up in the count.
        drainEvents();
        QCOMPARE(f.requestsTo("GET", history), 3);
        awaitTask(f.room->detach());
    }
};

// No display is needed, but the sockets, the HTTP replies and the coroutines depend on the event
// loop of the QCoreApplication created here.
QTEST_GUILESS_MAIN(TstRoomChatLiveService)
#include "test_metatypes.h"
#include "tst_room_chat_live_service.moc"
