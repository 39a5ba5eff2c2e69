#pragma once

#include "fake_http_server.h"

#include <QString>

namespace vandrel::standin {

// The hub sign-in service ("/auth/send-captcha", "/auth/login") and the CRM identity service
// ("/identity/api.do": me, token exchange, the company directory) of the demo account.
class StandinSignIn {
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    explicit StandinSignIn(QString origin);

    // The reply for a request under "/auth/" or "/identity/"; none for any other path.
    std::optional<Reply> handle(const Request& request);

    // The identity service's address as the sign-in reply names it.
    QString identityApiUrl() const { return m_origin + QStringLiteral("/identity/api.do"); }

    // The token a request carries as "Authorization: Bearer …", when the stand-ins issued it.
    static bool hasStandinBearer(const Request& request);

private:
    Reply sendCaptcha(const Request& request);
    Reply login(const Request& request);
    Reply identity(const Request& request);
    Reply tokenExchange(const Json& parameters);

    QString m_origin;
    int m_issued = 0;
};

} // namespace vandrel::standin
