/*
 * Decodes the service's replies to governance commands and writes them back as JSON. Rename and
 * batch replies may still be in progress, so their response types look at "request_status" first
 * and then hold either a full result or just the pending fields. The other replies have no such
 * split and are read as final. Required numbers raise when they are of the wrong kind, while most
 * texts fall back to empty, so a decoded record can still hold empty ids.
 */
#include "records/im/im_governance_results.h"

#include "records/im/im_record_json.h"

namespace vandrel {

namespace {

// The four keys a reply still in progress writes.
Json pendingGovernanceJson(qint64 schemaVersion, const QString& clientRequestId, const QString& requestStatus,
                           std::optional<qint64> retryAfterMs)
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["request_status"] = textJson(requestStatus);
    // The key is written even when no delay is set, so a pending reply has the same four keys each
    // time.
    object["retry_after_ms"] = optionalIntJson(retryAfterMs);
    return object;
}

// Shared by the succeeded and failed lists, whose row types each supply a toJson(). Row order is
// kept.
template <typename Row> Json governanceRowsJson(const QList<Row>& rows)
{
    Json array = Json::array();
    for (const Row& row : rows)
        array.push_back(row.toJson());
    return array;
}

} // namespace

// --- rename ---------------------------------------------------------------------------------

ImRoomRenameResult ImRoomRenameResult::fromJson(const Json& object)
{
    ImRoomRenameResult result;
    // The version is kept as received and not compared with kImGovernanceSchemaVersion.
    result.schemaVersion = reqInt(object, "schema_version");
    result.clientRequestId = stringOrEmpty(object, "client_request_id");
    result.roomId = stringOrEmpty(object, "room_id");
    result.title = stringOrEmpty(object, "title");
    result.roomSeq = reqInt(object, "room_seq");
    result.managementEventId = stringOrEmpty(object, "management_event_id");
    return result;
}

Json ImRoomRenameResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["room_id"] = textJson(roomId);
    object["title"] = textJson(title);
    object["room_seq"] = roomSeq;
    object["management_event_id"] = textJson(managementEventId);
    return object;
}

ImRoomRenameResponse ImRoomRenameResponse::fromJson(const Json& object)
{
    // stringOrNull keeps a missing status apart from a present one, which the next test depends
    // on: only a status that is present and differs from kFinalized means the rename is still
    // pending.
    const std::optional<QString> status = stringOrNull(object, "request_status");
    if (status && *status != kFinalized) {
        ImRoomRenameResponse pending;
        pending.schemaVersion = reqInt(object, "schema_version");
        pending.clientRequestId = stringOrEmpty(object, "client_request_id");
        pending.requestStatus = *status;
        pending.retryAfterMs = optInt(object, "retry_after_ms");
        return pending;
    }
    // No status at all is a finalized rename as well: the service's first replies had none.
    ImRoomRenameResult result = ImRoomRenameResult::fromJson(object);
    // Braced values are evaluated from left to right, so the version and request id are copied out
    // before the result is moved. The order must also match the struct's fields.
    return ImRoomRenameResponse{result.schemaVersion, result.clientRequestId, kFinalized, std::nullopt,
                                std::move(result)};
}

Json ImRoomRenameResponse::toJson() const
{
    // A held result decides the form, and the response's own fields are then ignored. The rename
    // result writes no "request_status", yet fromJson() reads that output back as finalized
    // because a missing status counts as such.
    if (result)
        return result->toJson();
    return pendingGovernanceJson(schemaVersion, clientRequestId, requestStatus, retryAfterMs);
}

// --- batch member changes -------------------------------------------------------------------

ImBatchMutationSummary ImBatchMutationSummary::fromJson(const Json& object)
{
    // The braces fill the fields by position, so requested, succeeded and failed must stay in the
    // order the struct declares them.
    return ImBatchMutationSummary{reqInt(object, "requested"), reqInt(object, "succeeded"),
                                  reqInt(object, "failed")};
}

Json ImBatchMutationSummary::toJson() const
{
    Json object = Json::object();
    object["requested"] = requested;
    object["succeeded"] = succeeded;
    object["failed"] = failed;
    return object;
}

ImBatchMutationSucceededTarget ImBatchMutationSucceededTarget::fromJson(const Json& object)
{
    ImBatchMutationSucceededTarget target;
    target.principal = stringOrEmpty(object, "principal");
    target.displayNameSnapshot = stringOrEmpty(object, "display_name_snapshot");
    target.membershipEpoch = reqInt(object, "membership_epoch");
    // Both sequence numbers are optional and independent: a row may carry one, both or neither,
    // and nothing here ties them to the operation.
    target.joinSeq = optInt(object, "join_seq");
    target.leaveSeq = optInt(object, "leave_seq");
    return target;
}

