#pragma once

#include "records/hub/hub_config.h"
#include "records/identity/me.h"

#include <QString>

#include "base/json.h"

#include <optional>

namespace vandrel {

// The identity service address a sign-in hands back: an absolute http(s) URL with a host whose
// path ends in "/api.do", without user information, query or fragment. The text must already be
// trimmed; padding counts as a broken address.
bool isValidIdentityApiUrl(const QString& url);

// The outcome of a hub sign-in. A v2 result carries an app session for the identity service and
// that service's address; a legacy team result carries only the device-hub credential.
struct LoginResult {
    // A secret: never logged, kept only in secure storage.
    std::optional<QString> appSession;
    std::optional<QString> identityApiUrl;
    Me me;
    std::optional<HubConfig> hubConfig;

    // Checks and builds a v2 result; throws IdentityFormatError ("app_session is missing",
    // "identity_api_url is invalid" or a Me rule). The hub configuration is kept only for an
    // identity with the device-hub capability.
    static LoginResult v2(const QString& appSession, const QString& identityApiUrl, const Json& me,
                          const std::optional<HubConfig>& hubConfig = std::nullopt);
    // A team identity made from a hub credential alone.
    static LoginResult legacyTeam(const HubConfig& hubConfig);

    bool isV2() const { return appSession.has_value() && identityApiUrl.has_value(); }

    friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

// The app session of the current CRM sign-in generation as it is kept across restarts: the
// session token, the identity API address and the signed-in identity.
struct StoredAppSession {
    // A secret: never logged, kept only in secure storage.
    QString appSession;
    QString identityApiUrl;
    Me me;

    // None for a legacy team result, which has no app session.
    static std::optional<StoredAppSession> fromLoginResult(const LoginResult& result);

    friend bool operator==(const StoredAppSession&, const StoredAppSession&) = default;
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
