/*
 * Ties one secure-storage key to one non-CRM provider and deletes the entry under that key on the
 * store's own chain.
 */
#include "state/session/provider_mock_session_store.h"

#include "base/errors.h"
#include "state/session/credential_store_support.h"

#include <utility>

namespace vandrel {

namespace {

// Returns its argument so that it can sit in the constructor's initialiser list, where it refuses
// CRM before the key is built. storageKeyFor is static and makes no such check itself.
BusinessProviderCode requireMockProvider(BusinessProviderCode providerCode)
{
    if (providerCode == BusinessProviderCode::crm)
        throw ArgumentError(QStringLiteral("providerCode"),
                            QStringLiteral("mock session storage supports dovetta and pellum only"));
    return providerCode;
}

} // namespace

ProviderMockSessionStore::ProviderMockSessionStore(BusinessProviderCode providerCode,
                                                   std::shared_ptr<SecureStorage> storage)
    : m_providerCode(requireMockProvider(providerCode))
    , m_storageKey(storageKeyFor(providerCode))
    , m_storage(std::move(storage))
{
}

QString ProviderMockSessionStore::storageKeyFor(BusinessProviderCode providerCode)
{
    return QStringLiteral("vandrel:session:") + storageCode(providerCode)
           + QStringLiteral(":mock_session_json");
}

QCoro::Task<bool> ProviderMockSessionStore::clear()
{
    // Storage and key are captured by value, so the queued removal does not reach back into this
    // object.
    return m_chain.run<bool>([storage = m_storage, key = m_storageKey] {
        return removeCredentialEntries(storage, QStringList{key}, QStringLiteral("mock session clear"));
    });
}

} // namespace vandrel
