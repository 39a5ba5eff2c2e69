/*
 * Runs WebSocketClient over loopback against two kinds of peer: a full WebSocket server for
 * messages, pings and closes, and a bare TCP server with a fixed answer for the upgrade itself.
 * RecordingClient turns the client's signals into lists and counters; a test opens it, waits until
 * one of them changes and then compares the rest. Counters read straight after a call, with no
 * wait between, check that the signal came from inside that call. Each test builds its own server
 * and client, so nothing carries over from one to the next.
 */
#include "fake_websocket_server.h"
#include "net/websocket/web_socket_client.h"
#include "test_ca.h"
#include "test_wait.h"
#include "wait_bounds.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// In bytes, 1048576. The text of longChineseText(), a little over 700 KiB, stays below it.
constexpr qint64 kClientBound = 1024 * 1024;

// A client that records all it is told.
struct RecordingClient {
    WebSocketClient socket{kClientBound};
    QStringList texts;
    QList<QByteArray> binaries;
    QList<QByteArray> pongs;
    QList<QAbstractSocket::SocketError> errors;
    int connects = 0;
    int disconnects = 0;

    // Everything is connected before open() can be called, so no signal is missed. The lambdas
    // capture this without a context object; their connections end with socket, which is a member.
    RecordingClient()
    {
        QObject::connect(&socket, &WebSocketClient::textMessageReceived,
                         [this](const QString& t) { texts << t; });
        QObject::connect(&socket, &WebSocketClient::binaryMessageReceived,
                         [this](const QByteArray& b) { binaries << b; });
        QObject::connect(&socket, &WebSocketClient::pong, [this](const QByteArray& p) { pongs << p; });
        QObject::connect(&socket, &WebSocketClient::errorOccurred,
                         [this](QAbstractSocket::SocketError e) { errors << e; });
        QObject::connect(&socket, &WebSocketClient::connected, [this] { ++connects; });
        QObject::connect(&socket, &WebSocketClient::disconnected, [this] { ++disconnects; });
    }

    void open(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        socket.open(request);
    }

    // True on any outcome, not just success, so that a wait ends at once when the connection fails
    // instead of running to its limit. The caller must then check which outcome it was.
    bool settled() const { return connects > 0 || disconnects > 0 || !errors.isEmpty(); }
};

// A long Chinese text whose UTF-8 a cut every 512 KiB splits inside a character.
QString longChineseText()
{
    // Each Chinese character here takes three bytes in UTF-8, so after this one-byte letter they
    // begin at offsets 1, 4, 7 and so on.
    QString text = QStringLiteral("x");
    while (text.toUtf8().size() < 700 * 1024)
        text += QStringLiteral("面料到货后请按款号核对数量并在周五前回复");
    return text;
}

// A server that reads one upgrade request and answers it as the row says; "{accept}" in the
// answer stands for the right Sec-WebSocket-Accept of the request's key.
class ScriptedUpgradeServer : public QObject {
public:
    explicit ScriptedUpgradeServer(QByteArray answer)
        : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket comes as a child of m_server; from here on it belongs to this object
                // and is deleted with it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(m_server.serverPort())); }
    // Counts a request only when its headers have arrived whole.
    int requests() const { return m_requests; }

private:
    void read(QTcpSocket* socket)
    {
        // One request may arrive over several readyRead signals, so bytes are gathered until the
        // blank line that ends the headers. The buffer is shared by all sockets, which suits tests
        // that open one connection at a time.
        m_request += socket->readAll();
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        ++m_requests;
        QByteArray key;
        // Header names ignore case, so a lowered copy is compared, while the key is cut from the
        // original line because base64 depends on case. Splitting at the line feed leaves a
        // carriage return behind, which trimmed() removes.
        for (const QByteArray& line : m_request.first(end).split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        // RFC 6455 hashes the key's text as it was sent, not its decoded bytes, followed by this
        // fixed identifier.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                .toBase64();
        m_request.clear();
        // The replacement works on a copy, so m_answer keeps its placeholder. An empty answer
        // writes nothing and leaves the client waiting, which abortOnTheWayEndsOnce() relies on.
        socket->write(QByteArray(m_answer).replace("{accept}", accept));
    }

    QTcpServer m_server;
    QByteArray m_answer;
    QByteArray m_request;
    int m_requests = 0;
};

} // namespace

class TestWebSocketClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void talksToAQtServer_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("ws") << false;
        QTest::newRow("wss") << true;
    }

    // Messages both ways, pings, the request's headers and the server's close, against Qt's
    // own server cutting in its usual 512 KiB frames.
    void talksToAQtServer()
    {
        QFETCH(bool, tls);
        std::shared_ptr<const TestCa> ca = TestCa::shared();
        // A failure to make the certificates is reported here with its own message, not later as a
        // handshake that never completes.
        QVERIFY2(ca->isValid(), qPrintable(ca->errorString()));
        FakeWebSocketServer::Options options;
        if (tls)
            options.tls = ca->serverConfiguration();
        FakeWebSocketServer server(options, nullptr);
        RecordingClient client;
        if (tls)
            client.socket.setSslConfiguration(ca->clientConfiguration());
        // %2B is an encoded plus sign. It has to reach the server still encoded, because a bare
        // plus in a query may be read as a space.
        client.open(server.url(QStringLiteral("/room/ws?ticket=a%2Bb&resume_from_seq=4")),
                    {{"X-Room-Client", "7"}, {"Host", "evil.example"}});
        QVERIFY(waitFor([&] { return client.settled(); }));
        QCOMPARE(client.connects, 1);
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
        const FakeWebSocketServer::Handshake handshake = server.lastHandshake();
        QCOMPARE(handshake.header("X-Room-Client"), QByteArray("7"));
        // The request does not get to name another host.
        QCOMPARE(handshake.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        QCOMPARE(handshake.queryValue(QStringLiteral("ticket")), QStringLiteral("a+b"));

        const QString text = longChineseText();
        // Makes sure the text really tests the split: UTF-8 continuation bytes look like 10xxxxxx,
        // so the mask leaves 0x80. The byte at 524288 is the second of the character that begins
        // at 524287.
        QCOMPARE(quint8(text.toUtf8().at(512 * 1024)) & 0xC0, 0x80);
        server.sendText(text);
        server.sendBinary(QByteArray("\x00\x01", 2));
        // The binary message was sent last on the same connection, so once it is here the text
        // must have been delivered, and its count needs no wait of its own.
        QVERIFY(waitFor([&] { return client.binaries.size() == 1; }));
        QCOMPARE(client.texts.size(), 1);
        QVERIFY(client.texts.first() == text);

        // Sent whole, so a server that checks each frame by itself takes it too.
        QCOMPARE(client.socket.sendTextMessage(text), qint64(text.toUtf8().size()));
        QVERIFY(server.waitForTexts(1));
        QVERIFY(server.receivedTexts().first() == text);

        QVERIFY(client.socket.ping("p1"));
        QVERIFY(waitFor([&] { return client.pongs.size() == 1; }));
        QCOMPARE(client.pongs.first(), QByteArray("p1"));

        server.close(-1, QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("重启"));
        QVERIFY(waitFor([&] { return client.disconnects == 1; }));
        // Code and reason can still be read after the socket is unconnected, which is when a
        // handler of the disconnected signal would want them.
        QCOMPARE(client.socket.closeCode(), int(QWebSocketProtocol::CloseCodeGoingAway));
        QCOMPARE(client.socket.closeReason(), QStringLiteral("重启"));
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        // Sending on a closed socket gives -1, where a successful send gives the number of UTF-8
        // bytes.
        QCOMPARE(client.socket.sendTextMessage(QStringLiteral("late")), qint64(-1));
    }

    // The client's close: the server hears the code, and the connection ends before the close
    // returns, so whoever shuts a socket and then lets go of the event loop (a room closing as
    // the program quits) is not left waiting for an end that comes on a later turn.
    void closesWithTheHandshake()
    {
        FakeWebSocketServer server;
        RecordingClient client;
        client.open(server.url(QStringLiteral("/ws")));
        QVERIFY(waitFor([&] { return client.connects == 1; }));
        client.socket.close(QWebSocketProtocol::CloseCodeNormal);
        // No events are processed between close() and these checks, so only close() itself can
        // have brought them about.
        QCOMPARE(client.disconnects, 1);
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(client.socket.sendTextMessage(QStringLiteral("late")), qint64(-1));
        QVERIFY(waitFor([&] { return client.disconnects == 1; }));
        // Ending at once on this side must not lose the close frame: the server still has to
        // receive it and read its code.
        QVERIFY(server.waitForDisconnected(0));
        QCOMPARE(server.peerCloseCode(0), QWebSocketProtocol::CloseCodeNormal);
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    }

    // A message past the bound ends the connection with 1009 on both sides.
    void refusesAMessagePastTheBound()
    {
        FakeWebSocketServer server;
        RecordingClient client;
        client.open(server.url(QStringLiteral("/ws")));
        QVERIFY(waitFor([&] { return client.connects == 1; }));
        // Sixteen frames of 64 KiB add up to exactly 1048576 bytes, and a seventeenth of one byte
        // passes the bound. No frame is too large by itself, so the refusal has to come from the
        // sum over the message.
        server.sendTextInFrames(QString(int(kClientBound + 1), u'x'), 64 * 1024);
        QVERIFY(server.waitForDisconnected(0));
        QCOMPARE(server.peerCloseCode(0), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(waitFor([&] { return client.disconnects == 1; }));
        QCOMPARE(client.socket.closeCode(), int(QWebSocketProtocol::CloseCodeTooMuchData));
        // Nothing of the refused message is handed on, not even the part that fitted.
        QVERIFY(client.texts.isEmpty());
    }

    // Answers to the upgrade that are no WebSocket: an error, never `connected`.
    void refusesABadUpgradeAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Holds neither the status line nor the closing blank line, so that a row can put its own
        // fault before or after correct headers.
        const QByteArray good =
            "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n";
        QTest::newRow("403") << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\n" + good + "\r\n");
        // The rest of this answer is right, so only comparing the accept value with the key sent
        // can reject it.
        QTest::newRow("wrong accept")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n");
        QTest::newRow("no upgrade header")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: {accept}\r\n\r\n");
        // The client asked for no extension, and RFC 6455 has it fail the connection when the
        // answer names one it did not ask for.
        QTest::newRow("an extension not offered")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\n" + good
                          + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n");
        // No blank line ends these headers, and the server neither sends more nor hangs up, so the
        // client has to give up on its own.
        QTest::newRow("endless headers")
            << QByteArray("HTTP/1.1 101 Switching Protocols\r\n" + good + "X-Pad: " + QByteArray(20000, 'a'));
    }

    void refusesABadUpgradeAnswer()
    {
        QFETCH(QByteArray, answer);
        ScriptedUpgradeServer server(answer);
        RecordingClient client;
        client.open(server.url());
        QVERIFY(waitFor([&] { return !client.errors.isEmpty(); }));
        // The error is the same for each row, so a caller cannot tell from it which part of the
        // answer was wrong.
        QCOMPARE(client.errors.first(), QAbstractSocket::ConnectionRefusedError);
        QCOMPARE(client.connects, 0);
        // Waited for separately, since the error may be told before the connection is fully down.
        QVERIFY(waitFor([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    }

    // A correct answer with the server's first frame in the same packet: nothing is lost.
    void readsAFrameThatCameWithTheAnswer()
    {
        // The odd capitals and the list in Connection are valid, as these tokens ignore case. In
        // the frame, 0x81 is a final text frame and 0x02 an unmasked length of two; the hex escape
        // ends there because h is no hex digit.
        ScriptedUpgradeServer server(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\n"
            "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n\r\n"
            "\x81\x02hi");
        RecordingClient client;
        client.open(server.url());
        QVERIFY(waitFor([&] { return client.texts.size() == 1; }));
        QCOMPARE(client.connects, 1);
        QCOMPARE(client.texts.first(), QStringLiteral("hi"));
    }

    // Ending a connection before the upgrade is answered: the end is told once, as those who
    // wait for it (a socket being shut) need.
    void abortOnTheWayEndsOnce()
    {
        ScriptedUpgradeServer server({});
        RecordingClient client;
        client.open(server.url());
        // Once the request has arrived, the TCP connection is up and only the answer is
        // outstanding, which is the moment the abort should meet.
        QVERIFY(waitFor([&] { return server.requests() == 1; }));
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectingState);
        client.socket.abort();
        QCOMPARE(client.disconnects, 1);
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        // A second abort has nothing left to end. Events are drained before the recount so that a
        // signal still queued would be seen.
        client.socket.abort();
        drainEvents();
        QCOMPARE(client.disconnects, 1);
        QCOMPARE(client.connects, 0);
    }

    // Requests this side cannot write as asked never reach the network.
    void refusesARequestItCannotSend_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Written out as it is, this value would put a second header line, "X: b", into the
        // request.
        QTest::newRow("line break in a value")
            << QStringLiteral("ws") << QByteArray("X-Room") << QByteArray("a\r\nX: b");
        // The first colon ends a header's name, so the server would read a header X with the value
        // "Room: a".
        QTest::newRow("colon in a name") << QStringLiteral("ws") << QByteArray("X:Room") << QByteArray("a");
        QTest::newRow("http scheme") << QStringLiteral("http") << QByteArray("X-Room") << QByteArray("a");
    }

    void refusesARequestItCannotSend()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        ScriptedUpgradeServer server("HTTP/1.1 101 Switching Protocols\r\n\r\n");
        RecordingClient client;
        QUrl url = server.url();
        url.setScheme(scheme);
        client.open(url, {{name, value}});
        QVERIFY(waitFor([&] { return !client.errors.isEmpty(); }));
        QCOMPARE(client.errors.first(), QAbstractSocket::UnsupportedSocketOperationError);
        QCOMPARE(client.connects, 0);
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        // The server really listens at this port, so a count of 0 means that no whole request was
        // sent, not that nobody was there to take it.
        QCOMPARE(server.requests(), 0);
    }
};

// Sockets need an event loop but no GUI, so a core application is enough. The moc include after
// this is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestWebSocketClient)
#include "tst_web_socket_client.moc"
