/*
 * Drives a room's WebSocket channel against loopback servers, from the ticket fetched over HTTP to
 * the messages handed to the room. A test queues ticket replies on the fixture, opens the channel,
 * then makes the fake server send, drop or close. Frames are decoded on the thread pool and reach
 * the test's thread through its event loop, so checks wait or drain events first. Back-off, ping
 * and handshake limits follow a fake clock and are probed one millisecond before and exactly at
 * the limit. Log lines serve both as results and as signs that a timer has been set.
 */
#include "fake_clock.h"
#include "fake_http_server.h"
#include "fake_websocket_server.h"
#include "im_test_support.h"
#include "net/im/im_client.h"
#include "net/im/im_web_socket_room_channel.h"
#include "net/websocket/web_socket_client.h"
#include "raw_web_socket_peer.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const QString kRoom = QStringLiteral("r1");
const RoomClientMetadata kChannelMetadata =
    RoomClientMetadata::create(7, {QStringLiteral("managed-file-read-v2")}, QStringLiteral("1.4.2"));

// Derives the other values from the sequence number: 6 gives msg_id 60 and content "m6". The
// room_id has to stay equal to kRoom, the room the channels are opened for.
Json messageBlock(qint64 seq)
{
    return Json{{"room_seq", seq},    {"msg_id", seq * 10},
                {"room_id", "r1"},    {"sender_principal", "staff:2"},
                {"msg_type", "text"}, {"content", "m" + std::to_string(seq)}};
}

QString messageFrame(qint64 seq)
{
    return QString::fromStdString(Json{{"type", "message"}, {"block", messageBlock(seq)}}.dump());
}

// A message frame of exactly `bytes` bytes (ASCII), its content padded to the size.
QString messageFrameOfSize(qint64 seq, qint64 bytes)
{
    // The frame is serialised once with empty content to measure what surrounds the text, and the
    // rest is filled with 'x', which JSON writes as one byte without escaping. `bytes` must be at
    // least the size of the bare frame, because a negative difference would turn into a huge
    // size_t.
    Json block = messageBlock(seq);
    block["content"] = "";
    const qint64 bare = qint64(Json{{"type", "message"}, {"block", block}}.dump().size());
    block["content"] = std::string(size_t(bytes - bare), 'x');
    return QString::fromStdString(Json{{"type", "message"}, {"block", block}}.dump());
}

// A message frame of exactly `bytes` bytes of UTF-8 whose text is Chinese (three bytes a
// character), shifted so that a cut every `cutEvery` bytes falls inside a character.
QString chineseMessageFrameOfSize(qint64 seq, qint64 bytes, qint64 cutEvery)
{
    // Thirteen characters of three bytes each, so every repeat adds 39 bytes and leaves the
    // position within a character unchanged.
    const std::string phrase = "面料到货后请按款号核对数量";
    Json block = messageBlock(seq);
    block["content"] = "";
    const std::string bare = Json{{"type", "message"}, {"block", block}}.dump();
    // The searched text, quotes and colon included, is 11 bytes long, so this is the byte offset
    // of the first content character in the frame.
    const qint64 textAt = qint64(bare.find("\"content\":\"")) + 11;
    // Leading 'x' bytes move the Chinese text until the bytes between its start and the first cut
    // leave remainder 1 when divided by 3. If the text began at byte 100 and cuts came every 1000
    // bytes, 900 leaves 0, 899 leaves 2 and 898 leaves 1, so two are added. The cut has to lie
    // beyond the start of the content: a negative remainder never equals 1 and the loop would not
    // end.
    std::string content;
    // The first cut lands on the second byte of a character.
    while ((cutEvery - textAt - qint64(content.size())) % 3 != 1)
        content += 'x';
    // Bytes left for the content once the surrounding JSON is counted, the shifting 'x' bytes
    // included.
    const size_t room = size_t(bytes - qint64(bare.size()));
    while (content.size() + phrase.size() <= room)
        content += phrase;
    // Whole phrases rarely fill the space exactly. The remainder, at most 38 bytes, is made up in
    // ASCII so that the text does not end in part of a character.
    content.append(room - content.size(), 'x');
    block["content"] = content;
    return QString::fromStdString(Json{{"type", "message"}, {"block", block}}.dump());
}

// How many cuts every `cutEvery` bytes of `text`'s UTF-8 fall inside a character.
int cutsInsideCharacters(const QString& text, qint64 cutEvery)
{
    // Cuts are counted in UTF-8 bytes, not in QString's UTF-16 units, since the server splits the
    // encoded message.
    const QByteArray bytes = text.toUtf8();
    int inside = 0;
    // Looks at the byte that would start the next frame; the bit pattern 10xxxxxx marks the inside
    // of a character. The end of the text is not a cut: 1048576 bytes cut every 524288 have one
    // cut, not two.
    for (qint64 at = cutEvery; at < bytes.size(); at += cutEvery)
        inside += (quint8(bytes.at(at)) & 0xC0) == 0x80 ? 1 : 0;
    return inside;
}

// One room channel between a loopback IM service (tickets over HTTP, the socket on its own
// server) and a room that records what it is told.
struct ChannelFixture {
    FakeClock clock;
    // Built from the clock above it, so the two members must keep this order.
    ScopedClock scoped{clock};
    FakeHttpServer http;
    FakeWebSocketServer ws;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    // The client receives a bare pointer to this cache. It stays declared above the client so that
    // it is built first and destroyed after the fixture's own reference to the client is gone.
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(http.url(QStringLiteral("/im")).toString(), kChannelMetadata, cache.get());
    // Messages in the order the room callback received them, which is what the ordering tests
    // compare.
    QList<ImMessage> messages;
    QList<ImErrorKind> fatals;
    std::unique_ptr<ImWebSocketRoomChannel> channel;
    std::unique_ptr<QSignalSpy> changes;
    // Copied into the settings by open(), so a test has to set it before that call. Left empty, no
    // hook is installed.
    std::function<void()> beforeDecode;

