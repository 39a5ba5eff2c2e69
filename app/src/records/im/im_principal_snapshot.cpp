/*
 * Converts a principal and its display name between JSON and a value type; both keys are written
 * even when the texts are empty, so a non-object input encodes again as two empty strings.
 */
#include "records/im/im_principal_snapshot.h"

#include <utility>

namespace vandrel {

ImPrincipalSnapshot::ImPrincipalSnapshot(QString principal, QString displayNameSnapshot)
    : m_principal(std::move(principal))
    , m_displayNameSnapshot(std::move(displayNameSnapshot))
{
}

ImPrincipalSnapshot ImPrincipalSnapshot::fromJson(const Json& object)
{
    return ImPrincipalSnapshot(stringOrEmpty(object, "principal"), stringOrEmpty(object, "display_name_snapshot"));
}

Json ImPrincipalSnapshot::toJson() const
{
    Json json = Json::object();
    json["principal"] = utf8Of(m_principal);
    json["display_name_snapshot"] = utf8Of(m_displayNameSnapshot);
    return json;
}

} // namespace vandrel
