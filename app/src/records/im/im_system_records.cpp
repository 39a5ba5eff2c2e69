/*
 * Converts between wire JSON and the records for system notices, management events, agent answers
 * and ended rooms. A system value first passes imSystemPayload, which picks out the payload for
 * one event type; the record's fromJson or tryFromSystem then reads the fields, and valid()
 * decides whether the caller gets a record or null. Two kinds of failure stay apart: a value that
 * does not fit gives null, while a wrongly typed required number raises, except in
 * ImAgentEnvelope::tryDecode, which catches it. Many records are filled by position, so the order
 * of their fields in the struct matters here.
 */
#include "records/im/im_system_records.h"

#include "records/im/im_record_json.h"
#include "records/json_input.h"

#include <atomic>
#include <utility>

namespace vandrel {

namespace {

// An integer goes through truncatedInteger, but a float is compared as it is, so 1.0 counts as
// version one and 1.5 does not. A version sent as the string "1" is refused.
bool isVersionOne(const Json* v)
{
    if (v == nullptr || !v->is_number())
        return false;
    if (v->is_number_float())
        return v->get<double>() == 1.0;
    return truncatedInteger(*v) == 1;
}

Json systemActorJson(const QString& principal, const QString& display)
{
    Json actor = Json::object();
    actor["principal"] = utf8Of(principal);
    if (!display.isEmpty())
        actor["display"] = utf8Of(display);
    return actor;
}

Json systemObject(const char* eventType, Json actor, Json targets, const char* payloadKey, Json payload)
{
    Json json = Json::object();
    json["v"] = 1;
    json["event_type"] = eventType;
    json["actor"] = std::move(actor);
    json["targets"] = std::move(targets);
    json[payloadKey] = std::move(payload);
    return json;
}

} // namespace

// The result is borrowed from `value`, so the caller must keep that value alive while using it.
// Since the event type is checked before the payload is touched, a parser called on another
// event's value returns null without reading, or raising on, any payload field.
const Json* imSystemPayload(const Json& value, const char* eventType, const char* payloadKey)
{
    if (!value.is_object() || !isVersionOne(imField(value, "v")))
        return nullptr;
    const Json* type = imField(value, "event_type");
    // get_ref throws on a value that is not a string, so the is_string test has to come first.
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != eventType)
        return nullptr;
    const Json* payload = imField(value, payloadKey);
    return payload != nullptr && payload->is_object() ? payload : nullptr;
}

// --- ImRecallInfo ----------------------------------------------------------------------------

std::optional<ImRecallInfo> ImRecallInfo::tryFromSystem(const Json& value)
{
    const Json* payload = imSystemPayload(value, kImSystemMessageRecalled, "recall");
    if (payload == nullptr)
        return std::nullopt;
    ImRecallInfo info = fromJson(*payload);
    // fromJson accepts zero ids and empty texts; this check is what keeps such a record from
    // reaching the caller.
    if (!info.valid())
        return std::nullopt;
    return info;
}

std::optional<ImRecallInfo> ImRecallInfo::tryFromProjection(const Json& value, qint64 messageId,
                                                            qint64 roomSeq)
{
    if (!value.is_object())
        return std::nullopt;
    // The ids come from the message that holds the projection, not from the JSON. The initialiser
    // is positional: swapping two QString fields in the struct would still compile but would mix
    // up actor and sender.
    ImRecallInfo info{messageId,
                      roomSeq,
                      stringOrEmpty(value, "actor_principal"),
                      stringOrEmpty(value, "actor_display"),
                      stringOrEmpty(value, "sender_principal"),
                      stringOrEmpty(value, "sender_display")};
    if (!info.valid())
        return std::nullopt;
    return info;
}

ImRecallInfo ImRecallInfo::fromJson(const Json& object)
{
    // Braced initialisers run left to right, so when both numbers are malformed the error raised
    // is the one for "target_message_id".
    return ImRecallInfo{reqInt(object, "target_message_id"),       reqInt(object, "target_room_seq"),
                        stringOrEmpty(object, "actor_principal"),  stringOrEmpty(object, "actor_display"),
                        stringOrEmpty(object, "sender_principal"), stringOrEmpty(object, "sender_display")};
}

