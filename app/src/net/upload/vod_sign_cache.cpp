/*
 * Holds one upload signature in a State that the cache and its running fetch share. get answers
 * from that state while the expiry lies ahead of the clock; otherwise it goes through the flight,
 * where fetchAndHold stores the result and awaitFlight turns it into a lease marked as not cached.
 * invalidate empties the same state.
 */
#include "net/upload/vod_sign_cache.h"

#include "base/clock.h"
#include "base/platform/serial_chain.h"
#include "records/im/vod_records.h"

#include <algorithm>
#include <utility>

namespace vandrel {

VodSignCache::VodSignCache(WallClock wallClock)
    : m_state(std::make_shared<State>())
{
    m_state->wallClock =
        wallClock ? std::move(wallClock) : WallClock([] { return Clock::instance().nowMs() / 1000.0; });
}

QCoro::Task<VodSignLease> VodSignCache::get(Fetch fetch)
{
    if (m_state->signature && m_state->expiresAt > m_state->wallClock())
        return readyTask(VodSignLease{.signature = *m_state->signature, .fromCache = true});
    // The flight holds the state rather than this, so storing the result stays valid even if the
    // cache is gone by then.
    std::shared_ptr<State> state = m_state;
    return awaitFlight(
        m_flight.run([state, fetch = std::move(fetch)] { return fetchAndHold(state, fetch); }));
}

void VodSignCache::invalidate()
{
    m_state->signature.reset();
    m_state->expiresAt = 0;
}

QCoro::Task<QString> VodSignCache::fetchAndHold(std::shared_ptr<State> state, Fetch fetch)
{
    const QString signature = co_await fetch();
    const double now = state->wallClock();
    const std::optional<qint64> expireTime = parseVodSignExpireTime(signature);
    // An expiry 1000 s ahead is held for 700 s, one 86400 s ahead for the capped 14400 s, and one
    // 300 s ahead or less not at all.
    const double ttl = expireTime ? std::min(double(*expireTime) - now - double(kExpiryMarginSeconds),
                                             double(kMaxHoldSeconds))
                                  : 0.0;
    if (ttl > 0) {
        state->signature = signature;
        state->expiresAt = now + ttl;
    } else {
        state->signature.reset();
        state->expiresAt = 0;
    }
    co_return signature;
}

QCoro::Task<VodSignLease> VodSignCache::awaitFlight(QCoro::Task<QString> flight)
{
    QString signature = co_await std::move(flight);
    co_return VodSignLease{.signature = std::move(signature), .fromCache = false};
}

VodSignCache& defaultVodSignCache()
{
    static VodSignCache cache;
    return cache;
}

} // namespace vandrel
