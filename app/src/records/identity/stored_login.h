#pragma once

// What a CRM sign-in leaves in secure storage, read back: the app session of the current
// sign-in generation (StoredAppSession, in login_result.h) as three entries, and the device-hub
// credential of a legacy team sign-in as six. The decoders here take the stored texts as they
// were read; the stores in state/session do the reading.

#include "records/hub/hub_config.h"
#include "records/identity/login_result.h"

#include <QString>

#include <optional>
#include <utility>

namespace vandrel {

enum class AppSessionLoadStatus { valid, absent, invalid };

QString toString(AppSessionLoadStatus status);

struct AppSessionLoadResult {
    AppSessionLoadStatus status = AppSessionLoadStatus::absent;
    // Present exactly when the status is `valid`.
    std::optional<StoredAppSession> session;

    static AppSessionLoadResult absent() { return {}; }
    static AppSessionLoadResult invalid() { return {AppSessionLoadStatus::invalid, std::nullopt}; }
    static AppSessionLoadResult valid(StoredAppSession session)
    {
        return {AppSessionLoadStatus::valid, std::move(session)};
    }

    friend bool operator==(const AppSessionLoadResult&, const AppSessionLoadResult&) = default;
};

enum class StoredIdentityState { valid, absent, invalid };

QString toString(StoredIdentityState state);

// What start-up restores the CRM identity from. `valid` always carries a current-generation
// (v2) result; `absent` carries a legacy team result when only a hub credential is stored;
// `invalid` carries nothing and sends the user to the login page.
struct StoredLoginLoad {
    StoredIdentityState state = StoredIdentityState::absent;
    std::optional<LoginResult> loginResult;

    friend bool operator==(const StoredLoginLoad&, const StoredLoginLoad&) = default;
};

// The three stored entries of an app session as read (none: the key holds nothing). None of
// them present is `absent`; some but not all is `invalid`; all three must make a v2 login
// result (the identity parsed strictly from `meJson`) to be `valid`. The session token and the
// address come back trimmed. Never throws.
AppSessionLoadResult decodeStoredAppSession(const std::optional<QString>& appSession,
                                            const std::optional<QString>& identityApiUrl,
                                            const std::optional<QString>& meJson);

// The text kept under the "me_json" entry: the JSON of `me.toJson()`.
QString storedMeJsonText(const Me& me);

// Whether two stored app sessions are the same: equal tokens, equal addresses and identities
// whose JSON texts are equal.
bool sameAppSession(const StoredAppSession& a, const StoredAppSession& b);

// The six stored entries of a device-hub credential as read, in the order they are kept.
struct StoredHubCredentialTexts {
    std::optional<QString> hubUrl;
    std::optional<QString> clientId;
    std::optional<QString> userId;
    std::optional<QString> token;
    std::optional<QString> asrToken;
    std::optional<QString> asrBaseUrl;
};

// The stored hub credential, or none when the hub URL, client id, user id or token is absent or
// empty. A missing ASR token reads as empty; a missing or empty ASR base URL is derived from
// the hub URL. Never throws.
std::optional<HubConfig> decodeStoredHubCredential(const StoredHubCredentialTexts& texts);

} // namespace vandrel
