#pragma once

#include "base/platform/secure_storage.h"
#include "base/platform/serial_chain.h"
#include "records/provider/business_provider.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace vandrel {

// Owns the secure-storage entry reserved for a simulated session of the Dovetta or Pellum
// provider. Its one action deletes that entry, which the provider's credential scope does
// together with the real session at sign-out.
class ProviderMockSessionStore {
public:
    // Throws ArgumentError ("providerCode") for the CRM provider, which has no mock session.
    ProviderMockSessionStore(BusinessProviderCode providerCode, std::shared_ptr<SecureStorage> storage);
    ProviderMockSessionStore(const ProviderMockSessionStore&) = delete;
    ProviderMockSessionStore& operator=(const ProviderMockSessionStore&) = delete;

    // "vandrel:session:" + the provider's storage code + ":mock_session_json".
    static QString storageKeyFor(BusinessProviderCode providerCode);

    BusinessProviderCode providerCode() const { return m_providerCode; }
    const QString& storageKey() const { return m_storageKey; }

    // Deletes the entry after the store's earlier actions; false when the storage failed.
    QCoro::Task<bool> clear();

private:
    BusinessProviderCode m_providerCode;
    QString m_storageKey;
    std::shared_ptr<SecureStorage> m_storage;
    SerialChain m_chain;
};

} // namespace vandrel
