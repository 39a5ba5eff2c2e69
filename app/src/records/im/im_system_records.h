#pragma once

#include "records/im/im_member_records.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// What a message or a room says besides its text: the projections of the versioned "system"
// object (recalls, agent status, agent profile changes), group-management events, the
// envelope of an agent's answer, and the notices of a room that has ended for the user.

// --- the versioned "system" object ---------------------------------------------------------

// The event types of the versioned "system" object a message may carry.
inline constexpr const char* kImSystemMessageRecalled = "system.message_recalled";
inline constexpr const char* kImSystemAgentStatus = "system.agent_status";
inline constexpr const char* kImSystemAgentProfileChanged = "system.agent_profile_changed";

// The payload object of a system value when the value is a JSON object with "v" equal to 1,
// "event_type" exactly `eventType` and an object under `payloadKey`; nullptr otherwise.
// Newer versions are ignored rather than guessed at.
const Json* imSystemPayload(const Json& value, const char* eventType, const char* payloadKey);

// Who recalled which message. Arrives inside a "system.message_recalled" system object, as
// the "recalled" projection of the recalled message itself, or is built from a recall reply.
struct ImRecallInfo {
    qint64 targetMessageId = 0;
    qint64 targetRoomSeq = 0;
    QString actorPrincipal;
    QString actorDisplay;
    QString senderPrincipal;
    QString senderDisplay;

    // The recall of a "system" value (v 1, "system.message_recalled", a "recall" object),
    // only when valid. Raises ImWireTypeError for a non-numeric id or sequence number.
    static std::optional<ImRecallInfo> tryFromSystem(const Json& value);
    // The recall a message's own "recalled" object describes: the target is the message
    // itself (`messageId`, `roomSeq`); only when valid, so a message without an id never
    // yields one.
    static std::optional<ImRecallInfo> tryFromProjection(const Json& value, qint64 messageId, qint64 roomSeq);

    // Raises ImWireTypeError for a non-numeric "target_message_id" or "target_room_seq".
    static ImRecallInfo fromJson(const Json& object);
    // The "recall" payload: ids, actor, sender; the display names only when non-empty.
    Json toJson() const;
    // The "recalled" projection: the four principal and display fields, always.
    Json toProjectionJson() const;

    // This record with its missing fields (ids below 1, empty texts) taken from `other`.
    ImRecallInfo mergedWith(const ImRecallInfo& other) const;

    // Positive ids and both principals present.
    bool valid() const;
    // Someone other than the sender recalled the message.
    bool byOther() const { return actorPrincipal != senderPrincipal; }

    friend bool operator==(const ImRecallInfo&, const ImRecallInfo&) = default;
};

// The line shown in place of a recalled message and as its room-list preview.
// `actorIsMe`: the signed-in principal recalled it; `byOther`: ImRecallInfo::byOther().
QString imRecallPlaceholderText(const QString& actorDisplay, bool actorIsMe, bool byOther,
                                const QString& senderDisplay);

// The state of one agent invocation, shown as a status row under the message that
// triggered it.
struct ImAgentPresentationStatus {
    static inline const QString kThinking = QStringLiteral("thinking");
    static inline const QString kDone = QStringLiteral("done");
    static inline const QString kFailed = QStringLiteral("failed");

    QString invocationId;
    qint64 attempt = 0;
    QString agentId;
    QString triggerEventId;
    qint64 triggerRoomSeq = 0;
    QString state;
    bool dismissed = false;

    // The status of a "system" value (v 1, "system.agent_status", an "agent_status" object),
    // only when valid. Raises ImWireTypeError for a non-numeric "attempt" or
    // "trigger_room_seq".
    static std::optional<ImAgentPresentationStatus> tryFromSystem(const Json& value);
    static ImAgentPresentationStatus fromJson(const Json& object);
    // "dismissed" is written only when true.
    Json toJson() const;

    // All ids present, positive attempt and trigger, a known state, and only a finished
    // invocation may be dismissed.
    bool valid() const;

    friend bool operator==(const ImAgentPresentationStatus&, const ImAgentPresentationStatus&) = default;
};

// An agent's profile was changed (by the actor of the system object that reports it).
struct ImAgentProfileChange {
    QString agentId;
    qint64 profileVersion = 0;
    bool customized = false;
    QString actorPrincipal;
    QString actorDisplay;

    // The change of a "system" value (v 1, "system.agent_profile_changed", an
    // "agent_profile" object), the actor read from the system object's "actor"; only when
    // valid. Raises ImWireTypeError for a non-numeric "profile_version".
    static std::optional<ImAgentProfileChange> tryFromSystem(const Json& value);
    // The "agent_profile" payload: "agent_id", "profile_version", "customized".
    Json toJson() const;

    // A non-blank agent id and actor, and a positive profile version.
    bool valid() const;

    friend bool operator==(const ImAgentProfileChange&, const ImAgentProfileChange&) = default;
};

// The system projections one message carries. Each parser requires its own event type, so
// at most one of them is set on a decoded message.
struct ImSystemProjections {
    std::optional<ImAgentPresentationStatus> agentStatus;
    std::optional<ImRecallInfo> recall;
    std::optional<ImAgentProfileChange> profileChange;

    // All three parsers on the same "system" value; the profile change is skipped for a
    // restricted message. Type errors of the parsers propagate.
    static ImSystemProjections fromSystem(const Json& value, bool restricted);

    bool isEmpty() const { return !agentStatus && !recall && !profileChange; }

