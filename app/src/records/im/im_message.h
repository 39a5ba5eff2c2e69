#pragma once

#include "records/im/im_artifact_envelope.h"
#include "records/im/im_links.h"
#include "records/im/im_system_records.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One room message and the small records it is made of: mentions, the quoted reply, the
// voice transcript and the preview lines of a forwarded bundle.

// An @-mention inside a message: a person or, with kind "agent", an agent of the room.
struct ImMention {
    static inline const QString kAgentKind = QStringLiteral("agent");

    QString kind;
    // The principal id of a person or the agent id of an agent.
    QString id;
    // The name as written in the text.
    std::optional<QString> display;

    static ImMention fromJson(const Json& object);
    // "kind" and "id" always, "display" only when not null.
    Json toJson() const;

    bool isAgent() const { return kind == kAgentKind && !id.isEmpty(); }

    friend bool operator==(const ImMention&, const ImMention&) = default;
};

// The message a message replies to, with a short excerpt of it for the quote above the reply.
struct ImReplyRef {
    qint64 msgId = 0;
    qint64 roomSeq = 0;
    QString senderPrincipal;
    QString senderDisplay;
    QString excerpt;
    bool excerptRestricted = false;
    bool excerptRecalled = false;
    // Whether the decoded object held "excerpt_recalled", so it is written back exactly when
    // it was received.
    bool hasExcerptRecalledKey = false;

    // Null unless the value is a JSON object; type errors of fromJson propagate.
    static std::optional<ImReplyRef> tryFromJson(const Json& value);
    // Raises ImWireTypeError for a non-numeric "msg_id" or "room_seq".
    static ImReplyRef fromJson(const Json& object);
    // The first six keys always; "excerpt_recalled" when it was received or is true.
    Json toJson() const;

    // This reference for a replied-to message that has since been recalled: no excerpt.
    ImReplyRef asRecalled() const;

    friend bool operator==(const ImReplyRef&, const ImReplyRef&) = default;
};

// The speech-to-text projection of a voice message. The transcript panel interprets the
// status; this record only carries it.
struct ImVoiceTranscript {
    QString status;
    QString text;

    // A JSON object whose "status" is a non-empty string, with "text" string-or-empty;
    // anything else gives null.
    static std::optional<ImVoiceTranscript> tryFromProjection(const Json& value);
    // {"status", "text"}
    Json toJson() const;

    friend bool operator==(const ImVoiceTranscript&, const ImVoiceTranscript&) = default;
};

// One preview line of a forwarded chat bundle: who said it and a summary of what.
struct ImBundlePreview {
    static constexpr qsizetype kMaxPreviews = 3;

    // Trimmed, not blank.
    QString senderDisplayName;
    // Trimmed, not blank.
    QString summary;

    // The previews of a "bundle_preview" value: at most three, in order, from entries whose
    // two fields are strings that are non-blank once trimmed, each text trimmed; other
    // entries are skipped and do not count. A value that is not an array gives none.
    static QList<ImBundlePreview> decodeList(const Json* value);
    // {"sender_display_name", "summary"}
    Json toJson() const;

    friend bool operator==(const ImBundlePreview&, const ImBundlePreview&) = default;
};

// The row and preview text of a forwarded-bundle message: its content trimmed, or
// "[聊天记录]" when that is empty or looks like raw JSON.
QString imForwardBundlePreviewText(const std::optional<QString>& content);

// The answer text of an agent's envelope, decoded once as the message is read from the wire
// (on the thread pool, for live frames and history pages) and carried with the message, so a
// row made again and again does not parse a megabyte of JSON on the UI thread each time. It
// stands only for the content it was decoded from: a message whose content changed since
// decodes afresh. Never filled from a const message, so a message read on two threads at once
// is never written. Not part of a message's value: two messages equal without it.
class ImAgentTextMemo {
public:
    void fill(const std::optional<QString>& content, std::optional<QString> text);
    // The kept answer (null inside for a malformed envelope), or null when nothing was kept
    // for this very content.
    const std::optional<QString>* find(const std::optional<QString>& content) const;

    friend bool operator==(const ImAgentTextMemo&, const ImAgentTextMemo&) { return true; }

private:
    bool m_filled = false;
    // Shares the content's buffer: costs nothing, and tells a replaced content apart.
    std::optional<QString> m_source;
    std::optional<QString> m_text;
};

// One room message as the IM service sends it (live frames, history pages, recall replies),
// decoded leniently and re-encodable to the same JSON shape. The fields are in the order the
// wire form writes them; the conversation state builds them for local echoes and copies
// them with a change (a recalled reply, a listened voice). The derived values are computed
// from the fields on every call, except an agent envelope's text (ImAgentTextMemo).
struct ImMessage {
    qint64 roomSeq = 0;
    // "requester", "team", "agent" or another word.
    QString senderRole;
    // "text", "file", "agent", "forward_bundle"; other values pass through unchanged.
    QString msgType;
    // ISO 8601.
    QString createdAt;
    std::optional<qint64> msgId;
    std::optional<QString> roomId;
    std::optional<QString> senderPrincipal;
    // Plain text, a file content object, an agent envelope or a forwarded-bundle text.
    std::optional<QString> content;
    std::optional<QString> sensitivity;
    std::optional<QString> source;
    std::optional<qint64> sourceTs;
    std::optional<qint64> sourceSeq;
    QList<ImMention> mentions;
    // Only on an unrestricted "forward_bundle" message; at most three.
    QList<ImBundlePreview> bundlePreview;
    std::optional<ImManagementEvent> managementEvent;
    std::optional<ImReplyRef> reply;
    // The agent status, the recall this (system) message announces, or an agent profile change.
    ImSystemProjections system;
    // This very message was recalled.
    std::optional<ImRecallInfo> recalled;
    std::optional<ImVoiceTranscript> voiceTranscript;
    // Whether the signed-in user has listened to a voice message; null when unknown.
    std::optional<bool> listened;
    // The correlation id of a message this client sent.
    std::optional<QString> corrId;
    // The server withheld the content from this user.
    bool restricted = false;
    QString policyVersion;

    // Whether the decoded object held these keys at all, so they are written back exactly
    // when they were received.
    bool hasManagementEventKey = false;
    bool hasRecalledKey = false;
    bool hasSystemKey = false;

    ImAgentTextMemo agentTextMemo;

    // Raises ImWireTypeError for a field of the wrong type under the strict string, reqInt or
    // optInt rules, here and in the nested records and projections; no partial message.
    static ImMessage fromJson(const Json& object);
    Json toJson() const;

    // Null when there is no sender principal.
    std::optional<PrincipalKind> senderKind() const;
    RoleKind senderRoleKind() const;
    qint64 createdAtEpochSeconds() const;
    // The content is an agent envelope ("agent" message type).
    bool isAgentEnvelope() const;
    // The answer text of an agent envelope; null when there is none or it is malformed.
    // Decoded once by fromJson (or rememberAgentText), read from the message after that.
    std::optional<QString> decodedAgentText() const;
    // Decodes an agent envelope's text into the message's memo, for a message built or changed
    // outside fromJson; does nothing for other messages.
    void rememberAgentText();
    // What the row shows: the content, or an agent envelope's text.
    QString displayText() const;
    // The one-line room-list text.
    QString previewText() const;
    // The link card of a text message that is exactly one link.
    std::optional<ImLinkPresentation> linkPresentation() const;
    // The artifact or file of a "file" message that is neither restricted nor recalled.
    std::optional<ImArtifactEnvelope> artifactEnvelope() const;

    friend bool operator==(const ImMessage&, const ImMessage&) = default;
};

} // namespace vandrel
