/*
 * Runs the fake WebSocket server against Qt WebSocket clients and raw TCP sockets on the loopback
 * address, and checks what each end saw. Most cases open a Client, wait until the server has
 * counted the connection, act on one side and then poll the other. Results arrive through signals
 * and socket reads, so a value is compared only after a wait has seen it come in. Each test
 * function builds its own server, which is why connection numbers and handshake records start
 * afresh in each case.
 */
#include "fake_websocket_server.h"
#include "wait_bounds.h"

#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace vandrel::testing;
using CloseCode = QWebSocketProtocol::CloseCode;

// The close code travels through a test data column, which stores it in a QVariant, so the enum
// has to be declared to the meta-type system.
Q_DECLARE_METATYPE(QWebSocketProtocol::CloseCode)

namespace {

// A client socket that records what it receives.
struct Client {
    QWebSocket socket;
    QStringList texts;
    QList<QByteArray> binaries;
    QList<QByteArray> pongs;
    QList<QAbstractSocket::SocketError> errors;
    // Set once and not cleared again, so a Client serves for one open(). A second open() on the
    // same object after a disconnect would settle at once on the old flag and return false.
    bool sawDisconnect = false;

    // The lambdas hold `this`, so a Client has to stay where it was built. The QWebSocket member,
    // which cannot be copied, already rules out copies.
    Client()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { texts.append(t); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { binaries.append(b); });
        QObject::connect(&socket, &QWebSocket::pong,
                         [this](quint64, const QByteArray& p) { pongs.append(p); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { sawDisconnect = true; });
        // `error` names both a getter and a signal in QWebSocket, so the signal has to be picked
        // by its argument type.
        QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                         [this](QAbstractSocket::SocketError error) { errors.append(error); });
    }

    // Starts the handshake and blocks until its outcome is known. True means connected. False
    // covers a refusal, a network error and a wait that ran out.
    bool open(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        socket.open(request);
        // Each of the three conditions ends the wait. Without the disconnect and error checks, a
        // refused client would sit out the whole bound before the test could go on.
        const bool settled = waitFor([this] {
            return socket.state() == QAbstractSocket::ConnectedState || sawDisconnect || !errors.isEmpty();
        });
        // Settled alone is not success, since a refusal settles the wait too, so the state is read
        // once more.
        return settled && socket.state() == QAbstractSocket::ConnectedState;
    }
};

// Sends one upgrade request on a plain socket and returns everything the server answered.
QByteArray rawUpgrade(quint16 port, const QByteArray& target)
{
    // A plain socket shows the exact bytes of the answer, status line and headers included, which
    // QWebSocket does not hand out.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An empty answer makes the callers' startsWith() checks fail, so a failed connection cannot
    // pass for a reply.
    if (!socket.waitForConnected(scaledMs(30000)))
        return {};
    // The target is inserted as it stands, without escaping. That lets a caller break the request
    // line on purpose: "two words" gives four parts instead of three.
    socket.write("GET " + target
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray received;
    const bool closed = waitFor(
        [&] {
            // Bytes are collected on every poll because the answer may come in pieces. The server
            // closing the connection marks the end, so no length has to be parsed.
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        std::chrono::seconds(5));
    // A timeout only warns here. The caller still gets what came in and judges that.
    if (!closed)
        qWarning("the server kept the raw connection open");
    // Picks up bytes that may have arrived after the last poll read the socket.
    return received + socket.readAll();
}

} // namespace

// Qt Test runs the private slots in the order declared here, and calls a `_data` slot first to
// fill the rows of the test it is named after.
class TestFakeWebSocketServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handshakeIsRecorded();
    void framesFlowBothWays_data();
    void framesFlowBothWays();
    void refusalsAnswerWithTheirStatus_data();
    void refusalsAnswerWithTheirStatus();
    void refusalGoesOnTheWireAsHttp();
    void serverClosesWithCode_data();
    void serverClosesWithCode();
    void dropEndsTheConnectionWithoutCloseFrame();
    void clientCloseIsRecorded();
    void pingsAreAnswered();
    void connectionsAreAddressedByNumber();
    void serverCanGoAwayWithClientsAttached();
};

