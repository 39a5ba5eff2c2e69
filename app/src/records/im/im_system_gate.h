#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// The event types of the versioned "system" object a message may carry.
inline constexpr const char* kImSystemMessageRecalled = "system.message_recalled";
inline constexpr const char* kImSystemAgentStatus = "system.agent_status";
inline constexpr const char* kImSystemAgentProfileChanged = "system.agent_profile_changed";

// The payload object of a system value when the value is a JSON object with "v" equal to 1,
// "event_type" exactly `eventType` and an object under `payloadKey`; nullptr otherwise.
// Newer versions are ignored rather than guessed at.
const Json* imSystemPayload(const Json& value, const char* eventType, const char* payloadKey);

} // namespace vandrel
