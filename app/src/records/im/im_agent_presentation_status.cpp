/*
 * Extracts an agent's status from a system value and checks it. tryFromSystem has imSystemPayload
 * select the payload, decodes it with fromJson and returns it only if valid accepts it. fromJson
 * and the constructor do not validate, so code using them directly has to call valid itself.
 */
#include "records/im/im_agent_presentation_status.h"

#include "records/im/im_system_gate.h"

#include <utility>

namespace vandrel {

ImAgentPresentationStatus::ImAgentPresentationStatus(QString invocationId, qint64 attempt, QString agentId,
                                                     QString triggerEventId, qint64 triggerRoomSeq,
                                                     QString state, bool dismissed)
    : m_invocationId(std::move(invocationId))
    , m_attempt(attempt)
    , m_agentId(std::move(agentId))
    , m_triggerEventId(std::move(triggerEventId))
    , m_triggerRoomSeq(triggerRoomSeq)
    , m_state(std::move(state))
    , m_dismissed(dismissed)
{
}

std::optional<ImAgentPresentationStatus> ImAgentPresentationStatus::tryFromSystem(const Json& value)
{
    const Json* payload = imSystemPayload(value, kImSystemAgentStatus, "agent_status");
    if (payload == nullptr)
        return std::nullopt;
    ImAgentPresentationStatus status = fromJson(*payload);
    if (!status.valid())
        return std::nullopt;
    return status;
}

ImAgentPresentationStatus ImAgentPresentationStatus::fromJson(const Json& object)
{
    // An absent number becomes 0, which valid rejects. A payload without "attempt" therefore makes
    // tryFromSystem return nullopt instead of raising.
    return ImAgentPresentationStatus(
        stringOrEmpty(object, "invocation_id"), optInt(object, "attempt").value_or(0),
        stringOrEmpty(object, "agent_id"), stringOrEmpty(object, "trigger_event_id"),
        optInt(object, "trigger_room_seq").value_or(0), stringOrEmpty(object, "state"),
        trueOnly(object, "dismissed"));
}

Json ImAgentPresentationStatus::toJson() const
{
    Json json = Json::object();
    json["invocation_id"] = utf8Of(m_invocationId);
    json["attempt"] = m_attempt;
    json["agent_id"] = utf8Of(m_agentId);
    json["trigger_event_id"] = utf8Of(m_triggerEventId);
    json["trigger_room_seq"] = m_triggerRoomSeq;
    json["state"] = utf8Of(m_state);
    if (m_dismissed)
        json["dismissed"] = true;
    return json;
}

bool ImAgentPresentationStatus::valid() const
{
    if (m_invocationId.isEmpty() || m_agentId.isEmpty() || m_triggerEventId.isEmpty())
        return false;
    // Both numbers start at 1; 0 also stands for a value that was absent from the JSON.
    if (m_attempt <= 0 || m_triggerRoomSeq <= 0)
        return false;
    // States are compared exactly, so a new state word is rejected until it is added here.
    if (m_state != kThinking && m_state != kDone && m_state != kFailed)
        return false;
    // Dismissal implies done: dismissed with "done" is valid, dismissed with "failed" is not, and
    // any known state passes when not dismissed.
    return !m_dismissed || m_state == kDone;
}

} // namespace vandrel
