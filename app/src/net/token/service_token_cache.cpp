/*
 * Keeps one token per audience and lets concurrent callers share a single exchange. tokenFor
 * answers from m_entries while enough lifetime remains; otherwise it joins or starts a flight,
 * whose exchangeAndInstall stores the new token and leaves a copy for the waiters. m_generation
 * ties the parts together: invalidateAll and clear raise it, and work begun under an older value
 * neither stores nor returns a token. Code that resumes after a wait checks that the cache still
 * exists before touching its members.
 */
#include "net/token/service_token_cache.h"

#include "base/clock.h"
#include "base/errors.h"

#include <exception>

namespace vandrel {

ServiceTokenCacheClearedException::ServiceTokenCacheClearedException()
    : std::runtime_error("ServiceTokenCacheClearedException()")
{
}

ServiceTokenCacheInvalidatedException::ServiceTokenCacheInvalidatedException()
    : std::runtime_error("ServiceTokenCacheInvalidatedException()")
{
}

ServiceTokenCache::ServiceTokenCache(std::shared_ptr<ServiceTokenFetcher> fetcher, QObject* parent)
    : QObject(parent)
    , m_fetcher(std::move(fetcher))
{
}

ServiceTokenCache::~ServiceTokenCache() = default;

QCoro::Task<ServiceToken> ServiceTokenCache::tokenFor(QString audience)
{
    if (!ServiceToken::isOneToken(audience))
        throw ArgumentError(QStringLiteral("audience"), QStringLiteral("must be one non-empty token"));
    if (m_cleared)
        throw ServiceTokenCacheClearedException();

    // Remembered before the wait, to notice afterwards that the tokens were invalidated meanwhile.
    const quint64 generation = m_generation;
    const QDateTime now = Clock::instance().now();
    // A token that expires at 12:05:00 is served until just before 12:04:00; at that moment
    // exactly 60 s remain, the comparison fails and a new exchange is due.
    if (const auto entry = m_entries.find(audience);
        entry != m_entries.end() && entry->second.expiresAt > now.addSecs(kRefreshMargin.count()))
        co_return ServiceToken{entry->second.token}; // a copy: the cache keeps its own

    auto record = m_flights.find(audience);
    if (record == m_flights.end() || record->second.generation != generation)
        record = m_flights
                     .insert_or_assign(audience,
                                       FlightRecord{++m_nextFlightId, generation, std::make_shared<Flight>(),
                                                    std::make_shared<std::optional<CacheEntry>>()})
                     .first;
    // A copy, because the exchange erases its record from the map when it ends; the copy keeps the
    // flight and the `installed` slot alive for this waiter.
    const FlightRecord flight = record->second;
    // Joins the running exchange; starts one (with this caller's time) when none runs.
    QCoro::Task<> wait = flight.flight->run([&] {
        return exchangeAndInstall(QPointer<ServiceTokenCache>(this), m_fetcher, audience, generation, now,
                                  flight.id, flight.installed);
    });

    const QPointer<ServiceTokenCache> self(this);
    std::exception_ptr error;
    try {
        co_await std::move(wait);
    } catch (...) {
        // Held back instead of passed on at once: whether the caller sees it depends on the state
        // of the cache checked below.
        error = std::current_exception();
    }
    if (!self)
        throw ServiceTokenCacheClearedException();
    const std::optional<CacheEntry> entry = *flight.installed;
    // Read from the flight's own slot and not from m_entries, so the waiter gets its token even if
    // the entry was dropped before it resumed.
    if (!error && entry && !m_cleared && m_generation == generation)
        co_return ServiceToken{entry->token};
    // A fetch error counts only if the generation is unchanged; after invalidateAll or clear the
    // caller gets the matching exception below instead.
    if (error && m_generation == generation)
        std::rethrow_exception(error);
    if (m_cleared)
        throw ServiceTokenCacheClearedException();
    throw ServiceTokenCacheInvalidatedException();
}

QCoro::Task<> ServiceTokenCache::exchangeAndInstall(QPointer<ServiceTokenCache> cache,
                                                    std::shared_ptr<ServiceTokenFetcher> fetcher,
                                                    QString audience, quint64 generation, QDateTime startedAt,
                                                    quint64 flightId, Installed installed)
{
    std::optional<ServiceToken> token;
    std::exception_ptr error;
    try {
        token = co_await fetcher->fetch(audience);
    } catch (...) {
        error = std::current_exception();
    }
    if (cache) {
        // The id is compared because invalidateAll may have removed this flight and a later caller
        // started another for the same audience; that newer record must stay.
        const auto record = cache->m_flights.find(audience);
        if (record != cache->m_flights.end() && record->second.id == flightId)
            cache->m_flights.erase(record);
    }
    // An exchange that ends after the tokens were invalidated or cleared stores nothing.
    if (!cache || cache->m_generation != generation)
        co_return;
    if (error)
        std::rethrow_exception(error);
    if (token->audience != audience)
        throw StateError(QStringLiteral("service token audience mismatch"));
    if (token->expiresIn < 1)
        throw StateError(QStringLiteral("service token expiry must be positive"));
    // Counted from the time before the request was sent, so the time spent on the exchange
    // shortens the assumed life: sent at 12:00:00 with 300 s gives 12:05:00, however late the
    // reply came.
    const CacheEntry entry{*token, startedAt.addSecs(token->expiresIn)};
    cache->m_entries.insert_or_assign(audience, entry);
    *installed = entry;
}

void ServiceTokenCache::invalidateIfCurrent(const QString& audience, const QString& rejectedAccessToken)
{
    // The comparison protects a renewed token: if B has replaced A, a late rejection of A changes
    // nothing.
    const auto entry = m_entries.find(audience);
    if (entry != m_entries.end() && entry->second.token.accessToken == rejectedAccessToken)
        m_entries.erase(entry);
}

std::optional<ServiceToken> ServiceTokenCache::currentToken(const QString& audience,
                                                            std::chrono::milliseconds minimumRemaining) const
{
    if (minimumRemaining.count() < 0)
        throw ArgumentError(QStringLiteral("minimumRemaining"), QStringLiteral("must not be negative"));
    if (m_cleared)
        return std::nullopt;
    const auto entry = m_entries.find(audience);
    // No refresh margin applies here. With the default minimum a token with 30 s left is returned,
    // though tokenFor would already exchange it.
    if (entry == m_entries.end()
        || entry->second.expiresAt <= Clock::instance().now().addMSecs(minimumRemaining.count()))
        return std::nullopt;
    return entry->second.token;
}

// Gives the stored time even if it has passed; only a missing entry or a cleared cache gives none.
std::optional<QDateTime> ServiceTokenCache::expiresAtFor(const QString& audience) const
{
    if (m_cleared)
        return std::nullopt;
    const auto entry = m_entries.find(audience);
    if (entry == m_entries.end())
        return std::nullopt;
    return entry->second.expiresAt;
}

void ServiceTokenCache::invalidateAll()
{
    if (m_cleared)
        return;
    // Running exchanges are not stopped. The new generation makes their results worthless, and
    // their waiters get ServiceTokenCacheInvalidatedException.
    ++m_generation;
    m_entries.clear();
    m_flights.clear();
}

void ServiceTokenCache::clear()
{
    if (m_cleared)
        return;
    // Set along with the new generation, so callers still waiting get the cleared exception and
    // not the invalidated one, which would invite another try.
    m_cleared = true;
    ++m_generation;
    m_entries.clear();
    m_flights.clear();
}

} // namespace vandrel
