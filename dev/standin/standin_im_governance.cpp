// The stand-in IM service's group management: the view of a group as its caller may manage it,
// and the commands that change members, roles, the owner, the title and the group itself.
#include "records/im/im_governance_results.h"
#include "records/im/im_group_records.h"
#include "standin_directory.h"
#include "standin_im.h"
#include "standin_im_rules.h"

namespace vandrel::standin {

namespace {

using Reply = testing::FakeHttpServer::Reply;

// The request status shared by the batch and rename answers: the work is done before the reply is
// made, so no answer reports a pending state.
const QString kGovernanceFinalized = QStringLiteral("finalized");

// The members a batch names, in order.
QStringList governanceTargets(const Json& body)
{
    // Entries that are not objects are skipped, and a missing or non-array "targets" gives an
    // empty list. Duplicates are kept, so each caller has to cope with a principal named twice.
    QStringList principals;
    if (const auto targets = body.find("targets"); targets != body.end() && targets->is_array()) {
        for (const Json& target : *targets) {
            if (target.is_object())
                principals.append(standinText(target, "principal"));
        }
    }
    return principals;
}

Json governancePrincipals(const QStringList& principals)
{
    Json list = Json::array();
    for (const QString& principal : principals)
        list.push_back(principal.toStdString());
    return list;
}

// The one refusal for missing rights. It is not stored by remember(), so the same request may
// succeed once the caller's role has changed.
Reply governanceDenied() { return standinImError(403, "CAPABILITY_DENIED", "the caller may not do this"); }

} // namespace

// An empty string means "not in the group", and callers test for it. The owner is checked before
// the admins, so someone in both places counts as owner.
QString StandinIm::Room::groupRoleOf(const QString& principal) const
{
    if (!members.contains(principal))
        return {};
    if (principal == owner)
        return QStringLiteral("owner");
    return admins.contains(principal) ? QStringLiteral("admin") : QStringLiteral("member");
}

// Admitting a current member changes nothing. A returning member has an entry left by release()
// and gets the next epoch: 2 kept there becomes 3. A first-time member gets no entry here.
void StandinIm::Room::admit(const QString& principal)
{
    if (members.contains(principal))
        return;
    if (const auto past = epochs.find(principal); past != epochs.end())
        *past += 1;
    members.append(principal);
}

// Ends a membership and any admin role with it, so a member who is admitted again starts as a
// plain member.
void StandinIm::Room::release(const QString& principal)
{
    // The epoch that ended is kept: the next membership is counted from it.
    epochs.insert(principal, epochOf(principal));
    members.removeAll(principal);
    admins.remove(principal);
}

// Lets a client repeat a command safely. No value means the id is new and the command should run;
// the same id with the same fingerprint gives the stored answer again without repeating the
// change; the same id with another fingerprint is a conflict.
std::optional<StandinIm::Reply> StandinIm::replayed(const QString& requestId,
                                                    const QString& fingerprint) const
{
    const auto known = m_commandReplies.constFind(requestId);
    if (known == m_commandReplies.cend())
        return std::nullopt;
    if (known->fingerprint != fingerprint)
        return standinImError(409, "REQUEST_PAYLOAD_CONFLICT", "the request id was used for another request");
    return Reply::json(known->status, known->body);
}

// Stores the answer under its request id and returns it, so each command ends with this call after
// its changes are made. Callers must have refused an empty request id before, or unrelated
// requests would share one entry.
StandinIm::Reply StandinIm::remember(const QString& requestId, const QString& fingerprint, Json body)
{
    // Only what was done is kept: a refusal (a stale epoch, a missing right) may be answered
    // otherwise once the group changed.
    m_commandReplies.insert(requestId, CommandReply{.fingerprint = fingerprint, .status = 200, .body = body});
    return Reply::json(200, body);
}

// Keeps a log of the management commands together with the status each was answered with, refusals
// and replays included.
void StandinIm::recordManagement(Json request, int status)
{
    request["status"] = status;
    m_managementRequests.append(std::move(request));
}

// The epoch is read at the moment of the call, so the order matters: call it before release() to
// name the membership that ends, and after admit() to name the one that begins.
ImManagementEventTarget StandinIm::eventTarget(const Room& room, const QString& principal) const
{
    return ImManagementEventTarget{.principal = principal,
                                   .displayNameSnapshot = standinDisplayName(principal),
                                   .membershipEpoch = room.epochOf(principal)};
}

// Fills in the fields common to all management events, then posts the event as a message and
// broadcasts it. The caller sets only the type, the targets and any title change. An empty actor
// stands for the user of this service.
void StandinIm::postManagementEvent(Room& room, ImManagementEvent event, const QString& actor)
{
    const QString by = actor.isEmpty() ? kStandinMe : actor;
    // The id is built from the message counter: with the counter at 41 the event is ev-42. It is
    // set before post() is called, so it is already part of the message that goes out.
    event.eventId = QStringLiteral("ev-") + QString::number(m_nextMessageId + 1);
    event.actor = ImPrincipalSnapshot{.principal = by, .displayNameSnapshot = standinDisplayName(by)};
    event.occurredAt = standinIsoNow();
    event.audienceVersion = 1;
    // A count set by the caller is kept; otherwise it follows the list. Renames and disbanding
    // name no targets and stay at 0.
    if (event.targetCount == 0)
        event.targetCount = event.targets.size();
    ImMessage message{.msgType = QStringLiteral("management_event"), .senderPrincipal = by};
    // The event is moved into the message, so callers that need its id read it back from the
    // room's last message.
    message.managementEvent = std::move(event);
    broadcast(room, post(room, std::move(message)));
}

// Plays a member leaving and returning in one step, which makes epochs held by a client stale.
// With epoch 3, the first event names 3, release() keeps 3, admit() raises it to 4, and the second
// event and the result carry 4. The user and the owner cannot be chosen.
std::optional<Json> StandinIm::memberComesBack(const QString& roomId, const QString& principal)
{
    Room* room = memberRoomOf(roomId);
    if (!room || room->type != QLatin1String("group") || principal == kStandinMe || principal == room->owner
        || !room->members.contains(principal))
        return std::nullopt;
    ImManagementEvent left;
    left.eventType = ImManagementEvent::kMemberLeft;
    // Taken before release(), so the event names the membership that is ending.
    left.targets = {eventTarget(*room, principal)};
    room->release(principal);
    // The member is the actor of the leaving, while the owner is the actor of the return further
    // down.
    postManagementEvent(*room, left, principal);
    room->admit(principal);
    ImManagementEvent added;
    added.eventType = ImManagementEvent::kMemberAdded;
    // Taken after admit(), so this event carries the raised epoch.
    added.targets = {eventTarget(*room, principal)};
    postManagementEvent(*room, added, room->owner);
    return Json{{"membership_epoch", room->epochOf(principal)}};
}

// Builds the group as the user may manage it. The flags mirror the checks in the command methods,
// so a change to the rights in one place needs the same change in the other.
StandinIm::Reply StandinIm::groupManagementView(const Request& request)
{
    Room* room = memberRoomOf(request.queryValue(QStringLiteral("room_id")));
    if (!room || room->type != QLatin1String("group"))
        return standinImError(404, "ROOM_NOT_FOUND", "no such group");
    // With both flags false the user is a plain member and gets only the rights to view members
    // and to leave.
    const QString myRole = room->groupRoleOf(kStandinMe);
    const bool owner = myRole == QLatin1String("owner");
    const bool admin = myRole == QLatin1String("admin");
    ImGroupManagementView view;
    view.schemaVersion = 1;
    view.roomId = room->id;
    view.roomType = QStringLiteral("group");
    view.phase = room->phase;
    view.ownership = ImGroupOwnership{.ownerPrincipal = room->owner, .ownerVersion = room->ownerVersion};
    view.caller = ImGroupCaller{
        .principal = kStandinMe, .groupRole = myRole, .membershipEpoch = room->epochOf(kStandinMe)};
    ImGroupCapabilities& can = view.capabilities;
    can.canViewMembers = true;
    can.canAddMembers = owner || admin;
    can.canRemoveMembers = owner || admin;
    can.canPromoteAdmin = owner;
    can.canDemoteAdmin = owner;
    can.canTransferOwner = owner;
    // The owner hands the group over before leaving it.
    can.canLeave = !owner;
    can.canDisband = owner;
    can.canRename = owner || admin;
    can.hasCanRename = true;
    can.canManageAgentAvatar = owner || admin;
    can.hasCanManageAgentAvatar = true;
    can.hasCanRecallOthers = true;
    // Iterating over the const list keeps Qt from detaching the shared data. Agents are left out
    // of the view, and the commands on existing members likewise refuse them.
    for (const QString& principal : std::as_const(room->members)) {
        if (principal.startsWith(QLatin1String("agent:")))
            continue;
        const QString role = room->groupRoleOf(principal);
        ImGroupManagementMember member;
        member.principal = principal;
        member.displayNameSnapshot = standinDisplayName(principal);
        member.avatarSnapshot = standinAvatarUrl(m_options.origin, principal);
        member.groupRole = role;
        member.membershipEpoch = room->epochOf(principal);
        member.joinSeq = 1;
        // The user's own row offers no actions: leaving has its own command, and nobody changes
        // their own role.
        const bool other = principal != kStandinMe;
        // The owner may remove anyone else, an admin only plain members. So an admin looking at
        // another admin sees all three actions off, while the owner sees that admin as one to
        // demote or remove.
        member.actions = ImGroupMemberActions{
            .canPromote = owner && other && role == QLatin1String("member"),
            .canDemote = owner && other && role == QLatin1String("admin"),
            .canRemove =
                other && (owner ? role != QLatin1String("owner") : admin && role == QLatin1String("member"))};
        view.members.append(member);
    }
    return Reply::json(200, view.toJson());
}

// Adds each named person on their own: some may fail while others succeed, and the answer still
// has status 200 with both lists. The command commands share one order: parse, validate, look for
// a replay, check rights, change, post the event, remember.
StandinIm::Reply StandinIm::batchAddMembers(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    const QStringList principals = governanceTargets(*body);
    // The log entry is prepared before any check, so refused commands are logged too. A request
    // without a readable body returns earlier and leaves no entry.
    Json asked{{"endpoint", "/member.batch.add"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"principals", governancePrincipals(principals)}};
    // Every return from here on goes through this helper, which logs the final status. A return
    // that bypasses it would be missing from the log.
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty())
        return answer(standinImError(400, "BAD_REQUEST", "room_id and client_request_id are required"));
    // The endpoint is part of the fingerprint, so one request id used for two different commands
    // is a conflict even when the bodies match.
    const QString fingerprint = QStringLiteral("/member.batch.add ") + QString::fromStdString(body->dump());
    // Looked up before the rights: a command that was already carried out gets its first answer
    // even if the user has since lost the role it needed.
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    const QString myRole = room->groupRoleOf(kStandinMe);
    if (myRole != QLatin1String("owner") && myRole != QLatin1String("admin"))
        return answer(governanceDenied());

