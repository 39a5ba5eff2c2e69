#include "app/development_ca.h"

#include "base/log/log.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"

#include <QSet>
#include <QSslConfiguration>

namespace vandrel {

namespace {

// A CA file is a certificate or two; anything far larger is not one.
constexpr qint64 kMaxCaFileBytes = 256 * 1024;

} // namespace

QString developmentCaFile()
{
#ifdef VANDREL_DEV_CA_FILE
    return QStringLiteral(VANDREL_DEV_CA_FILE);
#else
    return {};
#endif
}

QList<QSslCertificate> developmentTrustedCertificates(const QString& pemFile)
{
    const StoredFileContent content = readStoredFile(pemFile, kMaxCaFileBytes);
    if (!content.ok())
        return {};
    const QList<QSslCertificate> own = QSslCertificate::fromData(content.bytes, QSsl::Pem);
    if (own.isEmpty())
        return {};
    // Setting the list stops Qt from loading the system's roots on demand, so they go in too.
    // Qt reads every file of the system's folder, and Debian keeps each root there twice (its
    // own file and the bundle of all): each is kept once, or the program holds some hundred
    // parsed certificates, over a megabyte, for nothing.
    const QList<QSslCertificate> all = QSslConfiguration::systemCaCertificates() + own;
    QList<QSslCertificate> trusted;
    QSet<QSslCertificate> seen;
    trusted.reserve(all.size());
    seen.reserve(all.size());
    for (const QSslCertificate& certificate : all) {
        if (!seen.contains(certificate)) {
            seen.insert(certificate);
            trusted.append(certificate);
        }
    }
    return trusted;
}

QCoro::Task<> trustDevelopmentCa()
{
    const QString file = developmentCaFile();
    if (file.isEmpty())
        co_return;
    const QList<QSslCertificate> trusted =
        co_await runOnThreadPool([file] { return developmentTrustedCertificates(file); });
    if (trusted.isEmpty()) {
        Log::w(QStringLiteral("app"), QStringLiteral("development CA not found; are the stand-ins running?"));
        co_return;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    Log::i(QStringLiteral("app"), QStringLiteral("development CA trusted"));
}

} // namespace vandrel
