/*
 * Converts an agent between its JSON object and the Fields struct that the class wraps. The two
 * directions name the same keys separately, so a key added to one needs its counterpart in the
 * other.
 */
#include "records/im/im_agent.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImAgent::ImAgent(Fields fields)
    : m_fields(std::move(fields))
{
}

ImAgent ImAgent::fromJson(const Json& object)
{
    Fields f;
    f.agentId = stringOrEmpty(object, "agent_id");
    f.displayName = stringOrEmpty(object, "display_name");
    f.avatarUrl = stringOrNull(object, "avatar_url");
    f.runtimeKind = stringOrEmpty(object, "runtime_kind");
    f.shared = trueOnly(object, "shared");
    // A throw here leaves no half-filled agent behind, because the fields are still local.
    f.visibilityVersion = reqInt(object, "visibility_version");
    return ImAgent(std::move(f));
}

Json ImAgent::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    json["agent_id"] = textJson(f.agentId);
    json["display_name"] = textJson(f.displayName);
    if (f.avatarUrl)
        json["avatar_url"] = textJson(*f.avatarUrl);
    json["runtime_kind"] = textJson(f.runtimeKind);
    json["shared"] = f.shared;
    json["visibility_version"] = f.visibilityVersion;
    return json;
}

} // namespace vandrel