Json ImRecallInfo::toJson() const
{
    Json json = Json::object();
    json["target_message_id"] = targetMessageId;
    json["target_room_seq"] = targetRoomSeq;
    json["actor_principal"] = utf8Of(actorPrincipal);
    if (!actorDisplay.isEmpty())
        json["actor_display"] = utf8Of(actorDisplay);
    json["sender_principal"] = utf8Of(senderPrincipal);
    if (!senderDisplay.isEmpty())
        json["sender_display"] = utf8Of(senderDisplay);
    return json;
}

// Leaves out the ids, which tryFromProjection takes from the message again, so reading this back
// needs the same message id and sequence number.
Json ImRecallInfo::toProjectionJson() const
{
    Json json = Json::object();
    json["actor_principal"] = utf8Of(actorPrincipal);
    json["actor_display"] = utf8Of(actorDisplay);
    json["sender_principal"] = utf8Of(senderPrincipal);
    json["sender_display"] = utf8Of(senderDisplay);
    return json;
}

// Each field is chosen on its own, so the result can combine an id from one record with a name
// from the other. With ids 0 here and 42 in `other` the result has 42; with 7 here it keeps 7. The
// result is not validated, and a field missing on both sides stays missing.
ImRecallInfo ImRecallInfo::mergedWith(const ImRecallInfo& other) const
{
    const auto pickId = [](qint64 mine, qint64 theirs) { return mine < 1 ? theirs : mine; };
    const auto pickText = [](const QString& mine, const QString& theirs) {
        return mine.isEmpty() ? theirs : mine;
    };
    return ImRecallInfo{
        pickId(targetMessageId, other.targetMessageId),   pickId(targetRoomSeq, other.targetRoomSeq),
        pickText(actorPrincipal, other.actorPrincipal),   pickText(actorDisplay, other.actorDisplay),
        pickText(senderPrincipal, other.senderPrincipal), pickText(senderDisplay, other.senderDisplay)};
}

bool ImRecallInfo::valid() const
{
    // Display names may be empty; imRecallPlaceholderText has wording for that case.
    return targetMessageId > 0 && targetRoomSeq > 0 && !actorPrincipal.isEmpty()
           && !senderPrincipal.isEmpty();
}

// Picks the wording by who acted. A sender's own recall needs one name, a recall by someone else
// needs two, and a missing name leads to the line that names nobody.
QString imRecallPlaceholderText(const QString& actorDisplay, bool actorIsMe, bool byOther,
                                const QString& senderDisplay)
{
    if (actorIsMe && !byOther)
        return QStringLiteral("你撤回了一条消息");
    if (byOther) {
        // With sender "Li", an actor shown as "Wang" gives "Wang撤回了Li的一条消息", and the signed-in
        // user gives "你撤回了Li的一条消息".
        const QString actorName = actorIsMe ? QStringLiteral("你") : actorDisplay;
        if (!senderDisplay.isEmpty() && !actorName.isEmpty())
            return actorName + QStringLiteral("撤回了") + senderDisplay + QStringLiteral("的一条消息");
        return QStringLiteral("有人撤回了一条消息");
    }
    // Here actor and sender are the same principal, so the sender's name also names the actor.
    if (!senderDisplay.isEmpty())
        return senderDisplay + QStringLiteral("撤回了一条消息");
    return QStringLiteral("有人撤回了一条消息");
}

// --- ImAgentPresentationStatus ---------------------------------------------------------------

std::optional<ImAgentPresentationStatus> ImAgentPresentationStatus::tryFromSystem(const Json& value)
{
    const Json* payload = imSystemPayload(value, kImSystemAgentStatus, "agent_status");
    if (payload == nullptr)
        return std::nullopt;
    ImAgentPresentationStatus status = fromJson(*payload);
    if (!status.valid())
        return std::nullopt;
    return status;
}

ImAgentPresentationStatus ImAgentPresentationStatus::fromJson(const Json& object)
{
    // An absent number becomes 0 here instead of raising, and valid() then rejects it because both
    // numbers must be positive.
    return ImAgentPresentationStatus{stringOrEmpty(object, "invocation_id"),
                                     optInt(object, "attempt").value_or(0),
                                     stringOrEmpty(object, "agent_id"),
                                     stringOrEmpty(object, "trigger_event_id"),
                                     optInt(object, "trigger_room_seq").value_or(0),
                                     stringOrEmpty(object, "state"),
                                     trueOnly(object, "dismissed")};
}

