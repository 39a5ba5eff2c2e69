#pragma once

#include "net/token/service_token_cache.h"
#include "records/identity/me.h"

#include <QObject>

#include <memory>

namespace vandrel {

class QuorlinIdentityApi;

// Exchanges tokens at the identity service with the scopes the identity's capabilities allow.
// An audience the identity may not have fails with ArgumentError ("audience").
class IdentityServiceTokenFetcher final : public ServiceTokenFetcher {
public:
    IdentityServiceTokenFetcher(std::shared_ptr<const QuorlinIdentityApi> identityApi, Me me);

    QCoro::Task<ServiceToken> fetch(QString audience) override;

private:
    std::shared_ptr<const QuorlinIdentityApi> m_identityApi;
    Me m_me;
};

// The token cache of one signed-in CRM identity.
std::unique_ptr<ServiceTokenCache>
sharedServiceTokenCache(std::shared_ptr<const QuorlinIdentityApi> identityApi, const Me& me,
                        QObject* parent = nullptr);

} // namespace vandrel
