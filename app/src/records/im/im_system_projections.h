#pragma once

#include "records/im/im_agent_presentation_status.h"
#include "records/im/im_agent_profile_change.h"
#include "records/im/im_recall_info.h"
#include "records/wire_rules.h"

#include <optional>

namespace vandrel {

// The system projections one message carries. Each parser requires its own event type, so
// at most one of them is set on a decoded message.
struct ImSystemProjections {
    std::optional<ImAgentPresentationStatus> agentStatus;
    std::optional<ImRecallInfo> recall;
    std::optional<ImAgentProfileChange> profileChange;

    // All three parsers on the same "system" value; the profile change is skipped for a
    // restricted message. Type errors of the parsers propagate.
    static ImSystemProjections fromSystem(const Json& value, bool restricted);

    bool isEmpty() const { return !agentStatus && !recall && !profileChange; }

    // The "system" object rebuilt from the first projection present (recall, then profile
    // change, then agent status), keys "v", "event_type", "actor", "targets", payload;
    // JSON null when there is none.
    Json toJson() const;

    friend bool operator==(const ImSystemProjections&, const ImSystemProjections&) = default;
};

} // namespace vandrel
