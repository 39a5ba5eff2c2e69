/*
 * Keeps one session as a single text entry in secure storage and turns storage exceptions into
 * result values. The public methods only queue work on the store's chain; the free functions above
 * them do the work on a shared pointer to the storage. A save writes the record, reads it back
 * through the same function that serves a load, and reports success only if the two sessions are
 * equal.
 */
#include "state/session/dovetta_session_store.h"

#include "base/errors.h"
#include "base/log/log.h"

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kDovettaSessionKey = QStringLiteral("vandrel:session:dovetta:session_json");
const QString kDovettaStoreTag = QStringLiteral("dovetta");

// The load without the chain: save reads back through it inside its own action.
QCoro::Task<DovettaSessionLoadResult> loadDovettaSessionUnlocked(std::shared_ptr<SecureStorage> storage)
{
    std::exception_ptr error;
    try {
        const std::optional<QString> text = co_await storage->read(kDovettaSessionKey);
        // A missing entry returns without a warning, unlike one that is present but malformed.
        if (!text)
            co_return DovettaSessionLoadResult::absent();
        // Decoding happens inside the try, so an exception from it also ends as invalid, logged
        // like a failed read.
        DovettaSessionLoadResult result = decodeDovettaSessionRecord(*text);
        if (result.status != DovettaSessionLoadStatus::valid)
            Log::w(kDovettaStoreTag, QStringLiteral("stored session is not a valid record"));
        co_return result;
    } catch (...) {
        // The captured pointer keeps the exception alive after the handler ends, so the log call
        // below can still describe it.
        error = std::current_exception();
    }
    Log::w(kDovettaStoreTag,
           QStringLiteral("stored session could not be read: ") + describeSecureStorageFailure(error));
    co_return DovettaSessionLoadResult::invalid();
}

QCoro::Task<bool> saveDovettaSession(std::shared_ptr<SecureStorage> storage, DovettaBusinessSession session)
{
    std::exception_ptr error;
    try {
        co_await storage->write(kDovettaSessionKey, dovettaSessionRecordText(session));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        Log::w(kDovettaStoreTag,
               QStringLiteral("session save failed: ") + describeSecureStorageFailure(error));
        co_return false;
    }
    // This runs inside a chained action, so it must not go through load(): that would queue behind
    // this very save and neither would finish.
    const DovettaSessionLoadResult readBack = co_await loadDovettaSessionUnlocked(std::move(storage));
    // A mismatch gives false but undoes nothing: whatever was written stays in storage, and the
    // session stored before is already overwritten.
    const bool same = readBack.session == session;
    if (!same)
        Log::w(kDovettaStoreTag, QStringLiteral("saved session did not read back as written"));
    co_return same;
}

QCoro::Task<bool> clearDovettaSession(std::shared_ptr<SecureStorage> storage)
{
    std::exception_ptr error;
    try {
        co_await storage->remove(kDovettaSessionKey);
    } catch (...) {
        error = std::current_exception();
    }
    // Success means only that remove() did not throw; the entry is not read again to check.
    if (!error)
        co_return true;
    Log::w(kDovettaStoreTag, QStringLiteral("session clear failed: ") + describeSecureStorageFailure(error));
    co_return false;
}

} // namespace

QString DovettaSessionStore::storageKey() { return kDovettaSessionKey; }

DovettaSessionStore::DovettaSessionStore(std::shared_ptr<SecureStorage> storage)
    : m_storage(std::move(storage))
{
}

// The actions hold the storage, never the store: a store dropped with its credential scope
// still lets the actions it queued finish.

QCoro::Task<DovettaSessionLoadResult> DovettaSessionStore::load()
{
    return m_chain.run<DovettaSessionLoadResult>(
        [storage = m_storage] { return loadDovettaSessionUnlocked(storage); });
}

QCoro::Task<bool> DovettaSessionStore::save(DovettaBusinessSession session)
{
    // The lambda hands the coroutine its own copy of the session, so the action depends neither on
    // the caller's object nor on the lambda staying alive.
    return m_chain.run<bool>(
        [storage = m_storage, session = std::move(session)] { return saveDovettaSession(storage, session); });
}

QCoro::Task<bool> DovettaSessionStore::clear()
{
    return m_chain.run<bool>([storage = m_storage] { return clearDovettaSession(storage); });
}

} // namespace vandrel
