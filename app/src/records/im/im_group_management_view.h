#pragma once

#include "records/im/im_group_caller.h"
#include "records/im/im_group_capabilities.h"
#include "records/im/im_group_management_member.h"
#include "records/im/im_group_ownership.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

namespace vandrel {

// The reply of "/group.management.get": the group's owner, the caller, what the caller may
// do, and the members. Governance requests take their expected versions and epochs from it.
class ImGroupManagementView {
public:
    struct Fields {
        qint64 schemaVersion = 0;
        QString roomId;
        QString roomType;
        QString phase;
        ImGroupOwnership ownership;
        ImGroupCaller caller;
        ImGroupCapabilities capabilities;
        QList<ImGroupManagementMember> members;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImGroupManagementView() = default;
    explicit ImGroupManagementView(Fields fields);

    // Raises ImWireTypeError for a non-numeric integer here or in a part or member (no partial
    // view); nested parts that are not objects decode as empty parts.
    static ImGroupManagementView fromJson(const Json& object);
    // The 8 keys in field order, the parts as their JSON, "members" as an array.
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    qint64 schemaVersion() const { return m_fields.schemaVersion; }
    const QString& roomId() const { return m_fields.roomId; }
    const QString& roomType() const { return m_fields.roomType; }
    const QString& phase() const { return m_fields.phase; }
    const ImGroupOwnership& ownership() const { return m_fields.ownership; }
    const ImGroupCaller& caller() const { return m_fields.caller; }
    const ImGroupCapabilities& capabilities() const { return m_fields.capabilities; }
    const QList<ImGroupManagementMember>& members() const { return m_fields.members; }

    friend bool operator==(const ImGroupManagementView&, const ImGroupManagementView&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