Json ImBatchMutationSucceededTarget::toJson() const
{
    Json object = Json::object();
    object["principal"] = textJson(principal);
    object["display_name_snapshot"] = textJson(displayNameSnapshot);
    object["membership_epoch"] = membershipEpoch;
    // Unset sequence numbers still get their keys, so each succeeded row has the same five.
    object["join_seq"] = optionalIntJson(joinSeq);
    object["leave_seq"] = optionalIntJson(leaveSeq);
    return object;
}

ImBatchMutationFailedTarget ImBatchMutationFailedTarget::fromJson(const Json& object)
{
    ImBatchMutationFailedTarget target;
    target.principal = stringOrEmpty(object, "principal");
    // Rows of an add request send no epoch, so there may be none to report. optInt keeps "none"
    // distinct from an epoch of 0.
    target.expectedMembershipEpoch = optInt(object, "expected_membership_epoch");
    target.code = stringOrEmpty(object, "code");
    target.message = stringOrEmpty(object, "message");
    return target;
}

Json ImBatchMutationFailedTarget::toJson() const
{
    Json object = Json::object();
    object["principal"] = textJson(principal);
    object["expected_membership_epoch"] = optionalIntJson(expectedMembershipEpoch);
    object["code"] = textJson(code);
    object["message"] = textJson(message);
    return object;
}

ImBatchMutationResult ImBatchMutationResult::fromJson(const Json& object)
{
    ImBatchMutationResult result;
    result.schemaVersion = reqInt(object, "schema_version");
    result.clientRequestId = stringOrEmpty(object, "client_request_id");
    result.operation = stringOrEmpty(object, "operation");
    result.requestStatus = stringOrEmpty(object, "request_status");
    // The counts are taken from the reply and not compared with the lengths of the two lists
    // below, so code that needs exact rows should count the lists.
    result.summary = ImBatchMutationSummary::fromJson(nestedObject(object, "summary"));
    // Each row is decoded by its type's own fromJson. A succeeded row must have a numeric
    // "membership_epoch", while a failed row has no required number.
    result.succeeded = objectList<ImBatchMutationSucceededTarget>(object, "succeeded",
                                                                  &ImBatchMutationSucceededTarget::fromJson);
    result.failed =
        objectList<ImBatchMutationFailedTarget>(object, "failed", &ImBatchMutationFailedTarget::fromJson);
    // Nullable here, unlike in the other results, where a missing event id becomes empty text.
    result.managementEventId = stringOrNull(object, "management_event_id");
    return result;
}

Json ImBatchMutationResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["operation"] = textJson(operation);
    object["request_status"] = textJson(requestStatus);
    object["summary"] = summary.toJson();
    object["succeeded"] = governanceRowsJson(succeeded);
    object["failed"] = governanceRowsJson(failed);
    object["management_event_id"] = optionalTextJson(managementEventId);
    return object;
}

ImBatchMutationResponse ImBatchMutationResponse::fromJson(const Json& object)
{
    // Stricter than rename: a missing status becomes empty text, which is not kFinalized, so the
    // reply is taken as pending and its summary and lists are not read.
    const QString status = stringOrEmpty(object, "request_status");
    if (status == ImRoomRenameResponse::kFinalized) {
        ImBatchMutationResult result = ImBatchMutationResult::fromJson(object);
        // As with rename, the copied fields come before the move. The status is passed on from the
        // local variable, already known to equal kFinalized.
        return ImBatchMutationResponse{result.schemaVersion, result.clientRequestId, status, std::nullopt,
                                       std::move(result)};
    }
    // The result member stays unset, and that is what toJson() tests to choose the pending form.
    ImBatchMutationResponse pending;
    pending.schemaVersion = reqInt(object, "schema_version");
    pending.clientRequestId = stringOrEmpty(object, "client_request_id");
    pending.requestStatus = status;
    pending.retryAfterMs = optInt(object, "retry_after_ms");
    return pending;
}

Json ImBatchMutationResponse::toJson() const
{
    // The batch result writes its own "request_status", so this output is read back as finalized.
    // Dropping that key there would turn it into a pending reply on the next read.
    if (result)
        return result->toJson();
    return pendingGovernanceJson(schemaVersion, clientRequestId, requestStatus, retryAfterMs);
}

// --- final replies --------------------------------------------------------------------------

ImOwnerTransferResult ImOwnerTransferResult::fromJson(const Json& object)
{
    // No "request_status" is read from here on: the reply is taken as the outcome itself.
    ImOwnerTransferResult result;
    result.schemaVersion = reqInt(object, "schema_version");
    result.clientRequestId = stringOrEmpty(object, "client_request_id");
    result.roomId = stringOrEmpty(object, "room_id");
    result.ownerPrincipal = stringOrEmpty(object, "owner_principal");
    result.ownerDisplayNameSnapshot = stringOrEmpty(object, "owner_display_name_snapshot");
    // This is the number that transfer and disband requests name as "expected_owner_version", so a
    // wrong kind raises instead of turning into a default.
    result.ownerVersion = reqInt(object, "owner_version");
    result.managementEventId = stringOrEmpty(object, "management_event_id");
    return result;
}

