#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

#include <optional>

namespace vandrel::standin {

// The certificate authority the stand-ins serve under. A development program trusts the one in
// its build folder's CA file for as long as it runs, so the authority is made once per build
// folder and kept (certificate and key, readable by the owner only): stand-ins started again
// under a running program, or several started at the same moment, all serve under it. Only the
// server certificate is new at each start.
class StandinCa {
public:
    // The authority kept in `authorityFile`, or a new one put there when there is none or the
    // one there cannot serve any more (unreadable, expiring within a day). Of several starts
    // that make one at the same moment, the first to put its file in place wins and the others
    // take that one. Then a server certificate for 127.0.0.1 and localhost, signed by it.
    static std::optional<StandinCa> open(const QString& authorityFile, QString* error);

    QSslCertificate caCertificate() const { return m_caCertificate; }
    // TLS 1.2 or later with the server certificate; no client certificates.
    QSslConfiguration serverConfiguration() const;

private:
    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};

} // namespace vandrel::standin
