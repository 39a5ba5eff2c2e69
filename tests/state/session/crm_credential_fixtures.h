#pragma once

// Stored CRM credentials as the stores keep them, written out key by key so that a test states
// exactly which entries it expects, under the provider prefix or the unprefixed keys of earlier
// releases.

#include "records/hub/hub_config.h"
#include "records/identity/login_result.h"
#include "records/identity/me.h"

#include <QMap>
#include <QString>

namespace vandrel::testing {

using StorageEntries = QMap<QString, QString>;

inline const QString kAppPrefix = QStringLiteral("vandrel:session:crm:");
inline const QString kHubPrefix = QStringLiteral("vandrel:legacy:crm:");
inline const QString kOldPrefix;
inline const QString kIdentityUrl = QStringLiteral("https://id.example.com/quorlin/api.do");

// A staff identity with messaging and without the device hub.
inline Json staffMeJson()
{
    return Json{
        {"principal", {{"sub", "staff:12"}, {"principal_type", "staff"}, {"staff_id", 12}, {"name", "张三"}}},
        {"roles", Json::array({"staff"})},
        {"capabilities", {{"im", true}, {"lumadeck", false}}}};
}

// A team member with the device hub, whose hub user id is `hubUserId`.
inline Json teamMeJson(const char* hubUserId = "u-7")
{
    return Json{{"principal",
                 {{"sub", "staff:12"},
                  {"principal_type", "staff"},
                  {"staff_id", 12},
                  {"lumadeck_user_id", hubUserId}}},
                {"roles", Json::array({"staff", "team_member"})},
                {"capabilities", {{"im", true}, {"lumadeck", true}}}};
}

inline QString jsonText(const Json& json) { return QString::fromStdString(json.dump()); }

inline StorageEntries appSessionEntries(const QString& prefix, const Json& me,
                                        const QString& session = QStringLiteral("app-sess-1"))
{
    return {{prefix + "app_session", session},
            {prefix + "identity_api_url", kIdentityUrl},
            {prefix + "me_json", jsonText(me)}};
}

inline HubConfig hubCredential(const QString& userId = QStringLiteral("u-7"),
                               const QString& token = QStringLiteral("hub-token-1"))
{
    return HubConfig{.hubUrl = QStringLiteral("wss://hub.example.com:8443/ws"),
                     .clientId = QStringLiteral("team-client"),
                     .token = token,
                     .userId = userId,
                     .asrToken = QStringLiteral("asr-1"),
                     .asrBaseUrl = QStringLiteral("https://asr.example.com")};
}

inline StorageEntries hubEntries(const QString& prefix, const HubConfig& hub)
{
    return {{prefix + "hub_url", hub.hubUrl},     {prefix + "client_id", hub.clientId},
            {prefix + "user_id", hub.userId},     {prefix + "token", hub.token},
            {prefix + "asr_token", hub.asrToken}, {prefix + "asr_base_url", hub.asrBaseUrl}};
}

inline StorageEntries operator+(StorageEntries a, const StorageEntries& b)
{
    a.insert(b);
    return a;
}

inline LoginResult v2Login(const Json& me, const std::optional<HubConfig>& hub = std::nullopt)
{
    return LoginResult::v2(QStringLiteral("app-sess-1"), kIdentityUrl, me, hub);
}

} // namespace vandrel::testing
