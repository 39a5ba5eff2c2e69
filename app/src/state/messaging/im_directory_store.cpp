/*
 * Holds principal and name pairs in memory as a list from least to most recent, with a hash that
 * finds an entry by principal, and mirrors them to one file. Loading merges the file into memory;
 * remembering and clearing change memory during the call and queue the file work on the serial
 * chain. The queued steps share ownership of the state, so they see the names and flags as they
 * are when the step runs, not when it was queued.
 */
#include "state/messaging/im_directory_store.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/stored_file.h"
#include "records/im/im_directory_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace vandrel {

namespace {

const QString kDirectoryLogTag = QStringLiteral("ImDirectory");

// Taking the task by value keeps it alive in this coroutine until it ends; the bool is dropped, so
// a caller cannot tell a failed write from a good one.
QCoro::Task<> discardDirectoryResult(QCoro::Task<bool> step) { co_await std::move(step); }

QCoro::Task<> finishedDirectoryTask() { co_return; }

} // namespace

struct ImDirectoryStore::State {
    explicit State(PrincipalCacheNamespace cacheNamespace)
        : cacheNamespace(std::move(cacheNamespace))
    {
    }

    QString path() const
    {
        const QString documents = AppPaths::documents();
        if (documents.isEmpty())
            return {};
        return QDir(cacheNamespace.directoryUnder(documents)).filePath(ImDirectoryFile::kFileName);
    }

    // An empty path stays empty; with the suffix added it would name a file in the working
    // directory.
    QString brokenPath() const
    {
        const QString file = path();
        return file.isEmpty() ? QString() : file + QStringLiteral(".broken");
    }

    // Takes the principal out and puts it back as the most recent. True when that added it or
    // changed its name.
    bool put(const QString& principal, const QString& name)
    {
        bool changed = true;
        if (const auto known = index.constFind(principal); known != index.cend()) {
            changed = (*known)->second != name;
            // The names are compared first because this erase destroys the entry; the iterator in
            // the index dangles until the insert below replaces it.
            order.erase(*known);
        }
        order.emplace_back(principal, name);
        index.insert(principal, std::prev(order.end()));
        return changed;
    }

    // A name read from the file takes the value but keeps the place of a name already held.
    void merge(const QString& principal, const QString& name)
    {
        if (const auto known = index.constFind(principal); known != index.cend()) {
            (*known)->second = name;
            return;
        }
        order.emplace_back(principal, name);
        index.insert(principal, std::prev(order.end()));
    }

    bool dropOverflow()
    {
        bool dropped = false;
        while (qsizetype(order.size()) > kMaxNames) {
            // The key is read from the front entry, so the index entry goes before the pop. With
            // 1001 names one pass drops the oldest.
            index.remove(order.front().first);
            order.pop_front();
            dropped = true;
        }
        return dropped;
    }

    ImDirectoryFile content() const
    {
        ImDirectoryFile file;
        file.names.reserve(qsizetype(order.size()));
        for (const auto& entry : order)
            file.names.append(entry);
        return file;
    }

    PrincipalCacheNamespace cacheNamespace;
    std::list<std::pair<QString, QString>> order;
    // Iterators into order, which std::list keeps valid while other entries are added or erased;
    // both containers must change together.
    QHash<QString, std::list<std::pair<QString, QString>>::iterator> index;
    bool cleared = false;
    // The file on disk could not be read: what it holds is unknown, so it is not replaced.
    bool fileUnreadable = false;
};

ImDirectoryStore::ImDirectoryStore(PrincipalCacheNamespace cacheNamespace)
    : m_state(std::make_shared<State>(std::move(cacheNamespace)))
{
}

QString ImDirectoryStore::filePath() const { return m_state->path(); }

QString ImDirectoryStore::brokenFilePath() const { return m_state->brokenPath(); }

bool ImDirectoryStore::isCleared() const { return m_state->cleared; }

