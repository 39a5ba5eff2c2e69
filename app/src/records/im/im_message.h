#pragma once

#include "records/im/im_artifact_envelope.h"
#include "records/im/im_link_presentation.h"
#include "records/im/im_message_fields.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// One room message as the IM service sends it (live frames, history pages, recall replies),
// decoded leniently and re-encodable to the same JSON shape. The derived values are computed
// from the fields on every call; nothing is cached.
class ImMessage {
public:
    ImMessage() = default;
    explicit ImMessage(ImMessageFields fields);

    // Raises ImWireTypeError for a field of the wrong type under the strict string, reqInt or
    // optInt rules, here and in the nested records and projections; no partial message.
    static ImMessage fromJson(const Json& object);
    Json toJson() const;

    // All stored fields, for copies with a change (a recalled reply, a listened voice).
    const ImMessageFields& fields() const { return m_fields; }

    qint64 roomSeq() const { return m_fields.roomSeq; }
    const QString& senderRole() const { return m_fields.senderRole; }
    const QString& msgType() const { return m_fields.msgType; }
    const QString& createdAt() const { return m_fields.createdAt; }
    std::optional<qint64> msgId() const { return m_fields.msgId; }
    const std::optional<QString>& roomId() const { return m_fields.roomId; }
    const std::optional<QString>& senderPrincipal() const { return m_fields.senderPrincipal; }
    const std::optional<QString>& content() const { return m_fields.content; }
    const std::optional<QString>& sensitivity() const { return m_fields.sensitivity; }
    const std::optional<QString>& source() const { return m_fields.source; }
    std::optional<qint64> sourceTs() const { return m_fields.sourceTs; }
    std::optional<qint64> sourceSeq() const { return m_fields.sourceSeq; }
    const QList<ImMention>& mentions() const { return m_fields.mentions; }
    const QList<ImBundlePreview>& bundlePreview() const { return m_fields.bundlePreview; }
    const std::optional<ImManagementEvent>& managementEvent() const { return m_fields.managementEvent; }
    const std::optional<ImReplyRef>& reply() const { return m_fields.reply; }
    const std::optional<ImAgentPresentationStatus>& agentStatus() const { return m_fields.system.agentStatus; }
    // A recall announced by this (system) message.
    const std::optional<ImRecallInfo>& systemRecall() const { return m_fields.system.recall; }
    const std::optional<ImAgentProfileChange>& agentProfileChange() const { return m_fields.system.profileChange; }
    // The recall of this very message.
    const std::optional<ImRecallInfo>& recalled() const { return m_fields.recalled; }
    const std::optional<ImVoiceTranscript>& voiceTranscript() const { return m_fields.voiceTranscript; }
    std::optional<bool> listened() const { return m_fields.listened; }
    const std::optional<QString>& corrId() const { return m_fields.corrId; }
    bool restricted() const { return m_fields.restricted; }
    const QString& policyVersion() const { return m_fields.policyVersion; }

    // Null when there is no sender principal.
    std::optional<PrincipalKind> senderKind() const;
    RoleKind senderRoleKind() const;
    qint64 createdAtEpochSeconds() const;
    // The content is an agent envelope ("agent" message type).
    bool isAgentEnvelope() const;
    // The answer text of an agent envelope; null when there is none or it is malformed.
    std::optional<QString> decodedAgentText() const;
    // What the row shows: the content, or an agent envelope's text.
    QString displayText() const;
    // The one-line room-list text.
    QString previewText() const;
    // The link card of a text message that is exactly one link.
    std::optional<ImLinkPresentation> linkPresentation() const;
    // The artifact or file of a "file" message that is neither restricted nor recalled.
    std::optional<ImArtifactEnvelope> artifactEnvelope() const;

    friend bool operator==(const ImMessage&, const ImMessage&) = default;

private:
    ImMessageFields m_fields;
};

} // namespace vandrel
