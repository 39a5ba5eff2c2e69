/*
 * Reads or deletes a list of secure-storage entries one key at a time, for credentials that span
 * several entries. The two functions differ on failure: reading lets the first exception out and
 * loses the values gathered so far, while deletion logs each failure and goes on to the next key.
 */
#include "state/session/credential_store_support.h"

#include "base/errors.h"
#include "base/log/log.h"

namespace vandrel {

const QString kCredentialStoreTag = QStringLiteral("credentials");

QCoro::Task<QList<std::optional<QString>>> readCredentialEntries(std::shared_ptr<SecureStorage> storage,
                                                                 QStringList keys)
{
    QList<std::optional<QString>> values;
    values.reserve(keys.size());
    // One value is appended per key, so a value's index is its key's index; callers pick values by
    // position.
    for (const QString& key : keys)
        values.append(co_await storage->read(key));
    co_return values;
}

QCoro::Task<bool> removeCredentialEntries(std::shared_ptr<SecureStorage> storage, QStringList keys,
                                          QString operation)
{
    bool allRemoved = true;
    for (const QString& key : keys) {
        std::exception_ptr error;
        try {
            co_await storage->remove(key);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            allRemoved = false;
            Log::w(kCredentialStoreTag, operation + QStringLiteral(" could not delete an entry: ")
                                            + describeSecureStorageFailure(error));
        }
    }
    co_return allRemoved;
}

} // namespace vandrel
