/*
 * Keeps read cursors, marked-unread rooms and pending reads together in one file per cache
 * namespace. The public methods queue steps on m_chain, which runs them one after another, so a
 * step can copy the held content, change the copy and write it without another step coming
 * between. Every step but the clearing one first calls ensureLoaded; changes go through replace,
 * which updates memory after the file. clear() closes the store at once, and steps that start
 * later answer with empty or negative results. The steps work on a shared State, not on the store
 * object.
 */
#include "state/roomlist/im_read_cursor_store.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kReadCursorLogTag = QStringLiteral("ImStore");

// Gives a bool step the shape of a task without a result. The task is taken by value, so this
// coroutine owns it while it waits.
QCoro::Task<> discardReadCursorResult(QCoro::Task<bool> step) { co_await std::move(step); }

// The gate is held by value to keep it alive during the wait. An open gate is checked first
// because its signal has already gone out, and waiting for it then would not end.
QCoro::Task<> awaitReadCursorGate(std::shared_ptr<SerialChainGate> gate)
{
    if (!gate->isOpen())
        co_await qCoro(gate.get(), &SerialChainGate::opened);
}

} // namespace

namespace readcursors {

// What reading the file found, on the thread pool.
struct ReadCursorLoad {
    enum class Kind { missing, unreadable, undecodable, decoded } kind = Kind::missing;
    ImReadCursorFile content;
};

// Runs on a pool thread and so works from its arguments alone; ensureLoaded applies and logs the
// outcome afterwards.
ReadCursorLoad readCursorFileAt(const QString& file, qint64 maxBytes)
{
    ReadCursorLoad outcome;
    const StoredFileContent stored = readStoredFile(file, maxBytes);
    if (stored.status == StoredFileContent::Status::missing)
        return outcome;
    if (!stored.ok()) {
        outcome.kind = ReadCursorLoad::Kind::unreadable;
        return outcome;
    }
    const std::optional<ImReadCursorFile> decoded = ImReadCursorFile::decode(stored.bytes);
    if (!decoded) {
        outcome.kind = ReadCursorLoad::Kind::undecodable;
        return outcome;
    }
    outcome.kind = ReadCursorLoad::Kind::decoded;
    outcome.content = *decoded;
    return outcome;
}

// What a write did, on the thread pool, and the content it wrote (filtered).
struct ReadCursorWrite {
    enum class Kind { unchanged, written, failed } kind = Kind::failed;
    ImReadCursorFile content;
};

// Filtering comes before the comparison, so entries that would not be stored cannot cause a write:
// {a: 5, b: 0} becomes {a: 5} and is unchanged against a held {a: 5}.
ReadCursorWrite writeCursorFileAt(const QString& file, ImReadCursorFile content, const ImReadCursorFile& held,
                                  bool heldIsOnDisk)
{
    // Cursors of 0 or less and empty ids are never stored.
    content.cursors.removeIf([](const auto& entry) { return entry.key().isEmpty() || entry.value() <= 0; });
    content.markedUnread.remove(QString());
    ReadCursorWrite outcome;
    // Equality alone is not enough: before any file exists, `held` is empty, and saving empty
    // content would wrongly pass for already written.
    if (heldIsOnDisk && content == held) {
        outcome.kind = ReadCursorWrite::Kind::unchanged;
    } else {
        outcome.kind = replaceFileAtomically(file, content.encode()) ? ReadCursorWrite::Kind::written
                                                                     : ReadCursorWrite::Kind::failed;
    }
    // Moved only now, after the comparison and the encoding have used it.
    outcome.content = std::move(content);
    return outcome;
}

// Opens the gate when the step that holds it ends, however it ends.
struct GateOpener {
    std::shared_ptr<SerialChainGate> gate;
    ~GateOpener() { gate->open(); }
};

} // namespace readcursors

// A save waiting on the chain: a save made before it starts merges into it, since each save
// replaces the cursors as a whole.
struct ImReadCursorStore::QueuedSave {
    // A later save that merges replaces this map whole; the two maps are not joined entry by
    // entry.
    QHash<QString, qint64> cursors;
    // Without a value, the marks already held are kept; an empty set clears them.
    std::optional<QSet<QString>> markedUnread;
    // Once set, the step may already have copied the cursors, so a later save has to queue its
    // own.
    bool started = false;
    // Opens when the save has ended; callers merged into it wait for it.
    std::shared_ptr<SerialChainGate> done = std::make_shared<SerialChainGate>();
};

