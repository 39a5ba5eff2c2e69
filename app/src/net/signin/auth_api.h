#pragma once

#include "net/signin/crm_sign_in_settings.h"
#include "records/identity/login_result.h"
#include "records/hub/hub_config.h"

#include <QString>

#include <QCoroTask>

#include <memory>

class QNetworkAccessManager;

namespace vandrel {

// Client of the hub sign-in service used by the CRM provider: asks for an SMS code and signs
// in with it. Both generations of the service's answer become a LoginResult; every failure is
// an AuthException with a Chinese message fit for the user.
class AuthApi {
public:
    // Which call failed with 401 decides the message shown for it.
    enum class Endpoint { login, sendCaptcha };

    // `baseUrl` is the http(s) origin of the hub address; request URLs are it plus the path.
    explicit AuthApi(QString baseUrl = HubConfig::authBaseFrom(), CrmSignInSettings settings = {});

    const QString& baseUrl() const { return m_baseUrl; }

    // Completes once the service accepted the request to send a code to `mobile`.
    QCoro::Task<> sendCaptcha(const QString& mobile) const;
    QCoro::Task<LoginResult> login(const QString& mobile, const QString& captcha) const;

    // The message shown for a reply with a status outside 2xx (server text first, then a
    // message by status).
    static QString messageForStatus(int status, const QByteArray& body, Endpoint endpoint);
    // The device-hub address of a legacy team credential: the sign-in origin's host and port
    // over WebSocket ("https" becomes "wss", "http" "ws"), path "/ws".
    static QString hubUrlFor(const QString& baseUrl);

private:
    QString m_baseUrl;
    CrmSignInSettings m_settings;
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace vandrel
