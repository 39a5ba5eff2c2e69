/*
 * Turns a bootstrap plan into a messaging client, or into an empty value and a log line when the
 * plan allows none, and separately builds a lease-only client that is given no token cache.
 */
#include "state/home/home_messaging_client.h"

#include "base/log/log.h"
#include "net/im/im_client.h"

namespace vandrel {

HomeMessagingClient makeHomeMessagingClient(const ImBootstrapPlan& plan, const ImConfig& config,
                                            const RoomClientMetadata& metadata, ServiceTokenCache* tokens)
{
    const QString tag = QStringLiteral("im");
    switch (plan.authMode) {
    case ImAuthMode::disabled:
        Log::i(tag, QStringLiteral("disabled: no authenticated identity"));
        return {};
    case ImAuthMode::devSession:
        return {.client = ImClient::devSession(config.baseUrl, metadata), .principalSub = std::nullopt};
    case ImAuthMode::bothConfigured:
        Log::w(tag, QStringLiteral("disabled: Bearer and dev session are mutually exclusive"));
        return {};
    case ImAuthMode::bearer:
        break;
    }
    // Only a bearer plan gets here, as the other modes have returned. The cache is passed on as a
    // plain pointer, so ownership stays with the caller.
    if (!tokens) {
        Log::w(tag, QStringLiteral("disabled: v2 identity has no shared token cache"));
        return {};
    }
    return {.client = ImClient::bearer(config.baseUrl, metadata, tokens), .principalSub = plan.principalSub};
}

std::shared_ptr<ImClient> makePushLeaseRevoker(const ImConfig& config, const RoomClientMetadata& metadata)
{
    return ImClient::leaseOnly(config.baseUrl, metadata);
}

} // namespace vandrel
