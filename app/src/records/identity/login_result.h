#pragma once

#include "records/identity/me.h"
#include "records/hub/hub_config.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace vandrel {

// The outcome of a hub sign-in. A v2 result carries an app session for the identity service and
// that service's address; a legacy team result carries only the device-hub credential.
class LoginResult {
public:
    // Checks and builds a v2 result; throws IdentityFormatError ("app_session is missing",
    // "identity_api_url is invalid" or a Me rule). The hub configuration is kept only for an
    // identity with the device-hub capability.
    static LoginResult v2(const QString& appSession, const QString& identityApiUrl, const nlohmann::ordered_json& me,
                          const std::optional<HubConfig>& hubConfig = std::nullopt);
    // A team identity made from a hub credential alone.
    static LoginResult legacyTeam(const HubConfig& hubConfig);

    bool isV2() const { return m_appSession.has_value() && m_identityApiUrl.has_value(); }
    // A secret: never logged, kept only in secure storage.
    const std::optional<QString>& appSession() const { return m_appSession; }
    const std::optional<QString>& identityApiUrl() const { return m_identityApiUrl; }
    const Me& me() const { return m_me; }
    const std::optional<HubConfig>& hubConfig() const { return m_hubConfig; }

    bool operator==(const LoginResult&) const = default;

private:
    LoginResult(std::optional<QString> appSession, std::optional<QString> identityApiUrl, Me me,
                std::optional<HubConfig> hubConfig);

    std::optional<QString> m_appSession;
    std::optional<QString> m_identityApiUrl;
    Me m_me;
    std::optional<HubConfig> m_hubConfig;
};

// The device-hub user id of an identity: its lumadeck user id trimmed, or none when that is
// absent, blank, or holds white space inside.
std::optional<QString> normalizedLumadeckUserId(const Me& me);

// "mobile-" followed by the user id.
QString lumadeckHubClientId(const QString& userId);

// The device-hub configuration of a CRM identity with the hub capability, or none. `existing`
// (an earlier configuration of the session) contributes only its ASR values, and only for the
// same user.
std::optional<HubConfig> lumadeckHubConfigFor(const Me& me, const std::optional<HubConfig>& existing,
                                              const QString& hubUrl = HubConfig::builtInHubUrl());

} // namespace vandrel
