#pragma once

#include "records/assistant/assistant_models.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

namespace vandrel {

// The content of an identity's "history.json": {"schema_version": 1, "conversations": [...]},
// most recently updated first, within the bounds below. The file is ours but lies on disk
// where anything may have changed it, so it is read strictly: one broken record refuses the
// whole file, and the store then keeps it aside rather than writing over it.
struct AssistantHistoryBounds {
    static constexpr int kMaxActiveConversations = 50;
    static constexpr int kMaxArchivedConversations = 50;
    static constexpr int kMaxMessagesPerConversation = 100;
};

inline const QString kAssistantHistoryFileName = QStringLiteral("history.json");
inline const QString kAssistantHistoryFolderName = QStringLiteral("assistant");

// Conversations newest first, equal times by id (code units, ascending).
bool assistantConversationBefore(const AssistantConversation& a, const AssistantConversation& b);
// Messages oldest first, equal times by id (code units, ascending).
bool assistantMessageBefore(const AssistantMessage& a, const AssistantMessage& b);

// Raises FormatError: "conversation id must not be empty", "message id must be non-empty and
// unique", "message conversation id mismatch", "failed message requires failure_meta".
void validateAssistantConversation(const AssistantConversation& conversation);

enum class AssistantBoundingPurpose { saving, loading };
// Drops conversations without messages, keeps each conversation's newest 100 messages oldest
// first (on loading, a pending reply becomes failed and interrupted), validates, sorts newest
// first and keeps 50 conversations that are not archived and 50 that are. Counts and the
// messages-loaded flags stay as given.
//
// A conversation whose id was seen before ("duplicate conversation id") or that breaks a rule
// of validateAssistantConversation() refuses the whole list when loading (FormatError); when
// saving it is left out alone, and counted in `skipped`.
QList<AssistantConversation> boundAssistantConversations(const QList<AssistantConversation>& conversations,
                                                         AssistantBoundingPurpose purpose,
                                                         qsizetype* skipped = nullptr);

// The strict decoding of the file's bytes, unbounded; raises FormatError at the first broken
// rule (not JSON, "history root must be an object", "unsupported history schema",
// "conversations must be a list", "conversation must be an object", a record's own rule,
// "duplicate conversation id").
QList<AssistantConversation> decodeAssistantHistory(QByteArrayView bytes);
// The file's bytes: compact JSON of exactly the given list.
QByteArray encodeAssistantHistory(const QList<AssistantConversation>& conversations);
// The same, at most `maxBytes` long: conversations are left out whole from the end of the list
// (for a bounded list, the least recently updated) until the rest fits; `dropped` counts them.
// Bytes that are still too long hold no conversation at all.
QByteArray encodeAssistantHistoryWithin(const QList<AssistantConversation>& conversations, qint64 maxBytes,
                                        qsizetype* dropped = nullptr);

// A server's list with each id once: the first message of an id is kept, in the list's order, and
// `dropped` counts the later ones. Servers may give two entries one id (42 and "42" both read as
// the same message id); the file refuses a conversation that repeats a message id.
QList<AssistantMessage> uniqueAssistantMessages(const QList<AssistantMessage>& messages,
                                                qsizetype* dropped = nullptr);
// The same for conversations: the first of each id is kept, its messages as they are.
QList<AssistantConversation> uniqueAssistantConversations(const QList<AssistantConversation>& conversations,
                                                          qsizetype* dropped = nullptr);

// Joins the file's conversations with those a server sync answered: a newer remote
// conversation lends its messages and updated time to the local one in its place, an unknown
// one is appended, one without messages is ignored.
QList<AssistantConversation> mergeAssistantHistories(const QList<AssistantConversation>& local,
                                                     const QList<AssistantConversation>& remote);

// The server's conversation summaries, in the server's order, with what the cache may lend:
// its archive time, and its loaded messages while the cached copy is the same revision (or,
// without revisions, has the same count and updated time). Cached conversations the server no
// longer lists are dropped.
QList<AssistantConversation> mergeAuthoritativeAssistantSummaries(const QList<AssistantConversation>& server,
                                                                  const QList<AssistantConversation>& cached);

// Each conversation's id with its updated time and history revision.
QHash<QString, AssistantHistoryIdentity>
assistantHistoryIdentities(const QList<AssistantConversation>& conversations);

} // namespace vandrel