// Owned jointly by the store and the steps it queues, so a step still running stays valid after
// the store object is gone.
struct ImReadCursorStore::State {
    explicit State(PrincipalCacheNamespace cacheNamespace)
        : cacheNamespace(std::move(cacheNamespace))
    {
    }

    // Empty when there is no documents directory. Loading then leaves the content empty, replace
    // reports failure, and clearing has no file to remove.
    QString path() const
    {
        const QString documents = AppPaths::documents();
        if (documents.isEmpty())
            return {};
        return QDir(cacheNamespace.directoryUnder(documents)).filePath(ImReadCursorFile::kFileName);
    }

    PrincipalCacheNamespace cacheNamespace;
    ImReadCursorFile held;
    // The file holds exactly `held` (it was read or written so): a write of the same content
    // can be left out.
    bool heldIsOnDisk = false;
    // Says that loading was attempted, not that it succeeded.
    bool loaded = false;
    // Set by clear() and not reset here, so a cleared store stays closed.
    bool closed = false;
};

// Reads the file the first time any step needs it, on the thread pool. The flag is set first, so
// a file that failed to load is not read again: its content is not ours to guess at.
QCoro::Task<> ImReadCursorStore::ensureLoaded(std::shared_ptr<State> state)
{
    if (state->loaded || state->closed)
        co_return;
    state->loaded = true;
    const QString file = state->path();
    if (file.isEmpty())
        co_return;
    const readcursors::ReadCursorLoad outcome =
        co_await runOnThreadPool([file] { return readcursors::readCursorFileAt(file, kMaxFileBytes); });
    // clear() may have closed the store while the read was on the pool; what was read is then
    // dropped.
    if (state->closed)
        co_return;
    switch (outcome.kind) {
    case readcursors::ReadCursorLoad::Kind::missing:
        break;
    // As with undecodable content, heldIsOnDisk stays false, so the next write is carried out even
    // if its content equals the empty state.
    case readcursors::ReadCursorLoad::Kind::unreadable:
        Log::w(kReadCursorLogTag, QStringLiteral("read cursors unreadable, starting empty"));
        break;
    case readcursors::ReadCursorLoad::Kind::undecodable:
        Log::w(kReadCursorLogTag, QStringLiteral("read cursors not decodable, starting empty"));
        break;
    case readcursors::ReadCursorLoad::Kind::decoded:
        state->held = outcome.content;
        state->heldIsOnDisk = true;
        break;
    }
}

// Writes `content` to the file on the thread pool (encoding included) and, only once it is
// there, holds it as the state: memory never runs ahead of what a restart would read. Content
// the file already holds is not written again.
QCoro::Task<bool> ImReadCursorStore::replace(std::shared_ptr<State> state, ImReadCursorFile content)
{
    if (state->closed)
        co_return false;
    const QString file = state->path();
    if (file.isEmpty()) {
        Log::w(kReadCursorLogTag, QStringLiteral("read cursors write failed"));
        co_return false;
    }
    // Copies go to the pool thread, so it does not touch State, which the calling side goes on
    // using.
    const ImReadCursorFile held = state->held;
    const bool heldIsOnDisk = state->heldIsOnDisk;
    readcursors::ReadCursorWrite outcome =
        co_await runOnThreadPool([file, content = std::move(content), held, heldIsOnDisk] {
            return readcursors::writeCursorFileAt(file, content, held, heldIsOnDisk);
        });
    if (outcome.kind == readcursors::ReadCursorWrite::Kind::failed) {
        Log::w(kReadCursorLogTag, QStringLiteral("read cursors write failed"));
        co_return false;
    }
    // Takes the filtered content, so memory matches the file. If clear() was called during the
    // write, this still happens, and the clearing step queued behind it empties both.
    state->held = std::move(outcome.content);
    state->heldIsOnDisk = true;
    co_return true;
}

ImReadCursorStore::ImReadCursorStore(PrincipalCacheNamespace cacheNamespace)
    : m_state(std::make_shared<State>(std::move(cacheNamespace)))
{
}