Json ImAgentPresentationStatus::toJson() const
{
    Json json = Json::object();
    json["invocation_id"] = utf8Of(invocationId);
    json["attempt"] = attempt;
    json["agent_id"] = utf8Of(agentId);
    json["trigger_event_id"] = utf8Of(triggerEventId);
    json["trigger_room_seq"] = triggerRoomSeq;
    json["state"] = utf8Of(state);
    if (dismissed)
        json["dismissed"] = true;
    return json;
}

bool ImAgentPresentationStatus::valid() const
{
    if (invocationId.isEmpty() || agentId.isEmpty() || triggerEventId.isEmpty())
        return false;
    if (attempt <= 0 || triggerRoomSeq <= 0)
        return false;
    // The set of states is closed: a status with a state not listed here is dropped by
    // tryFromSystem, so a new state has to be added to this test.
    if (state != kThinking && state != kDone && state != kFailed)
        return false;
    // A dismissed "done" passes, a dismissed "thinking" or "failed" does not, and without the flag
    // each of the three states passes.
    return !dismissed || state == kDone;
}

// --- ImAgentProfileChange --------------------------------------------------------------------

std::optional<ImAgentProfileChange> ImAgentProfileChange::tryFromSystem(const Json& value)
{
    const Json* payload = imSystemPayload(value, kImSystemAgentProfileChanged, "agent_profile");
    if (payload == nullptr)
        return std::nullopt;
    // A non-object actor reads every key as absent: no actor, hence invalid.
    const Json* actor = imField(value, "actor");
    // A named object, because actorObject is a reference and needs something that lives until the
    // function ends.
    const Json noActor = Json::object();
    const Json& actorObject = actor != nullptr ? *actor : noActor;
    // Id, version and flag come from the payload, but the actor comes from the envelope around it,
    // which is why the whole system value is needed here.
    ImAgentProfileChange change{stringOrEmpty(*payload, "agent_id"), reqInt(*payload, "profile_version"),
                                trueOnly(*payload, "customized"), stringOrEmpty(actorObject, "principal"),
                                stringOrEmpty(actorObject, "display")};
    if (!change.valid())
        return std::nullopt;
    return change;
}

// The actor is not part of this payload; ImSystemProjections::toJson writes it into the envelope,
// where tryFromSystem looks for it.
Json ImAgentProfileChange::toJson() const
{
    Json json = Json::object();
    json["agent_id"] = utf8Of(agentId);
    json["profile_version"] = profileVersion;
    json["customized"] = customized;
    return json;
}

bool ImAgentProfileChange::valid() const
{
    return !isImBlank(agentId) && profileVersion > 0 && !isImBlank(actorPrincipal);
}

// --- ImSystemProjections ---------------------------------------------------------------------

ImSystemProjections ImSystemProjections::fromSystem(const Json& value, bool restricted)
{
    ImSystemProjections projections;
    projections.agentStatus = ImAgentPresentationStatus::tryFromSystem(value);
    projections.recall = ImRecallInfo::tryFromSystem(value);
    // Skipping the parser also means that a malformed "profile_version" cannot raise for a
    // restricted message.
    if (!restricted)
        projections.profileChange = ImAgentProfileChange::tryFromSystem(value);
    return projections;
}

Json ImSystemProjections::toJson() const
{
    // One envelope holds one event type, so if several projections were set by hand only the first
    // in this order is written.
    if (recall) {
        return systemObject(kImSystemMessageRecalled,
                            systemActorJson(recall->actorPrincipal, recall->actorDisplay), nullptr, "recall",
                            recall->toJson());
    }
    if (profileChange) {
        return systemObject(kImSystemAgentProfileChanged,
                            systemActorJson(profileChange->actorPrincipal, profileChange->actorDisplay),
                            nullptr, "agent_profile", profileChange->toJson());
    }
    if (agentStatus) {
        Json actor = Json::object();
        // A status keeps no actor of its own, so one is derived from the agent: agentId "a7" gives
        // "agent:a7". Its "targets" is an empty array where the other two events write null.
        actor["principal"] = "agent:" + utf8Of(agentStatus->agentId);
        return systemObject(kImSystemAgentStatus, std::move(actor), Json::array(), "agent_status",
                            agentStatus->toJson());
    }
    return nullptr;
}

