#pragma once

#include "base/platform/secure_storage.h"
#include "base/platform/serial_chain.h"
#include "records/provider/pellum_session.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace vandrel {

// Keeps the Pellum session across restarts in secure storage, as one entry holding the session's
// stored record. Its actions run one at a time in call order, so a save and its read-back never
// interleave with another action of the same store. No action fails: a storage or decoding
// failure reads as an invalid session, or as false from save and clear.
//
// A store belongs to one provider credential scope; a new scope makes a new store, addressing
// the same entry. The store may be destroyed while actions wait: they still run, on the
// storage they share.
class PellumSessionStore {
public:
    static inline const QString kStorageKey = QStringLiteral("vandrel:session:pellum:session_json");

    explicit PellumSessionStore(std::shared_ptr<SecureStorage> storage);
    PellumSessionStore(const PellumSessionStore&) = delete;
    PellumSessionStore& operator=(const PellumSessionStore&) = delete;

    // The stored session: absent when nothing is stored, invalid when what is stored cannot be
    // read or is not a session (the entry is left as it is).
    QCoro::Task<PellumSessionLoadResult> load();
    // Writes `session` over any earlier one and reads it back; true only when it reads back as
    // an equal session.
    QCoro::Task<bool> save(PellumBusinessSession session);
    // Deletes the entry; true also when there was none, false when the storage failed.
    QCoro::Task<bool> clear();
    // load() without waiting for the other actions of the store.
    QCoro::Task<PellumSessionLoadResult> loadUnlocked();

private:
    static QCoro::Task<PellumSessionLoadResult> loadFrom(std::shared_ptr<SecureStorage> storage);
    static QCoro::Task<bool> saveTo(std::shared_ptr<SecureStorage> storage, PellumBusinessSession session);
    static QCoro::Task<bool> clearFrom(std::shared_ptr<SecureStorage> storage);

    std::shared_ptr<SecureStorage> m_storage;
    SerialChain m_chain;
};

} // namespace vandrel