    // The "system" object rebuilt from the first projection present (recall, then profile
    // change, then agent status), keys "v", "event_type", "actor", "targets", payload;
    // JSON null when there is none.
    Json toJson() const;

    friend bool operator==(const ImSystemProjections&, const ImSystemProjections&) = default;
};

// --- group management ----------------------------------------------------------------------

// One member a management event is about, as the member was at that moment.
struct ImManagementEventTarget {
    QString principal;
    QString displayNameSnapshot;
    qint64 membershipEpoch = 0;

    // Raises ImWireTypeError for a non-numeric "membership_epoch".
    static ImManagementEventTarget fromJson(const Json& object);
    // {"principal", "display_name_snapshot", "membership_epoch"}
    Json toJson() const;

    friend bool operator==(const ImManagementEventTarget&, const ImManagementEventTarget&) = default;
};

// A room's new title as a management event reports it: trimmed, 1 to 80 code points.
struct ImRoomTitleChange {
    static constexpr qsizetype kMaxTitleCodePoints = 80;

    QString title;

    // A JSON object whose "title" is a string that, trimmed, is 1 to 80 code points long;
    // anything else gives null.
    static std::optional<ImRoomTitleChange> tryFromProjection(const Json& value);
    // {"title"}
    Json toJson() const;

    friend bool operator==(const ImRoomTitleChange&, const ImRoomTitleChange&) = default;
};

// A group-management event carried by a message: members added or removed, roles changed,
// ownership transferred, the room renamed or disbanded.
struct ImManagementEvent {
    // The event types the messaging state and the room screen act on; others pass through.
    static inline const QString kMemberAdded = QStringLiteral("member_added");
    static inline const QString kMemberRemoved = QStringLiteral("member_removed");
    static inline const QString kMemberPromoted = QStringLiteral("member_promoted");
    static inline const QString kMemberDemoted = QStringLiteral("member_demoted");
    static inline const QString kMemberLeft = QStringLiteral("member_left");
    static inline const QString kOwnerTransferred = QStringLiteral("owner_transferred");
    static inline const QString kRoomRenamed = QStringLiteral("room_renamed");
    static inline const QString kRoomDisbanded = QStringLiteral("room_disbanded");

    QString eventId;
    QString eventType;
    ImPrincipalSnapshot actor;
    QList<ImManagementEventTarget> targets;
    // May exceed targets.size(): the server lists only some of many targets.
    qint64 targetCount = 0;
    QString occurredAt;
    qint64 audienceVersion = 0;
    std::optional<ImRoomTitleChange> roomTitleChange;

    // Null unless the value is a JSON object; type errors of fromJson propagate.
    static std::optional<ImManagementEvent> tryFromJson(const Json& value);
    // Raises ImWireTypeError for a non-numeric "target_count", "audience_version" or
    // target "membership_epoch".
    static ImManagementEvent fromJson(const Json& object);
    Json toJson() const;

    friend bool operator==(const ImManagementEvent&, const ImManagementEvent&) = default;
};

// --- agent answers -------------------------------------------------------------------------

// A source reference an agent attached to its answer.
struct ImAgentChip {
    QString sourceType;
    QString ref;
    QString redactionLevel;

    static ImAgentChip fromJson(const Json& object);
    // {"source_type", "ref", "redaction_level"}
    Json toJson() const;

    friend bool operator==(const ImAgentChip&, const ImAgentChip&) = default;
};

// The JSON object an "agent" message carries as its content: the answer text and its chips.
struct ImAgentEnvelope {
    QString text;
    QList<ImAgentChip> chips;

    // The envelope of content that is a JSON object with a string "text"; null for anything
    // else (no content, not JSON, no text). Never raises: a malformed agent answer is shown
    // as its raw content instead.
    static std::optional<ImAgentEnvelope> tryDecode(const std::optional<QString>& content);
    // How many contents tryDecode has parsed in this process, for tests that check an
    // envelope is parsed once per message however often it is shown.
    static qint64 decodeCount();

    friend bool operator==(const ImAgentEnvelope&, const ImAgentEnvelope&) = default;
};

// --- a room that has ended for the user ----------------------------------------------------

// The notice in a room-list entry that the room has ended for the user (removed, left,
// disbanded, as the service names it).
struct ImTerminalSummary {
    QString terminalEventId;
    QString kind;
    // Who ended the membership.
    ImPrincipalSnapshot actor;
    // ISO 8601.
    QString occurredAt;

    // Every field degrades to its empty value; a missing or malformed actor is an empty snapshot.
    static ImTerminalSummary fromJson(const Json& object);
    // Null unless `value` is a JSON object (nullptr = absent).
    static std::optional<ImTerminalSummary> tryFromJson(const Json* value);
    // {"terminal_event_id", "kind", "actor", "occurred_at"}
    Json toJson() const;

    friend bool operator==(const ImTerminalSummary&, const ImTerminalSummary&) = default;
};

// The reply of "/terminal.get": how a room ended for the user, and whether the user has
// acknowledged it. The fields are in the order the wire form reads and writes them.
struct ImTerminalReceipt {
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

    // Raises ImWireTypeError for a non-numeric "schema_version", "membership_epoch" or
    // "leave_seq"; a missing or malformed actor is an empty snapshot.
    static ImTerminalReceipt fromJson(const Json& object);
    // The 9 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImTerminalReceipt&, const ImTerminalReceipt&) = default;
};

} // namespace vandrel
