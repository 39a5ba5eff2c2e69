#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <memory>

namespace vandrel::testing {

// A certificate authority made fresh for one test run with the `openssl` command, plus a
// server certificate it signed for 127.0.0.1 and localhost. Nothing is committed or
// installed: the key files live in a temporary folder only while they are generated, and
// the CA is trusted only by configurations built from clientConfiguration().
class TestCa {
public:
    // Generates a new CA and server certificate; check isValid() (errorString() says why not).
    TestCa();

    // Shares one CA between servers of a test; generation costs a few openssl runs.
    static std::shared_ptr<const TestCa> shared();

    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    QSslCertificate caCertificate() const { return m_caCertificate; }
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    QSslKey serverKey() const { return m_serverKey; }

    // For a QSslServer: this CA's server certificate and key, TLS 1.2 or later.
    QSslConfiguration serverConfiguration() const;
    // For the test's own client: verifies the peer and trusts this CA and nothing else
    // (no system store, no ignored errors).
    QSslConfiguration clientConfiguration() const;

private:
    bool generate();

    QString m_error;
    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};

} // namespace vandrel::testing
