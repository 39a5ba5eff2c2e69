#pragma once

#include "base/platform/shared_flight.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// A signature for this upload and whether it came from the cache without a fetch.
struct VodSignLease {
    QString signature;
    bool fromCache = false;

    QString toString() const
    {
        return QStringLiteral("VodSignLease(fromCache=")
               + (fromCache ? QStringLiteral("true") : QStringLiteral("false")) + u')';
    }
};

// The VOD upload signature, fetched once and reused by every upload of the process for at most
// four hours, never in its last five minutes, and not at all when its expiry cannot be read.
// Uploads asking while a fetch runs share that fetch, its failure included.
class VodSignCache {
public:
    using Fetch = std::function<QCoro::Task<QString>()>;
    // Seconds since the epoch, with millisecond precision.
    using WallClock = std::function<double()>;

    static constexpr qint64 kMaxHoldSeconds = 14400;
    static constexpr qint64 kExpiryMarginSeconds = 300;

    // `wallClock` defaults to the application clock.
    explicit VodSignCache(WallClock wallClock = {});
    VodSignCache(const VodSignCache&) = delete;
    VodSignCache& operator=(const VodSignCache&) = delete;

    // The held signature while it is valid; otherwise the result of `fetch` (or of the fetch
    // already running).
    QCoro::Task<VodSignLease> get(Fetch fetch);
    // Forgets the held signature; a fetch in flight is left to finish.
    void invalidate();

    // The expiry of the held signature (0 when none), in wall-clock seconds.
    double expiresAt() const { return m_state->expiresAt; }
    bool holdsSignature() const { return m_state->signature.has_value(); }

private:
    struct State {
        std::optional<QString> signature;
        double expiresAt = 0;
        WallClock wallClock;
    };

    static QCoro::Task<QString> fetchAndHold(std::shared_ptr<State> state, Fetch fetch);
    static QCoro::Task<VodSignLease> awaitFlight(QCoro::Task<QString> flight);

    std::shared_ptr<State> m_state;
    SharedFlight<QString> m_flight;
};

// The one cache every VOD client of the process shares.
VodSignCache& defaultVodSignCache();

} // namespace vandrel
