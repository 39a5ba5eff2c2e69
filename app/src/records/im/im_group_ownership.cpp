/*
 * Converts a group's owner and ownership version between a JSON object and a value with no
 * setters, which takes both fields in its constructor.
 */
#include "records/im/im_group_ownership.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImGroupOwnership::ImGroupOwnership(QString ownerPrincipal, qint64 ownerVersion)
    : m_ownerPrincipal(std::move(ownerPrincipal))
    , m_ownerVersion(ownerVersion)
{
}

ImGroupOwnership ImGroupOwnership::fromJson(const Json& object)
{
    QString ownerPrincipal = stringOrEmpty(object, "owner_principal");
    // The number is read last; if it raises, no object has been built.
    return ImGroupOwnership(std::move(ownerPrincipal), reqInt(object, "owner_version"));
}

Json ImGroupOwnership::toJson() const
{
    Json json = Json::object();
    json["owner_principal"] = textJson(m_ownerPrincipal);
    json["owner_version"] = m_ownerVersion;
    return json;
}

} // namespace vandrel
