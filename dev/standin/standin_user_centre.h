#pragma once

#include "fake_http_server.h"

#include <QString>

#include <optional>

namespace vandrel::standin {

// The user centre of the configuration-centre service ("/confc/api.do"), for the garment tab of
// the login page: the demo phone and code sign in, the account may enter one enterprise with
// one wholesale tenant, and choosing it binds the session, so the Pellum route can be tried.
// A build that fixes the Pellum provider signs in at the same service with the wholesale
// product's code: the demo account then has two account sets to choose from, and choosing one
// regenerates its session.
class StandinUserCentre {
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    // `origin` is the stand-ins' first port, where the wholesale addresses of a session point.
    explicit StandinUserCentre(QString origin);

    // The reply for a request to "/confc/api.do"; none for any other path.
    std::optional<Reply> handle(const Request& request);

private:
    Reply login(const Json& parameters);
    // The Pellum sign-in's session and its account sets.
    Reply pellumSession(const std::string& sessionId, qint64 bizUnitId) const;
    Reply pellumAccountSets(const Json& parameters) const;
    Reply regenerateSession(const Json& parameters) const;
    Reply tenants(const Json& parameters) const;
    Reply selectTenant(const Json& parameters) const;

    QString m_origin;
};

} // namespace vandrel::standin
