/*
 * Keeps three related credential entries together as one session: loading, saving, refreshing and
 * deleting them. Each of these actions puts a coroutine on the store's serial chain, so the steps
 * of one do not mix with those of another on the same store. The coroutines get the storage handle
 * and the prefix instead of the store itself, which lets them finish after it is gone. Exceptions
 * from storage reads and writes are caught here, logged and turned into a status or false.
 */
#include "state/session/app_session_store.h"

#include "base/log/log.h"
#include "records/json_input.h"
#include "state/session/credential_store_support.h"

#include <exception>
#include <utility>

namespace vandrel {

namespace {

// The order is a contract: the functions below use positions 0, 1 and 2 for the token, the address
// and the identity, both in the keys and in the values read.
QStringList appSessionKeys(const QString& prefix)
{
    return {prefix + QStringLiteral("app_session"), prefix + QStringLiteral("identity_api_url"),
            prefix + QStringLiteral("me_json")};
}

// The parameters are values and not references, since the coroutine can be suspended long after
// the caller's arguments are gone.
QCoro::Task<AppSessionLoadResult> loadAppSessionEntries(std::shared_ptr<SecureStorage> storage,
                                                        QString prefix)
{
    std::exception_ptr error;
    try {
        const QList<std::optional<QString>> values =
            co_await readCredentialEntries(storage, appSessionKeys(prefix));
        AppSessionLoadResult result = decodeStoredAppSession(values.at(0), values.at(1), values.at(2));
        if (result.status == AppSessionLoadStatus::invalid)
            Log::w(kCredentialStoreTag, QStringLiteral("stored app session is not usable"));
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    Log::w(kCredentialStoreTag,
           QStringLiteral("app session load failed: ") + describeSecureStorageFailure(error));
    co_return AppSessionLoadResult::invalid();
}

// True only when the deletion and all three writes went through. The first write that throws ends
// the sequence, so after false some of the new entries may already be stored.
QCoro::Task<bool> saveAppSessionEntries(std::shared_ptr<SecureStorage> storage, QString prefix,
                                        StoredAppSession session)
{
    const QStringList keys = appSessionKeys(prefix);
    // Whatever an earlier generation left must not mix with this one if a write below fails.
    if (!co_await removeCredentialEntries(storage, keys, QStringLiteral("app session save")))
        co_return false;
    std::exception_ptr error;
    try {
        co_await storage->write(keys.at(0), session.appSession);
        co_await storage->write(keys.at(1), session.identityApiUrl);
        co_await storage->write(keys.at(2), storedMeJsonText(session.me));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        Log::w(kCredentialStoreTag,
               QStringLiteral("app session save failed: ") + describeSecureStorageFailure(error));
        co_return false;
    }
    co_return true;
}

// Whether the stored entries are `session`'s own generation: the same token and address, and a
// stored identity that still reads strictly as the same principal.
bool storedAppSessionMatches(const QList<std::optional<QString>>& values, const StoredAppSession& session)
{
    // A missing entry is an empty optional and differs from any value, so the first two
    // comparisons cover absence as well. The identity needs its own check before it is
    // dereferenced below.
    if (values.at(0) != session.appSession || values.at(1) != session.identityApiUrl || !values.at(2))
        return false;
    const std::optional<Json> stored = parseOutsideJson(*values.at(2));
    if (!stored || !stored->is_object())
        return false;
    // Only the principal's `sub` has to agree, so other changed details do not stop a refresh. An
    // identity that strict reading rejects counts as a different session, not as a storage
    // failure.
    try {
        return Me::fromJsonStrict(*stored).principal.sub == session.me.principal.sub;
    } catch (const std::exception&) {
        return false;
    }
}

// The check and the write are one action on the chain, so a save or clear of this store cannot
// come between them. The token and address need no writing, as the check has just found them
// equal.
QCoro::Task<AppSessionStore::RefreshedSave> saveRefreshedAppSession(std::shared_ptr<SecureStorage> storage,
                                                                    QString prefix, StoredAppSession session)
{
    using RefreshedSave = AppSessionStore::RefreshedSave;
    const QStringList keys = appSessionKeys(prefix);
    std::exception_ptr error;
    try {
        const QList<std::optional<QString>> values = co_await readCredentialEntries(storage, keys);
        if (!storedAppSessionMatches(values, session)) {
            Log::i(kCredentialStoreTag,
                   QStringLiteral("refreshed identity not saved: stored session differs"));
            co_return RefreshedSave::storedSessionDiffers;
        }
        co_await storage->write(keys.at(2), storedMeJsonText(session.me));
        co_return RefreshedSave::saved;
    } catch (...) {
        error = std::current_exception();
    }
    Log::w(kCredentialStoreTag,
           QStringLiteral("refreshed identity save failed: ") + describeSecureStorageFailure(error));
    co_return RefreshedSave::storageFailed;
}

// Folds the three outcomes into a bool: both a differing session and a failed storage give false.
// Callers that must tell them apart use saveRefreshedOutcome.
QCoro::Task<bool> refreshedSaveDone(QCoro::Task<AppSessionStore::RefreshedSave> save)
{
    co_return (co_await std::move(save)) == AppSessionStore::RefreshedSave::saved;
}

} // namespace

AppSessionStore::AppSessionStore(std::shared_ptr<SecureStorage> storage, QString keyPrefix)
    : m_storage(std::move(storage))
    , m_prefix(std::move(keyPrefix))
{
}

std::unique_ptr<AppSessionStore> AppSessionStore::forProvider(std::shared_ptr<SecureStorage> storage)
{
    return std::make_unique<AppSessionStore>(std::move(storage), kProviderKeyPrefix);
}

std::unique_ptr<AppSessionStore> AppSessionStore::unprefixed(std::shared_ptr<SecureStorage> storage)
{
    return std::make_unique<AppSessionStore>(std::move(storage), QString());
}

QStringList AppSessionStore::keys() const { return appSessionKeys(m_prefix); }

QCoro::Task<AppSessionLoadResult> AppSessionStore::load()
{
    return m_chain.run<AppSessionLoadResult>(
        [storage = m_storage, prefix = m_prefix] { return loadAppSessionEntries(storage, prefix); });
}

QCoro::Task<bool> AppSessionStore::save(LoginResult result)
{
    std::optional<StoredAppSession> session = StoredAppSession::fromLoginResult(result);
    if (!session)
        return readyTask(false);
    // The closure holds the session until its turn comes and then passes copies, which live in the
    // coroutine's own frame and do not depend on the closure.
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix, session = std::move(*session)] {
        return saveAppSessionEntries(storage, prefix, session);
    });
}

QCoro::Task<bool> AppSessionStore::saveRefreshed(StoredAppSession session)
{
    return refreshedSaveDone(saveRefreshedOutcome(std::move(session)));
}

QCoro::Task<AppSessionStore::RefreshedSave> AppSessionStore::saveRefreshedOutcome(StoredAppSession session)
{
    return m_chain.run<RefreshedSave>([storage = m_storage, prefix = m_prefix, session = std::move(session)] {
        return saveRefreshedAppSession(storage, prefix, session);
    });
}

QCoro::Task<bool> AppSessionStore::clear()
{
    // Being on the same chain, a clear called after a save deletes what that save wrote instead of
    // running between its writes.
    return m_chain.run<bool>([storage = m_storage, prefix = m_prefix] {
        return removeCredentialEntries(storage, appSessionKeys(prefix), QStringLiteral("app session clear"));
    });
}

} // namespace vandrel
