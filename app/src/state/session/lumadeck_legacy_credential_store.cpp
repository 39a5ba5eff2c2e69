/*
 * Stores a hub credential as six separate secure-storage entries under a key prefix, and loads,
 * replaces, checks and deletes them as a group. Each public method queues one action on the
 * store's chain, with its own copies of the storage pointer and prefix, and the free functions
 * carry it out. Since the storage is written entry by entry, a group can end up partly written;
 * the order of steps in a save and the required-value checks deal with that. Storage exceptions
 * are logged and become none or false.
 */
#include "state/session/lumadeck_legacy_credential_store.h"

#include "base/log/log.h"
#include "records/identity/stored_login.h"
#include "state/session/credential_store_support.h"

#include <exception>
#include <utility>

namespace vandrel {

namespace {

// The order is a contract: load picks values by index, save pairs its value list with it, and
// clearIfCurrent() takes the first four as the identifying ones. A key moved or inserted here must
// be matched in all three.
QStringList legacyCredentialKeys(const QString& prefix)
{
    return {prefix + QStringLiteral("hub_url"),   prefix + QStringLiteral("client_id"),
            prefix + QStringLiteral("user_id"),   prefix + QStringLiteral("token"),
            prefix + QStringLiteral("asr_token"), prefix + QStringLiteral("asr_base_url")};
}

// The two asr values are not required; a save writes them even when they are empty.
bool hasRequiredHubValues(const HubConfig& hubConfig)
{
    return !hubConfig.hubUrl.isEmpty() && !hubConfig.clientId.isEmpty() && !hubConfig.userId.isEmpty()
           && !hubConfig.token.isEmpty();
}

QCoro::Task<std::optional<HubConfig>> loadLegacyCredentialEntries(std::shared_ptr<SecureStorage> storage,
                                                                  QString prefix)
{
    std::exception_ptr error;
    try {
        // The six reads succeed or fail together: if the fifth throws, the four values already
        // read are dropped and the result is none. On success there is one value per key, so the
        // indexes 0 to 5 are in range.
        const QList<std::optional<QString>> values =
            co_await readCredentialEntries(storage, legacyCredentialKeys(prefix));
        co_return decodeStoredHubCredential(StoredHubCredentialTexts{.hubUrl = values.at(0),
                                                                     .clientId = values.at(1),
                                                                     .userId = values.at(2),
                                                                     .token = values.at(3),
                                                                     .asrToken = values.at(4),
                                                                     .asrBaseUrl = values.at(5)});
    } catch (...) {
        error = std::current_exception();
    }
    Log::w(kCredentialStoreTag,
           QStringLiteral("hub credential load failed: ") + describeSecureStorageFailure(error));
    co_return std::nullopt;
}

QCoro::Task<bool> saveLegacyCredentialEntries(std::shared_ptr<SecureStorage> storage, QString prefix,
                                              HubConfig hubConfig)
{
    const QStringList keys = legacyCredentialKeys(prefix);
    // The old entries go first so that an interrupted save cannot mix two credentials. If the
    // third write fails, only the new hub URL and client id remain, not an old user id and token
    // beside them. When a deletion fails nothing is written, though other old entries may already
    // be gone.
    if (!co_await removeCredentialEntries(storage, keys, QStringLiteral("hub credential save")))
        co_return false;
    // These must stay in the order of legacyCredentialKeys(), because the loop below pairs the two
    // lists by index.
    const QStringList values{hubConfig.hubUrl, hubConfig.clientId, hubConfig.userId,
                             hubConfig.token,  hubConfig.asrToken, hubConfig.asrBaseUrl};
    std::exception_ptr error;
    try {
        for (qsizetype index = 0; index < keys.size(); ++index)
            co_await storage->write(keys.at(index), values.at(index));
    } catch (...) {
        error = std::current_exception();
    }
    // There is no rollback: entries written before the failure stay in storage, and the previous
    // credential has already been deleted.
    if (error) {
        Log::w(kCredentialStoreTag,
               QStringLiteral("hub credential save failed: ") + describeSecureStorageFailure(error));
        co_return false;
    }
    // True means that no write threw; the entries are not read back.
    co_return true;
}

QCoro::Task<bool> clearLegacyCredentialIfCurrent(std::shared_ptr<SecureStorage> storage, QString prefix,
                                                 HubConfig hubConfig)
{
    const QStringList keys = legacyCredentialKeys(prefix);
    std::exception_ptr error;
    try {
        // Only hub URL, client id, user id and token are compared. A stored credential that
        // differs from the given one just in its asr values still counts as current, and all six
        // entries are deleted.
        const QList<std::optional<QString>> stored = co_await readCredentialEntries(storage, keys.mid(0, 4));
        // An absent entry is an empty optional, which is unequal to any string, even an empty one,
        // so an incomplete credential is left in place.
        if (stored.at(0) != hubConfig.hubUrl || stored.at(1) != hubConfig.clientId
            || stored.at(2) != hubConfig.userId || stored.at(3) != hubConfig.token)
            co_return false;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        Log::w(kCredentialStoreTag,
               QStringLiteral("hub credential check failed: ") + describeSecureStorageFailure(error));
        co_return false;
    }
    // The comparison and the deletion belong to one chained action, so a save() queued on this
    // store cannot slip a newer credential in between them.
    co_return co_await removeCredentialEntries(storage, keys, QStringLiteral("hub credential clear"));
}

// Reads the entries in order and stops at the first that is present (`wanted` false) or absent
// (`wanted` true): whether every entry's presence is `wanted`.
QCoro::Task<bool> everyLegacyEntryPresenceIs(std::shared_ptr<SecureStorage> storage, QString prefix,
                                             bool wanted)
{
    std::exception_ptr error;
    try {
        for (const QString& key : legacyCredentialKeys(prefix)) {
            const std::optional<QString> value = co_await storage->read(key);
            // Presence alone is tested, not content: an entry holding an empty string counts as
            // present, so all six can be there while load() still gives none.
            if (value.has_value() != wanted)
                co_return false;
        }
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    Log::w(kCredentialStoreTag,
           QStringLiteral("hub credential check failed: ") + describeSecureStorageFailure(error));
    co_return false;
}

} // namespace

// The chain belongs to the store, not to the prefix. Two stores with the same prefix address the
// same entries, but their actions are not ordered against each other.
LumadeckLegacyCredentialStore::LumadeckLegacyCredentialStore(std::shared_ptr<SecureStorage> storage,
                                                             QString keyPrefix)
    : m_storage(std::move(storage))
    , m_prefix(std::move(keyPrefix))
{
}

std::unique_ptr<LumadeckLegacyCredentialStore>
LumadeckLegacyCredentialStore::forProvider(std::shared_ptr<SecureStorage> storage)
{
    return std::make_unique<LumadeckLegacyCredentialStore>(std::move(storage), kProviderKeyPrefix);
}

std::unique_ptr<LumadeckLegacyCredentialStore>
LumadeckLegacyCredentialStore::unprefixed(std::shared_ptr<SecureStorage> storage)
{
    return std::make_unique<LumadeckLegacyCredentialStore>(std::move(storage), QString());
}

QStringList LumadeckLegacyCredentialStore::keys() const { return legacyCredentialKeys(m_prefix); }

QCoro::Task<std::optional<HubConfig>> LumadeckLegacyCredentialStore::load()
{
    return m_chain.run<std::optional<HubConfig>>(
        [storage = m_storage, prefix = m_prefix] { return loadLegacyCredentialEntries(storage, prefix); });
}

QCoro::Task<bool> LumadeckLegacyCredentialStore::save(HubConfig hubConfig)
{
    // The check comes before the chain, so a refusal does not wait for actions queued earlier, and
    // the stored credential survives it.
    if (!hasRequiredHubValues(hubConfig))
        return readyTask(false);
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix, hubConfig = std::move(hubConfig)] {
        return saveLegacyCredentialEntries(storage, prefix, hubConfig);
    });
}

QCoro::Task<bool> LumadeckLegacyCredentialStore::clear()
{
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix] {
        // The keys are built from the captured prefix rather than through keys(), so the queued
        // action needs no living store.
        return removeCredentialEntries(storage, legacyCredentialKeys(prefix),
                                       QStringLiteral("hub credential clear"));
    });
}

QCoro::Task<bool> LumadeckLegacyCredentialStore::clearIfCurrent(HubConfig hubConfig)
{
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix, hubConfig = std::move(hubConfig)] {
        return clearLegacyCredentialIfCurrent(storage, prefix, hubConfig);
    });
}

QCoro::Task<bool> LumadeckLegacyCredentialStore::hasAllOwnedKeys()
{
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix] {
        return everyLegacyEntryPresenceIs(storage, prefix, true);
    });
}

// This is not the negation of hasAllOwnedKeys(): with two of the six entries stored both give
// false, and both do so when a read throws.
QCoro::Task<bool> LumadeckLegacyCredentialStore::isCompletelyAbsent()
{
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix] {
        return everyLegacyEntryPresenceIs(storage, prefix, false);
    });
}

} // namespace vandrel
