#pragma once

#include "base/platform/shared_flight.h"
#include "records/identity/service_token.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vandrel {

// Where a service token cache gets new tokens from: one exchange per call. Implementations
// must not touch themselves after their first suspension unless they keep themselves alive;
// the cache keeps the fetcher alive while an exchange runs.
class ServiceTokenFetcher {
public:
    virtual ~ServiceTokenFetcher() = default;
    virtual QCoro::Task<ServiceToken> fetch(QString audience) = 0;
};

// The cache was cleared for good (sign-out, provider switch, identity change): no token of
// that identity will be handed out again.
class ServiceTokenCacheClearedException : public std::runtime_error {
public:
    ServiceTokenCacheClearedException();
    QString toString() const { return QStringLiteral("ServiceTokenCacheClearedException()"); }
};

// The exchange a caller waited for was dropped because every token was invalidated meanwhile
// (the identity is being refreshed); asking again starts a new exchange.
class ServiceTokenCacheInvalidatedException : public std::runtime_error {
public:
    ServiceTokenCacheInvalidatedException();
    QString toString() const { return QStringLiteral("ServiceTokenCacheInvalidatedException()"); }
};

// The short-lived bearer tokens of one signed-in identity, one per audience ("room-service",
// "lumadeck-hub", "praxen-hub"). A token is renewed when 60 s or less remain; callers that ask
// while an exchange runs share it; a token a service rejected is dropped.
//
// For a client that sends bearer requests (the IM client, audience "room-service"):
//   - `tokenFor(audience)` before each request; it fails with the fetcher's error,
//     ServiceTokenCacheInvalidatedException or ServiceTokenCacheClearedException;
//   - on a 401, `invalidateIfCurrent(audience, sentAccessToken)` and send once more with a new
//     `tokenFor` (a token another request already renewed is left alone);
//   - `currentToken(audience, minimumRemaining)` reads the cached token without sending anything.
//
// Times come from Clock::instance(). Owned by whoever made it for the identity; every caller
// still waiting when it is destroyed fails with ServiceTokenCacheClearedException.
class ServiceTokenCache : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefreshMargin{60};

    explicit ServiceTokenCache(std::shared_ptr<ServiceTokenFetcher> fetcher, QObject* parent = nullptr);
    ~ServiceTokenCache() override;

    // ArgumentError ("audience") for an audience that is not one token, checked first.
    QCoro::Task<ServiceToken> tokenFor(QString audience);

    // Drops the audience's token only if it is still `rejectedAccessToken`.
    void invalidateIfCurrent(const QString& audience, const QString& rejectedAccessToken);

    // The cached token when it is valid for more than `minimumRemaining` from now; nothing is
    // sent. ArgumentError ("minimumRemaining") for a negative duration.
    std::optional<ServiceToken> currentToken(const QString& audience,
                                             std::chrono::milliseconds minimumRemaining = {}) const;

    // `action(token)` on the current token (see currentToken), or none.
    template <typename Action>
    auto useCurrentToken(const QString& audience, Action&& action,
                         std::chrono::milliseconds minimumRemaining = {}) const
        -> std::optional<std::invoke_result_t<Action, const ServiceToken&>>
    {
        if (const std::optional<ServiceToken> token = currentToken(audience, minimumRemaining))
            return std::forward<Action>(action)(*token);
        return std::nullopt;
    }

    std::optional<QDateTime> expiresAtFor(const QString& audience) const;

    // Forgets every token and every running exchange; the cache stays usable.
    void invalidateAll();
    // Unusable for good from now on.
    void clear();
    bool isCleared() const { return m_cleared; }

private:
    struct CacheEntry {
        ServiceToken token;
        QDateTime expiresAt;
    };
    // The flight only tells its waiters that the exchange ended (or how it failed); the entry
    // it installed is read from `installed`, so each waiter takes its own copy. (A value handed
    // through the flight itself could be moved out by the first waiter's co_return.)
    using Flight = SharedFlight<void>;
    using Installed = std::shared_ptr<std::optional<CacheEntry>>;
    struct FlightRecord {
        quint64 id = 0;
        quint64 generation = 0;
        std::shared_ptr<Flight> flight;
        Installed installed;
    };

    static QCoro::Task<> exchangeAndInstall(QPointer<ServiceTokenCache> cache,
                                            std::shared_ptr<ServiceTokenFetcher> fetcher, QString audience,
                                            quint64 generation, QDateTime startedAt, quint64 flightId,
                                            Installed installed);

    std::shared_ptr<ServiceTokenFetcher> m_fetcher;
    std::map<QString, CacheEntry> m_entries;
    std::map<QString, FlightRecord> m_flights;
    quint64 m_generation = 0;
    quint64 m_nextFlightId = 0;
    bool m_cleared = false;
};

} // namespace vandrel
