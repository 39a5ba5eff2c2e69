#pragma once

#include "base/platform/serial_chain.h"
#include "records/assistant/assistant_models.h"
#include "records/identity/principal_cache_namespace.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace vandrel {

// One identity's assistant conversations in "assistant/history.json" of its cache folder under
// the documents directory. Every save replaces the whole file with the bounded list; every load
// reads it back strictly and bounds it again, turning a reply that was still pending into a
// failed, interrupted one. Saves and loads run one at a time in call order; the file work of
// each (encoding, the synced write, reading and decoding) runs on the thread pool, since a
// history of long answers runs to tens of megabytes.
//
// A save goes through a ".tmp" sibling that is flushed and renamed into place, so a crash
// mid-save leaves the previous history. A file that failed to load is not written over: the
// first save after that moves it aside, under a name with the time, so one unreadable record
// never costs the user a whole history they might still recover. A conversation that breaks a
// rule of the file is left out of the save (with a warning) rather than failing it, so one bad
// record does not stop every later save.
class JsonAssistantHistoryStore {
public:
    // A load refuses a larger file. A save never writes one: it leaves out the least recently
    // updated conversations (with a warning) until the rest fits, so what it writes is always
    // read back at the next start rather than set aside.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    explicit JsonAssistantHistoryStore(PrincipalCacheNamespace cacheNamespace);
    virtual ~JsonAssistantHistoryStore() = default;
    JsonAssistantHistoryStore(const JsonAssistantHistoryStore&) = delete;
    JsonAssistantHistoryStore& operator=(const JsonAssistantHistoryStore&) = delete;

    const PrincipalCacheNamespace& cacheNamespace() const;
    // The file's path now; empty when the platform has no documents directory.
    QString filePath() const;

    // Never fails: a refused list or a failed write answers the failure `write`.
    virtual QCoro::Task<AssistantStoreResult> save(QList<AssistantConversation> conversations);
    // Never fails: `read` for an unreadable file or a path that is not a file, `corrupt` for
    // content that breaks a rule; both without conversations. No file is success, empty.
    virtual QCoro::Task<AssistantLoadResult> load();

private:
    struct State;

    static QCoro::Task<AssistantStoreResult> saveStep(std::shared_ptr<State> state,
                                                      QList<AssistantConversation> conversations);
    static QCoro::Task<AssistantLoadResult> loadStep(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    SerialChain m_chain;
};

} // namespace vandrel
