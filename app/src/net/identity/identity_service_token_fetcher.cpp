/*
 * Fetches service tokens for one identity, asking for the scopes that its record permits for the
 * audience. fetch looks up the scopes and hands over to a coroutine that owns what it needs, so
 * the fetcher may go away during the exchange. sharedServiceTokenCache puts such a fetcher behind
 * a cache.
 */
#include "net/identity/identity_service_token_fetcher.h"

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "net/token/service_token_cache.h"
#include "records/identity/service_token.h"

namespace vandrel {

namespace {

// Keeps the client alive for the whole exchange, whoever else lets go of it meanwhile.
QCoro::Task<ServiceToken> exchange(std::shared_ptr<const QuorlinIdentityApi> identityApi, QString audience,
                                   QStringList scopes)
{
    co_return co_await identityApi->tokenExchange(std::move(audience), std::move(scopes));
}

} // namespace

IdentityServiceTokenFetcher::IdentityServiceTokenFetcher(
    std::shared_ptr<const QuorlinIdentityApi> identityApi, Me me)
    : m_identityApi(std::move(identityApi))
    , m_me(std::move(me))
{
}

// This is a plain function, not a coroutine, so the ArgumentError is thrown at the call itself and
// not when the task is awaited.
QCoro::Task<ServiceToken> IdentityServiceTokenFetcher::fetch(QString audience)
{
    const std::optional<QStringList> scopes = serviceTokenScopesFor(m_me, audience);
    if (!scopes)
        throw ArgumentError(QStringLiteral("audience"),
                            QStringLiteral("no service-token exchange is permitted for this identity"));
    // The client pointer and the scopes are copied into the coroutine's frame; the local scopes
    // end when this function returns.
    return exchange(m_identityApi, std::move(audience), *scopes);
}

std::unique_ptr<ServiceTokenCache>
sharedServiceTokenCache(std::shared_ptr<const QuorlinIdentityApi> identityApi, const Me& me, QObject* parent)
{
    return std::make_unique<ServiceTokenCache>(
        std::make_shared<IdentityServiceTokenFetcher>(std::move(identityApi), me), parent);
}

} // namespace vandrel
