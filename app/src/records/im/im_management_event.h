#pragma once

#include "records/im/im_member_records.h"
#include "records/im/im_room_records.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One member a management event is about, as the member was at that moment.
class ImManagementEventTarget {
public:
    ImManagementEventTarget() = default;
    ImManagementEventTarget(QString principal, QString displayNameSnapshot, qint64 membershipEpoch);

    // Raises ImWireTypeError for a non-numeric "membership_epoch".
    static ImManagementEventTarget fromJson(const Json& object);
    // {"principal", "display_name_snapshot", "membership_epoch"}
    Json toJson() const;

    const QString& principal() const { return m_principal; }
    const QString& displayNameSnapshot() const { return m_displayNameSnapshot; }
    qint64 membershipEpoch() const { return m_membershipEpoch; }

    friend bool operator==(const ImManagementEventTarget&, const ImManagementEventTarget&) = default;

private:
    QString m_principal;
    QString m_displayNameSnapshot;
    qint64 m_membershipEpoch = 0;
};

// A group-management event carried by a message: members added or removed, roles changed,
// ownership transferred, the room renamed or disbanded.
class ImManagementEvent {
public:
    // The event types the messaging state and the room screen act on; others pass through.
    static inline const QString kMemberAdded = QStringLiteral("member_added");
    static inline const QString kMemberRemoved = QStringLiteral("member_removed");
    static inline const QString kMemberPromoted = QStringLiteral("member_promoted");
    static inline const QString kMemberDemoted = QStringLiteral("member_demoted");
    static inline const QString kMemberLeft = QStringLiteral("member_left");
    static inline const QString kOwnerTransferred = QStringLiteral("owner_transferred");
    static inline const QString kRoomRenamed = QStringLiteral("room_renamed");
    static inline const QString kRoomDisbanded = QStringLiteral("room_disbanded");

    ImManagementEvent() = default;
    ImManagementEvent(QString eventId, QString eventType, ImPrincipalSnapshot actor,
                      QList<ImManagementEventTarget> targets, qint64 targetCount, QString occurredAt,
                      qint64 audienceVersion, std::optional<ImRoomTitleChange> roomTitleChange);

    // Null unless the value is a JSON object; type errors of fromJson propagate.
    static std::optional<ImManagementEvent> tryFromJson(const Json& value);
    // Raises ImWireTypeError for a non-numeric "target_count", "audience_version" or
    // target "membership_epoch".
    static ImManagementEvent fromJson(const Json& object);
    Json toJson() const;

    const QString& eventId() const { return m_eventId; }
    const QString& eventType() const { return m_eventType; }
    const ImPrincipalSnapshot& actor() const { return m_actor; }
    const QList<ImManagementEventTarget>& targets() const { return m_targets; }
    // May exceed targets().size(): the server lists only some of many targets.
    qint64 targetCount() const { return m_targetCount; }
    const QString& occurredAt() const { return m_occurredAt; }
    qint64 audienceVersion() const { return m_audienceVersion; }
    const std::optional<ImRoomTitleChange>& roomTitleChange() const { return m_roomTitleChange; }

    friend bool operator==(const ImManagementEvent&, const ImManagementEvent&) = default;

private:
    QString m_eventId;
    QString m_eventType;
    ImPrincipalSnapshot m_actor;
    QList<ImManagementEventTarget> m_targets;
    qint64 m_targetCount = 0;
    QString m_occurredAt;
    qint64 m_audienceVersion = 0;
    std::optional<ImRoomTitleChange> m_roomTitleChange;
};

} // namespace vandrel
