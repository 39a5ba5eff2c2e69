/*
 * Decodes one "system" value into typed projections and rebuilds such a value from them.
 * fromSystem offers the same value to each parser, and toJson wraps the payload of the first
 * projection it finds in the common envelope.
 */
#include "records/im/im_system_projections.h"

#include "records/im/im_system_gate.h"

namespace vandrel {

namespace {

Json actorJson(const QString& principal, const QString& display)
{
    Json actor = Json::object();
    actor["principal"] = utf8Of(principal);
    // An unknown display name leaves the key out instead of writing an empty string.
    if (!display.isEmpty())
        actor["display"] = utf8Of(display);
    return actor;
}

Json systemObject(const char* eventType, Json actor, Json targets, const char* payloadKey, Json payload)
{
    Json json = Json::object();
    json["v"] = 1;
    json["event_type"] = eventType;
    json["actor"] = std::move(actor);
    json["targets"] = std::move(targets);
    json[payloadKey] = std::move(payload);
    return json;
}

} // namespace

ImSystemProjections ImSystemProjections::fromSystem(const Json& value, bool restricted)
{
    ImSystemProjections projections;
    projections.agentStatus = ImAgentPresentationStatus::tryFromSystem(value);
    projections.recall = ImRecallInfo::tryFromSystem(value);
    if (!restricted)
        projections.profileChange = ImAgentProfileChange::tryFromSystem(value);
    return projections;
}

Json ImSystemProjections::toJson() const
{
    if (recall) {
        // The nullptr becomes JSON null under "targets"; the key itself is still written.
        return systemObject(kImSystemMessageRecalled, actorJson(recall->actorPrincipal(), recall->actorDisplay()),
                            nullptr, "recall", recall->toJson());
    }
    if (profileChange) {
        return systemObject(kImSystemAgentProfileChanged,
                            actorJson(profileChange->actorPrincipal(), profileChange->actorDisplay()), nullptr,
                            "agent_profile", profileChange->toJson());
    }
    if (agentStatus) {
        Json actor = Json::object();
        // The status supplies only an agent id, so the actor is built from it: id "a7" gives
        // "agent:a7", without a display name.
        actor["principal"] = "agent:" + utf8Of(agentStatus->agentId());
        return systemObject(kImSystemAgentStatus, std::move(actor), Json::array(), "agent_status",
                            agentStatus->toJson());
    }
    return nullptr;
}

} // namespace vandrel
