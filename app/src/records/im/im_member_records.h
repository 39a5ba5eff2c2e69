#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The people and agents of the IM service as its replies name them: a room's members, the
// user's own profile, and who someone was at the time of an event.

// One row of "/member.list": a person or agent of a room, with the membership facts the
// roster, the mention picker and the member screens read. The fields stand in the order the
// wire form reads and writes them.
struct ImMember {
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

    // Raises ImWireTypeError for a non-numeric epoch, sequence number or profile version.
    static ImMember fromJson(const Json& object);
    // The whole "/member.list" reply, a JSON array; entries that are not objects are skipped.
    static QList<ImMember> listFromJson(const Json& reply);
    // All 12 keys in field order; "status" as received.
    Json toJson() const;

    RoleKind roleKind() const { return roleKindOf(role); }
    // The agent id of an agent member ("agent:<id>" with role "agent"); null otherwise.
    std::optional<QString> agentId() const;
    // The trimmed display name, else the principal after its first colon, else the principal.
    QString shortLabel() const;
    // Only a JSON integer 0 counts (not 0.0, not "0").
    bool isActive() const;
    // An active agent with a positive membership epoch.
    bool canMentionAgent() const;

    friend bool operator==(const ImMember&, const ImMember&) = default;
};

// The user's own IM profile, the reply of "/profile.get".
struct ImProfile {
    QString principal;
    std::optional<QString> avatarUrl;
    std::optional<QString> signature;

    // Never raises; the signature is trimmed and a blank one is null.
    static ImProfile fromJson(const Json& object);
    // {"principal", "avatar_url", "signature"}
    Json toJson() const;

    friend bool operator==(const ImProfile&, const ImProfile&) = default;
};

// Who someone was at the time of an event: the principal id and the display name it had
// then. Management events, terminal room summaries and receipts carry it.
struct ImPrincipalSnapshot {
    QString principal;
    QString displayNameSnapshot;

    // Both fields string-or-empty; a value that is not an object gives two empty texts.
    static ImPrincipalSnapshot fromJson(const Json& object);
    // {"principal", "display_name_snapshot"}
    Json toJson() const;

    friend bool operator==(const ImPrincipalSnapshot&, const ImPrincipalSnapshot&) = default;
};

} // namespace vandrel
