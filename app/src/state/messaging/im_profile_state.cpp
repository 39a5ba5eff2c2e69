/*
 * Wraps two profile requests so that an answer is used only if stillCurrent holds after the await,
 * during which the signed-in user may have changed.
 */
#include "state/messaging/im_profile_state.h"

#include "base/errors.h"
#include "records/wire_rules.h"

#include <utility>

namespace vandrel {

QCoro::Task<bool> loadImProfileSnapshotIfCurrent(ImProfileApi& api, QString expectedPrincipal,
                                                 std::function<bool()> stillCurrent,
                                                 std::function<void(const ImProfile&)> sink)
{
    const ImProfile profile = co_await api.profileGet();
    // An empty stillCurrent counts as not current, so the sink is not called.
    if (!stillCurrent || !stillCurrent() || profile.principal != expectedPrincipal)
        co_return false;
    if (sink)
        sink(profile);
    co_return true;
}

QCoro::Task<std::optional<QString>>
setImProfileSignatureIfCurrent(ImProfileApi& api, std::function<bool()> stillCurrent, QString signature)
{
    const std::optional<QString> stored = co_await api.profileSignatureSet(std::move(signature));
    // Checked after the request, so the service may already hold the new signature when this
    // throws.
    if (!stillCurrent || !stillCurrent())
        throw StateError(QStringLiteral("stale profile signature response"));
    co_return normalizeImSignature(stored.value_or(QString()));
}

} // namespace vandrel
