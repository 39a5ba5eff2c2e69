#pragma once

#include "base/platform/secure_storage.h"
#include "base/platform/serial_chain.h"
#include "records/identity/login_result.h"
#include "records/identity/stored_login.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace vandrel {

// Keeps the app session of the current CRM sign-in generation across restarts: three
// secure-storage entries under one key prefix ("app_session", "identity_api_url", "me_json").
// The CRM credential scope holds one store with the provider prefix and one without it, where
// earlier releases kept the same entries.
//
// Actions run one at a time in call order on the store's own chain. No action fails: reads
// give `invalid`, writes and deletions give false. A store may be destroyed while its actions
// wait; they still run against the storage they share.
class AppSessionStore {
public:
    static inline const QString kProviderKeyPrefix = QStringLiteral("vandrel:session:crm:");

    AppSessionStore(std::shared_ptr<SecureStorage> storage, QString keyPrefix);
    AppSessionStore(const AppSessionStore&) = delete;
    AppSessionStore& operator=(const AppSessionStore&) = delete;

    // The store of the CRM provider's current keys.
    static std::unique_ptr<AppSessionStore> forProvider(std::shared_ptr<SecureStorage> storage);
    // The store of the unprefixed keys of earlier releases.
    static std::unique_ptr<AppSessionStore> unprefixed(std::shared_ptr<SecureStorage> storage);

    const QString& keyPrefix() const { return m_prefix; }
    // The three keys, in the order they are read, written and deleted.
    QStringList keys() const;

    // Never fails; a storage failure reads as `invalid`.
    QCoro::Task<AppSessionLoadResult> load();
    // Deletes the three entries, then writes them from `result`. A result without an app
    // session gives false at once, touching nothing.
    QCoro::Task<bool> save(LoginResult result);
    // Rewrites only the stored identity, and only when the stored entries are this very session
    // (same token and address) and the stored identity reads strictly as the same principal.
    QCoro::Task<bool> saveRefreshed(StoredAppSession session);
    // The same, saying why nothing was written: the stored entries are another session's, or
    // the storage failed (a keyring on a full disk cannot write).
    enum class RefreshedSave { saved, storedSessionDiffers, storageFailed };
    QCoro::Task<RefreshedSave> saveRefreshedOutcome(StoredAppSession session);
    // Deletes the three entries; every deletion is tried, false when any failed.
    QCoro::Task<bool> clear();

private:
    std::shared_ptr<SecureStorage> m_storage;
    QString m_prefix;
    SerialChain m_chain;
};

} // namespace vandrel
