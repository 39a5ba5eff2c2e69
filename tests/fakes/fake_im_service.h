#pragma once

#include "fake_http_server.h"
#include "fake_websocket_server.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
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

    // Scripted answers of the room endpoints, one per call in the order queued, under the base
    // path the client was given.
    QString basePath = QStringLiteral("/im");
    // GET "/history.paginate": {"messages", "has_more"}.
    void enqueueHistory(const Json& messages, bool hasMore);
    // GET "/member.list": the array of members.
    void enqueueMembers(const Json& members);
    // GET "/group.management.get": the view object.
    void enqueueGroupManagement(const Json& view);
    // GET "/terminal.get": the receipt object.
    void enqueueTerminal(const Json& receipt);
    // GET "/room.list.v2": {"schema_version": 2, "server_time", "rooms"}.
    void enqueueRoomList(const Json& rooms);
    // GET "/profile.get": the profile object.
    void enqueueProfile(const Json& profile);
    // POST "/profile.signature.set": the reply object (normally {"signature": ...}).
    void enqueueSignatureReply(const Json& reply);
    // A refusal of `endpoint` (e.g. "/terminal.get") with the status and the service's error code.
    void enqueueRefusal(const QByteArray& method, const QString& endpoint, int status, const QString& code);
    // POST `endpoint` (e.g. "/message.recall") answered 200 with `body`.
    void enqueuePost(const QString& endpoint, const Json& body);
    // Any scripted reply of `endpoint`: a reset connection, a hang, an odd status.
    void enqueueReply(const QByteArray& method, const QString& endpoint, FakeHttpServer::Reply reply);
    // POST "/agent.invocation.status": {"invocations"}.
    void enqueueInvocations(const Json& invocations);
    // Every later read of the roster without a queued answer: "/member.list" answers `members`
    // and "/group.management.get" answers `view` (when it is an object).
    void answerRosterWith(const Json& members, const Json& view = Json());
    // The JSON bodies POSTed to `endpoint` so far, oldest first.
    QList<Json> postedTo(const QString& endpoint) const;
    // What was asked of `endpoint` so far.
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& method, const QString& endpoint) const;
    // From now on, answers every "send" frame a client writes with the server's copy on the same
    // connection: a "message" frame with the next room seq (starting at `firstSeq`), the frame's
    // text, type ("text" when it has none), mentions and corr_id, from `sender` in `roomId`.
    void echoSends(const QString& roomId, qint64 firstSeq, const QString& sender);
    // POST "/room.read": from now on every call answers `body` (an empty object reads as the
    // sent room and seq confirmed, nothing unread), or is refused with `status` and `code`.
    void answerReads(const Json& body = Json::object());
    void refuseReads(int status, const QString& code);
    QList<FakeHttpServer::Request> readRequests() const;
    // Sends written by clients, oldest first, as JSON texts (acks are left out).
    QStringList sendFrames() const { return m_sendFrames; }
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
    FakeHttpServer::Reply answerPush(const FakeHttpServer::Request& request, const QString& basePath);

    QList<PushInstallation> m_pushInstallations;
    bool m_pushProviderReady = true;

    void onClientText(int connection, const QString& text);

    QTcpServer* m_front = nullptr;
    QStringList m_sendFrames;
    bool m_echoSends = false;
    qint64 m_nextEchoSeq = 0;
    QString m_echoSender;
    QString m_echoRoomId;
    struct ManagedFile {
        QString contentType;
        qint64 contentLength = 0;
    };
    FakeHttpServer::Reply resolveManagedFile(const QString& basePath,
                                             const FakeHttpServer::Request& request) const;

    // Keyed by room id and artifact id joined with '/'.
    QHash<QString, ManagedFile> m_managedFiles;
};

} // namespace vandrel::testing
