#pragma once

#include "records/hub/hub_config.h"
#include "records/identity/stored_login.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class AppSessionStore;
class LumadeckLegacyCredentialStore;

// The last step of the stored CRM sign-in load, over three callbacks so that it keeps no storage
// of its own: `clearLegacy` deletes the current hub credential, `loadAppSession` gives the app
// session's result and `loadLegacy` the hub credential. An invalid app session ends the load
// without asking for the hub credential. An absent one gives `absent`, with a legacy team result
// when a hub credential is stored. A valid one gives `valid`; its identity keeps the hub
// credential only when it has the device-hub capability and the credential is for its own
// device-hub user, and a credential for anybody else is deleted.
QCoro::Task<StoredLoginLoad>
loadStoredLogin(std::function<QCoro::Task<bool>()> clearLegacy,
                std::function<QCoro::Task<AppSessionLoadResult>()> loadAppSession,
                std::function<QCoro::Task<std::optional<HubConfig>>()> loadLegacy);

// The whole stored CRM sign-in load over the four stores of a CRM credential scope: each kind of
// entry is read from the current keys, or moved there from the unprefixed keys of earlier
// releases when only those hold it, and the result assembled by loadStoredLogin(). Entries that
// cannot be trusted under the current keys are deleted where a half-done move left them. The
// stores are shared so that the load outlives the scope that started it.
QCoro::Task<StoredLoginLoad>
loadStoredCrmLogin(std::shared_ptr<AppSessionStore> appSessions,
                   std::shared_ptr<LumadeckLegacyCredentialStore> legacy,
                   std::shared_ptr<AppSessionStore> unprefixedAppSessions,
                   std::shared_ptr<LumadeckLegacyCredentialStore> unprefixedLegacy);

} // namespace vandrel
