#pragma once

#include "fake_http_server.h"

#include <QString>

#include <optional>

namespace vandrel::standin {

// The user centre of the configuration-centre service ("/confc/api.do"), for the garment tab of
// the login page: the demo phone and code sign in, the account may enter one enterprise with
// one wholesale tenant, and choosing it binds the session, so the Pellum route can be tried.
class StandinUserCentre {
public:
    using Request = testing::FakeHttpServer::Request;
    using Reply = testing::FakeHttpServer::Reply;

    // The reply for a request to "/confc/api.do"; none for any other path.
    std::optional<Reply> handle(const Request& request);

private:
    Reply login(const Json& parameters);
    Reply tenants(const Json& parameters) const;
    Reply selectTenant(const Json& parameters) const;
};

} // namespace vandrel::standin
