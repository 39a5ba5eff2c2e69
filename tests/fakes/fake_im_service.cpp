#include "fake_im_service.h"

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
    connect(m_front, &QTcpServer::pendingConnectionAvailable, this, &FakeImService::acceptPending);
    if (!m_front->listen(QHostAddress::LocalHost, 0))
        qWarning("FakeImService: cannot listen on 127.0.0.1: %s", qPrintable(m_front->errorString()));
}

FakeImService::~FakeImService()
{
    // Relayed sockets may still emit while they go; none of it may reach a half-destroyed front.
    for (QTcpSocket* socket : m_front->findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
    delete m_front;
}

bool FakeImService::isListening() const { return m_front->isListening(); }

quint16 FakeImService::port() const { return m_front->serverPort(); }

QUrl FakeImService::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void FakeImService::acceptPending()
{
    while (QTcpSocket* client = m_front->nextPendingConnection()) {
        client->setParent(m_front);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { route(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (client->bytesAvailable() > 0)
            route(client);
    }
}

void FakeImService::route(QTcpSocket* client)
{
    // Peek, don't read: the whole request, head included, goes on to the server behind.
    const QByteArray buffered = client->peek(client->bytesAvailable());
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > kMaxImHeadBytes)
            client->abort();
        return;
    }
    disconnect(client, &QTcpSocket::readyRead, this, nullptr);
    const std::optional<FakeHttpServer::Request> head =
        FakeHttpServer::Request::fromHead(buffered.first(end));
    const bool upgrade = head && head->header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0;

    // The relay lives as long as the client's connection: it is the client's child.
    auto* backend = new QTcpSocket(client);
    connect(backend, &QTcpSocket::connected, client,
            [client, backend] { backend->write(client->readAll()); });
    connect(client, &QTcpSocket::readyRead, backend, [client, backend] {
        if (backend->state() == QAbstractSocket::ConnectedState)
            backend->write(client->readAll());
    });
    connect(backend, &QTcpSocket::readyRead, client,
            [client, backend] { client->write(backend->readAll()); });
    connect(backend, &QTcpSocket::disconnected, client, [client, backend] {
        client->write(backend->readAll());
        client->disconnectFromHost();
    });
    connect(backend, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            client->abort();
    });
    connect(client, &QTcpSocket::disconnected, backend, [backend] { backend->disconnectFromHost(); });
    backend->connectToHost(QHostAddress::LocalHost, upgrade ? ws.port() : http.port());
}

void FakeImService::servePushRegistry(const QString& basePath)
{
    http.setHandler(
        [this, basePath](const FakeHttpServer::Request& request) { return answerPush(request, basePath); });
}

std::optional<FakeImService::PushInstallation>
FakeImService::pushInstallation(const QString& appInstanceId) const
{
    for (const PushInstallation& installation : m_pushInstallations) {
        if (installation.appInstanceId == appInstanceId)
            return installation;
    }
    return std::nullopt;
}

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
    const bool byLease = request.path == basePath + QStringLiteral("/push.installation.revoke.lease");
    if (byLease || request.path == basePath + QStringLiteral("/push.installation.revoke")) {
        bool revoked = false;
        for (PushInstallation& installation : m_pushInstallations) {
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

} // namespace vandrel::testing