    // Tests count log lines from the start of their own run; lines left by an earlier test would
    // throw off those counts and the waits built on them.
    ChannelFixture() { Log::resetForTesting(); }
    ~ChannelFixture()
    {
        // The channel goes first because its callbacks write into this fixture. Events still
        // queued are then run while the servers, the clock and the message lists exist.
        channel.reset();
        drainEvents();
        Log::resetForTesting();
    }

    // An http base is enough for a socket: the address is rewritten to ws, as the socketAddress
    // rows show.
    QString wsBase() const { return QStringLiteral("http://127.0.0.1:%1/im").arg(ws.port()); }

    // Queues the answer to one ticket request. A test that expects several connections queues one
    // for each, because every new connection asks for a fresh ticket.
    void ticket(const QString& text = QStringLiteral("t-1"))
    {
        http.enqueue("POST", QStringLiteral("/im/ws.ticket"),
                     Reply::json(200, Json{{"ticket", text.toStdString()}, {"expires_in_seconds", 60}}));
    }

    // Starts the channel; the ticket replies should be queued by then. An empty `base` means the
    // fake WebSocket server, and tests that need a server behaving differently pass its address
    // instead.
    void open(qint64 resumeFromSeq = 0, const QString& base = {})
    {
        ImWebSocketRoomChannel::Settings settings;
        settings.baseUrl = base.isEmpty() ? wsBase() : base;
        settings.roomId = kRoom;
        settings.resumeFromSeq = resumeFromSeq;
        settings.headers = client->pipeline()->metadataHeaders();
        settings.beforeDecode = beforeDecode;
        // The callback holds its own shared reference, so the client lives as long as the channel
        // may still ask for a ticket.
        std::shared_ptr<ImClient> tickets = client;
        channel = std::make_unique<ImWebSocketRoomChannel>(
            settings, [tickets](QString room) { return tickets->wsTicket(std::move(room)); },
            [this](const ImMessage& message) { messages.append(message); },
            [this](ImErrorKind kind) { fatals.append(kind); });
        // Attached before control returns to the event loop, so the change to connected, which
        // needs network round trips, cannot be missed.
        changes = std::make_unique<QSignalSpy>(channel.get(), &ImRoomChannel::connectedChanged);
    }

    // `connections` is a running total that includes dropped ones, so the first reconnect is
    // awaited with 2. The server can see the handshake before the client does, hence the second
    // wait on the channel's own state.
    bool connectedTo(int connections)
    {
        return ws.waitForConnections(connections) && waitFor([this] { return channel->connected(); });
    }

    int ticketRequests() const
    {
        return int(http.requestsTo("POST", QStringLiteral("/im/ws.ticket")).size());
    }

    // Waits until the channel has scheduled `count` reconnects in all.
    bool reconnectsScheduled(int count)
    {
        // The log line shows that the reconnect timer is set. Advancing the clock before that
        // would spend the time on nothing, and the wait would then start from the later moment.
        return waitFor([count] { return loggedLines(QStringLiteral("ws reconnect")).size() >= count; });
    }

    // Advances the clock and lets the network catch up; true when the number of ticket
    // requests is then `expected`.
    bool ticketsAfter(std::chrono::milliseconds delta, int expected)
    {
        // Successive calls add up: 999ms followed by 1ms reaches a 1000ms timer exactly.
        clock.advance(delta);
        if (ticketRequests() < expected)
            (void)waitFor([&] { return ticketRequests() >= expected; });
        // When the expected number is already there, nothing is waited for, and this drain is what
        // gives an unwanted extra request the chance to show. The comparison is exact for the same
        // reason.
        drainEvents();
        return ticketRequests() == expected;
    }

    // The connected states in the order they were signalled, so repeated or missing changes show
    // up in a comparison.
    QList<bool> emitted() const
    {
        QList<bool> values;
        for (const QList<QVariant>& call : *changes)
            values.append(call.at(0).toBool());
        return values;
    }
};

// The client's ticket, with `answered` set once it is handed over (or failed).
QCoro::Task<ImWsTicket> observedTicket(std::shared_ptr<ImClient> client, QString room, bool* answered)
{
    // Client and room are taken by value, so they live in the coroutine's frame across the
    // suspension. `answered` is a bare pointer and must outlive the task.
    try {
        ImWsTicket ticket = co_await client->wsTicket(std::move(room));
        *answered = true;
        // The flag is already set when the waiting channel resumes, so a test that sees it must
        // still drain events before judging what the channel did.
        co_return ticket;
    } catch (...) {
        *answered = true;
        // Passed on unchanged, so the channel meets the same failure it would get from the client
        // directly.
        throw;
    }
}

// Holds every decode of frames on the pool until released, and tells when one is held.
struct DecodeGate {
    // Gains one permit for each decode that has reached the hook, which lets a test wait until a
    // decode is really under way.
    QSemaphore entered;
    // Starts without permits, so each decode blocks here until the test releases some.
    QSemaphore open;
    // Atomic because it is written on the decoding thread and read by the test.
    std::atomic<bool> offTheUiThread{true};

    // A test that failed half-way must not leave a pool thread waiting on a freed gate.
    ~DecodeGate()
    {
        // Far more permits than any test has decodes. Waiting for the pool afterwards ensures no
        // thread still uses the semaphores when they are destroyed.
        open.release(1000);
        QThreadPool::globalInstance()->waitForDone();
    }

    // The returned function points back to this gate, so the gate must outlive every channel that
    // was given it.
    std::function<void()> hook(QThread* uiThread)
    {
        return [this, uiThread] {
            if (QThread::currentThread() == uiThread)
                offTheUiThread = false;
            // Announces the decode before blocking; the other way round, a waiting test would
            // never learn that one is held.
            entered.release();
            open.acquire();
        };
    }
};

QList<qint64> seqsOf(const QList<ImMessage>& messages)
{
    QList<qint64> seqs;
    for (const ImMessage& message : messages)
        seqs.append(message.roomSeq);
    return seqs;
}

} // namespace