    ImBatchMutationResult result;
    result.schemaVersion = 1;
    result.clientRequestId = requestId;
    result.operation = QStringLiteral("add");
    result.requestStatus = kGovernanceFinalized;
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kMemberAdded;
    for (const QString& principal : principals) {
        // The list grows inside the loop, so a principal named twice succeeds the first time and
        // fails the second. Names the directory does not know fail the same way.
        if (!StandinDirectory::nameOf(principal) || room->members.contains(principal)) {
            result.failed.append(ImBatchMutationFailedTarget{.principal = principal,
                                                             .code = QStringLiteral("MEMBER_ADD_FAILED"),
                                                             .message = QStringLiteral("无法添加")});
            continue;
        }
        // Has to come before the epoch is read, so that the answer and the event both carry the
        // new membership's epoch.
        room->admit(principal);
        // Nothing is posted inside the loop, so everyone added by one batch gets the same joinSeq,
        // one past the room's last message before the event.
        result.succeeded.append(
            ImBatchMutationSucceededTarget{.principal = principal,
                                           .displayNameSnapshot = standinDisplayName(principal),
                                           .membershipEpoch = room->epochOf(principal),
                                           .joinSeq = room->lastSeq() + 1});
        event.targets.append(eventTarget(*room, principal));
    }
    // Each name lands in exactly one of the two lists. Three names with one already in the group
    // give 3 requested, 2 succeeded and 1 failed.
    result.summary = ImBatchMutationSummary{
        .requested = principals.size(), .succeeded = result.succeeded.size(), .failed = result.failed.size()};
    // One event covers the whole batch. When nobody was added there is no event, and the result
    // keeps its default event id.
    if (!event.targets.isEmpty()) {
        postManagementEvent(*room, event);
        result.managementEventId = room->messages.last().managementEvent->eventId;
    }
    ImBatchMutationResponse response;
    response.schemaVersion = 1;
    response.clientRequestId = requestId;
    response.requestStatus = kGovernanceFinalized;
    response.result = result;
    // A batch in which every target failed is stored too, so retrying those people later needs a
    // new request id.
    return answer(remember(requestId, fingerprint, response.toJson()));
}

