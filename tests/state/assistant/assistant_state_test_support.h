/*
 * Supplies the fixtures the assistant state tests build on. The scratch root points AppPaths at a
 * temporary directory for its own lifetime, so a test creates it before anything asks for an
 * application path. The other helpers keep no state of their own: they read or write the path they
 * are given, or build small values from constants and arguments.
 */
#pragma once

// What the assistant state tests share: a scratch application root, the identity's namespace,
// file bytes, and small conversations.

#include "base/app_paths.h"
#include "records/assistant/assistant_models.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/im/im_url_allow_lists.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace vandrel::testing::assistant {

class AssistantScratchRoot {
public:
    AssistantScratchRoot() { AppPaths::setRootOverride(m_dir.path()); }
    // Runs before m_dir is destroyed and deletes the directory, so the override is gone by the
    // time its path stops existing.
    ~AssistantScratchRoot() { AppPaths::setRootOverride({}); }
    AssistantScratchRoot(const AssistantScratchRoot&) = delete;
    AssistantScratchRoot& operator=(const AssistantScratchRoot&) = delete;

private:
    QTemporaryDir m_dir;
};

inline PrincipalCacheNamespace assistantTestNamespace()
{
    return PrincipalCacheNamespace::forProvider(BusinessProviderCode::pellum, QStringLiteral("user-42"));
}

inline QByteArray assistantFileBytes(const QString& path)
{
    // A file that cannot be opened gives empty bytes, so callers cannot tell it from an empty
    // file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool assistantWriteFile(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create missing parent directories, so they are made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline ImUrlAllowLists assistantStateDocDomains()
{
    return ImUrlAllowLists({QStringLiteral("vdocs.test")}, QStringLiteral("vod.example-cdn.test"));
}

// 2026-03-14T02:00:00Z plus `offset` microseconds.
inline qint64 assistantStateTime(qint64 offset = 0) { return 1773453600000000LL + offset; }

// Times count back from updatedAt: with 1000, the conversation is created at 990, the question at
// 998 and the answer at 999, which keeps the messages in order and inside the conversation's span.
inline AssistantConversation assistantStateConversation(const QString& id, qint64 updatedAt)
{
    const AssistantMessage question{.id = id + QStringLiteral("-q"),
                                    .conversationId = id,
                                    .role = AssistantMessageRole::user,
                                    .markdown = QStringLiteral("库存还有多少？"),
                                    .status = AssistantMessageStatus::completed,
                                    .createdAt = updatedAt - 2};
    const AssistantMessage answer{.id = id + QStringLiteral("-a"),
                                  .conversationId = id,
                                  .role = AssistantMessageRole::assistant,
                                  .markdown = QStringLiteral("还有 **42** 件"),
                                  .status = AssistantMessageStatus::completed,
                                  .createdAt = updatedAt - 1,
                                  .requestId = QStringLiteral("request-1-1")};
    return AssistantConversation::withMessages(id, QStringLiteral("库存"), updatedAt - 10, updatedAt,
                                               {question, answer});
}

} // namespace vandrel::testing::assistant