// --- ImManagementEvent -----------------------------------------------------------------------

ImManagementEventTarget ImManagementEventTarget::fromJson(const Json& object)
{
    return ImManagementEventTarget{stringOrEmpty(object, "principal"),
                                   stringOrEmpty(object, "display_name_snapshot"),
                                   reqInt(object, "membership_epoch")};
}

Json ImManagementEventTarget::toJson() const
{
    Json json = Json::object();
    json["principal"] = utf8Of(principal);
    json["display_name_snapshot"] = utf8Of(displayNameSnapshot);
    json["membership_epoch"] = membershipEpoch;
    return json;
}

std::optional<ImManagementEvent> ImManagementEvent::tryFromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // Only the outer shape is tested: an object with empty ids still gives an event, as there is
    // no valid() step for this record.
    return fromJson(value);
}

ImManagementEvent ImManagementEvent::fromJson(const Json& object)
{
    // A missing or malformed actor reads as an empty snapshot rather than dropping the event.
    const Json* actor = imField(object, "actor");
    const Json* title = imField(object, "room_title_change");
    // An unusable title only leaves roomTitleChange empty and the event survives, whereas a
    // wrongly typed count, audience version or target epoch abandons the whole event.
    return ImManagementEvent{
        stringOrEmpty(object, "event_id"),
        stringOrEmpty(object, "event_type"),
        ImPrincipalSnapshot::fromJson(actor != nullptr && actor->is_object() ? *actor : Json::object()),
        objectList<ImManagementEventTarget>(object, "targets", &ImManagementEventTarget::fromJson),
        reqInt(object, "target_count"),
        stringOrEmpty(object, "occurred_at"),
        reqInt(object, "audience_version"),
        title != nullptr ? ImRoomTitleChange::tryFromProjection(*title) : std::nullopt};
}

Json ImManagementEvent::toJson() const
{
    Json json = Json::object();
    json["event_id"] = utf8Of(eventId);
    json["event_type"] = utf8Of(eventType);
    json["actor"] = actor.toJson();
    Json targetsJson = Json::array();
    for (const ImManagementEventTarget& target : targets)
        targetsJson.push_back(target.toJson());
    json["targets"] = std::move(targetsJson);
    // Writes the stored count, not the length of the list: an event that lists 3 of 50 targets
    // must still say 50.
    json["target_count"] = targetCount;
    json["occurred_at"] = utf8Of(occurredAt);
    json["audience_version"] = audienceVersion;
    // The key is left out when there is no title change, and fromJson reads its absence as null
    // again.
    if (roomTitleChange)
        json["room_title_change"] = roomTitleChange->toJson();
    return json;
}

// --- ImAgentEnvelope -------------------------------------------------------------------------

ImAgentChip ImAgentChip::fromJson(const Json& object)
{
    return ImAgentChip{stringOrEmpty(object, "source_type"), stringOrEmpty(object, "ref"),
                       stringOrEmpty(object, "redaction_level")};
}

Json ImAgentChip::toJson() const
{
    Json json = Json::object();
    json["source_type"] = utf8Of(sourceType);
    json["ref"] = utf8Of(ref);
    json["redaction_level"] = utf8Of(redactionLevel);
    return json;
}

namespace {

// Atomic so that decodes on different threads do not lose increments. Relaxed order is enough
// because no other data is published through this counter.
std::atomic<qint64> agentEnvelopeDecodes{0};

} // namespace

qint64 ImAgentEnvelope::decodeCount() { return agentEnvelopeDecodes.load(std::memory_order_relaxed); }

