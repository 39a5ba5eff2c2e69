/*
 * Decodes and encodes the rows of a room's member list and derives from them what the screens ask:
 * agent id, label, activity and whether an agent can be mentioned. The derived answers are worked
 * out from the stored fields on each call, so nothing needs refreshing. canMentionAgent builds on
 * isActive and agentId, so a change to either also changes who can be mentioned.
 */
#include "records/im/im_member.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_summary.h"

#include <utility>

namespace vandrel {

namespace {

const QLatin1String kAgentPrefix("agent:");

} // namespace

ImMember::ImMember(Fields fields)
    : m_fields(std::move(fields))
{
}

ImMember ImMember::fromJson(const Json& object)
{
    Fields f;
    f.principal = stringOrEmpty(object, "principal");
    f.role = stringOrEmpty(object, "role");
    f.presence = stringOrEmpty(object, "presence");
    // The status is copied without a type check, so an odd value doesn't fail the row; isActive
    // simply answers false for it.
    if (const Json* status = imField(object, "status"))
        f.status = *status;
    f.membershipEpoch = optInt(object, "membership_epoch");
    f.joinSeq = optInt(object, "join_seq");
    f.leaveSeq = optInt(object, "leave_seq");
    f.displayNameSnapshot = stringOrEmpty(object, "display_name_snapshot");
    f.avatarUrl = stringOrNull(object, "avatar_url");
    f.signature = optSignature(imField(object, "signature"));
    // A value that isn't a boolean is treated as absent rather than raising, unlike the numeric
    // fields around it.
    if (const Json* customized = imField(object, "agent_avatar_customized"); customized && customized->is_boolean())
        f.agentAvatarCustomized = customized->get<bool>();
    f.agentProfileVersion = optInt(object, "agent_profile_version");
    return ImMember(std::move(f));
}

QList<ImMember> ImMember::listFromJson(const Json& reply)
{
    return ImRoomSummary::decodeList(reply, &ImMember::fromJson);
}

Json ImMember::toJson() const
{
    const Fields& f = m_fields;
    Json json = Json::object();
    json["principal"] = textJson(f.principal);
    json["role"] = textJson(f.role);
    json["presence"] = textJson(f.presence);
    json["status"] = f.status;
    json["membership_epoch"] = optionalIntJson(f.membershipEpoch);
    json["join_seq"] = optionalIntJson(f.joinSeq);
    json["leave_seq"] = optionalIntJson(f.leaveSeq);
    json["display_name_snapshot"] = textJson(f.displayNameSnapshot);
    json["avatar_url"] = optionalTextJson(f.avatarUrl);
    json["signature"] = optionalTextJson(f.signature);
    json["agent_avatar_customized"] = optionalBoolJson(f.agentAvatarCustomized);
    json["agent_profile_version"] = optionalIntJson(f.agentProfileVersion);
    return json;
}

std::optional<QString> ImMember::agentId() const
{
    // Role and prefix must agree: "agent:42" with role "agent" gives "42", but with another role
    // gives null. A bare "agent:" is refused below, since its id would be empty.
    if (roleKind() != RoleKind::agent || !m_fields.principal.startsWith(kAgentPrefix))
        return std::nullopt;
    QString rest = m_fields.principal.mid(kAgentPrefix.size());
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

QString ImMember::shortLabel() const
{
    QString name = imTrimmed(m_fields.displayNameSnapshot);
    if (!name.isEmpty())
        return name;
    const qsizetype colon = m_fields.principal.indexOf(u':');
    // A colon in last place would leave an empty label, so "team:" is returned whole. Only the
    // first colon splits: "a:b:c" gives "b:c".
    if (colon < 0 || colon == m_fields.principal.size() - 1)
        return m_fields.principal;
    return m_fields.principal.mid(colon + 1);
}

bool ImMember::isActive() const
{
    const Json& status = m_fields.status;
    // The JSON library stores a parsed 0 as unsigned, while a value set from a signed int in code
    // is signed, so both forms are tested. Null, text and 0.0 end up false.
    if (status.is_number_unsigned())
        return status.get<std::uint64_t>() == 0;
    return status.is_number_integer() && status.get<std::int64_t>() == 0;
}

bool ImMember::canMentionAgent() const
{
    // A missing epoch counts as 0 and so rules the member out, even when the status is active.
    return isActive() && m_fields.membershipEpoch.value_or(0) > 0 && agentId().has_value();
}

} // namespace vandrel