QCoro::Task<> ImDirectoryStore::load()
{
    State& state = *m_state;
    if (state.cleared)
        return finishedDirectoryTask();
    const QString file = state.path();
    if (file.isEmpty())
        return finishedDirectoryTask();
    const StoredFileContent stored = readStoredFile(file, kMaxDirectoryFileBytes);
    if (stored.status == StoredFileContent::Status::missing)
        return finishedDirectoryTask();
    std::optional<ImDirectoryFile> decoded;
    if (stored.ok())
        decoded = ImDirectoryFile::decode(stored.bytes);
    if (!decoded) {
        Log::w(kDirectoryLogTag, QStringLiteral("directory file unreadable, starting empty"));
        // Reached for a failed read as well as for bytes that do not decode. The flag makes the
        // next persistStep move the file aside before it writes.
        state.fileUnreadable = true;
        return finishedDirectoryTask();
    }
    // With a in memory and b, a in the file, the order becomes a, b, and a takes the file's name.
    for (const auto& [principal, name] : std::as_const(decoded->names))
        state.merge(principal, name);
    return finishedDirectoryTask();
}

QCoro::Task<> ImDirectoryStore::remember(QList<std::pair<QString, QString>> entries)
{
    State& state = *m_state;
    if (state.cleared || entries.isEmpty())
        return finishedDirectoryTask();
    bool changed = false;
    for (const auto& [principal, rawName] : std::as_const(entries)) {
        const QString name = rawName.trimmed();
        if (principal.isEmpty() || name.isEmpty())
            continue;
        // put stands on the left so that it runs even when changed is already true; the same holds
        // for dropOverflow below.
        changed = state.put(principal, name) || changed;
    }
    changed = state.dropOverflow() || changed;
    if (!changed)
        return finishedDirectoryTask();
    return discardDirectoryResult(m_chain.run<bool>([state = m_state] { return persistStep(state); }));
}

std::optional<QString> ImDirectoryStore::nameOf(const std::optional<QString>& principal) const
{
    if (!principal || principal->isEmpty())
        return std::nullopt;
    const auto known = m_state->index.constFind(*principal);
    // merge does not trim or skip blank names as remember does, so blankness is tested again here.
    if (known == m_state->index.cend() || (*known)->second.trimmed().isEmpty())
        return std::nullopt;
    return (*known)->second;
}

QList<std::pair<QString, QString>> ImDirectoryStore::names() const { return m_state->content().names; }

QCoro::Task<> ImDirectoryStore::clear()
{
    // A repeated call deletes nothing itself; it queues an empty step, so its task ends after the
    // deletion queued first.
    if (m_state->cleared)
        return discardDirectoryResult(m_chain.run<bool>([] { return readyTask(true); }));
    // Set before the deletion is queued: write steps still waiting in the chain see it and return
    // without recreating the file.
    m_state->cleared = true;
    m_state->order.clear();
    m_state->index.clear();
    return discardDirectoryResult(m_chain.run<bool>([state = m_state] { return deleteStep(state); }));
}

QCoro::Task<bool> ImDirectoryStore::persistStep(std::shared_ptr<State> state)
{
    try {
        if (state->cleared)
            co_return false;
        const QString file = state->path();
        if (file.isEmpty())
            co_return false;
        if (state->fileUnreadable) {
            // Keep what could not be read rather than write over it.
            const QString broken = state->brokenPath();
            // QFile::rename does not replace an existing target, so an older copy has to go first.
            QFile::remove(broken);
            if (QFileInfo::exists(file) && !QFile::rename(file, broken)) {
                Log::w(kDirectoryLogTag, QStringLiteral("unreadable directory file kept, not written"));
                co_return false;
            }
            // Reset only once the file is out of the way; after a failed move the flag stays set
            // and the next write tries again.
            state->fileUnreadable = false;
        }
        // Encoded when the step runs: a later queued write only repeats the newest names.
        if (!replaceFileAtomically(file, state->content().encode())) {
            Log::w(kDirectoryLogTag, QStringLiteral("directory write failed"));
            co_return false;
        }
        co_return true;
    } catch (...) {
        Log::w(kDirectoryLogTag,
               QStringLiteral("directory write failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ImDirectoryStore::deleteStep(std::shared_ptr<State> state)
{
    try {
        const QString file = state->path();
        if (file.isEmpty())
            co_return true;
        bool removed = true;
        // A missing file counts as removed, and one failure does not stop the attempts on the
        // others. The temporary sibling can remain from an interrupted write.
        for (const QString& path : {file, atomicWriteTemporaryPath(file), state->brokenPath()}) {
            if (QFileInfo::exists(path) && !QFile::remove(path))
                removed = false;
        }
        if (!removed)
            Log::w(kDirectoryLogTag, QStringLiteral("directory delete failed"));
        co_return removed;
    } catch (...) {
        Log::w(kDirectoryLogTag,
               QStringLiteral("directory delete failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return false;
}

} // namespace vandrel
