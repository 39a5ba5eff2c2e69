#pragma once

#include "base/platform/secure_storage.h"
#include "base/platform/serial_chain.h"
#include "records/provider/dovetta_session.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace vandrel {

// Keeps the signed-in Dovetta session across restarts, as one secure-storage entry. The home
// page saves it after a sign-in, the stored-session resolver loads it at start-up and the
// provider credential scope clears it on sign-out. Every action waits for the ones called
// before it on this store, so a save and its read-back never interleave with a clear. No
// action ever fails: storage and decoding failures become `invalid` or false.
class DovettaSessionStore {
public:
    // The entry's key; every store of every scope addresses this one entry.
    static QString storageKey();

    explicit DovettaSessionStore(std::shared_ptr<SecureStorage> storage);

    DovettaSessionStore(const DovettaSessionStore&) = delete;
    DovettaSessionStore& operator=(const DovettaSessionStore&) = delete;

    // `absent` when nothing is stored, `invalid` when what is stored cannot be read or is not
    // a well-formed session, else `valid` with the session.
    QCoro::Task<DovettaSessionLoadResult> load();
    // Writes `session` and reads it back; true only when the read-back is the same session.
    QCoro::Task<bool> save(DovettaBusinessSession session);
    // Deletes the entry; false when the storage failed.
    QCoro::Task<bool> clear();

private:
    std::shared_ptr<SecureStorage> m_storage;
    SerialChain m_chain;
};

} // namespace vandrel
