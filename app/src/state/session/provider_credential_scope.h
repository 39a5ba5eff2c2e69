#pragma once

#include "base/platform/secure_storage.h"
#include "base/platform/serial_chain.h"
#include "records/identity/stored_login.h"
#include "records/provider/business_provider.h"
#include "state/session/app_session_store.h"
#include "state/session/dovetta_session_store.h"
#include "state/session/lumadeck_legacy_credential_store.h"
#include "state/session/pellum_session_store.h"
#include "state/session/provider_mock_session_store.h"

#include <QCoroTask>

#include <memory>

namespace vandrel {

// The secure-storage stores that one activation of one business provider may touch, and no
// others. Every provider transition makes a new scope and hands it to the lease it activates;
// code that reads or writes credentials reaches them only through that lease's scope, so a
// stale or foreign lease can never read or delete another provider's secrets. Asking for
// another provider's store is a programming error and throws StateError.
//
// Scopes are compared by identity: every scope has its own stores and its own chains, even for
// the same provider, and two scopes of one provider address the same keys without sharing
// queues. Hand them out as std::shared_ptr. A scope may be destroyed while its actions wait;
// they still run to the end against the storage.
class ProviderCredentialScope {
public:
    ProviderCredentialScope(BusinessProviderCode providerCode, std::shared_ptr<SecureStorage> storage);
    ProviderCredentialScope(const ProviderCredentialScope&) = delete;
    ProviderCredentialScope& operator=(const ProviderCredentialScope&) = delete;

    static std::shared_ptr<ProviderCredentialScope> create(BusinessProviderCode providerCode,
                                                           std::shared_ptr<SecureStorage> storage);

    BusinessProviderCode providerCode() const { return m_providerCode; }

    // The CRM stores of the current keys; throw StateError for any other provider.
    AppSessionStore& crmAppSessionStore() const;
    LumadeckLegacyCredentialStore& crmLegacyStore() const;
    // The CRM stores of the unprefixed keys of earlier releases: read only to move their entries
    // to the current keys, and cleared at sign-out. Throw StateError for any other provider.
    AppSessionStore& unprefixedAppSessionStore() const;
    LumadeckLegacyCredentialStore& unprefixedLegacyStore() const;
    // Throw StateError for any provider but their own.
    PellumSessionStore& pellumSessionStore() const;
    DovettaSessionStore& dovettaSessionStore() const;

    // True for every provider but CRM.
    bool supportsMockCredentials() const;
    // Throws StateError for CRM.
    ProviderMockSessionStore& mockSessionStore() const;

    // The stored CRM sign-in, entries of earlier releases moved to the current keys on the way.
    // Runs on the scope's chain. For any other provider it fails with StateError before
    // anything is read or queued.
    QCoro::Task<StoredLoginLoad> loadStoredLogin();
    // Deletes every stored credential of the scope's provider, on the scope's chain. Every store
    // is cleared even when an earlier one failed; true only when all of them succeeded.
    QCoro::Task<bool> clearCurrentProvider();

private:
    BusinessProviderCode m_providerCode;
    std::shared_ptr<AppSessionStore> m_crmAppSessions;
    std::shared_ptr<LumadeckLegacyCredentialStore> m_crmLegacy;
    std::shared_ptr<AppSessionStore> m_unprefixedAppSessions;
    std::shared_ptr<LumadeckLegacyCredentialStore> m_unprefixedLegacy;
    std::shared_ptr<ProviderMockSessionStore> m_mockSessions;
    std::shared_ptr<PellumSessionStore> m_pellumSessions;
    std::shared_ptr<DovettaSessionStore> m_dovettaSessions;
    SerialChain m_chain;
};

} // namespace vandrel
