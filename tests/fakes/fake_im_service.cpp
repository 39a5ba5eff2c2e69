/*
 * Offers an HTTP server and a WebSocket server behind a single loopback port. A client connects to
 * m_front, and route reads its first request head to choose the server behind, then copies raw
 * bytes both ways until one side closes. The scripting methods set up replies on http under
 * basePath, or install a handler that answers from the stored files or push installations. Text
 * frames reach onClientText through ws, which keeps the send frames and can echo them as messages.
 * The relay runs on signals, so it needs a running event loop.
 */
#include "fake_im_service.h"

#include "base/json.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace vandrel::testing {

namespace {

// A head larger than this is not a request of the IM client; the connection is dropped.
constexpr qsizetype kMaxImHeadBytes = 64 * 1024;

} // namespace

FakeImService::FakeImService(QObject* parent)
    : QObject(parent)
    , m_front(new QTcpServer(this))
{
    // Connected before listen(), so no client can arrive unnoticed.
    connect(m_front, &QTcpServer::pendingConnectionAvailable, this, &FakeImService::acceptPending);
    connect(&ws, &FakeWebSocketServer::textReceived, this, &FakeImService::onClientText);
    // Port 0 lets the system pick a free one, which port() and url() then report. A failure only
    // warns; isListening() tells the caller.
    if (!m_front->listen(QHostAddress::LocalHost, 0))
        qWarning("FakeImService: cannot listen on 127.0.0.1: %s", qPrintable(m_front->errorString()));
}

FakeImService::~FakeImService()
{
    // Relayed sockets may still emit while they go; none of it may reach a half-destroyed front.
    for (QTcpSocket* socket : m_front->findChildren<QTcpSocket*>()) {
        // Drops every connection of the socket, including the client's own deleteLater, so abort()
        // below sets nothing off.
        socket->disconnect();
        socket->abort();
    }
    delete m_front;
}

bool FakeImService::isListening() const { return m_front->isListening(); }

quint16 FakeImService::port() const { return m_front->serverPort(); }

