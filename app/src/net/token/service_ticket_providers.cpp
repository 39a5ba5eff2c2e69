/*
 * Turns cached service tokens into hub tickets, one provider per audience. Each provider call runs
 * ticketFor, which checks the identity, gets a token from the shared ServiceTokenCache, checks
 * again and pairs the token with its expiry. The providers hold the cache weakly, so they may
 * outlive it and then answer none.
 */
#include "net/token/service_ticket_providers.h"

#include "base/errors.h"
#include "net/token/service_token_cache.h"

#include <QPointer>

namespace vandrel {

namespace {

struct TicketParts {
    QString accessToken;
    QDateTime expiresAt;
};

// The parameters are taken by value so that they live in the coroutine frame across the wait.
QCoro::Task<std::optional<TicketParts>> ticketFor(IdentityCurrentCheck isCurrent,
                                                  QPointer<ServiceTokenCache> cache, QString audience,
                                                  bool forceRefresh)
{
    if (!isCurrent() || !cache)
        co_return std::nullopt;
    if (forceRefresh) {
        ServiceTokenCache* tokens = cache;
        // Goes through the current token because invalidateIfCurrent needs its text. The action
        // works on a copy, so erasing the cache entry leaves `token` intact. An expired token is
        // not seen here, but tokenFor renews it anyway.
        tokens->useCurrentToken(audience, [tokens, &audience](const ServiceToken& token) {
            tokens->invalidateIfCurrent(audience, token.accessToken);
            // The value is unused; useCurrentToken wraps the action's result in an optional, which
            // cannot hold void.
            return true;
        });
    }
    std::optional<ServiceToken> token;
    try {
        token = co_await cache->tokenFor(audience);
    } catch (const ServiceTokenCacheClearedException&) {
        co_return std::nullopt;
    } catch (const ArgumentError&) {
        // The identity may not have tokens of this audience at all.
        co_return std::nullopt;
    }
    // Asked again because the user may have signed out or the cache may have been destroyed during
    // the exchange; a ticket of the former identity must not be handed out.
    if (!isCurrent() || !cache)
        co_return std::nullopt;
    const std::optional<QDateTime> expiresAt = cache->expiresAtFor(audience);
    // The entry can be gone by now, for instance after an invalidation; a ticket is not issued
    // without an expiry.
    if (!expiresAt)
        co_return std::nullopt;
    co_return TicketParts{token->accessToken, *expiresAt};
}

QCoro::Task<std::optional<HubTicket>> hubTicket(IdentityCurrentCheck isCurrent,
                                                QPointer<ServiceTokenCache> cache)
{
    const std::optional<TicketParts> parts =
        co_await ticketFor(std::move(isCurrent), std::move(cache), QStringLiteral("lumadeck-hub"), false);
    if (!parts)
        co_return std::nullopt;
    co_return HubTicket{parts->accessToken, parts->expiresAt};
}

QCoro::Task<std::optional<PraxenHubTicket>> praxenTicket(IdentityCurrentCheck isCurrent,
                                                         QPointer<ServiceTokenCache> cache, bool forceRefresh)
{
    const std::optional<TicketParts> parts = co_await ticketFor(std::move(isCurrent), std::move(cache),
                                                                QStringLiteral("praxen-hub"), forceRefresh);
    if (!parts)
        co_return std::nullopt;
    co_return PraxenHubTicket{parts->accessToken, parts->expiresAt};
}

} // namespace

HubTicketProvider lumadeckHubTicketProvider(IdentityCurrentCheck isCurrent, ServiceTokenCache* cache)
{
    QPointer<ServiceTokenCache> tokens(cache);
    // The lambda only starts the coroutine and copies its captures into it, so a running request
    // does not depend on the provider object staying alive.
    return [isCurrent = std::move(isCurrent), tokens]() { return hubTicket(isCurrent, tokens); };
}

PraxenHubTicketProvider praxenHubTicketProvider(IdentityCurrentCheck isCurrent, ServiceTokenCache* cache)
{
    QPointer<ServiceTokenCache> tokens(cache);
    return [isCurrent = std::move(isCurrent), tokens](bool forceRefresh) {
        return praxenTicket(isCurrent, tokens, forceRefresh);
    };
}

} // namespace vandrel
