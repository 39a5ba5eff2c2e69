#pragma once

#include "records/im/im_group_member_actions.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// One member as the group management view lists it, with what the caller may do to it.
class ImGroupManagementMember {
public:
    struct Fields {
        QString principal;
        QString displayNameSnapshot;
        QString avatarSnapshot;
        // The server's role word ("owner", "admin", "member", ...).
        QString groupRole;
        qint64 membershipEpoch = 0;
        qint64 joinSeq = 0;
        std::optional<qint64> leaveSeq;
        ImGroupMemberActions actions;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImGroupManagementMember() = default;
    explicit ImGroupManagementMember(Fields fields);

    // Raises ImWireTypeError for a non-numeric epoch or sequence number; malformed "actions"
    // give no actions.
    static ImGroupManagementMember fromJson(const Json& object);
    // The 8 keys in field order ("leave_seq" null when absent).
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    const QString& principal() const { return m_fields.principal; }
    const QString& displayNameSnapshot() const { return m_fields.displayNameSnapshot; }
    const QString& avatarSnapshot() const { return m_fields.avatarSnapshot; }
    const QString& groupRole() const { return m_fields.groupRole; }
    qint64 membershipEpoch() const { return m_fields.membershipEpoch; }
    qint64 joinSeq() const { return m_fields.joinSeq; }
    std::optional<qint64> leaveSeq() const { return m_fields.leaveSeq; }
    const ImGroupMemberActions& actions() const { return m_fields.actions; }

    friend bool operator==(const ImGroupManagementMember&, const ImGroupManagementMember&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
