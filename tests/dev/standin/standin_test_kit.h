#pragma once

#include "net/identity/quorlin_identity_api.h"
#include "net/im/im_client.h"
#include "net/signin/crm_sign_in_client.h"
#include "net/token/service_token_cache.h"
#include "records/identity/login_result.h"
#include "records/json_input.h"
#include "standin_services.h"
#include "test_wait.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vandrel::testing {

// A fresh set of stand-ins on ports of the system's choosing, trusted the way a development
// build trusts them, with the demo account signed in through the program's own clients. Each
// kit starts from the seed, so a test that changes the account changes no other test.
class StandinTestKit {
public:
    StandinTestKit()
        : StandinTestKit(standin::StandinServices::Options{})
    {
    }

    // Stand-ins with `options`; without a CA file of their own, they keep their authority in a
    // folder of the kit.
    explicit StandinTestKit(standin::StandinServices::Options options)
    {
        options.port = 0;
        if (options.caFile.isEmpty())
            options.caFile = m_dir.filePath(QStringLiteral("ca.pem"));
        const QString caFile = options.caFile;
        services = std::make_unique<standin::StandinServices>(std::move(options));
        QString error;
        if (!m_dir.isValid() || !services->start(&error))
            qFatal("stand-ins did not start: %s", qPrintable(error));
        QFile ca(caFile);
        if (!ca.open(QIODevice::ReadOnly))
            qFatal("no CA file");
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    QString origin() const { return services->origin(); }

    // The demo account's IM client, with the capabilities of a current program.
    std::shared_ptr<ImClient> im()
    {
        if (m_client)
            return m_client;
        const CrmSignInClient signIn(origin());
        awaitTask(signIn.sendCaptcha(QStringLiteral("13900000001")));
        const LoginResult login =
            awaitTask(signIn.login(QStringLiteral("13900000001"), QStringLiteral("246810")));
        const StoredAppSession session = *StoredAppSession::fromLoginResult(login);
        m_tokens = sharedServiceTokenCache(
            std::make_shared<const QuorlinIdentityApi>(session.appSession, session.identityApiUrl),
            session.me);
        m_client = ImClient::bearer(origin() + QStringLiteral("/im"),
                                    RoomClientMetadata::create(100, {RoomClientMetadata::kManagedFileReadV2},
                                                               QStringLiteral("1.0.0")),
                                    m_tokens.get());
        return m_client;
    }

    // A control request of the stand-ins ("GET im/state", "POST im/peer-message", ...).
    Json control(const QByteArray& method, const QString& path)
    {
        QNetworkAccessManager network;
        const QNetworkRequest request(QUrl(origin() + QStringLiteral("/_standin/") + path));
        QNetworkReply* reply = method == "GET" ? network.get(request) : network.post(request, QByteArray());
        [[maybe_unused]] const bool done = waitFor([reply] { return reply->isFinished(); });
        const std::optional<Json> body = parseOutsideJson(QString::fromUtf8(reply->readAll()));
        delete reply;
        return body.value_or(Json());
    }

    // The bytes at an address of the stand-ins, or nothing for a failed fetch.
    QByteArray fetch(const QUrl& url)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        [[maybe_unused]] const bool done = waitFor([reply] { return reply->isFinished(); });
        const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        delete reply;
        return bytes;
    }

    std::unique_ptr<standin::StandinServices> services;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServiceTokenCache> m_tokens;
    std::shared_ptr<ImClient> m_client;
};

} // namespace vandrel::testing
