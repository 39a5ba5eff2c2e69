/*
 * Converts the caller's membership between JSON and an immutable value whose role stays the plain
 * word received, with no check against known roles.
 */
#include "records/im/im_group_caller.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImGroupCaller::ImGroupCaller(QString principal, QString groupRole, qint64 membershipEpoch)
    : m_principal(std::move(principal))
    , m_groupRole(std::move(groupRole))
    , m_membershipEpoch(membershipEpoch)
{
}

ImGroupCaller ImGroupCaller::fromJson(const Json& object)
{
    QString principal = stringOrEmpty(object, "principal");
    QString groupRole = stringOrEmpty(object, "group_role");
    // reqInt may raise here, before any ImGroupCaller exists, so a bad epoch never leaves a
    // half-filled caller.
    return ImGroupCaller(std::move(principal), std::move(groupRole), reqInt(object, "membership_epoch"));
}

Json ImGroupCaller::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(m_principal);
    json["group_role"] = textJson(m_groupRole);
    json["membership_epoch"] = m_membershipEpoch;
    return json;
}

} // namespace vandrel
