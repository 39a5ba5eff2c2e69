#pragma once

#include "base/platform/secure_storage.h"
#include "base/platform/serial_chain.h"
#include "records/hub/hub_config.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vandrel {

// Keeps the device-hub credential of a CRM identity across restarts: six secure-storage
// entries under one key prefix ("hub_url", "client_id", "user_id", "token", "asr_token",
// "asr_base_url"). The CRM credential scope holds one store with the provider prefix and one
// without it, where earlier releases kept the same entries.
//
// Actions run one at a time in call order on the store's own chain. No action fails: reads give
// none or false, writes and deletions give false. A store may be destroyed while its actions
// wait; they still run against the storage they share.
class LumadeckLegacyCredentialStore {
public:
    static inline const QString kProviderKeyPrefix = QStringLiteral("vandrel:legacy:crm:");

    LumadeckLegacyCredentialStore(std::shared_ptr<SecureStorage> storage, QString keyPrefix);
    LumadeckLegacyCredentialStore(const LumadeckLegacyCredentialStore&) = delete;
    LumadeckLegacyCredentialStore& operator=(const LumadeckLegacyCredentialStore&) = delete;

    // The store of the CRM provider's current keys.
    static std::unique_ptr<LumadeckLegacyCredentialStore> forProvider(std::shared_ptr<SecureStorage> storage);
    // The store of the unprefixed keys of earlier releases.
    static std::unique_ptr<LumadeckLegacyCredentialStore> unprefixed(std::shared_ptr<SecureStorage> storage);

    const QString& keyPrefix() const { return m_prefix; }
    // The six keys, in the order they are read, written and deleted.
    QStringList keys() const;

    // The stored credential, or none when a required entry is absent or empty or the storage
    // failed.
    QCoro::Task<std::optional<HubConfig>> load();
    // Deletes the six entries, then writes all six. A credential with an empty hub URL, client
    // id, user id or token gives false at once, touching nothing.
    QCoro::Task<bool> save(HubConfig hubConfig);
    // Deletes the six entries; every deletion is tried, false when any failed.
    QCoro::Task<bool> clear();
    // Deletes the six entries only when the stored hub URL, client id, user id and token are
    // those of `hubConfig`: a credential the hub rejected must not take a newer one with it.
    QCoro::Task<bool> clearIfCurrent(HubConfig hubConfig);
    // Whether all six entries are present; false when the storage failed.
    QCoro::Task<bool> hasAllOwnedKeys();
    // Whether none of the six entries is present; false when the storage failed.
    QCoro::Task<bool> isCompletelyAbsent();

private:
    std::shared_ptr<SecureStorage> m_storage;
    QString m_prefix;
    SerialChain m_chain;
};

} // namespace vandrel
