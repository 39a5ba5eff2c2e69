#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// What the IM service answers to the group governance commands. Decoded leniently: only a
// non-numeric integer field raises ImWireTypeError; everything else degrades to its empty value
// (a missing summary gives zero counts, missing target lists give none). A reply that is not an
// object is read as {} by the client.

// --- rename: pending or finalized -----------------------------------------------------------

// The finalized rename.
struct ImRoomRenameResult {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString roomId;
    // The title now in force.
    QString title;
    qint64 roomSeq = 0;
    QString managementEventId;

    static ImRoomRenameResult fromJson(const Json& object);
    // The 6 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImRoomRenameResult&, const ImRoomRenameResult&) = default;
};

// A rename reply: "applying" (send the same request again later to learn the outcome), another
// pending word, or finalized with its result. A reply without "request_status" is finalized.
struct ImRoomRenameResponse {
    static inline const QString kApplying = QStringLiteral("applying");
    static inline const QString kFinalized = QStringLiteral("finalized");

    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString requestStatus;
    // The service's hint how long to wait before asking again.
    std::optional<qint64> retryAfterMs;
    std::optional<ImRoomRenameResult> result;

    static ImRoomRenameResponse fromJson(const Json& object);
    // The result's JSON alone when there is one, else {"schema_version", "client_request_id",
    // "request_status", "retry_after_ms"}.
    Json toJson() const;

    bool isApplying() const { return requestStatus == kApplying; }
    bool isFinalized() const { return requestStatus == kFinalized && result.has_value(); }

    friend bool operator==(const ImRoomRenameResponse&, const ImRoomRenameResponse&) = default;
};

// --- batch member changes -------------------------------------------------------------------

struct ImBatchMutationSummary {
    qint64 requested = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;

    static ImBatchMutationSummary fromJson(const Json& object);
    // {"requested", "succeeded", "failed"}
    Json toJson() const;

    friend bool operator==(const ImBatchMutationSummary&, const ImBatchMutationSummary&) = default;
};

struct ImBatchMutationSucceededTarget {
    QString principal;
    QString displayNameSnapshot;
    qint64 membershipEpoch = 0;
    std::optional<qint64> joinSeq;
    std::optional<qint64> leaveSeq;

    static ImBatchMutationSucceededTarget fromJson(const Json& object);
    // The 5 keys in field order, absent sequences as null.
    Json toJson() const;

    friend bool operator==(const ImBatchMutationSucceededTarget&,
                           const ImBatchMutationSucceededTarget&) = default;
};

struct ImBatchMutationFailedTarget {
    QString principal;
    std::optional<qint64> expectedMembershipEpoch;
    // The service's reason code.
    QString code;
    QString message;

    static ImBatchMutationFailedTarget fromJson(const Json& object);
    // The 4 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImBatchMutationFailedTarget&, const ImBatchMutationFailedTarget&) = default;
};

// The finalized batch change: every target in `succeeded` or `failed`, and the counts.
struct ImBatchMutationResult {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString operation;
    QString requestStatus;
    ImBatchMutationSummary summary;
    QList<ImBatchMutationSucceededTarget> succeeded;
    QList<ImBatchMutationFailedTarget> failed;
    std::optional<QString> managementEventId;

    static ImBatchMutationResult fromJson(const Json& object);
    // The 8 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImBatchMutationResult&, const ImBatchMutationResult&) = default;
};

// A batch reply: finalized with its result, or pending (applying, another word, or none at all:
// unlike a rename, a batch reply without "request_status" is not finalized).
struct ImBatchMutationResponse {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString requestStatus;
    std::optional<qint64> retryAfterMs;
    std::optional<ImBatchMutationResult> result;

    static ImBatchMutationResponse fromJson(const Json& object);
    // The result's JSON alone when there is one, else the four pending keys.
    Json toJson() const;

    bool isApplying() const { return requestStatus == ImRoomRenameResponse::kApplying; }
    bool isFinalized() const
    {
        return requestStatus == ImRoomRenameResponse::kFinalized && result.has_value();
    }

    friend bool operator==(const ImBatchMutationResponse&, const ImBatchMutationResponse&) = default;
};

// --- final replies --------------------------------------------------------------------------

struct ImOwnerTransferResult {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString roomId;
    QString ownerPrincipal;
    QString ownerDisplayNameSnapshot;
    // The new ownership version.
    qint64 ownerVersion = 0;
    QString managementEventId;

    static ImOwnerTransferResult fromJson(const Json& object);
    // The 7 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImOwnerTransferResult&, const ImOwnerTransferResult&) = default;
};

struct ImMemberLeaveResult {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString roomId;
    qint64 leaveSeq = 0;
    QString managementEventId;
    // The service also hid the room from the user's list.
    bool hiddenFromRoomList = false;

    static ImMemberLeaveResult fromJson(const Json& object);
    // The 6 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImMemberLeaveResult&, const ImMemberLeaveResult&) = default;
};

struct ImRoomDisbandResult {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    QString roomId;
    QString phase;
    qint64 ownerVersion = 0;
    QString terminalEventId;

    static ImRoomDisbandResult fromJson(const Json& object);
    // The 6 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImRoomDisbandResult&, const ImRoomDisbandResult&) = default;
};

// The member whose role changed, as it now stands.
struct ImRoleSetMember {
    QString principal;
    QString displayNameSnapshot;
    QString groupRole;
    qint64 membershipEpoch = 0;

    static ImRoleSetMember fromJson(const Json& object);
    // The 4 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImRoleSetMember&, const ImRoleSetMember&) = default;
};

struct ImMemberRoleSetResult {
    qint64 schemaVersion = 0;
    QString clientRequestId;
    ImRoleSetMember member;
    QString managementEventId;

    static ImMemberRoleSetResult fromJson(const Json& object);
    // The 4 keys in field order, "member" as its JSON.
    Json toJson() const;

    friend bool operator==(const ImMemberRoleSetResult&, const ImMemberRoleSetResult&) = default;
};

struct ImTerminalAckResult {
    qint64 schemaVersion = 0;
    QString terminalEventId;
    QString ackedAt;
    bool hiddenFromRoomList = false;

    static ImTerminalAckResult fromJson(const Json& object);
    // The 4 keys in field order.
    Json toJson() const;

    friend bool operator==(const ImTerminalAckResult&, const ImTerminalAckResult&) = default;
};

} // namespace vandrel
