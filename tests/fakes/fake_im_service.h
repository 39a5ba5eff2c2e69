#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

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

    // This installation's registrations as the service's push registry keeps them.
    struct PushInstallation {
        QString appInstanceId;
        QString token;
        QString revokeLease;
        bool soundEnabled = false;
        bool revoked = false;
    };

    // Lets `http` answer "/push.installation.upsert", "/push.installation.revoke" and
    // "/push.installation.revoke.lease" under `basePath` as the service does: an upsert replaces
    // the installation's registration (and its revoke lease), a revoke by bearer revokes a known
    // installation, a lease revoke only one registered with that very lease. Takes `http`'s
    // handler; replies queued on those routes still come first (for injected failures).
    void servePushRegistry(const QString& basePath = QStringLiteral("/im"));
    // Whether upserts are answered with "provider_ready" true (the default).
    void setPushProviderReady(bool ready) { m_pushProviderReady = ready; }
    QList<PushInstallation> pushInstallations() const { return m_pushInstallations; }
    // The registration of `appInstanceId`, or none.
    std::optional<PushInstallation> pushInstallation(const QString& appInstanceId) const;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by `pathAndQuery` (which should start with '/').
    QUrl url(const QString& pathAndQuery = {}) const;

private:
    void acceptPending();
    void route(QTcpSocket* client);
    FakeHttpServer::Reply answerPush(const FakeHttpServer::Request& request, const QString& basePath);

    QList<PushInstallation> m_pushInstallations;
    bool m_pushProviderReady = true;

    QTcpServer* m_front = nullptr;
};

} // namespace vandrel::testing
