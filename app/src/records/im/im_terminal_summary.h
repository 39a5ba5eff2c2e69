#pragma once

#include "records/im/im_member_records.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The notice in a room-list entry that the room has ended for the user (removed, left,
// disbanded, as the service names it).
class ImTerminalSummary {
public:
    ImTerminalSummary() = default;
    ImTerminalSummary(QString terminalEventId, QString kind, ImPrincipalSnapshot actor, QString occurredAt);

    // Every field degrades to its empty value; a missing or malformed actor is an empty snapshot.
    static ImTerminalSummary fromJson(const Json& object);
    // Null unless `value` is a JSON object (nullptr = absent).
    static std::optional<ImTerminalSummary> tryFromJson(const Json* value);
    // {"terminal_event_id", "kind", "actor", "occurred_at"}
    Json toJson() const;

    const QString& terminalEventId() const { return m_terminalEventId; }
    const QString& kind() const { return m_kind; }
    // Who ended the membership.
    const ImPrincipalSnapshot& actor() const { return m_actor; }
    // ISO 8601.
    const QString& occurredAt() const { return m_occurredAt; }

    friend bool operator==(const ImTerminalSummary&, const ImTerminalSummary&) = default;

private:
    QString m_terminalEventId;
    QString m_kind;
    ImPrincipalSnapshot m_actor;
    QString m_occurredAt;
};

} // namespace vandrel