void TestFakeWebSocketServer::handshakeIsRecorded()
{
    FakeWebSocketServer server;
    QVERIFY(server.isListening());
    QCOMPARE(server.url("/ws").toString(), QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port()));

    Client client;
    // The query is percent-encoded to check decoding: %2B has to come out as a literal plus, and
    // the three bytes E6 88 BF as the one character 房.
    QVERIFY(client.open(server.url("/room/7?token=a%2Bb&rid=%E6%88%BF"),
                        {{"Authorization", "Bearer t"}, {"X-Client-Version", "1.0.0"}}));
    // The client being connected says nothing about the server's own count, so wait for that
    // before reading its records.
    QVERIFY(server.waitForConnections(1));
    QCOMPARE(server.handshakes().size(), 1);
    const FakeWebSocketServer::Handshake handshake = server.lastHandshake();
    QCOMPARE(handshake.method, QByteArray("GET"));
    QCOMPARE(handshake.path, QStringLiteral("/room/7"));
    QCOMPARE(handshake.queryValue("token"), QStringLiteral("a+b"));
    QCOMPARE(handshake.queryValue("rid"), QStringLiteral("房"));
    // Sent as "Authorization" but asked for in lower case: the lookup must not depend on how the
    // client spelled the name.
    QCOMPARE(handshake.header("authorization"), QByteArray("Bearer t"));
    QCOMPARE(handshake.header("x-client-version"), QByteArray("1.0.0"));
    // The value is lowered before comparing because the upgrade token may be written in any case.
    QCOMPARE(handshake.header("upgrade").toLower(), QByteArray("websocket"));
    QVERIFY(!handshake.refused);
    QCOMPARE(handshake.connection, 0);
    QVERIFY(server.isConnected(0));
}

void TestFakeWebSocketServer::framesFlowBothWays_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("binary");

    // The explicit length keeps all three bytes. Without it the leading zero byte would end the
    // string and leave the array empty.
    QTest::newRow("ascii") << QStringLiteral(R"({"type":"send","text":"hi"})")
                           << QByteArray("\x00\x01\x02", 3);
    QTest::newRow("chinese") << QStringLiteral("你好，世界") << QByteArray("二进制");
    // An empty message still has to arrive as a message. The test counts messages, not bytes, so a
    // lost empty frame would make the wait fail.
    QTest::newRow("empty") << QString() << QByteArray();
    // Large enough to be split into several frames on the wire.
    QTest::newRow("large") << QString(300 * 1024, QLatin1Char('x')) << QByteArray(700 * 1024, 'y');
}

void TestFakeWebSocketServer::framesFlowBothWays()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, binary);

    FakeWebSocketServer server;
    // A scripted peer: answers every text frame from the client with an acknowledgement.
    connect(&server, &FakeWebSocketServer::textReceived, this,
            [&server](int connection, const QString& received) {
                // Replies to the connection the text came from. The size is QString's length in
                // UTF-16 units, so "你好，世界" is answered with "ack:5" and "second" with "ack:6".
                server.sendText(QStringLiteral("ack:%1").arg(received.size()), connection);
            });
    Client client;
    QVERIFY(client.open(server.url()));
    QVERIFY(server.waitForConnections(1));

    server.sendText(text);
    server.sendBinary(binary);
    QVERIFY(waitFor([&] { return client.texts.size() == 1 && client.binaries.size() == 1; }));
    QCOMPARE(client.texts.first(), text);
    QCOMPARE(client.binaries.first(), binary);

    client.socket.sendTextMessage(text);
    client.socket.sendTextMessage(QStringLiteral("second"));
    client.socket.sendBinaryMessage(binary);
    QVERIFY(server.waitForTexts(2));
    QCOMPARE(server.receivedTexts(), (QStringList{text, QStringLiteral("second")}));
    QVERIFY(waitFor([&] { return server.receivedBinaries().size() == 1; }));
    QCOMPARE(server.receivedBinaries().first(), binary);
    // Three texts: the one the server sent first plus one acknowledgement for each of the client's
    // two.
    QVERIFY(waitFor([&] { return client.texts.size() == 3; }));
    // mid(1) skips the server's own first text and leaves the acknowledgements, which must keep
    // the order of the texts they answer. In the large row the first is "ack:307200", from 300 *
    // 1024.
    QCOMPARE(client.texts.mid(1),
             (QStringList{QStringLiteral("ack:%1").arg(text.size()), QStringLiteral("ack:6")}));
}

void TestFakeWebSocketServer::refusalsAnswerWithTheirStatus_data()
{
    QTest::addColumn<bool>("byGate");
    QTest::addColumn<int>("status");
    QTest::newRow("queued 401") << false << 401;
    QTest::newRow("gate 403") << true << 403;
}

