#include "state/roomlist/im_read_cursor_store.h"

#include "base/platform/atomic_file.h"

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/log/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kReadCursorLogTag = QStringLiteral("ImStore");

QCoro::Task<> discardReadCursorResult(QCoro::Task<bool> step) { co_await std::move(step); }

} // namespace

struct ImReadCursorStore::State {
    explicit State(PrincipalCacheNamespace cacheNamespace)
        : cacheNamespace(std::move(cacheNamespace))
    {
    }

    QString path() const
    {
        const QString documents = AppPaths::documents();
        if (documents.isEmpty())
            return {};
        return QDir(cacheNamespace.directoryUnder(documents)).filePath(ImReadCursorFile::kFileName);
    }

    // Reads the file the first time any step needs it. The flag is set first, so a file that
    // failed to load is not read again: its content is not ours to guess at.
    void ensureLoaded()
    {
        if (loaded || closed)
            return;
        loaded = true;
        const QString file = path();
        if (file.isEmpty() || !QFileInfo::exists(file))
            return;
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly) || input.size() > kMaxFileBytes) {
            Log::w(kReadCursorLogTag, QStringLiteral("read cursors unreadable, starting empty"));
            return;
        }
        const QByteArray bytes = input.readAll();
        const std::optional<ImReadCursorFile> decoded =
            input.error() == QFileDevice::NoError ? ImReadCursorFile::decode(bytes) : std::nullopt;
        if (!decoded) {
            Log::w(kReadCursorLogTag, QStringLiteral("read cursors not decodable, starting empty"));
            return;
        }
        held = *decoded;
    }

    // Writes `content` to the file and, only once it is there, holds it as the state: memory
    // never runs ahead of what a restart would read.
    bool replace(ImReadCursorFile content)
    {
        if (closed)
            return false;
        const QString file = path();
        if (file.isEmpty() || !replaceFileAtomically(file, content.encode())) {
            Log::w(kReadCursorLogTag, QStringLiteral("read cursors write failed"));
            return false;
        }
        held = std::move(content);
        return true;
    }

    PrincipalCacheNamespace cacheNamespace;
    ImReadCursorFile held;
    bool loaded = false;
    bool closed = false;
};

ImReadCursorStore::ImReadCursorStore(PrincipalCacheNamespace cacheNamespace)
    : m_state(std::make_shared<State>(std::move(cacheNamespace)))
{
}

const PrincipalCacheNamespace& ImReadCursorStore::cacheNamespace() const { return m_state->cacheNamespace; }

QString ImReadCursorStore::filePath() const { return m_state->path(); }

bool ImReadCursorStore::isClosed() const { return m_state->closed; }

QCoro::Task<QHash<QString, qint64>> ImReadCursorStore::load()
{
    return m_chain.run<QHash<QString, qint64>>([state = m_state] { return loadStep(state); });
}

QCoro::Task<QSet<QString>> ImReadCursorStore::loadMarkedUnread()
{
    return m_chain.run<QSet<QString>>([state = m_state] { return loadMarkedUnreadStep(state); });
}

QCoro::Task<QHash<QString, ImPendingRead>> ImReadCursorStore::loadPending(QString principal)
{
    if (principal.isEmpty())
        return readyTask(QHash<QString, ImPendingRead>());
    return m_chain.run<QHash<QString, ImPendingRead>>(
        [state = m_state, principal = std::move(principal)] { return loadPendingStep(state, principal); });
}

QCoro::Task<> ImReadCursorStore::save(QHash<QString, qint64> cursors,
                                      std::optional<QSet<QString>> markedUnread)
{
    cursors.removeIf([](const auto& entry) { return entry.key().isEmpty() || entry.value() <= 0; });
    if (markedUnread)
        markedUnread->remove(QString());
    return discardReadCursorResult(m_chain.run<bool>(
        [state = m_state, cursors = std::move(cursors), markedUnread = std::move(markedUnread)] {
            return saveStep(state, cursors, markedUnread);
        }));
}

QCoro::Task<std::optional<ImPendingRead>> ImReadCursorStore::upsertPendingHighest(ImPendingRead read)
{
    if (!read.isComplete())
        return readyTask(std::optional<ImPendingRead>());
    return m_chain.run<std::optional<ImPendingRead>>(
        [state = m_state, read = std::move(read)] { return upsertStep(state, read); });
}

QCoro::Task<bool> ImReadCursorStore::removePendingIfMatches(ImPendingRead read)
{
    return m_chain.run<bool>([state = m_state, read = std::move(read)] { return removeStep(state, read); });
}

QCoro::Task<> ImReadCursorStore::clear()
{
    if (m_state->closed) {
        // Nothing more to clear: answer once everything queued so far has ended.
        return discardReadCursorResult(m_chain.run<bool>([] { return readyTask(true); }));
    }
    m_state->closed = true;
    return discardReadCursorResult(m_chain.run<bool>([state = m_state] { return clearStep(state); }));
}

QCoro::Task<QHash<QString, qint64>> ImReadCursorStore::loadStep(std::shared_ptr<State> state)
{
    try {
        state->ensureLoaded();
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
        state->ensureLoaded();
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
        state->ensureLoaded();
        if (state->closed)
            co_return mine;
        for (auto it = state->held.pendingReads.cbegin(); it != state->held.pendingReads.cend(); ++it) {
            if (it.value().principal == principal)
                mine.insert(it.key(), it.value());
        }
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("pending reads load failed: ") + exceptionTypeName(std::current_exception()));
        mine.clear();
    }
    co_return mine;
}

QCoro::Task<bool> ImReadCursorStore::saveStep(std::shared_ptr<State> state, QHash<QString, qint64> cursors,
                                              std::optional<QSet<QString>> markedUnread)
{
    try {
        state->ensureLoaded();
        if (state->closed)
            co_return false;
        ImReadCursorFile next = state->held;
        next.cursors = cursors;
        if (markedUnread)
            next.markedUnread = *markedUnread;
        co_return state->replace(std::move(next));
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
        state->ensureLoaded();
        if (state->closed)
            co_return std::nullopt;
        const auto stored = state->held.pendingReads.constFind(read.roomId);
        if (stored != state->held.pendingReads.cend() && stored->principal == read.principal
            && stored->pendingSeq >= read.pendingSeq) {
            co_return *stored;
        }
        ImReadCursorFile next = state->held;
        next.pendingReads.insert(read.roomId, read);
        if (!state->replace(std::move(next)))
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
        state->ensureLoaded();
        if (state->closed)
            co_return false;
        const auto stored = state->held.pendingReads.constFind(read.roomId);
        if (stored == state->held.pendingReads.cend() || !stored->sameTuple(read))
            co_return false;
        ImReadCursorFile next = state->held;
        next.pendingReads.remove(read.roomId);
        co_return state->replace(std::move(next));
    } catch (...) {
        Log::w(kReadCursorLogTag,
               QStringLiteral("pending read removal failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> ImReadCursorStore::clearStep(std::shared_ptr<State> state)
{
    state->held = {};
    const QString file = state->path();
    if (!file.isEmpty()) {
        QFile::remove(file);
        QFile::remove(atomicWriteTemporaryPath(file));
    }
    co_return true;
}

} // namespace vandrel
