#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One row of "/member.list": a person or agent of a room, with the membership facts the
// roster, the mention picker and the member screens read.
class ImMember {
public:
    // The stored fields, in the order the wire form reads and writes them.
    struct Fields {
        // An agent's principal is "agent:" followed by its agent id.
        QString principal;
        // "requester", "team", "agent" or another word.
        QString role;
        QString presence;
        // Kept exactly as received (null when absent): the integer 0 marks an active member.
        Json status;
        std::optional<qint64> membershipEpoch;
        std::optional<qint64> joinSeq;
        std::optional<qint64> leaveSeq;
        QString displayNameSnapshot;
        std::optional<QString> avatarUrl;
        // Trimmed; null when blank.
        std::optional<QString> signature;
        // For an agent: whether its avatar was customised in this room.
        std::optional<bool> agentAvatarCustomized;
        std::optional<qint64> agentProfileVersion;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImMember() = default;
    explicit ImMember(Fields fields);

    // Raises ImWireTypeError for a non-numeric epoch, sequence number or profile version.
    static ImMember fromJson(const Json& object);
    // The whole "/member.list" reply, a JSON array; entries that are not objects are skipped.
    static QList<ImMember> listFromJson(const Json& reply);
    // All 12 keys in field order; "status" as received.
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    const QString& principal() const { return m_fields.principal; }
    const QString& role() const { return m_fields.role; }
    const QString& presence() const { return m_fields.presence; }
    const Json& status() const { return m_fields.status; }
    std::optional<qint64> membershipEpoch() const { return m_fields.membershipEpoch; }
    std::optional<qint64> joinSeq() const { return m_fields.joinSeq; }
    std::optional<qint64> leaveSeq() const { return m_fields.leaveSeq; }
    const QString& displayNameSnapshot() const { return m_fields.displayNameSnapshot; }
    const std::optional<QString>& avatarUrl() const { return m_fields.avatarUrl; }
    const std::optional<QString>& signature() const { return m_fields.signature; }
    std::optional<bool> agentAvatarCustomized() const { return m_fields.agentAvatarCustomized; }
    std::optional<qint64> agentProfileVersion() const { return m_fields.agentProfileVersion; }

    RoleKind roleKind() const { return roleKindOf(m_fields.role); }
    // The agent id of an agent member ("agent:<id>" with role "agent"); null otherwise.
    std::optional<QString> agentId() const;
    // The trimmed display name, else the principal after its first colon, else the principal.
    QString shortLabel() const;
    // Only a JSON integer 0 counts (not 0.0, not "0").
    bool isActive() const;
    // An active agent with a positive membership epoch.
    bool canMentionAgent() const;

    friend bool operator==(const ImMember&, const ImMember&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