void TestFakeWebSocketServer::refusalsAnswerWithTheirStatus()
{
    QFETCH(bool, byGate);
    QFETCH(int, status);

    FakeWebSocketServer server;
    // Two ways to refuse: the gate looks at each handshake and decides, while the queued refusal
    // hits the next upgrade whatever it asks for.
    if (byGate) {
        server.setGate([status](const FakeWebSocketServer::Handshake& handshake)
                           -> std::optional<FakeWebSocketServer::Refusal> {
            if (handshake.queryValue("token") == QStringLiteral("good"))
                return std::nullopt;
            return FakeWebSocketServer::Refusal{status, R"({"error":"denied"})", {}};
        });
    } else {
        server.refuseNext(status);
    }

    Client refused;
    QVERIFY(!refused.open(server.url("/room?token=bad")));
    // open() may return on the error signal while the socket is still shutting down, so wait for
    // the final state.
    QVERIFY(waitFor([&] { return refused.socket.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY2(refused.socket.errorString().contains(QString::number(status)),
             qPrintable(refused.socket.errorString()));
    // A refused upgrade is recorded as a handshake but makes no connection, and its record carries
    // -1 instead of a number.
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(server.handshakes().size(), 1);
    QVERIFY(server.lastHandshake().refused);
    QCOMPARE(server.lastHandshake().connection, -1);

    // The queued refusal is used up and the gate lets a good token through.
    Client accepted;
    QVERIFY(accepted.open(server.url("/room?token=good")));
    QVERIFY(server.waitForConnections(1));
    // Refusals use up no numbers: this is the second handshake but the first connection, so it is
    // 0.
    QCOMPARE(server.lastHandshake().connection, 0);
}

void TestFakeWebSocketServer::refusalGoesOnTheWireAsHttp()
{
    FakeWebSocketServer server;
    server.refuseNext(401, R"({"code":"token_expired"})", {{"WWW-Authenticate", "Bearer"}});
    const QByteArray answer = rawUpgrade(server.port(), "/room/1");
    QVERIFY2(answer.startsWith("HTTP/1.1 401 Unauthorized\r\n"), answer.constData());
    QVERIFY(answer.contains("\r\nWWW-Authenticate: Bearer\r\n"));
    // The body has to follow the blank line directly and be the last thing sent.
    QVERIFY(answer.endsWith("\r\n\r\n{\"code\":\"token_expired\"}"));

    // Has to be registered before the request that triggers it. Qt Test also fails the case if the
    // announced warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "FakeWebSocketServer: malformed upgrade request");
    QVERIFY(rawUpgrade(server.port(), "two words").startsWith("HTTP/1.1 400 "));
    // Still one: a request line that cannot be parsed leaves no handshake record.
    QCOMPARE(server.handshakes().size(), 1);

    // A plain request is turned away without touching the queued refusals.
    server.refuseNext(503);
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(plain.waitForConnected(scaledMs(30000)));
    plain.write("GET /room/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer2;
    // answer2 lives outside the lambda and grows with each poll, so the ending is found even when
    // the reply comes in pieces.
    QVERIFY(waitFor([&] { return (answer2 += plain.readAll()).endsWith("not a WebSocket upgrade"); }));
    QVERIFY2(answer2.startsWith("HTTP/1.1 400 Bad Request\r\n"), answer2.constData());
    // Unlike the malformed request, a well-formed one without an upgrade is recorded, and marked
    // as refused.
    QCOMPARE(server.handshakes().size(), 2);
    QVERIFY(server.lastHandshake().refused);
    // The 503 queued before the plain request is still there for the next real upgrade.
    QVERIFY(rawUpgrade(server.port(), "/room/2").startsWith("HTTP/1.1 503 "));
}

void TestFakeWebSocketServer::serverClosesWithCode_data()
{
    QTest::addColumn<CloseCode>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("normal") << QWebSocketProtocol::CloseCodeNormal << QString();
    QTest::newRow("going away") << QWebSocketProtocol::CloseCodeGoingAway << QStringLiteral("restart");
    QTest::newRow("policy") << QWebSocketProtocol::CloseCodePolicyViolated << QStringLiteral("踢出");
    // Codes of 4000 and up do not fit Qt's CloseCode enum (UBSan rejects them), so none here.
    QTest::newRow("server error") << QWebSocketProtocol::CloseCodeBadOperation
                                  << QStringLiteral("session replaced");
}

void TestFakeWebSocketServer::serverClosesWithCode()
{
    QFETCH(CloseCode, code);
    QFETCH(QString, reason);

    FakeWebSocketServer server;
    Client client;
    QVERIFY(client.open(server.url()));
    QVERIFY(server.waitForConnections(1));
    server.close(-1, code, reason);
    QVERIFY(waitFor([&] { return client.sawDisconnect; }));
    QCOMPARE(client.socket.closeCode(), code);
    QCOMPARE(client.socket.closeReason(), reason);
    // A close with a close frame is no error for the client. drop() is the contrast: there the
    // client reports RemoteHostClosedError.
    QVERIFY(client.errors.isEmpty());
    // The client seeing the end does not mean the server has finished its side, so that is waited
    // for separately.
    QVERIFY(server.waitForDisconnected());
    QVERIFY(!server.isConnected());
}

void TestFakeWebSocketServer::dropEndsTheConnectionWithoutCloseFrame()
{
    FakeWebSocketServer server;
    Client client;
    QVERIFY(client.open(server.url()));
    QVERIFY(server.waitForConnections(1));
    server.drop();
    QVERIFY(waitFor([&] { return client.sawDisconnect; }));
    // No close frame came: the client sees the connection die instead of a close.
    QCOMPARE(client.errors, QList<QAbstractSocket::SocketError>{QAbstractSocket::RemoteHostClosedError});
    QVERIFY(server.waitForDisconnected());

    // The -1 in the text is what sendText() reports when called without a connection number.
    // Sending with nothing open has to end in this warning.
    QTest::ignoreMessage(QtWarningMsg, "FakeWebSocketServer: cannot send text: connection -1 is not open");
    server.sendText(QStringLiteral("too late"));
}

void TestFakeWebSocketServer::clientCloseIsRecorded()
{
    FakeWebSocketServer server;
    QList<int> closed;
    connect(&server, &FakeWebSocketServer::disconnected, this,
            [&](int connection) { closed.append(connection); });
    Client client;
    QVERIFY(client.open(server.url()));
    QVERIFY(server.waitForConnections(1));
    client.socket.close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    // The close code and reason belong to the peer's close, so they are read only once connection
    // 0 has ended.
    QVERIFY(server.waitForDisconnected(0));
    QCOMPARE(server.peerCloseCode(0), QWebSocketProtocol::CloseCodeGoingAway);
    QCOMPARE(server.peerCloseReason(0), QStringLiteral("bye"));
    // The exact list also shows that the signal came once, not twice, for the one connection.
    QCOMPARE(closed, QList<int>{0});
}

void TestFakeWebSocketServer::pingsAreAnswered()
{
    FakeWebSocketServer server;
    Client client;
    QVERIFY(client.open(server.url()));
    // The test scripts no reply: the pong has to come without its help and carry the same payload
    // back.
    client.socket.ping("are you there");
    QVERIFY(waitFor([&] { return !client.pongs.isEmpty(); }));
    QCOMPARE(client.pongs.first(), QByteArray("are you there"));
}

void TestFakeWebSocketServer::connectionsAreAddressedByNumber()
{
    FakeWebSocketServer server;
    QList<int> opened;
    connect(&server, &FakeWebSocketServer::connected, this,
            [&](int connection) { opened.append(connection); });
    Client first;
    QVERIFY(first.open(server.url("/room/1")));
    QVERIFY(server.waitForConnections(1));
    Client second;
    QVERIFY(second.open(server.url("/room/2")));
    QVERIFY(server.waitForConnections(2));
    QCOMPARE(opened, (QList<int>{0, 1}));
    QCOMPARE(server.handshakes().at(0).connection, 0);
    QCOMPARE(server.handshakes().at(1).connection, 1);

    server.sendText(QStringLiteral("to first"), 0);
    // Without a number the text goes to the connection opened last, here number 1.
    server.sendText(QStringLiteral("to latest"));
    // Waits until both clients have something. The exact lists below then show that neither got
    // the other's text.
    QVERIFY(waitFor([&] { return !first.texts.isEmpty() && !second.texts.isEmpty(); }));
    QCOMPARE(first.texts, QStringList{QStringLiteral("to first")});
    QCOMPARE(second.texts, QStringList{QStringLiteral("to latest")});

    first.socket.sendTextMessage(QStringLiteral("from first"));
    // The second argument limits the count to texts from connection 0.
    QVERIFY(server.waitForTexts(1, 0));
    QCOMPARE(server.receivedTexts(0), QStringList{QStringLiteral("from first")});
    QVERIFY(server.receivedTexts(1).isEmpty());

    server.dropAll();
    QVERIFY(waitFor([&] { return first.sawDisconnect && second.sawDisconnect; }));
    QVERIFY(!server.isConnected(0));
    QVERIFY(!server.isConnected(1));
}

void TestFakeWebSocketServer::serverCanGoAwayWithClientsAttached()
{
    // Held by pointer so that it can be destroyed in the middle of the test while its clients live
    // on.
    auto server = std::make_unique<FakeWebSocketServer>();
    Client client;
    QVERIFY(client.open(server->url()));
    QVERIFY(server->waitForConnections(1));
    // A second peer still in the middle of its upgrade request.
    QTcpSocket halfway;
    halfway.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(halfway.waitForConnected(5000));
    // The blank line that ends the headers is left out on purpose, so the server is still waiting
    // for the rest of the request.
    halfway.write("GET /room HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Turns the event loop so that the server can take in the unfinished request before it is
    // destroyed.
    QTest::qWait(20);

    server.reset();
    QVERIFY(waitFor([&] { return client.sawDisconnect; }));
    // The peer that never completed its upgrade has to be let go as well, not only the established
    // client.
    QVERIFY(waitFor([&] { return halfway.state() == QAbstractSocket::UnconnectedState; }));
}

QTEST_GUILESS_MAIN(TestFakeWebSocketServer)
#include "tst_fake_websocket_server.moc"
