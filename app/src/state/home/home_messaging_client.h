#pragma once

#include "records/im/im_config.h"
#include "records/im/room_client_metadata.h"

#include <QString>

#include <memory>
#include <optional>

namespace vandrel {

class ImClient;
class ServiceTokenCache;

// The messaging client of one signed-in identity as the bootstrap plan decides it: present only
// for a bearer plan with the identity's service-token cache, together with the user's id in
// messaging. Absent means messaging is unavailable for this identity.
struct HomeMessagingClient {
    std::shared_ptr<ImClient> client;
    std::optional<QString> principalSub;

    bool isAvailable() const { return client != nullptr; }
};

// Builds the client the plan allows, logging under "im" why there is none: "disabled: no
// authenticated identity" (I) for a disabled plan, "disabled: v2 identity has no shared token
// cache" (W) for a bearer plan without a cache, "disabled: Bearer and dev session are mutually
// exclusive" (W). A development-session plan is refused by ImClient itself (StateError).
HomeMessagingClient makeHomeMessagingClient(const ImBootstrapPlan& plan, const ImConfig& config,
                                            const RoomClientMetadata& metadata, ServiceTokenCache* tokens);

// The unauthenticated client the home page keeps from its start to revoke push installations
// by their lease after a sign-out, whoever is signed in.
std::shared_ptr<ImClient> makePushLeaseRevoker(const ImConfig& config, const RoomClientMetadata& metadata);

} // namespace vandrel
