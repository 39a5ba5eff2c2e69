#pragma once

// Assistant histories as large as long answers make them (tens of megabytes), for the tests that
// check that saving and loading one leaves the UI thread free.

#include "records/assistant/assistant_history_file.h"
#include "records/assistant/assistant_models.h"
#include "records/identity/principal_cache_namespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

namespace vandrel::testing {

// `count` conversations (every second one archived), newest first, of `messages` completed
// messages of `textBytes` characters each. Conversation `c` is "c_bulk_<c>", updated `c`
// seconds before 2026-03-14T02:00:00Z.
inline QList<AssistantConversation> largeAssistantHistory(int count, int messages, int textBytes)
{
    constexpr qint64 kNewest = 1773453600000000LL;
    const QString text(textBytes, u'x');
    QList<AssistantConversation> conversations;
    for (int c = 0; c < count; ++c) {
        const QString id = QStringLiteral("c_bulk_%1").arg(c, 3, 10, QLatin1Char('0'));
        const qint64 updated = kNewest - qint64(c) * 1000000;
        QList<AssistantMessage> list;
        for (int m = 0; m < messages; ++m)
            list.append(
                AssistantMessage{.id = id + QStringLiteral("-m%1").arg(m),
                                 .conversationId = id,
                                 .role = m % 2 ? AssistantMessageRole::assistant : AssistantMessageRole::user,
                                 .markdown = text,
                                 .status = AssistantMessageStatus::completed,
                                 .createdAt = updated - messages + m});
        AssistantConversation conversation = AssistantConversation::withMessages(
            id, QStringLiteral("长回答"), updated - messages, updated, list);
        if (c % 2)
            conversation.archivedAt = updated;
        conversations.append(conversation);
    }
    return conversations;
}

// Writes the history file of the identity `principal` under the documents directory
// `documents`, as an earlier run left it: 50 conversations of 100 messages of `textBytes`
// characters (about 100 * `textBytes` * 50 bytes). False when it could not be written.
inline bool writeLargeAssistantHistory(const QString& documents, const PrincipalCacheNamespace& principal,
                                       int textBytes)
{
    const QString path = QDir(principal.directoryUnder(documents))
                             .filePath(kAssistantHistoryFolderName + u'/' + kAssistantHistoryFileName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray bytes = encodeAssistantHistory(largeAssistantHistory(50, 100, textBytes));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vandrel::testing