class TstImRoomChannel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void socketAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");

        // Surrounding spaces and the trailing slash are removed, so the path has a single slash
        // before ws. In the ticket, plus, equals and ampersand are escaped; a bare ampersand would
        // end the value early.
        QTest::newRow("https") << QStringLiteral(" https://im.example.com/im/ ")
                               << QStringLiteral(
                                      "wss://im.example.com/im/ws?ticket=a%2Bb%3D%26c&resume_from_seq=41");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8080/im")
                              << QStringLiteral(
                                     "ws://127.0.0.1:8080/im/ws?ticket=a%2Bb%3D%26c&resume_from_seq=41");
        // The x=1 of the base does not survive: the address carries the ticket and the resume
        // point alone.
        QTest::newRow("base query replaced")
            << QStringLiteral("https://im.example.com/im?x=1")
            << QStringLiteral("wss://im.example.com/im/ws?ticket=a%2Bb%3D%26c&resume_from_seq=41");
    }

    void socketAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        // Fully encoded text keeps the escapes visible. A decoded form could hide a ticket that
        // was not escaped.
        QCOMPARE(ImClient::wsUrlFor(base, QStringLiteral("a+b=&c"), 41).toString(QUrl::FullyEncoded),
                 address);
    }

    void connectsWithTicketAndResumePoint()
    {
        ChannelFixture f;
        // A space, a plus and a slash test that the ticket comes through encoding and decoding
        // unchanged.
        f.ticket(QStringLiteral("t 1+/"));
        f.open(5);

        QVERIFY(f.connectedTo(1));
        QCOMPARE(f.emitted(), QList<bool>{true});
        const FakeWebSocketServer::Handshake handshake = f.ws.lastHandshake();
        QCOMPARE(handshake.path, QStringLiteral("/im/ws"));
        QCOMPARE(handshake.queryValue(QStringLiteral("ticket")), QStringLiteral("t 1+/"));
        QCOMPARE(handshake.queryValue(QStringLiteral("resume_from_seq")), QStringLiteral("5"));
        // Exactly two items, so nothing else has slipped into the address.
        QCOMPARE(handshake.query.queryItems().size(), 2);
        QCOMPARE(handshake.header("X-Room-Client"), QByteArray("vandrel"));
        QCOMPARE(handshake.header("X-Room-Build"), QByteArray("7"));
        // The ticket in the query stands in for the bearer token, which is sent with the ticket
        // request and not with the handshake.
        QVERIFY(!handshake.hasHeader("Authorization"));
        // The ticket request itself went through the authorised pipeline.
        const FakeHttpServer::Request ticket = f.http.lastRequest();
        QCOMPARE(ticket.queryValue(QStringLiteral("room_id")), kRoom);
        QCOMPARE(ticket.header("Authorization"), QByteArray("Bearer tok-1"));
    }

    void deliversMessagesAndResumesFromTheHighest()
    {
        ChannelFixture f;
        f.ticket();
        f.ticket(QStringLiteral("t-2"));
        f.open(3);
        QVERIFY(f.connectedTo(1));

        // Sequence 4 arrives after 6 and is still delivered, but the resume point keeps the
        // highest number seen: 3, then 6, then still 6. The brief-update between them does not
        // reach the message callback.
        f.ws.sendText(messageFrame(6));
        f.ws.sendText(QStringLiteral(R"({"type":"brief-update","brief":{"unread":1}})"));
        f.ws.sendText(messageFrame(4));
        QVERIFY(waitFor([&] { return f.messages.size() == 2; }));
        QCOMPARE(f.messages[0].roomSeq, 6);
        QCOMPARE(f.messages[1].roomSeq, 4);
        QCOMPARE(f.channel->resumeFromSeq(), 6);

        f.ws.drop();
        QVERIFY(waitFor([&] { return !f.channel->connected(); }));
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.ticketsAfter(1s, 2));
        QVERIFY(f.connectedTo(2));
        // The new connection asks from 6, the highest number received, not from the 3 the channel
        // was opened with or the 4 that came last.
        QCOMPARE(f.ws.lastHandshake().queryValue(QStringLiteral("resume_from_seq")), QStringLiteral("6"));
        QCOMPARE(f.emitted(), (QList<bool>{true, false, true}));
    }

    void sendsTextAndAcknowledgements()
    {
        ChannelFixture f;
        // The delay keeps the ticket outstanding while the early send and ack are tried. It passes
        // without advancing the fake clock, since this server was not told to use it.
        f.http.enqueue("POST", QStringLiteral("/im/ws.ticket"),
                       Reply::json(200, R"({"ticket":"t"})").withInitialDelay(50ms));
        f.open();
        // Not connected yet: nothing is written.
        QCOMPARE(
            f.channel->send(QStringLiteral("early"), QStringLiteral("c0"), {}, std::nullopt, std::nullopt),
            false);
        QCOMPARE(f.channel->ack(1), false);
        QVERIFY(f.connectedTo(1));

        QVERIFY(f.channel->send(QStringLiteral("hi"), QStringLiteral("c1"), {}, std::nullopt, std::nullopt));
        QVERIFY(f.channel->send(
            QStringLiteral("{\"name\":\"a.pdf\"}"), QStringLiteral("c2"),
            {ImMention{QStringLiteral("agent"), QStringLiteral("a7"), QStringLiteral("@助手")}},
            QStringLiteral("file"), 42));
        // An empty message type is treated like an absent one: the expected frame for c3 has no
        // msg_type.
        QVERIFY(f.channel->send(QStringLiteral("x"), QStringLiteral("c3"), {}, QString(), std::nullopt));
        QVERIFY(f.channel->ack(9));

        QVERIFY(f.ws.waitForTexts(4));
        // Compared as text, so key order counts as well. The refused "early" send is absent, which
        // shows that it was not kept and sent after connecting.
        QCOMPARE(f.ws.receivedTexts(),
                 (QStringList{
                     QStringLiteral(R"({"type":"send","text":"hi","corr_id":"c1"})"),
                     QString::fromStdString(Json{
                         {"type", "send"},
                         {"text", "{\"name\":\"a.pdf\"}"},
                         {"corr_id", "c2"},
                         {"msg_type", "file"},
                         {"reply_to", {{"msg_id", 42}}},
                         {"mentions", Json::array({{{"kind", "agent"}, {"id", "a7"}, {"display", "@助手"}}})}}
                                                .dump()),
                     QStringLiteral(R"({"type":"send","text":"x","corr_id":"c3"})"),
                     QStringLiteral(R"({"type":"ack","up_to_seq":9})"),
                 }));

        awaitTask(f.channel->close());
        QCOMPARE(
            f.channel->send(QStringLiteral("late"), QStringLiteral("c4"), {}, std::nullopt, std::nullopt),
            false);
        QCOMPARE(f.channel->ack(10), false);
        // Still the four frames from before the close, so the late send and ack did not reach the
        // server.
        QCOMPARE(f.ws.receivedTexts(0).size(), 4);
    }

    void backoffDoublesAndAFrameResetsIt()
    {
        ChannelFixture f;
        for (int i = 0; i < 3; ++i)
            f.http.enqueue("POST", QStringLiteral("/im/ws.ticket"), Reply::json(500, R"({"error":"down"})"));
        f.open();

        // Each round waits for the timer to be set, then checks that one millisecond early brings
        // no request and the last millisecond brings exactly one. The three failures give waits of
        // 1000, 2000 and 4000ms.
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.ticketsAfter(999ms, 1));
        QVERIFY(f.ticketsAfter(1ms, 2));
        QVERIFY(f.reconnectsScheduled(2));
        QVERIFY(f.ticketsAfter(1999ms, 2));
        QVERIFY(f.ticketsAfter(1ms, 3));
        QVERIFY(f.reconnectsScheduled(3));
        QVERIFY(f.ticketsAfter(3999ms, 3));

        // A handshake alone does not reset the wait; a frame does.
        f.ticket();
        // Two tickets: one for the fourth request, which connects, and one for the fifth, after
        // the drop.
        f.ticket();
        QVERIFY(f.ticketsAfter(1ms, 4));
        QVERIFY(f.connectedTo(1));
        // Even a frame that cannot be parsed counts as received and resets the wait.
        f.ws.sendText(QStringLiteral("not json"));
        // The drop must come after the channel has handled the frame, otherwise the reset might
        // not have happened yet.
        QVERIFY(waitFor([&] { return loggedLines(QStringLiteral("ws drop unparsable frame")).size() == 1; }));
        f.ws.drop();
        QVERIFY(f.reconnectsScheduled(4));
        // Without the reset the wait would have doubled again to 8000ms; it is back at 1000ms.
        QVERIFY(f.ticketsAfter(999ms, 4));
        QVERIFY(f.ticketsAfter(1ms, 5));

        QCOMPARE(loggedLines(QStringLiteral("ws reconnect")),
                 (QStringList{QStringLiteral("I [im] ws reconnect room=r1 in 1000ms"),
                              QStringLiteral("I [im] ws reconnect room=r1 in 2000ms"),
                              QStringLiteral("I [im] ws reconnect room=r1 in 4000ms"),
                              QStringLiteral("I [im] ws reconnect room=r1 in 1000ms")}));
    }

    void handshakeAloneKeepsDoubling()
    {
        ChannelFixture f;
        f.ticket();
        f.ticket();
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));
        // Dropped before any frame arrived, so the doubling has to carry over to the next failure.
        f.ws.drop();
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.ticketsAfter(999ms, 1));
        QVERIFY(f.ticketsAfter(1ms, 2));
        QVERIFY(f.connectedTo(2));
        f.ws.close(-1, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("restart"));
        QVERIFY(f.reconnectsScheduled(2));

        // The second wait is 2000ms although a handshake succeeded in between; a reset would have
        // shown 1000ms.
        QCOMPARE(loggedLines(QStringLiteral("ws reconnect")).last(),
                 QStringLiteral("I [im] ws reconnect room=r1 in 2000ms"));
        QCOMPARE(loggedLines(QStringLiteral("ws down")).last(),
                 QStringLiteral("I [im] ws down room=r1 code=1001 reason=restart"));
    }

    void rateLimitedTicketWaitsTheMaximum()
    {
        ChannelFixture f;
        // A fallback answers every ticket request alike, so the wait can be checked over several
        // attempts.
        f.http.setFallback("POST", QStringLiteral("/im/ws.ticket"),
                           Reply::json(429, R"({"error":"slow down"})"));
        f.open();

        // A 429 skips the doubling: the very first wait is already 30000ms, and the second one is
        // no longer.
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.ticketsAfter(29999ms, 1));
        QVERIFY(f.ticketsAfter(1ms, 2));
        QVERIFY(f.reconnectsScheduled(2));
        QVERIFY(f.ticketsAfter(29999ms, 2));
        QVERIFY(f.ticketsAfter(1ms, 3));
        QCOMPARE(loggedLines(QStringLiteral("rate-limited")).first(),
                 QStringLiteral("W [im] ws ticket rate-limited room=r1 → max backoff"));
        QCOMPARE(loggedLines(QStringLiteral("ws reconnect")).first(),
                 QStringLiteral("I [im] ws reconnect room=r1 in 30000ms"));
    }

    void refusedTicketStopsForGood_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<ImErrorKind>("kind");
        // Total number of ticket requests expected by the end of the test, the retry with a
        // renewed token included.
        QTest::addColumn<int>("ticketRequests");

        // A 401 is tried once more with a renewed token before it counts.
        QTest::newRow("session invalid") << 401 << ImErrorKind::sessionInvalid << 2;
        QTest::newRow("not a member") << 403 << ImErrorKind::notMember << 1;
    }

    void refusedTicketStopsForGood()
    {
        QFETCH(int, status);
        QFETCH(ImErrorKind, kind);
        QFETCH(int, ticketRequests);
        ChannelFixture f;
        f.http.setFallback("POST", QStringLiteral("/im/ws.ticket"), Reply::json(status, "{}"));
        f.open();

        QVERIFY(waitFor([&] { return !f.fatals.isEmpty(); }));
        QCOMPARE(f.fatals, QList<ImErrorKind>{kind});
        QVERIFY(f.channel->isFatal());
        QVERIFY(!f.channel->connected());
        // Ten minutes is many times the longest back-off of 30 seconds, so a reconnect still
        // pending would have fired by now.
        QVERIFY(f.ticketsAfter(10min, ticketRequests));
        QCOMPARE(f.fatals.size(), 1);
        QCOMPARE(loggedLines(QStringLiteral("ws fatal")),
                 QStringList{QStringLiteral("W [im] ws fatal room=r1 kind=%1 → stop retrying")
                                 .arg(imErrorKindText(kind))});
    }

    void malformedFramesLeaveTheChannelOpen()
    {
        ChannelFixture f;
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));

        const QStringList junk{
            QStringLiteral("not json"),
            QStringLiteral("[1,2]"),
            QStringLiteral(R"({"type":"message"})"),
            QStringLiteral(R"({"type":"Message","block":{}})"),
            QStringLiteral(R"({"type":"message","block":{"room_seq":"7"}})"),
            QStringLiteral(R"({"type":"message","block":{"room_seq":7,"room_id":5}})"),
            QStringLiteral(
                R"({"type":"message","block":{"room_seq":7,"mentions":[{"kind":"agent","id":"a"}],"msg_id":"x"}})"),
        };
        // Eight junk frames a round, the binary one included, make 160 before the good message.
        for (int round = 0; round < 20; ++round) {
            for (const QString& frame : junk)
                f.ws.sendText(frame);
            // The length is given because the data starts with a zero byte, where a plain C string
            // would end.
            f.ws.sendBinary(QByteArray("\x00\x01", 2));
        }
        // Sent last, so its delivery also shows that the junk before it has been dealt with.
        f.ws.sendText(messageFrame(8));

        QVERIFY(waitFor([&] { return f.messages.size() == 1; }));
        QCOMPARE(f.messages[0].roomSeq, 8);
        QVERIFY(f.channel->connected());
        QVERIFY(f.ws.isConnected());
        QCOMPARE(f.ws.connectionCount(), 1);
        // Three of the junk frames in each round are logged as message frames that cannot be
        // decoded, and 3 times 20 rounds is 60.
        QCOMPARE(loggedLines(QStringLiteral("ws drop undecodable message frame")).size(), 60);
        QCOMPARE(loggedLines(QStringLiteral("ws drop undecodable message frame")).first(),
                 QStringLiteral("W [im] ws drop undecodable message frame room=r1: ImWireTypeError"));
        QVERIFY(loggedLines(QStringLiteral("[crash]")).isEmpty());
    }

    void throwingRoomCallbackDoesNotEndTheChannel()
    {
        ChannelFixture f;
        f.ticket();
        // The settings are filled by hand because open() always installs its own recording
        // callbacks, and this test needs one that throws.
        ImWebSocketRoomChannel::Settings settings;
        settings.baseUrl = f.wsBase();
        settings.roomId = kRoom;
        std::shared_ptr<ImClient> tickets = f.client;
        int calls = 0;
        f.channel = std::make_unique<ImWebSocketRoomChannel>(
            settings, [tickets](QString room) { return tickets->wsTicket(std::move(room)); },
            [&calls](const ImMessage&) {
                ++calls;
                throw std::runtime_error("room state broke");
            },
            [](ImErrorKind) {});
        QVERIFY(f.connectedTo(1));

        f.ws.sendText(messageFrame(1));
        f.ws.sendText(messageFrame(2));

        // The second call is the evidence that the exception from the first did not stop delivery.
        QVERIFY(waitFor([&] { return calls == 2; }));
        QVERIFY(f.channel->connected());
        // The resume point moves on although the callback threw, so a reconnect would not ask for
        // these messages again.
        QCOMPARE(f.channel->resumeFromSeq(), 2);
    }

    // How the fake server cuts a message: whole in one frame, or in small fragments.
    void messageOverTheBoundClosesWith1009AndBacksOff_data()
    {
        QTest::addColumn<quint64>("frameBytes");
        QTest::addColumn<bool>("chinese");
        const quint64 bound = ImWebSocketRoomChannel::kMaxIncomingMessageBytes;
        // A frame size equal to the message size leaves nothing to cut.
        QTest::newRow("one frame") << bound + 1 << false;
        // At one byte over 1048576 this makes 17 fragments, 16 full ones and a last one of a
        // single byte. Each is far below the bound, so the limit has to apply to the assembled
        // message.
        QTest::newRow("64 KiB fragments") << quint64(64 * 1024) << false;
        // The bound counts bytes, whatever the characters: a Chinese text is a third of its
        // bytes in characters.
        QTest::newRow("Chinese in one frame") << bound + 1 << true;
        QTest::newRow("Chinese in 512 KiB frames") << quint64(512 * 1024) << true;
        QTest::newRow("Chinese in 64 KiB fragments") << quint64(64 * 1024) << true;
    }

    void messageOverTheBoundClosesWith1009AndBacksOff()
    {
        QFETCH(quint64, frameBytes);
        QFETCH(bool, chinese);
        const qint64 bound = ImWebSocketRoomChannel::kMaxIncomingMessageBytes;
        ChannelFixture f;
        for (int i = 0; i < 3; ++i)
            f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));

        auto overTheBound = [&](qint64 seq) {
            return chinese ? chineseMessageFrameOfSize(seq, bound + 1, qint64(frameBytes))
                           : messageFrameOfSize(seq, bound + 1);
        };
        // Checks the generated message itself: a size off by one would test the wrong side of the
        // bound.
        QCOMPARE(overTheBound(1).toUtf8().size(), bound + 1);
        f.ws.sendTextInFrames(overTheBound(1), frameBytes, 0);
        QVERIFY(f.ws.waitForDisconnected(0));
        // The code the server received, which shows that the channel ended the connection itself
        // and gave the reason.
        QCOMPARE(f.ws.peerCloseCode(0), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.messages.isEmpty());
        QCOMPARE(loggedLines(QStringLiteral("ws message over")),
                 QStringList{QStringLiteral("W [im] ws message over 1048576 bytes room=r1 → reconnect")});
        QVERIFY(loggedLines(QStringLiteral("ws down"))
                    .first()
                    .startsWith(QStringLiteral("I [im] ws down room=r1 code=1009 ")));

        // The same as any other drop: the back-off, not at once, and no reset by the refused
        // message, so a server that keeps sending one waits longer each time.
        QVERIFY(f.ticketsAfter(999ms, 1));
        QVERIFY(f.ticketsAfter(1ms, 2));
        QVERIFY(f.connectedTo(2));
        f.ws.sendTextInFrames(overTheBound(2), frameBytes, 1);
        QVERIFY(f.ws.waitForDisconnected(1));
        QVERIFY(f.reconnectsScheduled(2));
        // The wait has doubled to 2000ms: neither the handshake nor the refused message reset it.
        QVERIFY(f.ticketsAfter(1999ms, 2));
        QVERIFY(f.ticketsAfter(1ms, 3));
        QVERIFY(f.connectedTo(3));
        QCOMPARE(loggedLines(QStringLiteral("ws reconnect")),
                 (QStringList{QStringLiteral("I [im] ws reconnect room=r1 in 1000ms"),
                              QStringLiteral("I [im] ws reconnect room=r1 in 2000ms")}));
        QVERIFY(f.messages.isEmpty());
    }

    void messageAtTheBoundIsDelivered_data()
    {
        QTest::addColumn<quint64>("frameBytes");
        // The bound is inclusive: 1048576 bytes are accepted, and one more is refused by the test
        // above.
        QTest::newRow("one frame") << quint64(ImWebSocketRoomChannel::kMaxIncomingMessageBytes);
        QTest::newRow("64 KiB fragments") << quint64(64 * 1024);
    }

    void messageAtTheBoundIsDelivered()
    {
        QFETCH(quint64, frameBytes);
        const qint64 bound = ImWebSocketRoomChannel::kMaxIncomingMessageBytes;
        ChannelFixture f;
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));

        const QString frame = messageFrameOfSize(5, bound);
        QCOMPARE(frame.toUtf8().size(), bound);
        f.ws.sendTextInFrames(frame, frameBytes, 0);
        // A small message behind the big one shows that the connection still works after it.
        f.ws.sendText(messageFrame(6), 0);
        QVERIFY(waitFor([&] { return f.messages.size() == 2; }));
        QCOMPARE(f.messages[0].roomSeq, 5);
        // The JSON around the text takes under 200 bytes and the text is ASCII, so nearly the
        // whole bound must be content.
        QVERIFY(f.messages[0].content->size() > bound - 200);
        QVERIFY(f.channel->connected());
        QVERIFY(f.ws.isConnected(0));
        QCOMPARE(f.ws.connectionCount(), 1);
    }

    // How the service cuts a long Chinese message: a frame may end inside a character, which
    // the protocol allows; only the whole message must be UTF-8.
    void aChineseMessageCutInsideCharactersArrivesWhole_data()
    {
        QTest::addColumn<quint64>("frameBytes");
        // Two frames of exactly 524288 bytes, with one cut between them.
        QTest::newRow("Qt's own 512 KiB frames") << quint64(512 * 1024);
        // About a thousand cuts, falling on different positions within the characters, since 1000
        // leaves remainder 1 when divided by 3.
        QTest::newRow("1000-byte fragments") << quint64(1000);
        QTest::newRow("one frame") << quint64(ImWebSocketRoomChannel::kMaxIncomingMessageBytes);
    }

    void aChineseMessageCutInsideCharactersArrivesWhole()
    {
        QFETCH(quint64, frameBytes);
        const qint64 bound = ImWebSocketRoomChannel::kMaxIncomingMessageBytes;
        ChannelFixture f;
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));

        const QString frame = chineseMessageFrameOfSize(7, bound, qint64(frameBytes));
        QCOMPARE(frame.toUtf8().size(), bound);
        // Makes sure the message really is cut inside a character, without which the test would
        // prove nothing. A single frame has no cut to check.
        if (frameBytes < quint64(bound))
            QVERIFY(cutsInsideCharacters(frame, qint64(frameBytes)) > 0);
        // Read back from the frame that is sent, so the comparison does not depend on how the
        // generator padded the text.
        const QString expected = QString::fromStdString(
            Json::parse(frame.toStdString()).at("block").at("content").get<std::string>());
        f.ws.sendTextInFrames(frame, frameBytes, 0);
        f.ws.sendText(messageFrame(8), 0);

        QVERIFY(waitFor([&] { return f.messages.size() == 2; }));
        QCOMPARE(seqsOf(f.messages), (QList<qint64>{7, 8}));
        QVERIFY(f.messages[0].content == expected);
        QVERIFY(f.messages[0].content->toUtf8() == expected.toUtf8());
        QVERIFY(f.channel->connected());
        QCOMPARE(f.ws.connectionCount(), 1);
        QVERIFY(f.ws.isConnected(0));
        QVERIFY(loggedLines(QStringLiteral("ws down")).isEmpty());
    }

    // Frame sizes in the order the server sends them; a big frame takes far longer to decode
    // than a small one, and must still come first.
    void framesKeepTheirOrderWhateverTheirSize_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        const qint64 big = ImWebSocketRoomChannel::kMaxIncomingMessageBytes;
        // Size 0 stands for an ordinary short message; other values are the exact size in bytes.
        QTest::newRow("big then small") << QList<qint64>{big, 0};
        QTest::newRow("small, big, small, big, small") << QList<qint64>{0, big, 0, big / 2, 0};
        QTest::newRow("many small after a big") << QList<qint64>{big, 0, 0, 0, 0, 0, 0, 0, 0};
    }

    void framesKeepTheirOrderWhateverTheirSize()
    {
        QFETCH(QList<qint64>, sizes);
        ChannelFixture f;
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));

        QList<qint64> sent;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            // Numbers rise from 100 in sending order, so nine frames carry 100 to 108, and the
            // last one sent is also the expected resume point.
            const qint64 seq = 100 + i;
            f.ws.sendText(sizes[i] > 0 ? messageFrameOfSize(seq, sizes[i]) : messageFrame(seq), 0);
            sent.append(seq);
        }
        QVERIFY(waitFor([&] { return f.messages.size() == sizes.size(); }));
        QCOMPARE(seqsOf(f.messages), sent);
        QCOMPARE(f.channel->resumeFromSeq(), sent.last());
    }

    // What happens to the channel while a frame it received is being decoded.
    void aFrameDecodedAfterItsChannelEndedIsDropped_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("nothing") << QStringLiteral("nothing") << true;
        QTest::newRow("closed") << QStringLiteral("close") << false;
        QTest::newRow("connection dropped") << QStringLiteral("drop") << false;
        QTest::newRow("destroyed") << QStringLiteral("destroy") << false;
    }

    void aFrameDecodedAfterItsChannelEndedIsDropped()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, delivered);
        // Declared before the fixture and therefore destroyed after it, because the channel's hook
        // points to the gate.
        DecodeGate gate;
        ChannelFixture f;
        f.ticket();
        f.ticket(QStringLiteral("t-2"));
        // Set before open(), which copies it into the channel's settings.
        f.beforeDecode = gate.hook(QThread::currentThread());
        f.open(4);
        QVERIFY(f.connectedTo(1));

        f.ws.sendText(messageFrame(9), 0);
        // The UI thread goes on while the decode is held on the pool.
        QVERIFY(waitFor([&] { return gate.entered.available() > 0; }));
        // Read once a decode is known to be held, so the hook has already noted which thread it
        // runs on.
        QVERIFY(gate.offTheUiThread);
        QVERIFY(f.messages.isEmpty());
        if (meanwhile == QLatin1String("close")) {
            awaitTask(f.channel->close());
        } else if (meanwhile == QLatin1String("drop")) {
            f.ws.drop(0);
            QVERIFY(waitFor([&] { return !f.channel->connected(); }));
        } else if (meanwhile == QLatin1String("destroy")) {
            // Leaves the fixture without a channel, which is why the resume point is checked below
            // only if there is one.
            f.channel.reset();
        }
        // Order matters: release the decode, let the pool finish, then run the events that carry
        // results back to this thread. Without the drain, a late delivery would go unnoticed.
        gate.open.release(1000);
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();

        // A discarded frame leaves no trace: no message, and the resume point stays at 4 instead
        // of moving to 9.
        QCOMPARE(f.messages.size(), delivered ? 1 : 0);
        if (f.channel)
            QCOMPARE(f.channel->resumeFromSeq(), delivered ? 9 : 4);
        if (meanwhile == QLatin1String("drop")) {
            // The next connection resumes before the lost message, so the service sends it again.
            QVERIFY(f.ticketsAfter(1s, 2));
            QVERIFY(f.connectedTo(2));
            QCOMPARE(f.ws.lastHandshake().queryValue(QStringLiteral("resume_from_seq")), QStringLiteral("4"));
        }
    }

    void closeWhileTheTicketIsInFlight()
    {
        ChannelFixture f;
        // Puts the reply's delay on the fake clock, so the ticket stays unanswered until the test
        // advances it.
        f.http.useClock(f.clock);
        f.http.enqueue("POST", QStringLiteral("/im/ws.ticket"),
                       Reply::json(200, R"({"ticket":"t"})").withInitialDelay(100ms));
        ImWebSocketRoomChannel::Settings settings;
        settings.baseUrl = f.wsBase();
        settings.roomId = kRoom;
        std::shared_ptr<ImClient> tickets = f.client;
        bool answered = false;
        f.channel = std::make_unique<ImWebSocketRoomChannel>(
            settings,
            [tickets, &answered](QString room) {
                return observedTicket(tickets, std::move(room), &answered);
            },
            [](const ImMessage&) {}, [](ImErrorKind) {});
        f.changes = std::make_unique<QSignalSpy>(f.channel.get(), &ImRoomChannel::connectedChanged);
        // The request must have reached the server before the close, or the test would not cover a
        // ticket in flight.
        QVERIFY(f.http.waitForRequests(1));

        awaitTask(f.channel->close());
        f.clock.advance(100ms);
        // The channel resumes as the ticket's answer is handed over; whatever it would do with it
        // (make a socket, open it) has happened once the queued events have run.
        QVERIFY(waitFor([&] { return answered; }));
        drainEvents();

        // A socket would be a child of the channel, so none here means the late ticket was not
        // used at all.
        QVERIFY(f.channel->findChildren<WebSocketClient*>().isEmpty());
        QVERIFY(f.ws.handshakes().isEmpty());
        QVERIFY(f.emitted().isEmpty());
    }

    void closeEndsWithoutAFinalFalse()
    {
        ChannelFixture f;
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));
        f.ws.sendText(messageFrame(12));
        // The message has to be processed before closing, since the closing log line reports its
        // sequence number.
        QVERIFY(waitFor([&] { return f.messages.size() == 1; }));

        awaitTask(f.channel->close());
        // A second close has to complete as well, and it adds no second log line.
        awaitTask(f.channel->close());

        QVERIFY(f.ws.waitForDisconnected());
        QCOMPARE(f.ws.peerCloseCode(), QWebSocketProtocol::CloseCodeNormal);
        // Closing on request does not signal false, although connected() does report it
        // afterwards. A dropped connection does signal it.
        QCOMPARE(f.emitted(), QList<bool>{true});
        QVERIFY(!f.channel->connected());
        QCOMPARE(loggedLines(QStringLiteral("ws closed by client")),
                 QStringList{QStringLiteral("D [im] ws closed by client room=r1 seq=12")});
        // Closed for good: no reconnect, whatever the clock does.
        QVERIFY(f.ticketsAfter(2min, 1));
    }

    void stalledHandshakeTimesOut()
    {
        ChannelFixture f;
        f.ticket();
        f.ticket();
        // The socket address is on a server that takes the upgrade request and never answers.
        f.http.enqueue("GET", QStringLiteral("/im/ws"), Reply::hang());
        f.open(0, f.http.url(QStringLiteral("/im")).toString());
        // The first request is the ticket and the second the upgrade; only after the second is the
        // handshake under way.
        QVERIFY(f.http.waitForRequests(2));

        // The limit is 15 seconds: nothing at 14999ms, down at 15000ms.
        f.clock.advance(14999ms);
        drainEvents();
        QVERIFY(loggedLines(QStringLiteral("ws down")).isEmpty());
        f.clock.advance(1ms);
        QVERIFY(waitFor([&] { return loggedLines(QStringLiteral("ws down")).size() == 1; }));
        // A socket that never opened has no close code or reason to report.
        QCOMPARE(loggedLines(QStringLiteral("ws down")).first(),
                 QStringLiteral("I [im] ws down room=r1 code=none reason=none"));
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.ticketsAfter(999ms, 1));
        QVERIFY(f.ticketsAfter(1ms, 2));
        // The channel was never connected, so the failed attempt signals no change either.
        QVERIFY(f.emitted().isEmpty());
    }

    void pingsEveryIntervalAndGivesUpWithoutAnswer()
    {
        ChannelFixture f;
        // A peer that completes the handshake but leaves pings unanswered, unlike the server in
        // the fixture.
        RawWebSocketPeer peer;
        f.ticket();
        f.ticket();
        f.open(0, peer.base().toString());
        // The fixture's WebSocket server sees none of this, so connectedTo() cannot be used here.
        QVERIFY(waitFor([&] { return f.channel->connected(); }));

        // The first ping is due 30000ms after connecting. The missing answer is noticed when the
        // next one falls due, at 60000ms, and not before.
        f.clock.advance(29999ms);
        drainEvents();
        QCOMPARE(peer.count(RawWebSocketPeer::kPing), 0);
        f.clock.advance(1ms);
        QVERIFY(waitFor([&] { return peer.count(RawWebSocketPeer::kPing) == 1; }));

        // No pong within the next interval: the connection is dead and replaced.
        f.clock.advance(29999ms);
        drainEvents();
        QVERIFY(f.channel->connected());
        QVERIFY(loggedLines(QStringLiteral("ws down")).isEmpty());
        f.clock.advance(1ms);
        QVERIFY(waitFor([&] { return !f.channel->connected(); }));
        QVERIFY(f.reconnectsScheduled(1));
        QVERIFY(f.ticketsAfter(999ms, 1));
        QVERIFY(f.ticketsAfter(1ms, 2));
        QVERIFY(waitFor([&] { return peer.handshakes() == 2; }));
    }

    void answeredPingsKeepTheConnection()
    {
        ChannelFixture f;
        f.ticket();
        f.open();
        QVERIFY(f.connectedTo(1));
        // The channel does not pass pongs on, so the test listens to the socket it owns.
        auto* socket = f.channel->findChild<WebSocketClient*>();
        QVERIFY(socket);
        QSignalSpy pongs(socket, &WebSocketClient::pong);

        // Four intervals make two minutes, twice the time after which an unanswered ping ends the
        // connection. Each pong is awaited before the clock moves on; otherwise the next interval
        // would find the ping still open.
        for (int i = 0; i < 4; ++i) {
            f.clock.advance(30s);
            // Qt's server answers each ping; the next interval starts once the pong is back.
            QVERIFY(waitFor([&] { return pongs.count() == i + 1; }));
        }

        QVERIFY(f.channel->connected());
        QCOMPARE(f.ws.connectionCount(), 1);
        QCOMPARE(f.ticketRequests(), 1);
    }

    void openRoomUsesTheClientsAddressAndHeaders()
    {
        ChannelFixture f;
        f.ticket(QStringLiteral("tk"));
        // The client's own address is the HTTP server, where the upgrade arrives as an ordinary
        // request that can be inspected and is then refused.
        f.http.setFallback("GET", QStringLiteral("/im/ws"), Reply::empty(404));
        QList<ImMessage> received;

        std::unique_ptr<ImRoomChannel> channel = f.client->openRoom(
            kRoom, 9, [&received](const ImMessage& message) { received.append(message); },
            [](ImErrorKind) {});
        // Opening returns before anything has gone over the network; the ticket and the upgrade
        // follow from the event loop.
        QVERIFY(!channel->connected());
        QVERIFY(f.http.waitForRequests(2));

        const FakeHttpServer::Request upgrade = f.http.requestsTo("GET", QStringLiteral("/im/ws")).first();
        QCOMPARE(upgrade.queryValue(QStringLiteral("ticket")), QStringLiteral("tk"));
        QCOMPARE(upgrade.queryValue(QStringLiteral("resume_from_seq")), QStringLiteral("9"));
        QCOMPARE(upgrade.header("X-Room-Version"), QByteArray("1.4.2"));
        QCOMPARE(upgrade.header("Upgrade").toLower(), QByteArray("websocket"));
        QVERIFY(!upgrade.hasHeader("Authorization"));
        // A refused upgrade is a failed connection like any other.
        QVERIFY(waitFor([] { return loggedLines(QStringLiteral("ws reconnect")).size() == 1; }));
        // Ends the retries that the refused upgrade has set off before the test leaves.
        awaitTask(channel->close());
    }
};

// The sockets, timers and queued deliveries need an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(TstImRoomChannel)
#include "test_metatypes.h"
#include "tst_im_room_channel.moc"
