#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vandrel {

// The download side of an assistant document: which copy (whose, in which conversation, which
// document), where it stands, and how it ended.

// One downloaded copy: the signed-in identity's namespace, the conversation, the document.
struct AssistantDocDownloadScope {
    // Joins the parts of the key: no part can hold it.
    static constexpr QChar kSeparator = QChar(u'\0');

    QString principalNamespace;
    QString conversationId;
    QString docId;

    QString key() const { return principalNamespace + kSeparator + conversationId + kSeparator + docId; }

    friend bool operator==(const AssistantDocDownloadScope&, const AssistantDocDownloadScope&) = default;
};

// The folder name of a scope's copy: the first 32 lower-case hex digits of the SHA-256 of the
// UTF-8 key, so no part of the key reaches the file system.
QString assistantDocScopeFolderName(const QString& scopeKey);

enum class AssistantDocDownloadPhase { idle, downloading, ready, failed };
enum class AssistantDocDownloadFailure { unavailable, offline, untrusted, integrity, oversize, storage };

QString assistantDocDownloadFailureName(AssistantDocDownloadFailure failure);

struct AssistantDocDownloadSnapshot {
    AssistantDocDownloadPhase phase = AssistantDocDownloadPhase::idle;
    qint64 receivedBytes = 0;
    std::optional<qint64> totalBytes;
    std::optional<QString> savedPath;
    std::optional<AssistantDocDownloadFailure> failure;

    // Received over total within 0..1 when the total is known and above 0; none otherwise.
    std::optional<double> progress() const;

    friend bool operator==(const AssistantDocDownloadSnapshot&,
                           const AssistantDocDownloadSnapshot&) = default;
};

// The saved path of a finished download, or why it did not finish.
struct AssistantDocDownloadOutcome {
    std::variant<QString, AssistantDocDownloadFailure> value;

    bool succeeded() const { return std::holds_alternative<QString>(value); }
    std::optional<QString> path() const;
    std::optional<AssistantDocDownloadFailure> failure() const;

    friend bool operator==(const AssistantDocDownloadOutcome&, const AssistantDocDownloadOutcome&) = default;
};

// Where a redirect of the document host points, read from its raw "Location" value.
enum class AssistantDocRedirectProblem {
    missing,    // no value, or an empty one
    unparsable, // not a URI reference
};
using AssistantDocRedirect = std::variant<QUrl, AssistantDocRedirectProblem>;

// Resolves the server's `location` against `current`. Whether the target may be fetched is
// decided separately (assistantDocUrlIsTrusted).
AssistantDocRedirect resolveAssistantDocRedirect(const QUrl& current,
                                                 const std::optional<QByteArray>& location);

// https, a host, no user information, and a host of the trusted document domains.
bool assistantDocUrlIsTrusted(const QUrl& url);

} // namespace vandrel
