/*
 * Decodes replies about agents, their rooms and their runs, and encodes agents and runs back to
 * JSON. Composite replies reuse the smaller decoders: a page runs ImAgent::fromJson over its list,
 * a direct result goes through ImAgentRoom, and a retry result through ImAgentInvocation. The add,
 * remove and avatar results keep no data, so their decoders only check numbers. An exception from
 * a nested decoder passes straight through, leaving the caller without a partial result.
 */
#include "records/im/im_agent_records.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_records.h"

#include <utility>

namespace vandrel {

ImAgent ImAgent::fromJson(const Json& object)
{
    ImAgent agent;
    agent.agentId = stringOrEmpty(object, "agent_id");
    agent.displayName = stringOrEmpty(object, "display_name");
    agent.avatarUrl = stringOrNull(object, "avatar_url");
    agent.runtimeKind = stringOrEmpty(object, "runtime_kind");
    agent.shared = trueOnly(object, "shared");
    // Unlike the optional avatar, the version is read with reqInt, so a value of the wrong type
    // fails the whole agent.
    agent.visibilityVersion = reqInt(object, "visibility_version");
    return agent;
}

Json ImAgent::toJson() const
{
    Json json = Json::object();
    json["agent_id"] = textJson(agentId);
    json["display_name"] = textJson(displayName);
    // An unset avatar leaves the key out, which keeps it distinct from an avatar set to an empty
    // text.
    if (avatarUrl)
        json["avatar_url"] = textJson(*avatarUrl);
    json["runtime_kind"] = textJson(runtimeKind);
    json["shared"] = shared;
    json["visibility_version"] = visibilityVersion;
    return json;
}

ImAgentPage ImAgentPage::fromJson(const Json& object)
{
    // One agent that throws fails the whole page, so a caller never gets a list with that agent
    // silently missing.
    QList<ImAgent> agents = ImRoomSummary::decodeList(imField(object, "agents"), &ImAgent::fromJson);
    return ImAgentPage{std::move(agents), stringOrNull(object, "next_cursor")};
}

ImAgentRoom ImAgentRoom::fromJson(const Json& object)
{
    // The id is the only part of the room that is kept. It may be empty, so a caller must check it
    // before using the room.
    return ImAgentRoom{stringOrEmpty(object, "room_id")};
}

ImAgentDirectResult ImAgentDirectResult::fromJson(const Json& object)
{
    ImAgentRoom room = ImAgentRoom::fromJson(nestedObject(object, "room"));
    // Read only to confirm the reply's shape.
    reqInt(object, "agent_membership_epoch");
    return ImAgentDirectResult{std::move(room)};
}

ImAgentRoomAddResult ImAgentRoomAddResult::fromJson(const Json& object)
{
    // Both values are dropped; the calls matter for the exception they raise on a wrong type.
    // Without them a malformed reply would count as a successful add.
    reqInt(object, "agent_membership_epoch");
    reqInt(object, "join_seq");
    return ImAgentRoomAddResult{};
}

ImAgentRoomRemoveResult ImAgentRoomRemoveResult::fromJson(const Json& object)
{
    // Read for its type check alone, as in the add result.
    reqInt(object, "leave_seq");
    return ImAgentRoomRemoveResult{};
}

ImAgentRoomAvatarResult ImAgentRoomAvatarResult::fromJson(const Json& object)
{
    // Neither number reaches the caller, so a returned result says only that the reply had the
    // expected shape.
    reqInt(object, "profile_version");
    reqInt(object, "system_room_seq");
    return ImAgentRoomAvatarResult{};
}

ImAgentInvocationStatusKind imAgentInvocationStatusKindOf(const QString& status)
{
    if (status == QLatin1String("queued"))
        return ImAgentInvocationStatusKind::queued;
    if (status == QLatin1String("running"))
        return ImAgentInvocationStatusKind::running;
    if (status == QLatin1String("succeeded"))
        return ImAgentInvocationStatusKind::succeeded;
    if (status == QLatin1String("failed"))
        return ImAgentInvocationStatusKind::failed;
    if (status == QLatin1String("cancelled"))
        return ImAgentInvocationStatusKind::cancelled;
    // The fallback keeps decoding tolerant: an unfamiliar status does not raise, and it is neither
    // polled nor retried.
    return ImAgentInvocationStatusKind::unknown;
}

ImAgentInvocation ImAgentInvocation::fromJson(const Json& object)
{
    ImAgentInvocation invocation;
    invocation.invocationId = stringOrEmpty(object, "invocation_id");
    // The trigger numbers, epoch and attempt are read with reqInt, so a wrong type in one of them
    // abandons the invocation.
    invocation.triggerMsgId = reqInt(object, "trigger_msg_id");
    invocation.triggerRoomSeq = reqInt(object, "trigger_room_seq");
    invocation.agentId = stringOrEmpty(object, "agent_id");
    invocation.agentMembershipEpoch = reqInt(object, "agent_membership_epoch");
    invocation.status = stringOrEmpty(object, "status");
    invocation.waitReason = stringOrNull(object, "wait_reason");
    invocation.attempt = reqInt(object, "attempt");
    invocation.retryable = trueOnly(object, "retryable");
    invocation.failureCode = stringOrNull(object, "failure_code");
    invocation.retryAfterAt = stringOrNull(object, "retry_after_at");
    // Left unset when there is no reply, so that callers need no special number for "none".
    invocation.replyMsgId = optInt(object, "reply_msg_id");
    invocation.replyRoomSeq = optInt(object, "reply_room_seq");
    invocation.updatedAt = stringOrEmpty(object, "updated_at");
    return invocation;
}

QList<ImAgentInvocation> ImAgentInvocation::listFromStatusReply(const Json& reply)
{
    // The same decoder serves status lists and the single invocation of a retry reply, so a change
    // to its rules affects both.
    return ImRoomSummary::decodeList(imField(reply, "invocations"), &ImAgentInvocation::fromJson);
}

Json ImAgentInvocation::toJson() const
{
    Json json = Json::object();
    json["invocation_id"] = textJson(invocationId);
    json["trigger_msg_id"] = triggerMsgId;
    json["trigger_room_seq"] = triggerRoomSeq;
    json["agent_id"] = textJson(agentId);
    json["agent_membership_epoch"] = agentMembershipEpoch;
    json["status"] = textJson(status);
    // Unset optionals are skipped here and below; dereferencing one without its check would be
    // undefined behaviour.
    if (waitReason)
        json["wait_reason"] = textJson(*waitReason);
    json["attempt"] = attempt;
    json["retryable"] = retryable;
    if (failureCode)
        json["failure_code"] = textJson(*failureCode);
    if (retryAfterAt)
        json["retry_after_at"] = textJson(*retryAfterAt);
    if (replyMsgId)
        json["reply_msg_id"] = *replyMsgId;
    if (replyRoomSeq)
        json["reply_room_seq"] = *replyRoomSeq;
    json["updated_at"] = textJson(updatedAt);
    return json;
}

bool ImAgentInvocation::needsPolling() const
{
    const ImAgentInvocationStatusKind kind = statusKind();
    // Finished and unknown runs both give false, so polling ends for either.
    return kind == ImAgentInvocationStatusKind::queued || kind == ImAgentInvocationStatusKind::running;
}

bool ImAgentInvocation::canRetry() const
{
    // Both conditions are needed: "failed" with retryable false gives false, and so does "running"
    // with retryable true.
    return statusKind() == ImAgentInvocationStatusKind::failed && retryable;
}

ImAgentInvocationRetryResult ImAgentInvocationRetryResult::fromJson(const Json& object)
{
    // nestedObject supplies the object to decode, so the status and number rules are those of a
    // listed invocation.
    return ImAgentInvocationRetryResult{ImAgentInvocation::fromJson(nestedObject(object, "invocation"))};
}

} // namespace vandrel
