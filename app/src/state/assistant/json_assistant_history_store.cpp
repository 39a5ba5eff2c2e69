#include "state/assistant/json_assistant_history_store.h"

#include "base/app_paths.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "base/platform/private_storage.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/assistant/assistant_history_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <exception>
#include <optional>
#include <utility>

namespace vandrel {

namespace {

const QString kHistoryStoreLogTag = QStringLiteral("assistant");

// Two stores of one identity (a binding still retiring and the next one) share the file and its
// ".tmp" sibling; their pool work takes turns here.
QMutex& historyFileLock()
{
    static QMutex lock;
    return lock;
}

enum class HistorySetAside { nothingInTheWay, setAside, failed };

// Moves a file that failed to load out of the way of the next write, to a sibling named with
// `stamp`.
HistorySetAside setAsideUnreadableHistory(const QString& file, const QString& stamp)
{
    if (!QFileInfo::exists(file))
        return HistorySetAside::nothingInTheWay;
    const QString base =
        file.chopped(QStringLiteral(".json").size()) + QStringLiteral(".unreadable-") + stamp;
    QString target = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(target) && n < 100; ++n)
        target = base + u'-' + QString::number(n) + QStringLiteral(".json");
    return QDir().rename(file, target) ? HistorySetAside::setAside : HistorySetAside::failed;
}

// What a save did on the pool, for the store to note and log on its own thread.
struct HistorySaveOutcome {
    AssistantStoreResult result = AssistantStoreResult::failure(AssistantStoreFailureKind::write);
    // Whatever failed to load is no longer at the path.
    bool unreadableGone = false;
    std::optional<HistorySetAside> setAside;
    qsizetype skipped = 0;
    qsizetype droppedForSize = 0;
    // Why the save failed, for the log; empty when it did not.
    QString failure;
};

HistorySaveOutcome saveHistoryFile(const QString& file, const QList<AssistantConversation>& conversations,
                                   bool unreadableOnDisk, const QString& stamp, qint64 maxBytes)
{
    HistorySaveOutcome outcome;
    try {
        const QList<AssistantConversation> bounded =
            boundAssistantConversations(conversations, AssistantBoundingPurpose::saving, &outcome.skipped);
        const QByteArray bytes = encodeAssistantHistoryWithin(bounded, maxBytes, &outcome.droppedForSize);
        const QMutexLocker lock(&historyFileLock());
        if (!ensurePrivateFolder(QFileInfo(file).absolutePath())) {
            outcome.failure = QStringLiteral("history write failed");
            return outcome;
        }
        if (unreadableOnDisk) {
            outcome.setAside = setAsideUnreadableHistory(file, stamp);
            if (*outcome.setAside == HistorySetAside::failed) {
                outcome.failure = QStringLiteral("history write failed");
                return outcome;
            }
            outcome.unreadableGone = true;
        }
        if (!replaceFileAtomically(file, bytes)) {
            outcome.failure = QStringLiteral("history write failed");
            return outcome;
        }
        outcome.result = AssistantStoreResult::success();
    } catch (...) {
        outcome.failure =
            QStringLiteral("history save failed: ") + exceptionTypeName(std::current_exception());
    }
    return outcome;
}

// What a load read on the pool; `unreadableOnDisk` says whether something that is not a
// usable history is left at the path.
struct HistoryLoadOutcome {
    AssistantLoadResult result = AssistantLoadResult::failure(AssistantStoreFailureKind::read);
    bool unreadableOnDisk = true;
    // The warning to log; empty when there is none.
    QString warning;
};

// The file's bytes, or none with the outcome filled in when there is nothing to decode.
std::optional<QByteArray> readHistoryFile(const QString& file, qint64 maxBytes, HistoryLoadOutcome& outcome)
{
    const QMutexLocker lock(&historyFileLock());
    StoredFileContent stored = readStoredFile(file, maxBytes);
    switch (stored.status) {
    case StoredFileContent::Status::ok:
        return std::move(stored.bytes);
    case StoredFileContent::Status::missing:
        outcome.unreadableOnDisk = false;
        outcome.result = AssistantLoadResult::success({});
        return std::nullopt;
    case StoredFileContent::Status::notRegular:
        outcome.warning = QStringLiteral("history path is not a file");
        return std::nullopt;
    case StoredFileContent::Status::tooLarge:
        outcome.warning = QStringLiteral("history too large");
        outcome.result = AssistantLoadResult::failure(AssistantStoreFailureKind::corrupt);
        return std::nullopt;
    case StoredFileContent::Status::unreadable:
        break;
    }
    outcome.warning = QStringLiteral("history unreadable");
    return std::nullopt;
}

HistoryLoadOutcome loadHistoryFile(const QString& file, qint64 maxBytes)
{
    HistoryLoadOutcome outcome;
    const std::optional<QByteArray> bytes = readHistoryFile(file, maxBytes, outcome);
    if (!bytes)
        return outcome;
    try {
        outcome.result = AssistantLoadResult::success(
            boundAssistantConversations(decodeAssistantHistory(*bytes), AssistantBoundingPurpose::loading));
        outcome.unreadableOnDisk = false;
    } catch (const FormatError&) {
        outcome.warning = QStringLiteral("history corrupt: FormatError");
        outcome.result = AssistantLoadResult::failure(AssistantStoreFailureKind::corrupt);
    } catch (...) {
        outcome.warning =
            QStringLiteral("history load failed: ") + exceptionTypeName(std::current_exception());
    }
    return outcome;
}

} // namespace