QUrl FakeImService::url(const QString& pathAndQuery) const
{
    // The path is put in last, so a percent escape in it is not taken for a place marker. It has
    // to bring its own leading slash.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

// From now on each send frame is answered as a message in this one room, whatever room the frame
// itself names.
void FakeImService::echoSends(const QString& roomId, qint64 firstSeq, const QString& sender)
{
    m_echoSends = true;
    m_echoRoomId = roomId;
    m_nextEchoSeq = firstSeq;
    m_echoSender = sender;
}

// Parsing is told not to throw: broken JSON gives a discarded value, which is not an object and is
// dropped like any other frame that is not a send. Send frames are kept whether or not echoing is
// on.
void FakeImService::onClientText(int connection, const QString& text)
{
    const Json frame = Json::parse(text.toStdString(), nullptr, false);
    if (!frame.is_object() || frame.value("type", std::string()) != "send")
        return;
    m_sendFrames.append(text);
    if (!m_echoSends)
        return;
    // With a firstSeq of 7 the first echo has room_seq 7 and msg_id 70, the next 8 and 80.
    const qint64 seq = m_nextEchoSeq++;
    Json block{{"room_seq", seq},
               {"msg_id", seq * 10},
               {"room_id", m_echoRoomId.toStdString()},
               {"sender_principal", m_echoSender.toStdString()},
               {"msg_type", frame.value("msg_type", std::string("text"))},
               {"content", frame.value("text", std::string())},
               {"corr_id", frame.value("corr_id", std::string())}};
    // Copied only when present, so an echo without mentions lacks the key instead of carrying an
    // empty one.
    if (frame.contains("mentions"))
        block["mentions"] = frame.at("mentions");
    ws.sendText(QString::fromStdString(Json{{"type", "message"}, {"block", block}}.dump()), connection);
}

// The argument hides the member basePath and is captured by value, so changing the member later
// does not move this route. Files are looked up per request and may be added after this call.
void FakeImService::serveManagedFiles(const QString& basePath)
{
    http.setHandler([this, basePath](const FakeHttpServer::Request& request) {
        return resolveManagedFile(basePath, request);
    });
}

void FakeImService::addManagedFile(const QString& roomId, const QString& artifactId,
                                   const QString& contentType, qint64 contentLength)
{
    // Room and artifact form one key, such as "r1/a9", so a file is found only through its own
    // room. Adding the same pair again replaces the entry.
    m_managedFiles.insert(roomId + u'/' + artifactId, ManagedFile{contentType, contentLength});
}

// Checks go from route to body to file: a wrong method or path gets a plain 404, a malformed body
// 400, and an unknown room and artifact pair a 404 with ARTIFACT_UNAVAILABLE.
FakeHttpServer::Reply FakeImService::resolveManagedFile(const QString& basePath,
                                                        const FakeHttpServer::Request& request) const
{
    const Json unavailable{{"error", "artifact unavailable"}, {"code", "ARTIFACT_UNAVAILABLE"}};
    if (request.method != "POST" || request.path != basePath + QStringLiteral("/artifact.resolve"))
        return FakeHttpServer::Reply::json(404, Json{{"error", "no scripted reply"}});
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    // The contains() tests must come first, because operator[] on a const object may not be used
    // with a missing key.
    if (!body.is_object() || !body.contains("room_id") || !body.contains("artifact_id")
        || !body["room_id"].is_string() || !body["artifact_id"].is_string())
        return FakeHttpServer::Reply::json(400, Json{{"error", "bad request"}, {"code", "BAD_REQUEST"}});
    const QString roomId = QString::fromStdString(body["room_id"].get<std::string>());
    const QString artifactId = QString::fromStdString(body["artifact_id"].get<std::string>());
    const auto file = m_managedFiles.constFind(roomId + u'/' + artifactId);
    if (file == m_managedFiles.constEnd())
        return FakeHttpServer::Reply::json(404, unavailable);
    const QString accessUrl =
        QStringLiteral("https://127.0.0.1:%1%2/artifact/content/%3").arg(port()).arg(basePath, artifactId);
    Json answer = Json::object();
    answer["schema_version"] = 1;
    answer["state"] = "ready";
    answer["artifact_id"] = artifactId.toStdString();
    answer["purpose"] = body.value("purpose", std::string("download"));
    answer["access_url"] = accessUrl.toStdString();
    answer["expires_at"] = "2030-01-01T00:00:00Z";
    answer["representation"] = "original";
    answer["content_type"] = file->contentType.toStdString();
    answer["content_length"] = file->contentLength;
    // Sent as an explicit JSON null; the key itself is present.
    answer["etag"] = nullptr;
    answer["supports_range"] = true;
    return FakeHttpServer::Reply::json(200, answer);
}

void FakeImService::acceptPending()
{
    // Loops because several clients may be waiting by the time the signal is handled.
    while (QTcpSocket* client = m_front->nextPendingConnection()) {
        client->setParent(m_front);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { route(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Bytes already received would raise no further readyRead, and a client that has sent its
        // whole request would wait forever.
        if (client->bytesAvailable() > 0)
            route(client);
    }
}

// Picks the backend once per connection, from the first request; later requests on a kept-alive
// connection follow the same relay.
void FakeImService::route(QTcpSocket* client)
{
    // Peek, don't read: the whole request, head included, goes on to the server behind.
    const QByteArray buffered = client->peek(client->bytesAvailable());
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // The readyRead handler stays connected, so the same bytes are peeked again together with the
    // new ones. A head that outgrows the limit without ending is cut off.
    if (end < 0) {
        if (buffered.size() > kMaxImHeadBytes)
            client->abort();
        return;
    }
    // Removes only the handler from acceptPending. Left in place, it would open another backend on
    // the next data.
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    const std::optional<FakeHttpServer::Request> head =
        FakeHttpServer::Request::fromHead(buffered.first(end));
    // A head that cannot be parsed counts as plain HTTP, so the HTTP server gets to refuse it.
    const bool upgrade = head && head->header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;

    // The relay lives as long as the client's connection: it is the client's child.
    auto* backend = new QTcpSocket(client);
    // Sends everything held so far, starting with the head that was only peeked at.
    connect(backend, &QTcpSocket::connected, client,
            [client, backend] { backend->write(client->readAll()); });
    // Until the backend is connected the data stays in the client's buffer, and the handler above
    // sends it in order.
    connect(client, &QTcpSocket::readyRead, backend, [client, backend] {
        if (backend->state() == QAbstractSocket::ConnectedState)
            backend->write(client->readAll());
    });
    connect(backend, &QTcpSocket::readyRead, client,
            [client, backend] { client->write(backend->readAll()); });
    // The last bytes are passed on before closing, and disconnectFromHost() lets them drain first.
    // This is how a reply that ends with the close arrives whole.
    connect(backend, &QTcpSocket::disconnected, client, [client, backend] {
        client->write(backend->readAll());
        client->disconnectFromHost();
    });
    // A backend that never connected emits no disconnected, so without this the client would hang.
    // A remote close is left to the handler above, which ends the connection in order.
    connect(backend, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            client->abort();
    });
    connect(client, &QTcpSocket::disconnected, backend, [backend] { backend->disconnectFromHost(); });
    backend->connectToHost(QHostAddress::LocalHost, upgrade ? ws.port() : http.port());
}

// Like the other enqueue methods, reads the member basePath at the time of the call, so it must be
// set beforehand.
void FakeImService::enqueueHistory(const Json& messages, bool hasMore)
{
    Json body = Json::object();
    body["messages"] = messages;
    body["has_more"] = hasMore;
    http.enqueue("GET", basePath + QStringLiteral("/history.paginate"),
                 FakeHttpServer::Reply::json(200, body));
}

void FakeImService::enqueueMembers(const Json& members)
{
    http.enqueue("GET", basePath + QStringLiteral("/member.list"), FakeHttpServer::Reply::json(200, members));
}

void FakeImService::enqueueGroupManagement(const Json& view)
{
    http.enqueue("GET", basePath + QStringLiteral("/group.management.get"),
                 FakeHttpServer::Reply::json(200, view));
}

void FakeImService::enqueueTerminal(const Json& receipt)
{
    http.enqueue("GET", basePath + QStringLiteral("/terminal.get"),
                 FakeHttpServer::Reply::json(200, receipt));
}

void FakeImService::enqueueRoomList(const Json& rooms)
{
    Json body = Json::object();
    body["schema_version"] = 2;
    // A constant, so the answer does not depend on when the test runs.
    body["server_time"] = "2026-03-14T10:00:00Z";
    body["rooms"] = rooms;
    http.enqueue("GET", basePath + QStringLiteral("/room.list.v2"), FakeHttpServer::Reply::json(200, body));
}

void FakeImService::enqueueProfile(const Json& profile)
{
    http.enqueue("GET", basePath + QStringLiteral("/profile.get"), FakeHttpServer::Reply::json(200, profile));
}

void FakeImService::enqueueSignatureReply(const Json& reply)
{
    http.enqueue("POST", basePath + QStringLiteral("/profile.signature.set"),
                 FakeHttpServer::Reply::json(200, reply));
}

// The endpoint is appended as it is and needs its leading slash, as in "/member.list".
void FakeImService::enqueueRefusal(const QByteArray& method, const QString& endpoint, int status,
                                   const QString& code)
{
    Json body = Json::object();
    body["error"] = "refused";
    body["code"] = code.toStdString();
    http.enqueue(method, basePath + endpoint, FakeHttpServer::Reply::json(status, body));
}

void FakeImService::answerReads(const Json& body)
{
    http.setFallback("POST", basePath + QStringLiteral("/room.read"), FakeHttpServer::Reply::json(200, body));
}

// Scripts the same method and route as answerReads, but with an error body.
void FakeImService::refuseReads(int status, const QString& code)
{
    Json body = Json::object();
    body["error"] = "refused";
    body["code"] = code.toStdString();
    http.setFallback("POST", basePath + QStringLiteral("/room.read"),
                     FakeHttpServer::Reply::json(status, body));
}

QList<FakeHttpServer::Request> FakeImService::readRequests() const
{
    return http.requestsTo("POST", basePath + QStringLiteral("/room.read"));
}

// Sees only what was relayed to http; WebSocket upgrades go to ws and do not appear here.
QList<FakeHttpServer::Request> FakeImService::requestsTo(const QByteArray& method,
                                                         const QString& endpoint) const
{
    return http.requestsTo(method, basePath + endpoint);
}

void FakeImService::servePushRegistry(const QString& basePath)
{
    http.setHandler(
        [this, basePath](const FakeHttpServer::Request& request) { return answerPush(request, basePath); });
}

// Returns a copy, which later requests cannot change. A revoked installation is still found, with
// its flag set.
std::optional<FakeImService::PushInstallation>
FakeImService::pushInstallation(const QString& appInstanceId) const
{
    for (const PushInstallation& installation : m_pushInstallations) {
        if (installation.appInstanceId == appInstanceId)
            return installation;
    }
    return std::nullopt;
}

// Chooses by path alone, without looking at the method. The body is parsed first, so bad JSON gets
// 400 even on an unknown path.
FakeHttpServer::Reply FakeImService::answerPush(const FakeHttpServer::Request& request,
                                                const QString& basePath)
{
    using Reply = FakeHttpServer::Reply;
    Json body;
    try {
        body = request.json();
    } catch (...) {
        return Reply::json(400, R"({"error":"bad json","code":"BAD_REQUEST"})");
    }
    // A missing key and a value that is not a string both give a null QString.
    const auto text = [&body](const char* key) {
        const auto found = body.find(key);
        return found != body.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                         : QString();
    };
    const QString id = text("app_instance_id");
    if (request.path == basePath + QStringLiteral("/push.installation.upsert")) {
        PushInstallation installation{.appInstanceId = id,
                                      .token = text("token"),
                                      .revokeLease = text("revoke_lease"),
                                      .soundEnabled = body.value("notification_sound_enabled", false),
                                      .revoked = false};
        // The id sent back is the position plus one: registering A then B gives 1 and 2, and A
        // again gives 1. Replacing the entry also clears its revoked flag.
        qsizetype index = 0;
        while (index < m_pushInstallations.size() && m_pushInstallations[index].appInstanceId != id)
            ++index;
        if (index == m_pushInstallations.size())
            m_pushInstallations.append(installation);
        else
            m_pushInstallations[index] = installation;
        return Reply::json(200,
                           Json{{"installation_id", index + 1}, {"provider_ready", m_pushProviderReady}});
    }
    // The lease route also needs the stored lease to match; the plain route needs only the
    // instance id.
    const bool byLease = request.path == basePath + QStringLiteral("/push.installation.revoke.lease");
    if (byLease || request.path == basePath + QStringLiteral("/push.installation.revoke")) {
        bool revoked = false;
        for (PushInstallation& installation : m_pushInstallations) {
            // Entries already revoked are skipped, so a repeated revoke still gets 200 but with
            // revoked false. Nothing is removed, which keeps the position-based ids stable.
            if (installation.appInstanceId == id && !installation.revoked
                && (!byLease || installation.revokeLease == text("revoke_lease"))) {
                installation.revoked = true;
                revoked = true;
            }
        }
        return Reply::json(200, Json{{"revoked", revoked}});
    }
    return Reply::json(404, R"({"error":"not found","code":"NOT_FOUND"})");
}

void FakeImService::enqueuePost(const QString& endpoint, const Json& body)
{
    http.enqueue("POST", basePath + endpoint, FakeHttpServer::Reply::json(200, body));
}

void FakeImService::enqueueReply(const QByteArray& method, const QString& endpoint,
                                 FakeHttpServer::Reply reply)
{
    http.enqueue(method, basePath + endpoint, std::move(reply));
}

void FakeImService::enqueueInvocations(const Json& invocations)
{
    Json body = Json::object();
    body["invocations"] = invocations;
    enqueuePost(QStringLiteral("/agent.invocation.status"), body);
}

void FakeImService::answerRosterWith(const Json& members, const Json& view)
{
    http.setFallback("GET", basePath + QStringLiteral("/member.list"),
                     FakeHttpServer::Reply::json(200, members));
    // A view that is not an object, such as null, leaves the management route as it was.
    if (view.is_object())
        http.setFallback("GET", basePath + QStringLiteral("/group.management.get"),
                         FakeHttpServer::Reply::json(200, view));
}

// Unlike answerPush, lets an exception from request.json() reach the caller.
QList<Json> FakeImService::postedTo(const QString& endpoint) const
{
    QList<Json> bodies;
    for (const FakeHttpServer::Request& request : requestsTo("POST", endpoint))
        bodies.append(request.json());
    return bodies;
}

} // namespace vandrel::testing