Json ImOwnerTransferResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["room_id"] = textJson(roomId);
    object["owner_principal"] = textJson(ownerPrincipal);
    object["owner_display_name_snapshot"] = textJson(ownerDisplayNameSnapshot);
    object["owner_version"] = ownerVersion;
    object["management_event_id"] = textJson(managementEventId);
    return object;
}

ImMemberLeaveResult ImMemberLeaveResult::fromJson(const Json& object)
{
    ImMemberLeaveResult result;
    result.schemaVersion = reqInt(object, "schema_version");
    result.clientRequestId = stringOrEmpty(object, "client_request_id");
    result.roomId = stringOrEmpty(object, "room_id");
    // Required here, whereas a succeeded batch row may lack it, because this reply is about one
    // member's departure.
    result.leaveSeq = reqInt(object, "leave_seq");
    result.managementEventId = stringOrEmpty(object, "management_event_id");
    result.hiddenFromRoomList = trueOnly(object, "hidden_from_room_list");
    return result;
}

Json ImMemberLeaveResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["room_id"] = textJson(roomId);
    object["leave_seq"] = leaveSeq;
    object["management_event_id"] = textJson(managementEventId);
    // Written even when false, so the key is present in each encoded leave result.
    object["hidden_from_room_list"] = hiddenFromRoomList;
    return object;
}

ImRoomDisbandResult ImRoomDisbandResult::fromJson(const Json& object)
{
    ImRoomDisbandResult result;
    result.schemaVersion = reqInt(object, "schema_version");
    result.clientRequestId = stringOrEmpty(object, "client_request_id");
    result.roomId = stringOrEmpty(object, "room_id");
    // Kept as plain text, not mapped to an enum, so a phase this client does not know survives
    // decoding and encoding unchanged.
    result.phase = stringOrEmpty(object, "phase");
    result.ownerVersion = reqInt(object, "owner_version");
    // ImTerminalAckRequest sends an id under this same key when the user acknowledges the end of
    // the room.
    result.terminalEventId = stringOrEmpty(object, "terminal_event_id");
    return result;
}

Json ImRoomDisbandResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["room_id"] = textJson(roomId);
    object["phase"] = textJson(phase);
    object["owner_version"] = ownerVersion;
    object["terminal_event_id"] = textJson(terminalEventId);
    return object;
}

ImRoleSetMember ImRoleSetMember::fromJson(const Json& object)
{
    ImRoleSetMember member;
    member.principal = stringOrEmpty(object, "principal");
    member.displayNameSnapshot = stringOrEmpty(object, "display_name_snapshot");
    member.groupRole = stringOrEmpty(object, "group_role");
    // The one number a member row must have; role and removal requests carry such an epoch as
    // "expected_membership_epoch".
    member.membershipEpoch = reqInt(object, "membership_epoch");
    return member;
}

Json ImRoleSetMember::toJson() const
{
    Json object = Json::object();
    object["principal"] = textJson(principal);
    object["display_name_snapshot"] = textJson(displayNameSnapshot);
    object["group_role"] = textJson(groupRole);
    object["membership_epoch"] = membershipEpoch;
    return object;
}

ImMemberRoleSetResult ImMemberRoleSetResult::fromJson(const Json& object)
{
    ImMemberRoleSetResult result;
    result.schemaVersion = reqInt(object, "schema_version");
    result.clientRequestId = stringOrEmpty(object, "client_request_id");
    // The changed member comes as a nested object, and the result keeps no room id, so the caller
    // has to know the room from its own request.
    result.member = ImRoleSetMember::fromJson(nestedObject(object, "member"));
    result.managementEventId = stringOrEmpty(object, "management_event_id");
    return result;
}

Json ImMemberRoleSetResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["client_request_id"] = textJson(clientRequestId);
    object["member"] = member.toJson();
    object["management_event_id"] = textJson(managementEventId);
    return object;
}

ImTerminalAckResult ImTerminalAckResult::fromJson(const Json& object)
{
    // Unlike the other results, this one keeps no client request id, although the request sends
    // one. The terminal event id is what links it to the acknowledged event.
    ImTerminalAckResult result;
    result.schemaVersion = reqInt(object, "schema_version");
    result.terminalEventId = stringOrEmpty(object, "terminal_event_id");
    // The time stays as the text received: it is not parsed here, so a malformed one is not
    // noticed at this point.
    result.ackedAt = stringOrEmpty(object, "acked_at");
    result.hiddenFromRoomList = trueOnly(object, "hidden_from_room_list");
    return result;
}

Json ImTerminalAckResult::toJson() const
{
    Json object = Json::object();
    object["schema_version"] = schemaVersion;
    object["terminal_event_id"] = textJson(terminalEventId);
    object["acked_at"] = textJson(ackedAt);
    object["hidden_from_room_list"] = hiddenFromRoomList;
    return object;
}

} // namespace vandrel
