#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace vandrel {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
constexpr int kConnectTimeoutMs = 1000;
constexpr qint64 kMaxLine = 64;

} // namespace

SingleInstance::SingleInstance(QString key, QObject* parent)
    : QObject(parent) {
    if (key.isEmpty())
        key = defaultKey();
    // The user's runtime folder is private (0700), so nobody else can take or answer the
    // name; the temporary folder is only the fallback.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_serverName = QDir(folder).filePath(QStringLiteral("vandrel-") + key);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultKey() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QString::fromLatin1(
        QCryptographicHash::hash(data.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

bool SingleInstance::claim() {
    if (m_server)
        return true;
    {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            socket.write(kShowRequest);
            socket.waitForBytesWritten(kConnectTimeoutMs);
            socket.disconnectFromServer();
            return false;
        }
    }
    // Nobody answers: whatever is left under the name is from a program that ended badly.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning("VandrelAI: cannot watch for a second start: %s", qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Short requests, one a line; a line too long for any request ends the connection.
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxLine + 1);
                if (!line.endsWith('\n')) {
                    socket->abort();
                    return;
                }
                if (line == kShowRequest)
                    Q_EMIT activationRequested();
            }
            if (socket->bytesAvailable() > kMaxLine)
                socket->abort();
        });
    }
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_single_instance.cpp"
