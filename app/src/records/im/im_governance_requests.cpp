/*
 * Writes the JSON bodies of the group governance commands. Most start from governanceBody(), which
 * puts down the three shared keys, and then add their own after them. Rename and the terminal
 * acknowledgement place keys between the shared ones, so they build the whole object themselves.
 * Fields are copied as they stand, without checks.
 */
#include "records/im/im_governance_requests.h"

namespace vandrel {

namespace {

// Callers must add their own keys after this call, or the key order changes.
Json governanceBody(const QString& roomId, const QString& clientRequestId)
{
    Json body = Json::object();
    body["schema_version"] = kImGovernanceSchemaVersion;
    body["room_id"] = utf8Of(roomId);
    body["client_request_id"] = utf8Of(clientRequestId);
    return body;
}

// Works for any row type with a toJson(). Order and duplicates are kept, and an empty list gives
// an empty array.
template <typename Target> Json governanceTargets(const QList<Target>& targets)
{
    Json rows = Json::array();
    for (const Target& target : targets)
        rows.push_back(target.toJson());
    return rows;
}

} // namespace

Json ImRoomRenameRequest::toJson() const
{
    // "operation" follows the version and "new_title" precedes the request id, an order
    // governanceBody() cannot give.
    Json body = Json::object();
    body["schema_version"] = kImGovernanceSchemaVersion;
    body["operation"] = "rename";
    body["room_id"] = utf8Of(roomId);
    body["new_title"] = utf8Of(newTitle);
    body["client_request_id"] = utf8Of(clientRequestId);
    return body;
}

Json ImBatchAddTarget::toJson() const
{
    Json row = Json::object();
    row["principal"] = utf8Of(principal);
    return row;
}

Json ImBatchRemoveTarget::toJson() const
{
    Json row = Json::object();
    row["principal"] = utf8Of(principal);
    row["expected_membership_epoch"] = expectedMembershipEpoch;
    return row;
}

Json ImBatchAddRequest::toJson() const
{
    Json body = governanceBody(roomId, clientRequestId);
    body["targets"] = governanceTargets(targets);
    return body;
}

Json ImBatchRemoveRequest::toJson() const
{
    Json body = governanceBody(roomId, clientRequestId);
    body["targets"] = governanceTargets(targets);
    return body;
}

Json ImOwnerTransferRequest::toJson() const
{
    Json body = governanceBody(roomId, clientRequestId);
    body["target_principal"] = utf8Of(targetPrincipal);
    // Two separate guards: the first covers the new owner's membership, the second the room's
    // current ownership.
    body["expected_target_membership_epoch"] = expectedTargetMembershipEpoch;
    body["expected_owner_version"] = expectedOwnerVersion;
    return body;
}

Json ImMemberLeaveRequest::toJson() const
{
    Json body = governanceBody(roomId, clientRequestId);
    body["expected_membership_epoch"] = expectedMembershipEpoch;
    return body;
}

Json ImRoomDisbandRequest::toJson() const
{
    Json body = governanceBody(roomId, clientRequestId);
    body["expected_owner_version"] = expectedOwnerVersion;
    return body;
}

Json ImMemberRoleSetRequest::toJson() const
{
    Json body = governanceBody(roomId, clientRequestId);
    body["target_principal"] = utf8Of(targetPrincipal);
    body["expected_membership_epoch"] = expectedMembershipEpoch;
    body["new_group_role"] = utf8Of(newGroupRole);
    return body;
}

Json ImTerminalAckRequest::toJson() const
{
    // The event id sits between the room and the request id, so governanceBody() does not fit here
    // either.
    Json body = Json::object();
    body["schema_version"] = kImGovernanceSchemaVersion;
    body["room_id"] = utf8Of(roomId);
    body["terminal_event_id"] = utf8Of(terminalEventId);
    body["client_request_id"] = utf8Of(clientRequestId);
    return body;
}

} // namespace vandrel
