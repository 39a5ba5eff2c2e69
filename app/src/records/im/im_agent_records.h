#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The records of the IM service's agent calls: the agent list, the direct room with an agent,
// adding and removing agents in a room, and the agent runs a message triggers.

// An AI agent the user may talk to, one entry of an "/agent.list" page.
struct ImAgent {
    // The agent's principal is "agent:" followed by this id.
    QString agentId;
    QString displayName;
    std::optional<QString> avatarUrl;
    QString runtimeKind;
    // Shared with the user by somebody else.
    bool shared = false;
    qint64 visibilityVersion = 0;

    // Raises ImWireTypeError for a non-numeric "visibility_version".
    static ImAgent fromJson(const Json& object);
    // "agent_id", "display_name", "avatar_url" only when set, "runtime_kind", "shared",
    // "visibility_version".
    Json toJson() const;

    friend bool operator==(const ImAgent&, const ImAgent&) = default;
};

// One page of "/agent.list".
struct ImAgentPage {
    QList<ImAgent> agents;
    // The cursor of the next page; null on the last page.
    std::optional<QString> nextCursor;

    // "agents" is an object list (not an array: no agents); one agent with a non-numeric
    // version fails the page (ImWireTypeError). "next_cursor" string-or-null.
    static ImAgentPage fromJson(const Json& object);

    friend bool operator==(const ImAgentPage&, const ImAgentPage&) = default;
};

// The room of an "/agent.direct.ensure" reply. The reply also names its title, type, scene
// and phase; the room list refresh brings those, so only the id is kept.
struct ImAgentRoom {
    QString roomId;

    // Never raises.
    static ImAgentRoom fromJson(const Json& object);

    friend bool operator==(const ImAgentRoom&, const ImAgentRoom&) = default;
};

// The reply of "/agent.direct.ensure": the direct room with an agent.
struct ImAgentDirectResult {
    ImAgentRoom room;

    // A missing or malformed "room" gives a room with an empty id. "agent_membership_epoch"
    // is not kept but must be a number or null, else ImWireTypeError.
    static ImAgentDirectResult fromJson(const Json& object);

    friend bool operator==(const ImAgentDirectResult&, const ImAgentDirectResult&) = default;
};

// The replies of "/agent.room.add", "/agent.room.remove" and "/agent.room.avatar.set". Nothing
// of them is kept: the caller goes by the call's success and then refreshes the room's roster;
// decoding only confirms the reply's shape.

struct ImAgentRoomAddResult {
    // Raises ImWireTypeError unless "agent_membership_epoch" and "join_seq" are numbers, null or absent.
    static ImAgentRoomAddResult fromJson(const Json& object);

    friend bool operator==(const ImAgentRoomAddResult&, const ImAgentRoomAddResult&) = default;
};

struct ImAgentRoomRemoveResult {
    // Raises ImWireTypeError unless "leave_seq" are numbers, null or absent.
    static ImAgentRoomRemoveResult fromJson(const Json& object);

    friend bool operator==(const ImAgentRoomRemoveResult&, const ImAgentRoomRemoveResult&) = default;
};

struct ImAgentRoomAvatarResult {
    // Raises ImWireTypeError unless "profile_version" and "system_room_seq" are numbers, null or absent.
    static ImAgentRoomAvatarResult fromJson(const Json& object);

    friend bool operator==(const ImAgentRoomAvatarResult&, const ImAgentRoomAvatarResult&) = default;
};

// The state of one agent run.
enum class ImAgentInvocationStatusKind { queued, running, succeeded, failed, cancelled, unknown };

// The kind of the same name for exactly "queued", "running", "succeeded", "failed" or
// "cancelled"; unknown for anything else (other capitalisation and the empty text included).
ImAgentInvocationStatusKind imAgentInvocationStatusKindOf(const QString& status);

// One agent run triggered by a message, from "/agent.invocation.status" and
// "/agent.invocation.retry". The fields stand in the order the wire form reads them.
struct ImAgentInvocation {
    QString invocationId;
    // The message that started the run and its room sequence number.
    qint64 triggerMsgId = 0;
    qint64 triggerRoomSeq = 0;
    QString agentId;
    qint64 agentMembershipEpoch = 0;
    // "queued", "running", "succeeded", "failed", "cancelled" or another word.
    QString status;
    // Why a queued run waits.
    std::optional<QString> waitReason;
    qint64 attempt = 0;
    // The service allows a retry of a failed run.
    bool retryable = false;
    std::optional<QString> failureCode;
    // Earliest time of a retry.
    std::optional<QString> retryAfterAt;
    // The agent's reply, once there is one.
    std::optional<qint64> replyMsgId;
    std::optional<qint64> replyRoomSeq;
    // ISO 8601.
    QString updatedAt;

    // Raises ImWireTypeError for a non-numeric id, sequence number, epoch or attempt.
    static ImAgentInvocation fromJson(const Json& object);
    // The "invocations" of an "/agent.invocation.status" reply, an object list; one broken
    // invocation fails the whole reply.
    static QList<ImAgentInvocation> listFromStatusReply(const Json& reply);
    // Nullable texts and numbers only when set; see the field order above.
    Json toJson() const;

    ImAgentInvocationStatusKind statusKind() const { return imAgentInvocationStatusKindOf(status); }
    // Still queued or running: the room keeps polling it.
    bool needsPolling() const;
    // Failed and retryable; no other status may be retried, whatever "retryable" says.
    bool canRetry() const;

    friend bool operator==(const ImAgentInvocation&, const ImAgentInvocation&) = default;
};

// The reply of "/agent.invocation.retry": the invocation as it stands after the retry
// request. The reply's "applied" flag is not kept.
struct ImAgentInvocationRetryResult {
    ImAgentInvocation invocation;

    // A missing or malformed "invocation" gives an empty invocation (status kind unknown);
    // a non-numeric integer inside it raises ImWireTypeError.
    static ImAgentInvocationRetryResult fromJson(const Json& object);

    friend bool operator==(const ImAgentInvocationRetryResult&,
                           const ImAgentInvocationRetryResult&) = default;
};

} // namespace vandrel
