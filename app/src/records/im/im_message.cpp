#include "records/im/im_message.h"

#include "records/im/im_agent_envelope.h"
#include "records/im/im_media_presentation.h"

#include <utility>

namespace vandrel {

ImMessage::ImMessage(ImMessageFields fields)
    : m_fields(std::move(fields))
{
}

std::optional<PrincipalKind> ImMessage::senderKind() const
{
    if (!m_fields.senderPrincipal)
        return std::nullopt;
    return principalKindOf(*m_fields.senderPrincipal);
}

RoleKind ImMessage::senderRoleKind() const
{
    return roleKindOf(m_fields.senderRole);
}

qint64 ImMessage::createdAtEpochSeconds() const
{
    return epochSecondsOf(m_fields.createdAt);
}

bool ImMessage::isAgentEnvelope() const
{
    return m_fields.msgType == QLatin1String("agent");
}

std::optional<QString> ImMessage::decodedAgentText() const
{
    if (!isAgentEnvelope())
        return std::nullopt;
    const std::optional<ImAgentEnvelope> envelope = ImAgentEnvelope::tryDecode(m_fields.content);
    if (!envelope)
        return std::nullopt;
    return envelope->text();
}

QString ImMessage::displayText() const
{
    if (!m_fields.content)
        return QString();
    if (!isAgentEnvelope())
        return *m_fields.content;
    return decodedAgentText().value_or(*m_fields.content);
}

QString ImMessage::previewText() const
{
    if (m_fields.restricted)
        return QStringLiteral("[内容不可见]");
    if (m_fields.msgType == QLatin1String("file")) {
        const std::optional<ImArtifactEnvelope> envelope = artifactEnvelope();
        if (!envelope)
            return QStringLiteral("[不支持的消息]");
        if (const auto& descriptor = envelope->descriptor())
            return imMediaCompactSummary(ImMediaPresentationKind::file, descriptor->name());
        return imMediaCompactSummary(envelope->facts()->kind(), envelope->facts()->name());
    }
    if (m_fields.msgType == QLatin1String("forward_bundle"))
        return imForwardBundlePreviewText(m_fields.content);
    if (linkPresentation())
        return QStringLiteral("分享链接");
    return imTrimmed(displayText());
}

std::optional<ImLinkPresentation> ImMessage::linkPresentation() const
{
    return projectImLink(!m_fields.mentions.isEmpty(), m_fields.msgType, m_fields.recalled.has_value(),
                         m_fields.restricted, displayText());
}

std::optional<ImArtifactEnvelope> ImMessage::artifactEnvelope() const
{
    if (m_fields.restricted || m_fields.recalled || m_fields.msgType != QLatin1String("file"))
        return std::nullopt;
    return ImArtifactEnvelope::fromContent(m_fields.content);
}

} // namespace vandrel
