/*
 * Builds a profile change from two places in a system value: the "agent_profile" payload and the
 * "actor" beside it. The combined record is returned only if valid accepts it. toJson writes the
 * payload part alone, so the actor has to be carried separately.
 */
#include "records/im/im_agent_profile_change.h"

#include "records/im/im_system_gate.h"

#include <utility>

namespace vandrel {

ImAgentProfileChange::ImAgentProfileChange(QString agentId, qint64 profileVersion, bool customized,
                                           QString actorPrincipal, QString actorDisplay)
    : m_agentId(std::move(agentId))
    , m_profileVersion(profileVersion)
    , m_customized(customized)
    , m_actorPrincipal(std::move(actorPrincipal))
    , m_actorDisplay(std::move(actorDisplay))
{
}

std::optional<ImAgentProfileChange> ImAgentProfileChange::tryFromSystem(const Json& value)
{
    const Json* payload = imSystemPayload(value, kImSystemAgentProfileChanged, "agent_profile");
    if (payload == nullptr)
        return std::nullopt;
    // A non-object actor reads every key as absent: no actor, hence invalid.
    const Json* actor = imField(value, "actor");
    // A named object, because actorObject is a reference and needs something that lives until the
    // reads below are done. Both branches are const Json lvalues, so no copy is made.
    const Json noActor = Json::object();
    const Json& actorObject = actor != nullptr ? *actor : noActor;
    ImAgentProfileChange change(stringOrEmpty(*payload, "agent_id"), reqInt(*payload, "profile_version"),
                                trueOnly(*payload, "customized"), stringOrEmpty(actorObject, "principal"),
                                stringOrEmpty(actorObject, "display"));
    if (!change.valid())
        return std::nullopt;
    return change;
}

Json ImAgentProfileChange::toJson() const
{
    Json json = Json::object();
    json["agent_id"] = utf8Of(m_agentId);
    json["profile_version"] = m_profileVersion;
    json["customized"] = m_customized;
    return json;
}

bool ImAgentProfileChange::valid() const
{
    // The actor's display name is not checked, so a valid change may have an empty one. The lowest
    // accepted version is 1.
    return !isImBlank(m_agentId) && m_profileVersion > 0 && !isImBlank(m_actorPrincipal);
}

} // namespace vandrel
