/*
 * Reads and writes the group-management event that a message carries, together with the members it
 * is about. Decoding is lenient about structure but strict about numbers: a bad actor becomes an
 * empty snapshot, while a bad number raises and no event is produced. Encoding writes the stored
 * values back under the same keys, leaving out only an absent title change.
 */
#include "records/im/im_management_event.h"

#include <utility>

namespace vandrel {

ImManagementEventTarget::ImManagementEventTarget(QString principal, QString displayNameSnapshot,
                                                 qint64 membershipEpoch)
    : m_principal(std::move(principal))
    , m_displayNameSnapshot(std::move(displayNameSnapshot))
    , m_membershipEpoch(membershipEpoch)
{
}

ImManagementEventTarget ImManagementEventTarget::fromJson(const Json& object)
{
    // This runs once for each listed target, so a single non-numeric epoch makes the decoding of
    // the whole event fail.
    return ImManagementEventTarget(stringOrEmpty(object, "principal"),
                                   stringOrEmpty(object, "display_name_snapshot"),
                                   reqInt(object, "membership_epoch"));
}

Json ImManagementEventTarget::toJson() const
{
    Json json = Json::object();
    json["principal"] = utf8Of(m_principal);
    json["display_name_snapshot"] = utf8Of(m_displayNameSnapshot);
    json["membership_epoch"] = m_membershipEpoch;
    return json;
}

ImManagementEvent::ImManagementEvent(QString eventId, QString eventType, ImPrincipalSnapshot actor,
                                     QList<ImManagementEventTarget> targets, qint64 targetCount,
                                     QString occurredAt, qint64 audienceVersion,
                                     std::optional<ImRoomTitleChange> roomTitleChange)
    : m_eventId(std::move(eventId))
    , m_eventType(std::move(eventType))
    , m_actor(std::move(actor))
    , m_targets(std::move(targets))
    , m_targetCount(targetCount)
    , m_occurredAt(std::move(occurredAt))
    , m_audienceVersion(audienceVersion)
    , m_roomTitleChange(std::move(roomTitleChange))
{
}

std::optional<ImManagementEvent> ImManagementEvent::tryFromJson(const Json& value)
{
    // Only the outer shape gives null here; an object with a bad number inside still raises from
    // fromJson.
    if (!value.is_object())
        return std::nullopt;
    return fromJson(value);
}

ImManagementEvent ImManagementEvent::fromJson(const Json& object)
{
    // A missing or malformed actor reads as an empty snapshot rather than dropping the event.
    const Json* actor = imField(object, "actor");
    // Unlike the actor, the title change isn't tested for being an object; any value found is
    // handed to tryFromProjection, whose result may be null.
    const Json* title = imField(object, "room_title_change");
    // The count is read from its own key and never checked against the list, so 3 targets with a
    // target_count of 200 are kept as they are.
    return ImManagementEvent(
        stringOrEmpty(object, "event_id"), stringOrEmpty(object, "event_type"),
        ImPrincipalSnapshot::fromJson(actor != nullptr && actor->is_object() ? *actor : Json::object()),
        objectList<ImManagementEventTarget>(object, "targets", &ImManagementEventTarget::fromJson),
        reqInt(object, "target_count"), stringOrEmpty(object, "occurred_at"), reqInt(object, "audience_version"),
        title != nullptr ? ImRoomTitleChange::tryFromProjection(*title) : std::nullopt);
}

Json ImManagementEvent::toJson() const
{
    Json json = Json::object();
    json["event_id"] = utf8Of(m_eventId);
    json["event_type"] = utf8Of(m_eventType);
    // The actor is written even when it was missing on input, so such an event gains an "actor"
    // key after a round trip.
    json["actor"] = m_actor.toJson();
    Json targets = Json::array();
    for (const ImManagementEventTarget& target : m_targets)
        targets.push_back(target.toJson());
    json["targets"] = std::move(targets);
    // Writing targets.size() here instead would lose the total whenever the list is partial.
    json["target_count"] = m_targetCount;
    json["occurred_at"] = utf8Of(m_occurredAt);
    json["audience_version"] = m_audienceVersion;
    if (m_roomTitleChange)
        json["room_title_change"] = m_roomTitleChange->toJson();
    return json;
}

} // namespace vandrel