// Removes members one by one under the same request handling as adding. Each target brings the
// epoch the client last saw, so someone who left and came back meanwhile is not removed by an
// outdated request.
StandinIm::Reply StandinIm::batchRemoveMembers(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    const QStringList principals = governanceTargets(*body);
    Json asked{{"endpoint", "/member.batch.remove"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"principals", governancePrincipals(principals)}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    // A non-empty list also proves that "targets" exists and is an array, which the at() call
    // below relies on, as it throws on a missing key.
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty() || principals.isEmpty())
        return answer(
            standinImError(400, "BAD_REQUEST", "room_id, targets and client_request_id are required"));
    const QString fingerprint =
        QStringLiteral("/member.batch.remove ") + QString::fromStdString(body->dump());
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    const QString myRole = room->groupRoleOf(kStandinMe);
    if (myRole != QLatin1String("owner") && myRole != QLatin1String("admin"))
        return answer(governanceDenied());

    ImBatchMutationResult result;
    result.schemaVersion = 1;
    result.clientRequestId = requestId;
    result.operation = QStringLiteral("remove");
    result.requestStatus = kGovernanceFinalized;
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kMemberRemoved;
    const Json& targets = body->at("targets");
    // The raw targets are walked instead of the list of principals, because the expected epoch
    // sits beside each name.
    for (const Json& target : targets) {
        const QString principal = target.is_object() ? standinText(target, "principal") : QString();
        const std::optional<qint64> epoch =
            target.is_object() ? standinInteger(target, "expected_membership_epoch") : std::nullopt;
        // Read afresh for each target: after a removal the role is empty, so a second mention of
        // the same person fails as not being a member.
        const QString role = room->groupRoleOf(principal);
        const auto fail = [&](const char* code, const char* message) {
            result.failed.append(ImBatchMutationFailedTarget{.principal = principal,
                                                             .code = QString::fromLatin1(code),
                                                             .message = QString::fromUtf8(message)});
        };
        // The order of the checks decides which code is reported: membership first, then rights,
        // then the epoch. An admin who names another admin with an old epoch is told about the
        // right, not the epoch.
        if (role.isEmpty() || principal.startsWith(QLatin1String("agent:"))) {
            fail("NOT_MEMBER", "不在群内");
        } else if (principal == kStandinMe || role == QLatin1String("owner")
                   || (myRole == QLatin1String("admin") && role != QLatin1String("member"))) {
            fail("CAPABILITY_DENIED", "无权移出");
        } else if (epoch != room->epochOf(principal)) {
            // A target whose epoch could not be read ends up here as well, since an empty optional
            // never equals a number.
            fail("STALE_MEMBERSHIP_EPOCH", "成员信息已变化");
        } else {
            // The event target is captured before release(), so it describes the membership that
            // is being ended.
            event.targets.append(eventTarget(*room, principal));
            room->release(principal);
            // release() has stored the ended epoch, so the answer reports the same number the
            // client sent as expected.
            result.succeeded.append(
                ImBatchMutationSucceededTarget{.principal = principal,
                                               .displayNameSnapshot = standinDisplayName(principal),
                                               .membershipEpoch = room->epochOf(principal),
                                               .joinSeq = 1});
        }
    }
    result.summary = ImBatchMutationSummary{
        .requested = principals.size(), .succeeded = result.succeeded.size(), .failed = result.failed.size()};
    // Stale, refused or unknown targets alone produce no event, so the room's history shows only
    // real removals.
    if (!event.targets.isEmpty()) {
        postManagementEvent(*room, event);
        result.managementEventId = room->messages.last().managementEvent->eventId;
    }
    ImBatchMutationResponse response;
    response.schemaVersion = 1;
    response.clientRequestId = requestId;
    response.requestStatus = kGovernanceFinalized;
    response.result = result;
    return answer(remember(requestId, fingerprint, response.toJson()));
}

