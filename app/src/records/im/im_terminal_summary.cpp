/*
 * Turns the end-of-room notice of a room-list entry into a value and back to JSON. tryFromJson
 * decides whether there is a notice at all, then fromJson reads its four fields, and toJson writes
 * them under the same keys.
 */
#include "records/im/im_terminal_summary.h"

#include "records/im/im_record_json.h"

#include <utility>

namespace vandrel {

ImTerminalSummary::ImTerminalSummary(QString terminalEventId, QString kind, ImPrincipalSnapshot actor,
                                     QString occurredAt)
    : m_terminalEventId(std::move(terminalEventId))
    , m_kind(std::move(kind))
    , m_actor(std::move(actor))
    , m_occurredAt(std::move(occurredAt))
{
}

ImTerminalSummary ImTerminalSummary::fromJson(const Json& object)
{
    QString terminalEventId = stringOrEmpty(object, "terminal_event_id");
    QString kind = stringOrEmpty(object, "kind");
    ImPrincipalSnapshot actor = ImPrincipalSnapshot::fromJson(nestedObject(object, "actor"));
    return ImTerminalSummary(std::move(terminalEventId), std::move(kind), std::move(actor),
                             stringOrEmpty(object, "occurred_at"));
}

// Absence is judged by the JSON type alone: a null pointer, JSON null, a string or an array gives
// nullopt, while {} still gives a summary, one with empty fields.
std::optional<ImTerminalSummary> ImTerminalSummary::tryFromJson(const Json* value)
{
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    return fromJson(*value);
}

Json ImTerminalSummary::toJson() const
{
    Json json = Json::object();
    json["terminal_event_id"] = textJson(m_terminalEventId);
    json["kind"] = textJson(m_kind);
    json["actor"] = m_actor.toJson();
    json["occurred_at"] = textJson(m_occurredAt);
    return json;
}

} // namespace vandrel
