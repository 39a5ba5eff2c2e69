/*
 * Converts the two flags to and from a JSON object; toJson() writes both even when false, so its
 * result reads back as an equal value.
 */
#include "records/identity/capabilities.h"

namespace vandrel {

namespace {

bool isTrue(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    // The type is tested first because get<bool>() throws on a number or string.
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

Capabilities Capabilities::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return Capabilities();
    return Capabilities(isTrue(json, "im"), isTrue(json, "lumadeck"));
}

nlohmann::ordered_json Capabilities::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["im"] = m_im;
    json["lumadeck"] = m_lumadeck;
    return json;
}

} // namespace vandrel