// Changes the title for the owner or an admin. A request with the current title is still carried
// out and posts an event.
StandinIm::Reply StandinIm::renameRoom(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    // The title is trimmed before it is checked, so one made only of spaces is refused as empty.
    // The fingerprint uses the untrimmed body, so a repeat with other spacing under the same id is
    // a conflict.
    const QString title = standinText(*body, "new_title").trimmed();
    Json asked{{"endpoint", "/room.rename"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"title", title.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty() || title.isEmpty())
        return answer(
            standinImError(400, "BAD_REQUEST", "room_id, new_title and client_request_id are required"));
    const QString fingerprint = QStringLiteral("/room.rename ") + QString::fromStdString(body->dump());
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    const QString myRole = room->groupRoleOf(kStandinMe);
    if (myRole != QLatin1String("owner") && myRole != QLatin1String("admin"))
        return answer(governanceDenied());
    // Set before the event goes out, so the room already has its new title when the event is
    // broadcast.
    room->title = title;
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kRoomRenamed;
    event.roomTitleChange = ImRoomTitleChange{.title = title};
    postManagementEvent(*room, event);
    ImRoomRenameResponse response;
    response.schemaVersion = 1;
    response.clientRequestId = requestId;
    response.requestStatus = kGovernanceFinalized;
    // Filled after the event is posted, so roomSeq and the event id are read with the rename event
    // already in the room.
    response.result = ImRoomRenameResult{.schemaVersion = 1,
                                         .clientRequestId = requestId,
                                         .roomId = room->id,
                                         .title = title,
                                         .roomSeq = room->lastSeq(),
                                         .managementEventId = room->messages.last().managementEvent->eventId};
    return answer(remember(requestId, fingerprint, response.toJson()));
}

// Only the owner may make or unmake admins. Setting the role a member already has succeeds without
// an event.
StandinIm::Reply StandinIm::setMemberRole(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    const QString target = standinText(*body, "target_principal");
    const QString newRole = standinText(*body, "new_group_role");
    Json asked{{"endpoint", "/member.role.set"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"target", target.toStdString()},
               {"role", newRole.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    // "owner" is not accepted as a role here: ownership moves only through transferOwner(), which
    // also raises the owner version.
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty()
        || (newRole != QLatin1String("admin") && newRole != QLatin1String("member")))
        return answer(
            standinImError(400, "BAD_REQUEST", "room_id, a role and client_request_id are required"));
    const QString fingerprint = QStringLiteral("/member.role.set ") + QString::fromStdString(body->dump());
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    // The role before the change. It is kept because the comparison below needs it after the admin
    // set has been altered.
    const QString role = room->groupRoleOf(target);
    // An empty role means the target is not in the group; that gets the same refusal as a missing
    // right.
    if (room->groupRoleOf(kStandinMe) != QLatin1String("owner") || target == kStandinMe || role.isEmpty()
        || role == QLatin1String("owner") || target.startsWith(QLatin1String("agent:")))
        return answer(governanceDenied());
    // An expected epoch that could not be read counts as stale too, as an empty optional equals no
    // number.
    if (standinInteger(*body, "expected_membership_epoch") != room->epochOf(target))
        return answer(standinImError(409, "STALE_MEMBERSHIP_EPOCH", "the member changed"));
    const bool promote = newRole == QLatin1String("admin");
    if (promote)
        room->admins.insert(target);
    else
        room->admins.remove(target);
    // Both sides say "is admin", after and before. Admin to admin is true against true and posts
    // nothing; member to admin is true against false and posts a promotion.
    if (promote != (role == QLatin1String("admin"))) {
        ImManagementEvent event;
        event.eventType = promote ? ImManagementEvent::kMemberPromoted : ImManagementEvent::kMemberDemoted;
        event.targets = {eventTarget(*room, target)};
        postManagementEvent(*room, event);
    }
    // When the role did not change, the last message may be an ordinary one without an event, so
    // it is checked before the id is read.
    const ImMemberRoleSetResult result{
        .schemaVersion = 1,
        .clientRequestId = requestId,
        .member = ImRoleSetMember{.principal = target,
                                  .displayNameSnapshot = standinDisplayName(target),
                                  .groupRole = newRole,
                                  .membershipEpoch = room->epochOf(target)},
        .managementEventId = room->messages.last().managementEvent
                                 ? room->messages.last().managementEvent->eventId
                                 : QString()};
    return answer(remember(requestId, fingerprint, result.toJson()));
}

// Hands the group to another member. The request has to match both the owner version and the
// target's epoch, so a decision made on an old view of the group is refused.
StandinIm::Reply StandinIm::transferOwner(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    const QString target = standinText(*body, "target_principal");
    Json asked{{"endpoint", "/room.owner.transfer"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()},
               {"target", target.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty())
        return answer(standinImError(400, "BAD_REQUEST", "room_id and client_request_id are required"));
    const QString fingerprint =
        QStringLiteral("/room.owner.transfer ") + QString::fromStdString(body->dump());
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    // Agents and people outside the group cannot become owner, and the user cannot hand the group
    // to themselves.
    if (room->owner != kStandinMe || target == kStandinMe || room->groupRoleOf(target).isEmpty()
        || target.startsWith(QLatin1String("agent:")))
        return answer(governanceDenied());
    // Each transfer raises the version, so a second request built on the same view is refused:
    // after a move from 4 to 5, a request expecting 4 is stale.
    if (standinInteger(*body, "expected_owner_version") != room->ownerVersion)
        return answer(standinImError(409, "STALE_OWNER_VERSION", "the ownership changed"));
    if (standinInteger(*body, "expected_target_membership_epoch") != room->epochOf(target))
        return answer(standinImError(409, "STALE_MEMBERSHIP_EPOCH", "the member changed"));
    // The old owner stays on as an administrator.
    room->owner = target;
    // The new owner leaves the admin set, so being owner and being an admin stay separate;
    // otherwise a later loss of ownership would leave an old admin entry behind.
    room->admins.remove(target);
    room->admins.insert(kStandinMe);
    // Raised before the result is built, so the client receives the version it has to send with
    // its next ownership command.
    room->ownerVersion += 1;
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kOwnerTransferred;
    event.targets = {eventTarget(*room, target)};
    postManagementEvent(*room, event);
    const ImOwnerTransferResult result{.schemaVersion = 1,
                                       .clientRequestId = requestId,
                                       .roomId = room->id,
                                       .ownerPrincipal = target,
                                       .ownerDisplayNameSnapshot = standinDisplayName(target),
                                       .ownerVersion = room->ownerVersion,
                                       .managementEventId = room->messages.last().managementEvent->eventId};
    return answer(remember(requestId, fingerprint, result.toJson()));
}

// Ends the user's own membership and leaves a terminal receipt in the room, which terminalGet()
// and terminalAck() later serve.
StandinIm::Reply StandinIm::leaveGroup(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    Json asked{{"endpoint", "/member.leave"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    // The replay is looked up before the room, unlike in the member commands: the first call ends
    // the user's membership, so a repeat could not pass the room and epoch checks again.
    const QString fingerprint = QStringLiteral("/member.leave ") + QString::fromStdString(body->dump());
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    Room* room = memberRoomOf(standinText(*body, "room_id"));
    if (!room || room->type != QLatin1String("group") || requestId.isEmpty())
        return answer(standinImError(404, "ROOM_NOT_FOUND", "no such group"));
    // Matches canLeave in the management view: the owner first has to transfer the group or else
    // disband it.
    if (room->owner == kStandinMe)
        return answer(governanceDenied());
    if (standinInteger(*body, "expected_membership_epoch") != room->epochOf(kStandinMe))
        return answer(standinImError(409, "STALE_MEMBERSHIP_EPOCH", "the membership changed"));
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kMemberLeft;
    event.targets = {eventTarget(*room, kStandinMe)};
    // Posted before release(), while the user is still a member, so the event and its sequence
    // number belong to the membership that ends.
    postManagementEvent(*room, event);
    // The sequence number, event id and epoch are saved here because both the receipt and the
    // answer repeat them.
    const qint64 leaveSeq = room->lastSeq();
    const QString eventId = room->messages.last().managementEvent->eventId;
    const qint64 endedEpoch = room->epochOf(kStandinMe);
    room->release(kStandinMe);
    // The room ends for the user: it stays in the list, hidden, with its terminal event.
    room->hidden = true;
    // The receipt shares its event id with the posted event, so a client that saw the event can
    // ask for the receipt by that id.
    room->terminal =
        ImTerminalReceipt{.schemaVersion = 1,
                          .terminalEventId = eventId,
                          .roomId = room->id,
                          .kind = QStringLiteral("left"),
                          .membershipEpoch = endedEpoch,
                          .actor = ImPrincipalSnapshot{.principal = kStandinMe,
                                                       .displayNameSnapshot = standinDisplayName(kStandinMe)},
                          .occurredAt = standinIsoNow(),
                          .leaveSeq = leaveSeq};
    const ImMemberLeaveResult result{.schemaVersion = 1,
                                     .clientRequestId = requestId,
                                     .roomId = room->id,
                                     .leaveSeq = leaveSeq,
                                     .managementEventId = eventId,
                                     .hiddenFromRoomList = true};
    return answer(remember(requestId, fingerprint, result.toJson()));
}

// Closes the group for good. The room and its members stay in place; the phase and the receipt
// mark the end, and later attempts under a new request id get a conflict.
StandinIm::Reply StandinIm::disbandGroup(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString requestId = standinText(*body, "client_request_id");
    Json asked{{"endpoint", "/room.disband"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", requestId.toStdString()}};
    const auto answer = [&](Reply reply) {
        recordManagement(asked, reply.status);
        return reply;
    };
    // Checked before the phase, so repeating the request that disbanded the group gets its stored
    // success instead of the ROOM_DISBANDED conflict.
    const QString fingerprint = QStringLiteral("/room.disband ") + QString::fromStdString(body->dump());
    if (std::optional<Reply> again = replayed(requestId, fingerprint))
        return answer(std::move(*again));
    // The room is fetched without regard to membership, which is tested by hand below, so that a
    // disbanded group can be told apart from one that does not exist.
    Room* room = roomOf(standinText(*body, "room_id"));
    if (room && room->phase == QLatin1String("disbanded"))
        return answer(standinImError(409, "ROOM_DISBANDED", "the group was disbanded"));
    if (!room || !room->members.contains(kStandinMe) || room->type != QLatin1String("group")
        || requestId.isEmpty())
        return answer(standinImError(404, "ROOM_NOT_FOUND", "no such group"));
    if (room->owner != kStandinMe)
        return answer(governanceDenied());
    // Guards against disbanding on an old view: if the ownership moved away and back, the version
    // no longer matches although the user is owner again.
    if (standinInteger(*body, "expected_owner_version") != room->ownerVersion)
        return answer(standinImError(409, "STALE_OWNER_VERSION", "the ownership changed"));
    ImManagementEvent event;
    event.eventType = ImManagementEvent::kRoomDisbanded;
    // The event goes out before the phase changes, so it is posted while the group is not yet
    // marked as disbanded.
    postManagementEvent(*room, event);
    room->phase = QStringLiteral("disbanded");
    // Raised so that ownership commands built on the earlier view no longer match; the answer
    // carries the new number.
    room->ownerVersion += 1;
    // Unlike leaving, this does not hide the room. It becomes hidden when the client acknowledges
    // the receipt in terminalAck().
    room->terminal =
        ImTerminalReceipt{.schemaVersion = 1,
                          .terminalEventId = room->messages.last().managementEvent->eventId,
                          .roomId = room->id,
                          .kind = QStringLiteral("disbanded"),
                          .membershipEpoch = room->epochOf(kStandinMe),
                          .actor = ImPrincipalSnapshot{.principal = kStandinMe,
                                                       .displayNameSnapshot = standinDisplayName(kStandinMe)},
                          .occurredAt = standinIsoNow(),
                          .leaveSeq = room->lastSeq()};
    const ImRoomDisbandResult result{.schemaVersion = 1,
                                     .clientRequestId = requestId,
                                     .roomId = room->id,
                                     .phase = room->phase,
                                     .ownerVersion = room->ownerVersion,
                                     .terminalEventId = room->terminal->terminalEventId};
    return answer(remember(requestId, fingerprint, result.toJson()));
}

// Finds a receipt by event id across all rooms, since the request names no room. Rooms without a
// receipt are passed over, and reading one does not acknowledge it.
StandinIm::Reply StandinIm::terminalGet(const Request& request) const
{
    const QString eventId = request.queryValue(QStringLiteral("terminal_event_id"));
    for (const Room& room : m_rooms) {
        if (room.terminal && room.terminal->terminalEventId == eventId)
            return Reply::json(200, room.terminal->toJson());
    }
    return standinImError(404, "NOT_FOUND", "no such terminal event");
}

// Confirms that the client has seen the end of a room. It needs no stored reply: repeating it
// finds the same receipt and gives the same time back.
StandinIm::Reply StandinIm::terminalAck(const Request& request)
{
    const std::optional<Json> body = standinJsonBody(request);
    if (!body)
        return standinImError(400, "BAD_REQUEST", "no body");
    const QString eventId = standinText(*body, "terminal_event_id");
    Json asked{{"endpoint", "/terminal.ack"},
               {"room_id", standinText(*body, "room_id").toStdString()},
               {"request_id", standinText(*body, "client_request_id").toStdString()}};
    // Uses roomOf() because a user who left is no longer a member but still has to acknowledge the
    // receipt.
    Room* room = roomOf(standinText(*body, "room_id"));
    if (!room || !room->terminal) {
        recordManagement(asked, 404);
        return standinImError(404, "NOT_FOUND", "no terminal event in the room");
    }
    // The id has to match the receipt the room holds now, so a late acknowledgement of another
    // event cannot hide the room.
    if (room->terminal->terminalEventId != eventId) {
        recordManagement(asked, 409);
        return standinImError(409, "STALE_TERMINAL_RECEIPT", "another terminal event");
    }
    // Only the first acknowledgement sets the time; later ones leave it alone, so every repeat
    // reports the same moment.
    if (!room->terminal->ackedAt)
        room->terminal->ackedAt = standinIsoNow();
    // Changes something only for a disbanded room on its first acknowledgement, as leaving has
    // already hidden the room.
    room->hidden = true;
    recordManagement(asked, 200);
    // ackedAt can be read without a check here, because the step above has filled it if it was
    // empty.
    return Reply::json(200, ImTerminalAckResult{.schemaVersion = 1,
                                                .terminalEventId = eventId,
                                                .ackedAt = *room->terminal->ackedAt,
                                                .hiddenFromRoomList = true}
                                .toJson());
}

} // namespace vandrel::standin
