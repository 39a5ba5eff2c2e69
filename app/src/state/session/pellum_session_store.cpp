/*
 * Keeps one session as a single secure-storage entry, with load, save and clear queued on the
 * store's chain so that they run one after another. The work sits in static functions that receive
 * the storage pointer, which lets a save reuse the load for its read-back without queueing again.
 * A storage exception is logged and becomes an invalid result or false.
 */
#include "state/session/pellum_session_store.h"

#include "base/errors.h"
#include "base/log/log.h"

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kPellumStoreTag = QStringLiteral("pellum");

} // namespace

PellumSessionStore::PellumSessionStore(std::shared_ptr<SecureStorage> storage)
    : m_storage(std::move(storage))
{
}

QCoro::Task<PellumSessionLoadResult> PellumSessionStore::load()
{
    // The lambda captures the storage and not the store, which works because loadFrom() is static;
    // a queued action therefore does not reach back into the store.
    return m_chain.run<PellumSessionLoadResult>([storage = m_storage] { return loadFrom(storage); });
}

QCoro::Task<bool> PellumSessionStore::save(PellumBusinessSession session)
{
    return m_chain.run<bool>(
        [storage = m_storage, session = std::move(session)] { return saveTo(storage, session); });
}

QCoro::Task<bool> PellumSessionStore::clear()
{
    return m_chain.run<bool>([storage = m_storage] { return clearFrom(storage); });
}

// This skips the chain, so it does not wait for queued actions and can see the entry before an
// earlier save or clear has run. Code already inside a chained action needs this form, since
// load() would wait for that action to end.
QCoro::Task<PellumSessionLoadResult> PellumSessionStore::loadUnlocked() { return loadFrom(m_storage); }

QCoro::Task<PellumSessionLoadResult> PellumSessionStore::loadFrom(std::shared_ptr<SecureStorage> storage)
{
    std::optional<QString> stored;
    try {
        stored = co_await storage->read(kStorageKey);
    } catch (...) {
        // The failure is described inside the handler because current_exception() gives null once
        // the handler has been left.
        Log::w(kPellumStoreTag, QStringLiteral("session load failed: ")
                                    + describeSecureStorageFailure(std::current_exception()));
        co_return PellumSessionLoadResult{.status = PellumSessionLoadStatus::invalid,
                                          .session = std::nullopt};
    }
    if (!stored)
        co_return PellumSessionLoadResult{.status = PellumSessionLoadStatus::absent, .session = std::nullopt};
    PellumSessionLoadResult result = decodePellumSessionRecord(*stored);
    if (result.status != PellumSessionLoadStatus::valid)
        Log::w(kPellumStoreTag, QStringLiteral("stored session is invalid"));
    co_return result;
}

QCoro::Task<bool> PellumSessionStore::saveTo(std::shared_ptr<SecureStorage> storage,
                                             PellumBusinessSession session)
{
    try {
        co_await storage->write(kStorageKey, pellumSessionRecordText(session));
    } catch (...) {
        Log::w(kPellumStoreTag, QStringLiteral("session save failed: ")
                                    + describeSecureStorageFailure(std::current_exception()));
        co_return false;
    }
    // The read-back calls loadFrom() directly; a queued load() would wait for this save, which
    // would be waiting for it.
    const PellumSessionLoadResult readBack = co_await loadFrom(std::move(storage));
    // An entry that reads back absent, malformed or different gives false. The written entry is
    // left as it is, so false does not mean that the old session is still stored.
    const bool kept = readBack.status == PellumSessionLoadStatus::valid && readBack.session == session;
    if (!kept)
        Log::w(kPellumStoreTag, QStringLiteral("saved session did not read back"));
    co_return kept;
}

QCoro::Task<bool> PellumSessionStore::clearFrom(std::shared_ptr<SecureStorage> storage)
{
    try {
        co_await storage->remove(kStorageKey);
    } catch (...) {
        Log::w(kPellumStoreTag, QStringLiteral("session clear failed: ")
                                    + describeSecureStorageFailure(std::current_exception()));
        co_return false;
    }
    // Reaching this point means remove() did not throw; the entry is not read again to confirm
    // that it is gone.
    co_return true;
}

} // namespace vandrel
