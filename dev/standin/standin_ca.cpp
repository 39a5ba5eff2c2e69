#include "standin_ca.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vandrel::standin {

namespace {

const QByteArray kKeyBegin = "-----BEGIN PRIVATE KEY-----";
// A development authority outlives many build folders; the server certificates it signs are
// made anew at each start and need not.
const QString kAuthorityDays = QStringLiteral("3650");
const QString kServerDays = QStringLiteral("30");

// Runs openssl with `arguments` in `dir`; an error text, or "" when it succeeded.
QString runOpenssl(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000))
        return QStringLiteral("cannot start openssl: %1").arg(process.errorString());
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("openssl %1 did not finish").arg(arguments.value(0));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
    return {};
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// Writes `bytes` to a new file readable by the owner only; false when it exists or fails.
bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

struct Authority {
    QSslCertificate certificate;
    QByteArray certificatePem;
    QByteArray keyPem;
};

// The authority in `bytes` (its certificate, then its key), when it can still serve a day.
std::optional<Authority> authorityOf(const QByteArray& bytes)
{
    const qsizetype keyAt = bytes.indexOf(kKeyBegin);
    if (keyAt <= 0)
        return std::nullopt;
    Authority authority;
    authority.certificatePem = bytes.left(keyAt);
    authority.keyPem = bytes.mid(keyAt);
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(authority.certificatePem, QSsl::Pem);
    if (certificates.size() != 1 || certificates.first().isNull()
        || QSslKey(authority.keyPem, QSsl::Ec, QSsl::Pem).isNull())
        return std::nullopt;
    authority.certificate = certificates.first();
    if (authority.certificate.expiryDate() < QDateTime::currentDateTimeUtc().addDays(1))
        return std::nullopt;
    return authority;
}

const QStringList kEcKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

// A new authority's file content, made in `dir`.
QByteArray makeAuthority(const QString& dir, QString* error)
{
    *error = runOpenssl(dir, QStringList{"req", "-x509"} + kEcKey
                                 + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", kAuthorityDays,
                                               "-subj", "/CN=Vandrel Development Stand-in CA", "-addext",
                                               "basicConstraints=critical,CA:TRUE", "-addext",
                                               "keyUsage=critical,keyCertSign,cRLSign"});
    if (!error->isEmpty())
        return {};
    return readSmallFile(dir + QStringLiteral("/ca.crt")) + readSmallFile(dir + QStringLiteral("/ca.key"));
}

// The kept authority, made and put in place first when there is none that serves.
std::optional<Authority> keptAuthority(const QString& authorityFile, QString* error)
{
    if (std::optional<Authority> kept = authorityOf(readSmallFile(authorityFile)))
        return kept;
    const QString folder = QFileInfo(authorityFile).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return std::nullopt;
    }
    // Made beside its place, so that it moves there in one step.
    QTemporaryDir work(folder + QStringLiteral("/.ca-XXXXXX"));
    if (!work.isValid()) {
        *error = QStringLiteral("no folder to make the authority in: %1").arg(work.errorString());
        return std::nullopt;
    }
    const QByteArray made = makeAuthority(work.path(), error);
    if (made.isEmpty())
        return std::nullopt;
    const QString staged = work.filePath(QStringLiteral("authority.pem"));
    if (!writePrivateFile(staged, made)) {
        *error = QStringLiteral("cannot write the new authority");
        return std::nullopt;
    }
    const QByteArray stagedName = QFile::encodeName(staged);
    const QByteArray targetName = QFile::encodeName(authorityFile);
    if (::link(stagedName.constData(), targetName.constData()) != 0) {
        if (errno != EEXIST) {
            *error = QStringLiteral("cannot keep the authority at %1").arg(authorityFile);
            return std::nullopt;
        }
        // Another start put one there meanwhile: that one serves. One there that still cannot
        // serve (damaged, expiring) is replaced.
        if (std::optional<Authority> theirs = authorityOf(readSmallFile(authorityFile)))
            return theirs;
        if (::rename(stagedName.constData(), targetName.constData()) != 0) {
            *error = QStringLiteral("cannot replace the authority at %1").arg(authorityFile);
            return std::nullopt;
        }
    }
    // What is in place now, which a start at the same moment may have replaced.
    if (std::optional<Authority> placed = authorityOf(readSmallFile(authorityFile)))
        return placed;
    *error = QStringLiteral("the authority at %1 cannot be read back").arg(authorityFile);
    return std::nullopt;
}

} // namespace

std::optional<StandinCa> StandinCa::open(const QString& authorityFile, QString* error)
{
    const std::optional<Authority> authority = keptAuthority(authorityFile, error);
    if (!authority)
        return std::nullopt;
    QTemporaryDir work;
    if (!work.isValid()) {
        *error = QStringLiteral("no temporary folder: %1").arg(work.errorString());
        return std::nullopt;
    }
    const QString dir = work.path();
    if (!writePrivateFile(work.filePath(QStringLiteral("ca.key")), authority->keyPem)
        || !writePrivateFile(work.filePath(QStringLiteral("ca.crt")), authority->certificatePem)
        || !writePrivateFile(work.filePath(QStringLiteral("server.ext")),
                             "basicConstraints=critical,CA:FALSE\n"
                             "keyUsage=critical,digitalSignature,keyEncipherment\n"
                             "extendedKeyUsage=serverAuth\n"
                             "subjectAltName=IP:127.0.0.1,DNS:localhost\n")) {
        *error = QStringLiteral("cannot write the server certificate's inputs");
        return std::nullopt;
    }
    const QList<QStringList> steps{
        QStringList{"req"} + kEcKey
            + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.crt", "-days", kServerDays, "-extfile", "server.ext"},
    };
    for (const QStringList& step : steps) {
        *error = runOpenssl(dir, step);
        if (!error->isEmpty())
            return std::nullopt;
    }
    StandinCa ca;
    ca.m_caCertificate = authority->certificate;
    ca.m_serverCertificate =
        QSslCertificate(readSmallFile(work.filePath(QStringLiteral("server.crt"))), QSsl::Pem);
    ca.m_serverKey = QSslKey(readSmallFile(work.filePath(QStringLiteral("server.key"))), QSsl::Ec, QSsl::Pem);
    if (ca.m_serverCertificate.isNull() || ca.m_serverKey.isNull()) {
        *error = QStringLiteral("the server certificate could not be loaded");
        return std::nullopt;
    }
    return ca;
}

QSslConfiguration StandinCa::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_serverCertificate);
    configuration.setPrivateKey(m_serverKey);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace vandrel::standin
