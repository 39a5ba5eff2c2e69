/*
 * Makes a short-lived certificate authority and a server certificate by running openssl in a
 * temporary folder, then loads the results into Qt objects. The constructor does all the work, and
 * its outcome is kept in m_error: empty means usable, any text names the step that failed. The two
 * configuration builders only read the loaded members, so validity has to be checked before they
 * are used.
 */
#include "test_ca.h"

#include "wait_bounds.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace vandrel::testing {

namespace {

// Runs openssl with `arguments` in `dir`; returns an error text or "" on success.
QString runOpenssl(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Brings openssl's error output into readAll(), which supplies the text of the failure message
    // below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(scaledMs(30000)))
        return QStringLiteral("cannot start openssl: %1").arg(process.errorString());
    if (!process.waitForFinished(scaledMs(60000))) {
        // Waits again after the kill so that the process is gone before its QProcess object is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return QStringLiteral("openssl %1 did not finish").arg(arguments.value(0));
    }
    // Both checks are needed, because the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
    return {};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be read gives empty data, which loads as a null certificate or key and is
    // caught at the end of generate().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TestCa::TestCa() { generate(); }

std::shared_ptr<const TestCa> TestCa::shared()
{
    // Built on the first call and kept for the rest of the program. A failed generation is kept as
    // well and not tried again.
    static std::shared_ptr<const TestCa> ca = std::make_shared<const TestCa>();
    return ca;
}

bool TestCa::generate()
{
    // The folder is deleted when this function returns, so everything has to be loaded into
    // members before that.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(dir.errorString());
        return false;
    }
    const QString path = dir.path();
    {
        // The surrounding block closes the file, and so flushes it, before openssl reads it.
        QFile extensions(dir.filePath(QStringLiteral("server.ext")));
        if (!extensions.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the certificate extensions");
            return false;
        }
        extensions.write("basicConstraints=critical,CA:FALSE\n"
                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                         "extendedKeyUsage=serverAuth\n"
                         "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    }
    // -nodes leaves the keys without a passphrase, so openssl does not stop to ask for one and Qt
    // can load the server key without it.
    const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters: the last step signs server.csr with ca.crt and ca.key, which the first
    // two steps have to write beforehand.
    const QList<QStringList> steps{
        QStringList{"req", "-x509"} + ecKey
            + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj", "/CN=Vandrel Test CA",
                          "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req"} + ecKey
            + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"},
    };
    for (const QStringList& step : steps) {
        // Overwritten by each step with "" on success, so after the loop it is empty and isValid()
        // holds unless the loading below fails.
        m_error = runOpenssl(path, step);
        if (!m_error.isEmpty())
            return false;
    }

    m_caCertificate = QSslCertificate(readFile(dir.filePath("ca.crt")), QSsl::Pem);
    m_serverCertificate = QSslCertificate(readFile(dir.filePath("server.crt")), QSsl::Pem);
    // The algorithm is not detected from the file: QSsl::Ec has to match the "ec" key type
    // requested above.
    m_serverKey = QSslKey(readFile(dir.filePath("server.key")), QSsl::Ec, QSsl::Pem);
    if (m_caCertificate.isNull() || m_serverCertificate.isNull() || m_serverKey.isNull()) {
        m_error = QStringLiteral("openssl output could not be loaded");
        return false;
    }
    return true;
}

QSslConfiguration TestCa::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_serverCertificate);
    configuration.setPrivateKey(m_serverKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificates
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

QSslConfiguration TestCa::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Setting the list replaces the system roots and stops Qt from loading them on demand.
    configuration.setCaCertificates({m_caCertificate});
    // With this CA as the only root, a server certificate signed by another authority fails the
    // check.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace vandrel::testing