const PrincipalCacheNamespace& ImReadCursorStore::cacheNamespace() const { return m_state->cacheNamespace; }

QString ImReadCursorStore::filePath() const { return m_state->path(); }

bool ImReadCursorStore::isClosed() const { return m_state->closed; }

QCoro::Task<QHash<QString, qint64>> ImReadCursorStore::load()
{
    // Ends merging into the waiting save, which still runs. Otherwise, after save A and this load,
    // a save B would merge into A, ahead of the load, and the load would return cursors saved
    // after it was asked for.
    m_queuedSave.reset();
    return m_chain.run<QHash<QString, qint64>>([state = m_state] { return loadStep(state); });
}

QCoro::Task<QSet<QString>> ImReadCursorStore::loadMarkedUnread()
{
    m_queuedSave.reset();
    return m_chain.run<QSet<QString>>([state = m_state] { return loadMarkedUnreadStep(state); });
}

QCoro::Task<QHash<QString, ImPendingRead>> ImReadCursorStore::loadPending(QString principal)
{
    // Answered without joining the chain, so a waiting save stays open for merging.
    if (principal.isEmpty())
        return readyTask(QHash<QString, ImPendingRead>());
    m_queuedSave.reset();
    return m_chain.run<QHash<QString, ImPendingRead>>(
        [state = m_state, principal = std::move(principal)] { return loadPendingStep(state, principal); });
}

QCoro::Task<> ImReadCursorStore::save(QHash<QString, qint64> cursors,
                                      std::optional<QSet<QString>> markedUnread)
{
    // The arguments are this moment's copies (shared, not copied out); the step drops the
    // invalid entries, off the UI thread.
    if (m_queuedSave && !m_queuedSave->started) {
        // If {a: 5} with marks {x} is waiting and {a: 6} arrives without marks, one write stores
        // {a: 6} and {x}.
        m_queuedSave->cursors = std::move(cursors);
        if (markedUnread)
            m_queuedSave->markedUnread = std::move(markedUnread);
        return awaitReadCursorGate(m_queuedSave->done);
    }
    auto queued = std::make_shared<QueuedSave>();
    queued->cursors = std::move(cursors);
    queued->markedUnread = std::move(markedUnread);
    m_queuedSave = queued;
    // The outcome of the write is not passed on: the caller learns that the save has ended, while
    // a failure is only logged.
    return discardReadCursorResult(
        m_chain.run<bool>([state = m_state, queued] { return saveStep(state, queued); }));
}

QCoro::Task<std::optional<ImPendingRead>> ImReadCursorStore::upsertPendingHighest(ImPendingRead read)
{
    // An incomplete read is refused before it reaches the chain, with no value as the answer.
    if (!read.isComplete())
        return readyTask(std::optional<ImPendingRead>());
    m_queuedSave.reset();
    return m_chain.run<std::optional<ImPendingRead>>(
        [state = m_state, read = std::move(read)] { return upsertStep(state, read); });
}

QCoro::Task<bool> ImReadCursorStore::removePendingIfMatches(ImPendingRead read)
{
    m_queuedSave.reset();
    return m_chain.run<bool>([state = m_state, read = std::move(read)] { return removeStep(state, read); });
}

QCoro::Task<> ImReadCursorStore::clear()
{
    m_queuedSave.reset();
    if (m_state->closed) {
        // Nothing more to clear: answer once everything queued so far has ended.
        return discardReadCursorResult(m_chain.run<bool>([] { return readyTask(true); }));
    }
    // Set now rather than in the step, so saves still waiting on the chain write nothing. A write
    // already running ends first, and the step queued next removes its file.
    m_state->closed = true;
    return discardReadCursorResult(m_chain.run<bool>([state = m_state] { return clearStep(state); }));
}

