#include "state/assistant/json_assistant_history_store.h"

#include "base/app_paths.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/atomic_file.h"
#include "records/assistant/assistant_history_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kHistoryStoreLogTag = QStringLiteral("assistant");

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

    // Moves a file that failed to load out of the way of the next write. False when something
    // is still in the way.
    bool setAsideUnreadable(const QString& file)
    {
        if (!unreadableOnDisk)
            return true;
        if (!QFileInfo::exists(file)) {
            unreadableOnDisk = false;
            return true;
        }
        const QString stamp =
            Clock::instance().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        const QString base =
            file.chopped(QStringLiteral(".json").size()) + QStringLiteral(".unreadable-") + stamp;
        QString target = base + QStringLiteral(".json");
        for (int n = 2; QFileInfo::exists(target) && n < 100; ++n)
            target = base + u'-' + QString::number(n) + QStringLiteral(".json");
        if (!QDir().rename(file, target)) {
            Log::w(kHistoryStoreLogTag, QStringLiteral("history set-aside failed"));
            return false;
        }
        Log::w(kHistoryStoreLogTag, QStringLiteral("unreadable history set aside"));
        unreadableOnDisk = false;
        return true;
    }

    PrincipalCacheNamespace cacheNamespace;
    // The last load failed on something that is still at the path.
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
    try {
        const QList<AssistantConversation> bounded =
            boundAssistantConversations(conversations, AssistantBoundingPurpose::saving);
        const QString file = state->path();
        if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath())
            || !state->setAsideUnreadable(file)
            || !replaceFileAtomically(file, encodeAssistantHistory(bounded))) {
            Log::w(kHistoryStoreLogTag, QStringLiteral("history write failed"));
            co_return AssistantStoreResult::failure(AssistantStoreFailureKind::write);
        }
        co_return AssistantStoreResult::success();
    } catch (const FormatError&) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history to save refused: FormatError"));
    } catch (...) {
        Log::w(kHistoryStoreLogTag,
               QStringLiteral("history save failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return AssistantStoreResult::failure(AssistantStoreFailureKind::write);
}

QCoro::Task<AssistantLoadResult> JsonAssistantHistoryStore::loadStep(std::shared_ptr<State> state)
{
    const QString file = state->path();
    if (file.isEmpty())
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::read);
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) {
        state->unreadableOnDisk = false;
        co_return AssistantLoadResult::success({});
    }
    // From here on whatever is at the path is not a history we can use, until it loads.
    state->unreadableOnDisk = true;
    if (!info.isFile()) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history path is not a file"));
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::read);
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history unreadable"));
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::read);
    }
    if (input.size() > kMaxFileBytes) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history too large"));
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::corrupt);
    }
    const QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history unreadable"));
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::read);
    }
    try {
        QList<AssistantConversation> loaded =
            boundAssistantConversations(decodeAssistantHistory(bytes), AssistantBoundingPurpose::loading);
        state->unreadableOnDisk = false;
        co_return AssistantLoadResult::success(std::move(loaded));
    } catch (const FormatError&) {
        Log::w(kHistoryStoreLogTag, QStringLiteral("history corrupt: FormatError"));
        co_return AssistantLoadResult::failure(AssistantStoreFailureKind::corrupt);
    } catch (...) {
        Log::w(kHistoryStoreLogTag,
               QStringLiteral("history load failed: ") + exceptionTypeName(std::current_exception()));
    }
    co_return AssistantLoadResult::failure(AssistantStoreFailureKind::read);
}

} // namespace vandrel
