#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The bodies of the group governance commands. Each carries schema version 1 and the caller's
// client request id, minted once per command and sent unchanged whenever that command is
// repeated, so the service answers a repetition with the first outcome. Commands built on the
// room's state name the version or epoch the user saw; the service refuses them when stale.
//
// toJson() writes the keys in the service's order; the IM client checks the fields and the
// encoded size before it sends exactly that object.

inline constexpr int kImGovernanceSchemaVersion = 1;

struct ImRoomRenameRequest {
    QString roomId;
    QString newTitle;
    QString clientRequestId;

    // {"schema_version", "operation": "rename", "room_id", "new_title", "client_request_id"}
    Json toJson() const;

    friend bool operator==(const ImRoomRenameRequest&, const ImRoomRenameRequest&) = default;
};

struct ImBatchAddTarget {
    QString principal;

    // An added member has no epoch yet.
    std::optional<qint64> expectedEpoch() const { return std::nullopt; }
    // {"principal"}
    Json toJson() const;

    friend bool operator==(const ImBatchAddTarget&, const ImBatchAddTarget&) = default;
};

struct ImBatchRemoveTarget {
    QString principal;
    qint64 expectedMembershipEpoch = 0;

    std::optional<qint64> expectedEpoch() const { return expectedMembershipEpoch; }
    // {"principal", "expected_membership_epoch"}
    Json toJson() const;

    friend bool operator==(const ImBatchRemoveTarget&, const ImBatchRemoveTarget&) = default;
};

struct ImBatchAddRequest {
    QString roomId;
    QString clientRequestId;
    QList<ImBatchAddTarget> targets;

    // {"schema_version", "room_id", "client_request_id", "targets": [{"principal"}]}
    Json toJson() const;

    friend bool operator==(const ImBatchAddRequest&, const ImBatchAddRequest&) = default;
};

struct ImBatchRemoveRequest {
    QString roomId;
    QString clientRequestId;
    QList<ImBatchRemoveTarget> targets;

    // {"schema_version", "room_id", "client_request_id",
    //  "targets": [{"principal", "expected_membership_epoch"}]}
    Json toJson() const;

    friend bool operator==(const ImBatchRemoveRequest&, const ImBatchRemoveRequest&) = default;
};

struct ImOwnerTransferRequest {
    QString roomId;
    QString clientRequestId;
    QString targetPrincipal;
    qint64 expectedTargetMembershipEpoch = 0;
    qint64 expectedOwnerVersion = 0;

    // {"schema_version", "room_id", "client_request_id", "target_principal",
    //  "expected_target_membership_epoch", "expected_owner_version"}
    Json toJson() const;

    friend bool operator==(const ImOwnerTransferRequest&, const ImOwnerTransferRequest&) = default;
};

struct ImMemberLeaveRequest {
    QString roomId;
    QString clientRequestId;
    qint64 expectedMembershipEpoch = 0;

    // {"schema_version", "room_id", "client_request_id", "expected_membership_epoch"}
    Json toJson() const;

    friend bool operator==(const ImMemberLeaveRequest&, const ImMemberLeaveRequest&) = default;
};

struct ImRoomDisbandRequest {
    QString roomId;
    QString clientRequestId;
    qint64 expectedOwnerVersion = 0;

    // {"schema_version", "room_id", "client_request_id", "expected_owner_version"}
    Json toJson() const;

    friend bool operator==(const ImRoomDisbandRequest&, const ImRoomDisbandRequest&) = default;
};

struct ImMemberRoleSetRequest {
    QString roomId;
    QString clientRequestId;
    QString targetPrincipal;
    qint64 expectedMembershipEpoch = 0;
    // "admin" or "member".
    QString newGroupRole;

    // {"schema_version", "room_id", "client_request_id", "target_principal",
    //  "expected_membership_epoch", "new_group_role"}
    Json toJson() const;

    friend bool operator==(const ImMemberRoleSetRequest&, const ImMemberRoleSetRequest&) = default;
};

// Acknowledges that the user has seen how a room ended for them.
struct ImTerminalAckRequest {
    QString roomId;
    QString terminalEventId;
    QString clientRequestId;

    // {"schema_version", "room_id", "terminal_event_id", "client_request_id"}
    Json toJson() const;

    friend bool operator==(const ImTerminalAckRequest&, const ImTerminalAckRequest&) = default;
};

} // namespace vandrel
