#pragma once

#include "records/artifact/artifact_records.h"
#include "records/assistant/assistant_contract.h"
#include "records/assistant/assistant_doc_file.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "base/json.h"

#include <algorithm>
#include <optional>

namespace vandrel {

// The assistant's immutable records. Conversations and messages have the JSON form of the
// history file; decoding is strict by type (a missing or mistyped field raises FormatError
// naming it) and ignores keys it does not know. Times are microseconds since the epoch, UTC
// (records/assistant/assistant_time.h).

// What a completed reply says about itself.
struct AssistantReplyMeta {
    AssistantResultState resultState = AssistantResultState::success;
    bool isMock = false;
    qint64 dataAsOf = 0;
    QStringList sourceLabels;

    // {"result_state", "is_mock", "data_as_of", "source_labels"}
    Json toJson() const;
    static AssistantReplyMeta fromJson(const Json& object);

    friend bool operator==(const AssistantReplyMeta&, const AssistantReplyMeta&) = default;
};

struct AssistantMessagePatch;

struct AssistantMessage {
    static constexpr int kMaxFileCards = 3;
    // More than any answer names; a count from outside is cut here.
    static constexpr int kMaxUnshownFiles = 999;

    QString id;
    QString conversationId;
    AssistantMessageRole role = AssistantMessageRole::user;
    QString markdown;
    AssistantMessageStatus status = AssistantMessageStatus::completed;
    qint64 createdAt = 0;
    std::optional<QString> requestId;
    std::optional<AssistantReplyMeta> replyMeta;
    std::optional<AssistantFailureMeta> failureMeta;
    QList<ArtifactDescriptorV1> artifacts;
    QList<AssistantDocFileV1> assistantFiles;
    // Files the answer named that it cannot show: refused by their names or other rules, or past
    // the three an answer holds. Only the number stays, so the answer can say that some are
    // missing. "unshown_files" in the history file, written when above 0.
    int unshownFiles = 0;

    bool hasFileCards() const { return !assistantFiles.isEmpty() || !artifacts.isEmpty(); }
    // Documents replace artifact cards.
    bool suppressesArtifacts() const { return !assistantFiles.isEmpty(); }
    QList<ArtifactDescriptorV1> renderableArtifacts() const
    {
        return suppressesArtifacts() ? QList<ArtifactDescriptorV1>() : artifacts;
    }

    // The same message with the patch's fields; id, conversation, role and time never change.
    AssistantMessage copyWith(const AssistantMessagePatch& patch) const;

    // Optional keys are written only when they have a value, lists only when not empty.
    Json toJson() const;
    static AssistantMessage fromJson(const Json& object);

    friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
};

// What copyWith changes: a field left unset keeps its value; for the optional fields an inner
// none makes them absent.
struct AssistantMessagePatch {
    AssistantMessageStatus status = AssistantMessageStatus::completed;
    std::optional<QString> markdown;
    std::optional<std::optional<QString>> requestId;
    std::optional<std::optional<AssistantReplyMeta>> replyMeta;
    std::optional<std::optional<AssistantFailureMeta>> failureMeta;
    std::optional<QList<ArtifactDescriptorV1>> artifacts;
    std::optional<QList<AssistantDocFileV1>> assistantFiles;
    std::optional<int> unshownFiles;
};

// Counts the entries an answer's file lists lose in decoding: each one refused (a name the rules
// refuse, a bad digest, …) and each past the three kept; a value that is no list names no file.
// Documents replace artifacts, so the artifacts lost count only when no document is kept. The
// reports it hands out hold this object and pass each entry on to `then`.
class AssistantUnshownFileCount {
public:
    ArtifactDescriptorV1::FailureReport artifactReport(ArtifactDescriptorV1::FailureReport then = {});
    AssistantDocFileV1::FailureReport documentReport(AssistantDocFileV1::FailureReport then = {});

    int count(bool documentsKept) const
    {
        return std::min(documentsKept ? m_documents : m_artifacts + m_documents,
                        AssistantMessage::kMaxUnshownFiles);
    }

private:
    int m_artifacts = 0;
    int m_documents = 0;
};

struct AssistantConversationPatch;

struct AssistantConversation {
    QString id;
    QString title;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    QList<AssistantMessage> messages;
    // The number of messages the conversation has in all, which may be more than it holds.
    qint64 messageCount = 0;
    bool messagesLoaded = true;
    std::optional<qint64> historyRevision;
    std::optional<qint64> archivedAt;

    // A conversation whose count is the number of its messages.
    static AssistantConversation withMessages(QString id, QString title, qint64 createdAt, qint64 updatedAt,
                                              QList<AssistantMessage> messages);

