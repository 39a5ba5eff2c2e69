#pragma once

#include "net/im/im_profile_push_api.h"
#include "records/im/im_member_records.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

// The signed-in user's own messaging profile is applied only while the identity that asked is
// still the signed-in one: an answer for someone who has left must not show up for the next
// person. The API is used before the first suspension only; the caller keeps it alive that long.

// Asks "/profile.get" and hands the profile to `sink` when `stillCurrent` holds once it
// answered and the profile is `expectedPrincipal`'s. True when it was handed over. Request
// failures pass to the caller.
QCoro::Task<bool> loadImProfileSnapshotIfCurrent(ImProfileApi& api, QString expectedPrincipal,
                                                 std::function<bool()> stillCurrent,
                                                 std::function<void(const ImProfile&)> sink);

// Sets the signature and answers the stored one, trimmed (blank: none), when `stillCurrent`
// holds once the service answered; otherwise fails with StateError "stale profile signature
// response". Request failures pass to the caller.
QCoro::Task<std::optional<QString>>
setImProfileSignatureIfCurrent(ImProfileApi& api, std::function<bool()> stillCurrent, QString signature);

} // namespace vandrel
