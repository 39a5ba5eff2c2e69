/*
 * Puts the scripted HTTP server behind TLS with a test CA's configuration and counts failed
 * handshakes, which the event loop reports through the server's error signal.
 */
#include "fake_https_server.h"

#include <QSslServer>
#include <QTest>

namespace vandrel::testing {

FakeHttpsServer::FakeHttpsServer(QObject* parent)
    : FakeHttpsServer(TestCa::shared(), parent)
{
}

FakeHttpsServer::FakeHttpsServer(std::shared_ptr<const TestCa> ca, QObject* parent)
    : FakeHttpsServer(std::move(ca), 0, parent)
{
}

// The base is initialised before m_ca, so ca is read before it is moved from; it must not be null.
FakeHttpsServer::FakeHttpsServer(std::shared_ptr<const TestCa> ca, quint16 port, QObject* parent)
    : FakeHttpServer(ca->serverConfiguration(), port, parent)
    , m_ca(std::move(ca))
{
    // Only warns; construction goes on with the unusable CA.
    if (!m_ca->isValid())
        qWarning("FakeHttpsServer: no test CA: %s", qPrintable(m_ca->errorString()));
    auto* server = static_cast<QSslServer*>(tcpServer());
    // A failed handshake shows up as an error on the socket; QSslServer drops the socket itself.
    connect(server, &QSslServer::errorOccurred, this,
            [this](QSslSocket*, QAbstractSocket::SocketError) { ++m_handshakeFailures; });
}

bool FakeHttpsServer::waitForHandshakeFailures(int count, std::chrono::milliseconds timeout)
{
    return waitFor([&] { return m_handshakeFailures >= count; }, timeout);
}

} // namespace vandrel::testing
