/*
 * Creates the credential stores of one business provider and leaves those of the others null, so
 * asking for a foreign store ends in a StateError. The constructor fixes this choice once, and the
 * accessors only test the pointer it left. Loading the stored sign-in and clearing credentials
 * both queue on the scope's one chain and pass shared copies of the store pointers to free
 * coroutines, so queued work holds on to the stores and not to the scope object.
 */
#include "state/session/provider_credential_scope.h"

#include "base/errors.h"
#include "state/session/stored_login_load.h"

#include <utility>

namespace vandrel {

namespace {

// The result is a plain reference and ownership stays with the pointer passed in, so a caller that
// awaits must keep the scope alive while it uses the store.
template <typename Store> Store& requireScopeStore(const std::shared_ptr<Store>& store, const char* refusal)
{
    if (!store)
        throw StateError(QString::fromLatin1(refusal));
    return *store;
}

constexpr const char* kCrmScopeRefusal = "CRM credentials are unavailable in this provider scope";

// Throwing inside a coroutine makes QCoro hold the exception in the task, so the caller of
// loadStoredLogin meets it at co_await and not at the call.
QCoro::Task<StoredLoginLoad> refuseStoredLoginOutsideCrm()
{
    throw StateError(QString::fromLatin1(kCrmScopeRefusal));
    // Never reached, but it is what makes this function a coroutine; without it the throw would
    // leave loadStoredLogin directly.
    co_return StoredLoginLoad{};
}

QCoro::Task<bool> clearCrmCredentials(std::shared_ptr<AppSessionStore> appSessions,
                                      std::shared_ptr<LumadeckLegacyCredentialStore> legacy,
                                      std::shared_ptr<AppSessionStore> unprefixedAppSessions,
                                      std::shared_ptr<LumadeckLegacyCredentialStore> unprefixedLegacy)
{
    // Every store is cleared whatever an earlier one answered: a sign-out removes all it can.
    const bool appSessionsCleared = co_await appSessions->clear();
    const bool legacyCleared = co_await legacy->clear();
    const bool unprefixedAppSessionsCleared = co_await unprefixedAppSessions->clear();
    const bool unprefixedLegacyCleared = co_await unprefixedLegacy->clear();
    // The answers are joined only after all four stores have run: && placed directly between the
    // co_awaits would skip the stores after the first false.
    co_return appSessionsCleared&& legacyCleared&& unprefixedAppSessionsCleared&& unprefixedLegacyCleared;
}

QCoro::Task<bool> clearMockProviderCredentials(std::shared_ptr<ProviderMockSessionStore> mockSessions,
                                               std::shared_ptr<PellumSessionStore> pellumSessions,
                                               std::shared_ptr<DovettaSessionStore> dovettaSessions)
{
    const bool mockCleared = co_await mockSessions->clear();
    // Starts true so that a session store the scope does not have is not counted as a failure. The
    // constructor sets at most one of the two, so the second assignment below never overwrites an
    // answer from the first.
    bool sessionCleared = true;
    if (pellumSessions)
        sessionCleared = co_await pellumSessions->clear();
    if (dovettaSessions)
        sessionCleared = co_await dovettaSessions->clear();
    co_return mockCleared&& sessionCleared;
}

} // namespace

ProviderCredentialScope::ProviderCredentialScope(BusinessProviderCode providerCode,
                                                 std::shared_ptr<SecureStorage> storage)
    : m_providerCode(providerCode)
{
    // The stores of a case share `storage`, so it is copied and not moved. A provider without a
    // case would leave all stores null, and clearMockProviderCredentials uses the mock store
    // without a check, so each case but CRM has to create one.
    switch (providerCode) {
    case BusinessProviderCode::crm:
        m_crmAppSessions = AppSessionStore::forProvider(storage);
        m_crmLegacy = LumadeckLegacyCredentialStore::forProvider(storage);
        m_unprefixedAppSessions = AppSessionStore::unprefixed(storage);
        m_unprefixedLegacy = LumadeckLegacyCredentialStore::unprefixed(storage);
        break;
    case BusinessProviderCode::pellum:
        m_mockSessions = std::make_shared<ProviderMockSessionStore>(providerCode, storage);
        m_pellumSessions = std::make_shared<PellumSessionStore>(storage);
        break;
    case BusinessProviderCode::dovetta:
        m_mockSessions = std::make_shared<ProviderMockSessionStore>(providerCode, storage);
        m_dovettaSessions = std::make_shared<DovettaSessionStore>(storage);
        break;
    }
}

std::shared_ptr<ProviderCredentialScope>
ProviderCredentialScope::create(BusinessProviderCode providerCode, std::shared_ptr<SecureStorage> storage)
{
    return std::make_shared<ProviderCredentialScope>(providerCode, std::move(storage));
}

AppSessionStore& ProviderCredentialScope::crmAppSessionStore() const
{
    return requireScopeStore(m_crmAppSessions, kCrmScopeRefusal);
}

LumadeckLegacyCredentialStore& ProviderCredentialScope::crmLegacyStore() const
{
    return requireScopeStore(m_crmLegacy, kCrmScopeRefusal);
}

AppSessionStore& ProviderCredentialScope::unprefixedAppSessionStore() const
{
    return requireScopeStore(m_unprefixedAppSessions, kCrmScopeRefusal);
}

LumadeckLegacyCredentialStore& ProviderCredentialScope::unprefixedLegacyStore() const
{
    return requireScopeStore(m_unprefixedLegacy, kCrmScopeRefusal);
}

PellumSessionStore& ProviderCredentialScope::pellumSessionStore() const
{
    return requireScopeStore(m_pellumSessions, "PELLUM credentials are unavailable in this scope");
}

DovettaSessionStore& ProviderCredentialScope::dovettaSessionStore() const
{
    return requireScopeStore(m_dovettaSessions, "Dovetta credentials are unavailable in this scope");
}

bool ProviderCredentialScope::supportsMockCredentials() const
{
    // Mirrors the constructor, which creates a mock store for each provider but CRM; the two have
    // to change together.
    return m_providerCode != BusinessProviderCode::crm;
}

ProviderMockSessionStore& ProviderCredentialScope::mockSessionStore() const
{
    return requireScopeStore(m_mockSessions, "Mock credentials are unavailable in the CRM provider scope");
}

QCoro::Task<StoredLoginLoad> ProviderCredentialScope::loadStoredLogin()
{
    if (m_providerCode != BusinessProviderCode::crm)
        return refuseStoredLoginOutsideCrm();
    // The lambda captures the store pointers by value and not `this`, because the scope may be
    // gone when its turn comes. Sharing the chain with clearCurrentProvider matters: a load moves
    // entries between keys, and one overlapping a clear could write back what was just deleted.
    return m_chain.run<StoredLoginLoad>([appSessions = m_crmAppSessions, legacy = m_crmLegacy,
                                         unprefixedAppSessions = m_unprefixedAppSessions,
                                         unprefixedLegacy = m_unprefixedLegacy] {
        return loadStoredCrmLogin(appSessions, legacy, unprefixedAppSessions, unprefixedLegacy);
    });
}

QCoro::Task<bool> ProviderCredentialScope::clearCurrentProvider()
{
    if (m_providerCode == BusinessProviderCode::crm) {
        return m_chain.run<bool>([appSessions = m_crmAppSessions, legacy = m_crmLegacy,
                                  unprefixedAppSessions = m_unprefixedAppSessions,
                                  unprefixedLegacy = m_unprefixedLegacy] {
            return clearCrmCredentials(appSessions, legacy, unprefixedAppSessions, unprefixedLegacy);
        });
    }
    // One of the two session pointers is null here, the Dovetta one for Pellum and the reverse;
    // the coroutine skips it.
    return m_chain.run<bool>([mockSessions = m_mockSessions, pellumSessions = m_pellumSessions,
                              dovettaSessions = m_dovettaSessions] {
        return clearMockProviderCredentials(mockSessions, pellumSessions, dovettaSessions);
    });
}

} // namespace vandrel
