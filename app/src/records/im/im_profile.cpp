/*
 * Converts a profile between JSON and a value type, writing null for an avatar or signature that
 * is unset.
 */
#include "records/im/im_profile.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImProfile::ImProfile(QString principal, std::optional<QString> avatarUrl, std::optional<QString> signature)
    : m_principal(std::move(principal))
    , m_avatarUrl(std::move(avatarUrl))
    , m_signature(std::move(signature))
{
}

ImProfile ImProfile::fromJson(const Json& object)
{
    QString principal = stringOrEmpty(object, "principal");
    std::optional<QString> avatarUrl = stringOrNull(object, "avatar_url");
    // The signature has its own decoder, not stringOrNull as the avatar has, so a signature of
    // blanks is written back by toJson as null.
    return ImProfile(std::move(principal), std::move(avatarUrl), optSignature(imField(object, "signature")));
}

Json ImProfile::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(m_principal);
    json["avatar_url"] = optionalTextJson(m_avatarUrl);
    json["signature"] = optionalTextJson(m_signature);
    return json;
}

} // namespace vandrel