    // Given messages without a count set the count to their number; id, creation time and
    // history revision never change.
    AssistantConversation copyWith(const AssistantConversationPatch& patch) const;

    // {"id", "title", "created_at", "updated_at", "archived_at"?, "message_count",
    //  "messages_loaded", "history_revision"?, "messages"}
    Json toJson() const;
    static AssistantConversation fromJson(const Json& object);

    friend bool operator==(const AssistantConversation&, const AssistantConversation&) = default;
};

struct AssistantConversationPatch {
    std::optional<QString> title;
    std::optional<qint64> updatedAt;
    std::optional<QList<AssistantMessage>> messages;
    std::optional<qint64> messageCount;
    std::optional<bool> messagesLoaded;
    std::optional<std::optional<qint64>> archivedAt;
};

// One question to a provider.
struct AssistantRequest {
    QString clientMessageId;
    QString conversationId;
    QString text;
    bool generateTitle = false;
    QStringList inputArtifactIds;

    friend bool operator==(const AssistantRequest&, const AssistantRequest&) = default;
};

// One answer. Built only through create(), which holds its rule.
struct AssistantReply {
    static constexpr int kMaxAttachments = 3;

    QString clientMessageId;
    QString markdown;
    AssistantResultState resultState = AssistantResultState::success;
    qint64 dataAsOf = 0;
    QStringList sourceLabels;
    QList<ArtifactDescriptorV1> artifacts;
    QList<AssistantDocFileV1> assistantFiles;
    // As AssistantMessage's: files the answer named that it cannot show.
    int unshownFiles = 0;

    // Raises FormatError "assistant reply requires markdown or up to three files" for more than
    // three artifacts or files, or for blank markdown with neither and no file it could not show
    // (an answer whose every file was refused still tells the reader of them).
    static AssistantReply create(QString clientMessageId, QString markdown, AssistantResultState resultState,
                                 qint64 dataAsOf, QStringList sourceLabels = {},
                                 QList<ArtifactDescriptorV1> artifacts = {},
                                 QList<AssistantDocFileV1> assistantFiles = {}, int unshownFiles = 0);

    // Its result state, not a mock, its data time and its source labels.
    AssistantReplyMeta toMeta() const;

    friend bool operator==(const AssistantReply&, const AssistantReply&) = default;
};

struct AssistantTitleUpdate {
    QString conversationId;
    QString title;

    friend bool operator==(const AssistantTitleUpdate&, const AssistantTitleUpdate&) = default;
};

// What a server-history sync needs to know of a local conversation.
struct AssistantHistoryIdentity {
    qint64 updatedAt = 0;
    std::optional<qint64> historyRevision;

    friend bool operator==(const AssistantHistoryIdentity&, const AssistantHistoryIdentity&) = default;
};

// A suggested question on the assistant's home.
struct AssistantPrompt {
    QString id;
    QString name;
    QString question;
    AssistantPromptTier tier = AssistantPromptTier::primary;

    friend bool operator==(const AssistantPrompt&, const AssistantPrompt&) = default;
};

// The outcome of loading history; no conversations on failure.
struct AssistantLoadResult {
    bool ok = true;
    std::optional<AssistantStoreFailureKind> failureKind;
    QList<AssistantConversation> conversations;

    static AssistantLoadResult success(QList<AssistantConversation> conversations)
    {
        return AssistantLoadResult{true, std::nullopt, std::move(conversations)};
    }
    static AssistantLoadResult failure(AssistantStoreFailureKind kind)
    {
        return AssistantLoadResult{false, kind, {}};
    }

    friend bool operator==(const AssistantLoadResult&, const AssistantLoadResult&) = default;
};

// A conversation title from a question or a provider: white-space runs become one space, the
// ends are trimmed, and more than 24 code points become the first 23 and "…".
QString assistantTitleForQuestion(const QString& text);

// The most an answer's text may grow to while it streams, in UTF-16 code units: far more than
// any answer a reader scrolls through, far less than what a runaway stream could pile up.
inline constexpr qsizetype kAssistantMaxPartialTextChars = 1024 * 1024;

// A streamed answer's text so far, cut to kAssistantMaxPartialTextChars without splitting a
// surrogate pair.
QString assistantBoundedPartialText(const QString& text);

// What a stopped answer keeps: the text it had streamed so far, a blank line and "已停止生成";
// only "已停止生成" when nothing had arrived.
QString assistantStoppedAnswerText(const QString& partialText);
// The streamed text a stopped answer kept, or empty when `markdown` is not such an answer.
QString assistantStoppedAnswerPartial(const QString& markdown);
// "已停止生成".
const QString& assistantStoppedNotice();

} // namespace vandrel
