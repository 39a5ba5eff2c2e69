#pragma once

#include "fake_http_server.h"
#include "test_ca.h"

#include <QSslError>

#include <memory>

namespace vandrel::testing {

// The HTTPS twin of FakeHttpServer: the same scripting and recording behind TLS, with a
// certificate for 127.0.0.1 signed by a test CA. A client reaches it only by trusting that CA
// through clientConfiguration(); the system store does not know it.
class FakeHttpsServer : public FakeHttpServer {
    Q_OBJECT
public:
    // Uses the CA shared by the whole test run (TestCa::shared()).
    explicit FakeHttpsServer(QObject* parent = nullptr);
    explicit FakeHttpsServer(std::shared_ptr<const TestCa> ca, QObject* parent = nullptr);
    // On a port of the caller's choosing (0: the system picks).
    FakeHttpsServer(std::shared_ptr<const TestCa> ca, quint16 port, QObject* parent);

    const TestCa& ca() const { return *m_ca; }
    // For the test's own client: trusts this server's CA and nothing else.
    QSslConfiguration clientConfiguration() const { return m_ca->clientConfiguration(); }

    // TLS handshakes that failed (a client that refused the certificate, or spoke plain HTTP).
    int handshakeFailureCount() const { return m_handshakeFailures; }
    bool waitForHandshakeFailures(int count, std::chrono::milliseconds timeout = kDefaultWaitBound);

private:
    std::shared_ptr<const TestCa> m_ca;
    int m_handshakeFailures = 0;
};

} // namespace vandrel::testing
