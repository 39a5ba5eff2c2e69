#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace vandrel::testing {

// The IM service on one loopback address, as its client meets it: the JSON commands and the
// socket tickets over plain HTTP, and the room sockets as WebSocket upgrades under the same
// base address. A small front reads the head of each new connection and relays the connection,
// byte for byte, to `http` or, for a WebSocket upgrade, to `ws`; both record and answer exactly
// as they do on their own.
class FakeImService : public QObject {
    Q_OBJECT
public:
    explicit FakeImService(QObject* parent = nullptr);
    ~FakeImService() override;

    FakeHttpServer http;
    FakeWebSocketServer ws;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery` (which should start with '/').
    QUrl url(const QString& pathAndQuery = {}) const;

    // The managed files of rooms, as "<basePath>/artifact.resolve" resolves them (installed as
    // `http`'s handler, so scripted routes still come first: enqueue one there to make a resolve
    // fail). A request for a known file of the named room resolves ready with an access URL on
    // this service's own host; any other request is refused with 404 "ARTIFACT_UNAVAILABLE".
    void serveManagedFiles(const QString& basePath);
    void addManagedFile(const QString& roomId, const QString& artifactId, const QString& contentType,
                        qint64 contentLength);

private:
    void acceptPending();
    void route(QTcpSocket* client);

    struct ManagedFile {
        QString contentType;
        qint64 contentLength = 0;
    };
    FakeHttpServer::Reply resolveManagedFile(const QString& basePath,
                                             const FakeHttpServer::Request& request) const;

    QTcpServer* m_front = nullptr;
    // Keyed by room id and artifact id joined with '/'.
    QHash<QString, ManagedFile> m_managedFiles;
};

} // namespace vandrel::testing