std::optional<ImAgentEnvelope> ImAgentEnvelope::tryDecode(const std::optional<QString>& content)
{
    if (!content)
        return std::nullopt;
    // Counted before parsing, so content that turns out not to be JSON counts too, while a message
    // without content does not.
    agentEnvelopeDecodes.fetch_add(1, std::memory_order_relaxed);
    const std::optional<Json> parsed = parseOutsideJson(*content);
    if (!parsed)
        return std::nullopt;
    try {
        const Json& json = *parsed;
        const Json* text = imField(json, "text");
        // Also covers JSON that is not an object, such as an array, because imField then finds no
        // "text". An empty string is accepted as a valid answer text.
        if (text == nullptr || !text->is_string())
            return std::nullopt;
        // The readers may raise; the handler below turns that into null, so the caller can fall
        // back to the raw content.
        return ImAgentEnvelope{stringOrEmptyValue(text),
                               objectList<ImAgentChip>(json, "chips", &ImAgentChip::fromJson)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// --- terminal notices ------------------------------------------------------------------------

ImTerminalSummary ImTerminalSummary::fromJson(const Json& object)
{
    return ImTerminalSummary{stringOrEmpty(object, "terminal_event_id"), stringOrEmpty(object, "kind"),
                             ImPrincipalSnapshot::fromJson(nestedObject(object, "actor")),
                             stringOrEmpty(object, "occurred_at")};
}

// Takes a pointer so that a field lookup can be passed on directly, with nullptr standing for an
// absent key.
std::optional<ImTerminalSummary> ImTerminalSummary::tryFromJson(const Json* value)
{
    if (value == nullptr || !value->is_object())
        return std::nullopt;
    return fromJson(*value);
}

Json ImTerminalSummary::toJson() const
{
    Json json = Json::object();
    json["terminal_event_id"] = textJson(terminalEventId);
    json["kind"] = textJson(kind);
    json["actor"] = actor.toJson();
    json["occurred_at"] = textJson(occurredAt);
    return json;
}

ImTerminalReceipt ImTerminalReceipt::fromJson(const Json& object)
{
    // Filled by name, one statement per key, so the order of reads, and with it which malformed
    // number raises first, is the order written here. The schema version is stored but not
    // compared with anything.
    ImTerminalReceipt r;
    r.schemaVersion = reqInt(object, "schema_version");
    r.terminalEventId = stringOrEmpty(object, "terminal_event_id");
    r.roomId = stringOrEmpty(object, "room_id");
    r.kind = stringOrEmpty(object, "kind");
    r.membershipEpoch = reqInt(object, "membership_epoch");
    r.actor = ImPrincipalSnapshot::fromJson(nestedObject(object, "actor"));
    r.occurredAt = stringOrEmpty(object, "occurred_at");
    r.leaveSeq = reqInt(object, "leave_seq");
    // Kept optional so that "not acknowledged" stays distinct from an empty text; toJson writes
    // the key in both cases.
    r.ackedAt = stringOrNull(object, "acked_at");
    return r;
}

Json ImTerminalReceipt::toJson() const
{
    Json json = Json::object();
    json["schema_version"] = schemaVersion;
    json["terminal_event_id"] = textJson(terminalEventId);
    json["room_id"] = textJson(roomId);
    json["kind"] = textJson(kind);
    json["membership_epoch"] = membershipEpoch;
    json["actor"] = actor.toJson();
    json["occurred_at"] = textJson(occurredAt);
    json["leave_seq"] = leaveSeq;
    json["acked_at"] = optionalTextJson(ackedAt);
    return json;
}

std::optional<ImRoomTitleChange> ImRoomTitleChange::tryFromProjection(const Json& value)
{
    const Json* title = imField(value, "title");
    if (title == nullptr || !title->is_string())
        return std::nullopt;
    // Trimming comes before both tests, so a title of spaces counts as empty and outer spaces do
    // not use up the limit: "  Team  " is measured as 4.
    QString trimmed = imTrimmed(stringOrEmptyValue(title));
    // The limit is in code points, while QString::size() counts UTF-16 units; 80 emoji of two
    // units each have size 160 and still pass.
    if (trimmed.isEmpty() || codePointCount(trimmed) > kMaxTitleCodePoints)
        return std::nullopt;
    return ImRoomTitleChange{std::move(trimmed)};
}

Json ImRoomTitleChange::toJson() const
{
    Json json = Json::object();
    json["title"] = utf8Of(title);
    return json;
}

} // namespace vandrel