QCoro::Task<QHash<QString, qint64>> ImReadCursorStore::loadStep(std::shared_ptr<State> state)
{
    try {
        co_await ensureLoaded(state);
        // A copy: QCoro moves from a non-const lvalue it returns.
        if (!state->closed)
            co_return std::as_const(state->held.cursors);
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("read cursors load failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return QHash<QString, qint64>();
}

QCoro::Task<QSet<QString>> ImReadCursorStore::loadMarkedUnreadStep(std::shared_ptr<State> state)
{
    try {
        co_await ensureLoaded(state);
        if (!state->closed)
            co_return std::as_const(state->held.markedUnread);
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("marked unread load failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return QSet<QString>();
}

QCoro::Task<QHash<QString, ImPendingRead>> ImReadCursorStore::loadPendingStep(std::shared_ptr<State> state,
                                                                              QString principal)
{
    QHash<QString, ImPendingRead> mine;
    try {
        co_await ensureLoaded(state);
        if (state->closed)
            co_return mine;
        // One file can hold pending reads of several principals, keyed by room, so those of others
        // are passed over.
        for (auto it = state->held.pendingReads.cbegin(); it != state->held.pendingReads.cend(); ++it) {
            if (it.value().principal == principal)
                mine.insert(it.key(), it.value());
        }
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("pending reads load failed: ") + exceptionTypeName(std::current_exception()));
        // Drops what was gathered before the failure, so the answer is not a partial map.
        mine.clear();
    }
    co_return mine;
}

QCoro::Task<bool> ImReadCursorStore::saveStep(std::shared_ptr<State> state,
                                              std::shared_ptr<QueuedSave> queued)
{
    // Set before the first suspension, so no save can merge once this step has begun.
    queued->started = true;
    // Declared outside the try block, so merged callers are released after a failure too, once it
    // has been logged.
    const readcursors::GateOpener opener{queued->done};
    try {
        co_await ensureLoaded(state);
        if (state->closed)
            co_return false;
        // Starting from a copy of `held` carries the pending reads over into the new file; `held`
        // itself changes only if the write succeeds.
        ImReadCursorFile next = state->held;
        next.cursors = queued->cursors;
        if (queued->markedUnread)
            next.markedUnread = *queued->markedUnread;
        co_return co_await replace(state, std::move(next));
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("read cursors save failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::optional<ImPendingRead>> ImReadCursorStore::upsertStep(std::shared_ptr<State> state,
                                                                        ImPendingRead read)
{
    try {
        co_await ensureLoaded(state);
        if (state->closed)
            co_return std::nullopt;
        const auto stored = state->held.pendingReads.constFind(read.roomId);
        // For the same principal the sequence never goes down: with 12 stored, a read of 9 or 12
        // returns the stored entry without writing, and 15 replaces it. An entry of another
        // principal is replaced whatever its sequence, as a room has one entry.
        if (stored != state->held.pendingReads.cend() && stored->principal == read.principal
            && stored->pendingSeq >= read.pendingSeq) {
            co_return *stored;
        }
        ImReadCursorFile next = state->held;
        next.pendingReads.insert(read.roomId, read);
        const bool written = co_await replace(state, std::move(next));
        // After a failed write `held` still has the old entry, so the new read is not reported as
        // stored.
        if (!written)
            co_return std::nullopt;
        co_return read;
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("pending read upsert failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ImReadCursorStore::removeStep(std::shared_ptr<State> state, ImPendingRead read)
{
    try {
        co_await ensureLoaded(state);
        if (state->closed)
            co_return false;
        const auto stored = state->held.pendingReads.constFind(read.roomId);
        // The room id alone is not enough to remove an entry: if sameTuple finds that the stored
        // read differs from the caller's, it stays and the answer is false.
        if (stored == state->held.pendingReads.cend() || !stored->sameTuple(read))
            co_return false;
        ImReadCursorFile next = state->held;
        next.pendingReads.remove(read.roomId);
        co_return co_await replace(state, std::move(next));
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("pending read removal failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return false;
}

// The one step that works on a closed store, as clear() closes it before queueing this.
QCoro::Task<bool> ImReadCursorStore::clearStep(std::shared_ptr<State> state)
{
    state->held = {};
    // The file is about to go, so `held` no longer describes what is on disk.
    state->heldIsOnDisk = false;
    const QString file = state->path();
    if (!file.isEmpty()) {
        QFile::remove(file);
        // The temporary file goes too, as an interrupted write could have left cursors in it.
        QFile::remove(atomicWriteTemporaryPath(file));
    }
    co_return true;
}

} // namespace vandrel
