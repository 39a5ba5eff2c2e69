#pragma once

#include "records/im/im_member_records.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The reply of "/terminal.get": how a room ended for the user, and whether the user has
// acknowledged it.
class ImTerminalReceipt {
public:
    // The stored fields, in the order the wire form reads and writes them.
    struct Fields {
        qint64 schemaVersion = 0;
        QString terminalEventId;
        QString roomId;
        QString kind;
        // The user's membership epoch that ended.
        qint64 membershipEpoch = 0;
        ImPrincipalSnapshot actor;
        // ISO 8601.
        QString occurredAt;
        // The room sequence number at which the membership ended.
        qint64 leaveSeq = 0;
        // Null while unacknowledged.
        std::optional<QString> ackedAt;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImTerminalReceipt() = default;
    explicit ImTerminalReceipt(Fields fields);

    // Raises ImWireTypeError for a non-numeric "schema_version", "membership_epoch" or
    // "leave_seq"; a missing or malformed actor is an empty snapshot.
    static ImTerminalReceipt fromJson(const Json& object);
    // The 9 keys in field order.
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    qint64 schemaVersion() const { return m_fields.schemaVersion; }
    const QString& terminalEventId() const { return m_fields.terminalEventId; }
    const QString& roomId() const { return m_fields.roomId; }
    const QString& kind() const { return m_fields.kind; }
    qint64 membershipEpoch() const { return m_fields.membershipEpoch; }
    const ImPrincipalSnapshot& actor() const { return m_fields.actor; }
    const QString& occurredAt() const { return m_fields.occurredAt; }
    qint64 leaveSeq() const { return m_fields.leaveSeq; }
    const std::optional<QString>& ackedAt() const { return m_fields.ackedAt; }

    friend bool operator==(const ImTerminalReceipt&, const ImTerminalReceipt&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
