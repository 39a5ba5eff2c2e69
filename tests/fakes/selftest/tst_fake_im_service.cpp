/*
 * Checks that one fake service hands plain HTTP requests to its http member and WebSocket upgrades
 * to its ws member. Each test builds its own service, drives it with a real Qt client and then
 * reads what the two members recorded. Traffic is followed in both directions, and so is a close
 * begun at either end.
 */
#include "fake_im_service.h"
#include "test_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace vandrel::testing;
using Reply = FakeHttpServer::Reply;

class TstFakeImService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainRequestsReachTheHttpServer()
    {
        FakeImService service;
        QVERIFY(service.isListening());
        // The reply is queued under the bare path, yet it answers a request carrying ?room_id=r1:
        // the query plays no part in the match and is read back separately below.
        service.http.enqueue("POST", QStringLiteral("/im/ws.ticket"), Reply::json(200, R"({"ticket":"t"})"));

        QNetworkAccessManager network;
        QNetworkRequest request(service.url(QStringLiteral("/im/ws.ticket?room_id=r1")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray("{}")));
        QVERIFY(waitFor([&] { return reply->isFinished(); }));

        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), QByteArray(R"({"ticket":"t"})"));
        QCOMPARE(service.http.requestCount(), 1);
        QCOMPARE(service.http.lastRequest().queryValue(QStringLiteral("room_id")), QStringLiteral("r1"));
        QCOMPARE(service.http.lastRequest().body, QByteArray("{}"));
        // An empty handshake list shows the POST was not also treated as an upgrade.
        QVERIFY(service.ws.handshakes().isEmpty());
    }

    void upgradesReachTheWebSocketServerBothWays()
    {
        FakeImService service;
        QWebSocket socket;
        QStringList received;
        // Connected before open(), so no early message can be missed.
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [&received](const QString& text) { received.append(text); });
        socket.open(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/im/ws?ticket=t&resume_from_seq=4").arg(service.port())));

        QVERIFY(service.ws.waitForConnections(1));
        // The server can see the handshake before the client has processed the answer. Sending
        // before ConnectedState would lose the message, so both ends are awaited.
        QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // The recorded path excludes the query: /im/ws?ticket=t&resume_from_seq=4 gives the path
        // /im/ws and the value "4".
        QCOMPARE(service.ws.lastHandshake().path, QStringLiteral("/im/ws"));
        QCOMPARE(service.ws.lastHandshake().queryValue(QStringLiteral("resume_from_seq")),
                 QStringLiteral("4"));
        QCOMPARE(service.http.requestCount(), 0);

        socket.sendTextMessage(QStringLiteral("up"));
        QVERIFY(service.ws.waitForTexts(1));
        QCOMPARE(service.ws.receivedTexts(), QStringList{QStringLiteral("up")});
        service.ws.sendText(QStringLiteral("down"));
        QVERIFY(waitFor([&] { return received.size() == 1; }));
        QCOMPARE(received.first(), QStringLiteral("down"));

        // A close on either side reaches the other through the relay.
        socket.close();
        QVERIFY(service.ws.waitForDisconnected());
    }

    void aServerSideDropEndsTheClientsConnection()
    {
        FakeImService service;
        QWebSocket socket;
        bool down = false;
        connect(&socket, &QWebSocket::disconnected, this, [&down] { down = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/im/ws").arg(service.port())));
        QVERIFY(service.ws.waitForConnections(1));
        // Waiting for ConnectedState ensures there is an established connection for drop() to end.
        QVERIFY(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

        service.ws.drop();
        // The client never closes the socket itself here, so the flag depends on the drop
        // travelling back to it. waitFor() gives the disconnected signal time to arrive.
        QVERIFY(waitFor([&] { return down; }));
    }
};

QTEST_GUILESS_MAIN(TstFakeImService)
#include "tst_fake_im_service.moc"