struct JsonAssistantHistoryStore::State {
    explicit State(PrincipalCacheNamespace ns)
        : cacheNamespace(std::move(ns))
    {
    }

    QString path() const
    {
        const QString documents = AppPaths::documents();
        if (documents.isEmpty())
            return {};
        return QDir(cacheNamespace.directoryUnder(documents))
            .filePath(kAssistantHistoryFolderName + u'/' + kAssistantHistoryFileName);
    }

    PrincipalCacheNamespace cacheNamespace;
    // The last load failed on something that is still at the path. Read and written on the
    // store's own thread only, between the steps' pool work.
    bool unreadableOnDisk = false;
};

JsonAssistantHistoryStore::JsonAssistantHistoryStore(PrincipalCacheNamespace cacheNamespace)
    : m_state(std::make_shared<State>(std::move(cacheNamespace)))
{
}

const PrincipalCacheNamespace& JsonAssistantHistoryStore::cacheNamespace() const
{
    return m_state->cacheNamespace;
}

QString JsonAssistantHistoryStore::filePath() const { return m_state->path(); }

QCoro::Task<AssistantStoreResult> JsonAssistantHistoryStore::save(QList<AssistantConversation> conversations)
{
    return m_chain.run<AssistantStoreResult>([state = m_state, conversations = std::move(conversations)] {
        return saveStep(state, conversations);
    });
}

QCoro::Task<AssistantLoadResult> JsonAssistantHistoryStore::load()
{
    return m_chain.run<AssistantLoadResult>([state = m_state] { return loadStep(state); });
}

QCoro::Task<AssistantStoreResult>
JsonAssistantHistoryStore::saveStep(std::shared_ptr<State> state, QList<AssistantConversation> conversations)
{
    const QString file = state->path();
    if (file.isEmpty()) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history write failed"));
        co_return AssistantStoreResult::failure(AssistantStoreFailureKind::write);
    }
    const QString stamp = Clock::instance().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // Bounding, encoding and the synced write of a history of many megabytes run on the pool.
    // The task is made outside the co_await: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice.
    QCoro::Task<HistorySaveOutcome> pending = runOnThreadPool(
        [file, conversations = std::move(conversations), unreadable = state->unreadableOnDisk, stamp] {
            return saveHistoryFile(file, conversations, unreadable, stamp, kMaxFileBytes);
        });
    HistorySaveOutcome outcome = co_await std::move(pending);
    if (outcome.unreadableGone)
        state->unreadableOnDisk = false;
    if (outcome.setAside == HistorySetAside::setAside)
        Log::w(kHistoryStoreLogTag, QStringLiteral("unreadable history set aside"));
    else if (outcome.setAside == HistorySetAside::failed)
        Log::w(kHistoryStoreLogTag, QStringLiteral("history set-aside failed"));
    if (outcome.skipped > 0)
        Log::w(kHistoryStoreLogTag,
               QStringLiteral("history save left out %1 conversation(s) breaking a rule: FormatError")
                   .arg(outcome.skipped));
    if (outcome.droppedForSize > 0)
        Log::w(kHistoryStoreLogTag,
               QStringLiteral("history save left out the %1 least recently updated conversation(s) to stay "
                              "within %2 bytes")
                   .arg(outcome.droppedForSize)
                   .arg(kMaxFileBytes));
    if (!outcome.failure.isEmpty())
        Log::w(kHistoryStoreLogTag, outcome.failure);
    co_return outcome.result;
}

QCoro::Task<AssistantLoadResult> JsonAssistantHistoryStore::loadStep(std::shared_ptr<State> state)
{
    const QString file = state->path();
    if (file.isEmpty())
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::read);
    // Reading and decoding a history of many megabytes runs on the pool.
    QCoro::Task<HistoryLoadOutcome> pending =
        runOnThreadPool([file] { return loadHistoryFile(file, kMaxFileBytes); });
    HistoryLoadOutcome outcome = co_await std::move(pending);
    state->unreadableOnDisk = outcome.unreadableOnDisk;
    if (!outcome.warning.isEmpty())
        Log::w(kHistoryStoreLogTag, outcome.warning);
    co_return std::move(outcome.result);
}

} // namespace vandrel
