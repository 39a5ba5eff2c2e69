#pragma once

#include "records/hub/hub_config.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

class ServiceTokenCache;

// Answers whether the identity a ticket provider was made for is still the signed-in one. It
// is asked before and after each exchange, so it must stay callable for the provider's life
// (capture a QPointer or a value, never a raw pointer to something that may go away).
using IdentityCurrentCheck = std::function<bool()>;

using HubTicketProvider = std::function<QCoro::Task<std::optional<HubTicket>>()>;
// With `forceRefresh` the cached token is dropped first, so a new one is exchanged.
using PraxenHubTicketProvider = std::function<QCoro::Task<std::optional<PraxenHubTicket>>(bool forceRefresh)>;

// Tickets from the identity's "lumadeck-hub" tokens; none when the identity is no longer
// current, the cache was cleared, or the identity may not open the device hub. Other failures
// reach the caller.
HubTicketProvider lumadeckHubTicketProvider(IdentityCurrentCheck isCurrent, ServiceTokenCache* cache);

// The same for "praxen-hub" tokens.
PraxenHubTicketProvider praxenHubTicketProvider(IdentityCurrentCheck isCurrent, ServiceTokenCache* cache);

} // namespace vandrel
