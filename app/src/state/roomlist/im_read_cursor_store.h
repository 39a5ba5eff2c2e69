#pragma once

#include "base/platform/serial_chain.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/im/im_read_cursor_file.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vandrel {

// The read state of one identity that must survive a restart: every room's local read cursor
// and the marked-unread rooms (owned by the room list store), and the read reports seen on
// screen but not yet confirmed by the server (owned by the read-report coordinator). Both
// write the same file, "im_read_cursors.json" in the identity's cache folder; every operation
// runs on one serial chain and takes the section it does not own from memory, so neither
// writer overwrites the other's.
//
// The file is read once, by the first operation that needs it. A file that cannot be read or
// decoded gives empty state and is left as it is; only a later write with real state replaces
// it. A write goes to a ".tmp" sibling, is flushed to disk and renamed into place, and memory
// follows only a write that succeeded, so memory never shows what the file does not hold.
//
// Reading, encoding and writing run on Qt's thread pool (a file of ten thousand rooms takes
// milliseconds to write), one step at a time as the chain orders them. A save queued while the
// one before it has not started merges into it (each replaces the cursors as a whole, so the
// file ends the same), and a write of what the file already holds is left out.
//
// No operation throws: each answers its fallback (empty, none, false, plain completion) when the
// store was cleared before it ran or when it failed. The store may be destroyed while
// operations wait; they still run, on the state they share.
class ImReadCursorStore {
public:
    // Files larger than this are not ours to read: a room list of tens of thousands of rooms
    // stays far below it.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    // Keeps the file in `cacheNamespace`'s folder under the documents directory (resolved at
    // each operation, so tests can move the application's root).
    explicit ImReadCursorStore(PrincipalCacheNamespace cacheNamespace);
    ImReadCursorStore(const ImReadCursorStore&) = delete;
    ImReadCursorStore& operator=(const ImReadCursorStore&) = delete;

    const PrincipalCacheNamespace& cacheNamespace() const;
    // The file's path now; empty when the platform has no documents directory.
    QString filePath() const;
    // Set by clear(); a cleared store stays cleared.
    bool isClosed() const;

    // The stored cursors (fallback: none).
    QCoro::Task<QHash<QString, qint64>> load();
    // The stored marked-unread rooms (fallback: none).
    QCoro::Task<QSet<QString>> loadMarkedUnread();
    // The pending reads of `principal` by room; none for an empty principal.
    QCoro::Task<QHash<QString, ImPendingRead>> loadPending(QString principal);

    // Replaces the stored cursors as a whole and, when given, the marked-unread rooms; the
    // pending reads stay. The arguments are taken as they are now, not when the step runs:
    // cursors with an empty room id or a value of 0 or less, and empty marked-unread ids, are
    // dropped. A later save made before this one started merges into it (a later set of
    // marked-unread rooms replaces this one's) and both complete together.
    QCoro::Task<> save(QHash<QString, qint64> cursors,
                       std::optional<QSet<QString>> markedUnread = std::nullopt);
    // Stores `read` as its room's pending read unless the same principal already has one of an
    // equal or higher seq there (that one is answered and nothing is written). Answers the read
    // now held, or none for an incomplete read, a cleared store or a failed write.
    QCoro::Task<std::optional<ImPendingRead>> upsertPendingHighest(ImPendingRead read);
    // Drops the room's pending read when it is the same tuple as `read`; true once written.
    QCoro::Task<bool> removePendingIfMatches(ImPendingRead read);
    // Closes the store at once (operations queued before and not yet started answer their
    // fallback), then empties it and deletes the file and its ".tmp" sibling. A later call
    // answers when everything queued before it has ended.
    QCoro::Task<> clear();

private:
    struct State;
    struct QueuedSave;

    static QCoro::Task<> ensureLoaded(std::shared_ptr<State> state);
    static QCoro::Task<bool> replace(std::shared_ptr<State> state, ImReadCursorFile content);
    static QCoro::Task<QHash<QString, qint64>> loadStep(std::shared_ptr<State> state);
    static QCoro::Task<QSet<QString>> loadMarkedUnreadStep(std::shared_ptr<State> state);
    static QCoro::Task<QHash<QString, ImPendingRead>> loadPendingStep(std::shared_ptr<State> state,
                                                                      QString principal);
    static QCoro::Task<bool> saveStep(std::shared_ptr<State> state, std::shared_ptr<QueuedSave> queued);
    static QCoro::Task<std::optional<ImPendingRead>> upsertStep(std::shared_ptr<State> state,
                                                                ImPendingRead read);
    static QCoro::Task<bool> removeStep(std::shared_ptr<State> state, ImPendingRead read);
    static QCoro::Task<bool> clearStep(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    SerialChain m_chain;
    // The save last queued, while nothing else was queued after it.
    std::shared_ptr<QueuedSave> m_queuedSave;
};

} // namespace vandrel
