/*
 * Maps one agent run between JSON and Fields, and derives polling and retry decisions from its
 * status. The status is stored as the received word and turned into a kind on each query, so a
 * word without a kind is still kept and written back by toJson.
 */
#include "records/im/im_agent_invocation.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_summary.h"

#include <utility>

namespace vandrel {

ImAgentInvocation::ImAgentInvocation(Fields fields)
    : m_fields(std::move(fields))
{
}

ImAgentInvocation ImAgentInvocation::fromJson(const Json& object)
{
    Fields f;
    f.invocationId = stringOrEmpty(object, "invocation_id");
    f.triggerMsgId = reqInt(object, "trigger_msg_id");
    f.triggerRoomSeq = reqInt(object, "trigger_room_seq");
    f.agentId = stringOrEmpty(object, "agent_id");
    f.agentMembershipEpoch = reqInt(object, "agent_membership_epoch");
    f.status = stringOrEmpty(object, "status");
    f.waitReason = stringOrNull(object, "wait_reason");
    f.attempt = reqInt(object, "attempt");
    f.retryable = trueOnly(object, "retryable");
    f.failureCode = stringOrNull(object, "failure_code");
    f.retryAfterAt = stringOrNull(object, "retry_after_at");
    // The reply numbers are optional so that "no reply yet" stays distinct from the number 0;
    // toJson then leaves their keys out.
    f.replyMsgId = optInt(object, "reply_msg_id");
    f.replyRoomSeq = optInt(object, "reply_room_seq");
    f.updatedAt = stringOrEmpty(object, "updated_at");
    return ImAgentInvocation(std::move(f));
}

QList<ImAgentInvocation> ImAgentInvocation::listFromStatusReply(const Json& reply)
{
    // The imField result is passed on unchecked, so an absent "invocations" is left for decodeList
    // to handle.
    return ImRoomSummary::decodeList(imField(reply, "invocations"), &ImAgentInvocation::fromJson);
}

Json ImAgentInvocation::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    json["invocation_id"] = textJson(f.invocationId);
    json["trigger_msg_id"] = f.triggerMsgId;
    json["trigger_room_seq"] = f.triggerRoomSeq;
    json["agent_id"] = textJson(f.agentId);
    json["agent_membership_epoch"] = f.agentMembershipEpoch;
    json["status"] = textJson(f.status);
    if (f.waitReason)
        json["wait_reason"] = textJson(*f.waitReason);
    json["attempt"] = f.attempt;
    json["retryable"] = f.retryable;
    if (f.failureCode)
        json["failure_code"] = textJson(*f.failureCode);
    if (f.retryAfterAt)
        json["retry_after_at"] = textJson(*f.retryAfterAt);
    if (f.replyMsgId)
        json["reply_msg_id"] = *f.replyMsgId;
    if (f.replyRoomSeq)
        json["reply_room_seq"] = *f.replyRoomSeq;
    json["updated_at"] = textJson(f.updatedAt);
    return json;
}

bool ImAgentInvocation::needsPolling() const
{
    // An unknown status counts as not pending, so a new service word for a waiting run would not
    // be polled until it is given a kind and added here.
    const ImAgentInvocationStatusKind kind = statusKind();
    return kind == ImAgentInvocationStatusKind::queued || kind == ImAgentInvocationStatusKind::running;
}

bool ImAgentInvocation::canRetry() const
{
    // With retryable true, "failed" gives true and "cancelled" gives false. retryAfterAt is not
    // consulted, so true does not mean that the earliest retry time has been reached.
    return statusKind() == ImAgentInvocationStatusKind::failed && m_fields.retryable;
}

} // namespace vandrel
