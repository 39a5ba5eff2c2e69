#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vandrel {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
constexpr int kConnectTimeoutMs = 1000;
// How long a later start keeps trying to reach the running one: it may have just taken the
// lock and not be listening yet.
constexpr int kReachRunningBoundMs = 5000;
constexpr int kReachRetryMs = 10;
constexpr qint64 kMaxLine = 64;

QString keyOf(const QString& dataFolder)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(dataFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                        : std::move(dataFolder))
{
    // The user's runtime folder is private (0700), so nobody else can take or answer the
    // name; the temporary folder is only the fallback.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_serverName = QDir(folder).filePath(QStringLiteral("vandrel-") + keyOf(m_dataFolder));
}

SingleInstance::~SingleInstance()
{
    delete m_server;
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::defaultKey()
{
    return keyOf(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString SingleInstance::lockFilePath() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("instance.lock"));
}

SingleInstance::Lock SingleInstance::takeLock()
{
    if (m_dataFolder.isEmpty() || !QDir().mkpath(m_dataFolder))
        return Lock::unavailable;
    const QByteArray path = QFile::encodeName(lockFilePath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Lock::unavailable;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_lockFd = fd;
        return Lock::taken;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Lock::heldElsewhere : Lock::unavailable;
}

bool SingleInstance::claim()
{
    if (m_server || m_lockFd >= 0)
        return true;
    const QDeadlineTimer bound(kReachRunningBoundMs);
    for (;;) {
        switch (takeLock()) {
        case Lock::taken:
            // Whatever is left under the name is from a program that ended badly: the
            // running one would hold the lock.
            QLocalServer::removeServer(m_serverName);
            listen();
            return true;
        case Lock::unavailable:
            // No lock to be had here (a read-only or odd file system): the socket alone
            // decides, as well as it can.
            if (askRunningToShow(kConnectTimeoutMs))
                return false;
            QLocalServer::removeServer(m_serverName);
            listen();
            return true;
        case Lock::heldElsewhere:
            if (askRunningToShow(kConnectTimeoutMs))
                return false;
            break;
        }
        // The holder is not listening yet, or has just ended (then the lock is free for the
        // next round). Either settles within moments.
        if (bound.hasExpired())
            return false;
        QThread::msleep(kReachRetryMs);
    }
}

bool SingleInstance::askRunningToShow(int boundMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(boundMs))
        return false;
    socket.write(kShowRequest);
    socket.waitForBytesWritten(boundMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning("VandrelAI: cannot watch for a second start: %s", qPrintable(m_server->errorString()));
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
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
