#pragma once

#include <QString>

namespace vandrel {

// The state of one agent run.
enum class ImAgentInvocationStatusKind { queued, running, succeeded, failed, cancelled, unknown };

// The kind of the same name for exactly "queued", "running", "succeeded", "failed" or
// "cancelled"; unknown for anything else (other capitalisation and the empty text included).
ImAgentInvocationStatusKind imAgentInvocationStatusKindOf(const QString& status);

} // namespace vandrel
