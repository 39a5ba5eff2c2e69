/*
 * Turns member, profile and principal-snapshot objects of the IM service into records and back
 * into JSON, and works out from a member's fields how it is labelled and whether it can be
 * mentioned. Decoding takes each field by itself and does not check one against another. That
 * comes later: agentId compares the role with the principal, and canMentionAgent combines its
 * answer with isActive and the epoch. The records share no state.
 */
#include "records/im/im_member_records.h"

#include "records/im/im_record_json.h"
#include "records/im/im_room_records.h"

#include <utility>

namespace vandrel {

namespace {

// The colon is part of the prefix, so cutting off its length leaves the bare id: "agent:a7" gives
// "a7".
const QLatin1String kAgentPrefix("agent:");

} // namespace

ImMember ImMember::fromJson(const Json& object)
{
    ImMember member;
    member.principal = stringOrEmpty(object, "principal");
    member.role = stringOrEmpty(object, "role");
    member.presence = stringOrEmpty(object, "presence");
    // Without the key, status stays a null Json, which isActive does not count as active.
    if (const Json* status = imField(object, "status"))
        member.status = *status;
    member.membershipEpoch = optInt(object, "membership_epoch");
    member.joinSeq = optInt(object, "join_seq");
    member.leaveSeq = optInt(object, "leave_seq");
    member.displayNameSnapshot = stringOrEmpty(object, "display_name_snapshot");
    member.avatarUrl = stringOrNull(object, "avatar_url");
    member.signature = optSignature(imField(object, "signature"));
    // A value that is not a boolean leaves the field null instead of raising, unlike the integer
    // fields around it.
    if (const Json* customized = imField(object, "agent_avatar_customized");
        customized && customized->is_boolean())
        member.agentAvatarCustomized = customized->get<bool>();
    member.agentProfileVersion = optInt(object, "agent_profile_version");
    return member;
}

QList<ImMember> ImMember::listFromJson(const Json& reply)
{
    return ImRoomSummary::decodeList(reply, &ImMember::fromJson);
}

Json ImMember::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(principal);
    json["role"] = textJson(role);
    json["presence"] = textJson(presence);
    json["status"] = status;
    json["membership_epoch"] = optionalIntJson(membershipEpoch);
    json["join_seq"] = optionalIntJson(joinSeq);
    json["leave_seq"] = optionalIntJson(leaveSeq);
    json["display_name_snapshot"] = textJson(displayNameSnapshot);
    json["avatar_url"] = optionalTextJson(avatarUrl);
    json["signature"] = optionalTextJson(signature);
    json["agent_avatar_customized"] = optionalBoolJson(agentAvatarCustomized);
    json["agent_profile_version"] = optionalIntJson(agentProfileVersion);
    return json;
}

std::optional<QString> ImMember::agentId() const
{
    // Role and prefix must both agree: "agent:a7" with the role "team" has no agent id.
    if (roleKind() != RoleKind::agent || !principal.startsWith(kAgentPrefix))
        return std::nullopt;
    QString rest = principal.mid(kAgentPrefix.size());
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

QString ImMember::shortLabel() const
{
    QString name = imTrimmed(displayNameSnapshot);
    if (!name.isEmpty())
        return name;
    // Only the first colon splits, so "agent:a:b" is labelled "a:b". With the colon last, as in
    // "agent:", the whole principal is returned rather than an empty label.
    const qsizetype colon = principal.indexOf(u':');
    if (colon < 0 || colon == principal.size() - 1)
        return principal;
    return principal.mid(colon + 1);
}

bool ImMember::isActive() const
{
    // A parsed 0 is stored as unsigned, while a 0 set from a signed int in code is stored as
    // signed, so both forms are tested.
    if (status.is_number_unsigned())
        return status.get<std::uint64_t>() == 0;
    return status.is_number_integer() && status.get<std::int64_t>() == 0;
}

bool ImMember::canMentionAgent() const
{
    // A missing epoch counts as 0 and fails like a zero or negative one.
    return isActive() && membershipEpoch.value_or(0) > 0 && agentId().has_value();
}

ImProfile ImProfile::fromJson(const Json& object)
{
    QString principal = stringOrEmpty(object, "principal");
    std::optional<QString> avatarUrl = stringOrNull(object, "avatar_url");
    // The values follow the field order of the struct; the avatar and the signature have the same
    // type, so a swap would still compile.
    return ImProfile{std::move(principal), std::move(avatarUrl), optSignature(imField(object, "signature"))};
}

Json ImProfile::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(principal);
    json["avatar_url"] = optionalTextJson(avatarUrl);
    json["signature"] = optionalTextJson(signature);
    return json;
}

ImPrincipalSnapshot ImPrincipalSnapshot::fromJson(const Json& object)
{
    return ImPrincipalSnapshot{stringOrEmpty(object, "principal"),
                               stringOrEmpty(object, "display_name_snapshot")};
}

Json ImPrincipalSnapshot::toJson() const
{
    Json json = Json::object();
    json["principal"] = utf8Of(principal);
    json["display_name_snapshot"] = utf8Of(displayNameSnapshot);
    return json;
}

} // namespace vandrel
