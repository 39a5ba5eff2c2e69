#include "records/im/im_errors.h"
#include "records/im/im_governance_requests.h"
#include "records/im/im_governance_results.h"
#include "records/im/im_group_records.h"
#include "records/im/im_history.h"
#include "records/im/im_room_records.h"
#include "standin_test_kit.h"

#include <QTest>

#include <functional>

using namespace vandrel;
using vandrel::testing::awaitTask;
using vandrel::testing::StandinTestKit;

namespace {

const QString kGovFabric = QStringLiteral("room-group-fabric"); // the user owns it
const QString kGovOrder = QStringLiteral("room-group-order");   // 周敏's; the user is a member
const QString kGovSample = QStringLiteral("room-group-sample"); // the user's own, to disband
// The view has to name this principal as its caller, so it must stay the account the kit's client
// acts for. The other two are the people that commands are aimed at.
const QString kGovMe = QStringLiteral("staff:1001");
// A person's role differs by room: this one is a plain member of kGovFabric, so can be promoted
// there, but owns kGovOrder. The expected roles in the tables below depend on that.
const QString kGovZhou = QStringLiteral("staff:1002");
const QString kGovChen = QStringLiteral("staff:1003");

// Runs `call` and names how it ended: "ok", or the kind of the IM service's refusal.
QString govOutcome(const std::function<void()>& call)
{
    // Only ImApiException is turned into a name. Any other exception leaves this function and the
    // test, so a failure of another sort can't pass for an expected refusal.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const ImApiException& refusal) {
        return imErrorKindName(refusal.kind());
    }
}

// The pointer looks into `view.members`, so it is good only while that view lives unchanged: keep
// the view in a named variable. It is null when the principal isn't in the group, which some tests
// use as proof of a removal.
const ImGroupManagementMember* govMemberOf(const ImGroupManagementView& view, const QString& principal)
{
    for (const ImGroupManagementMember& member : view.members) {
        if (member.principal == principal)
            return &member;
    }
    return nullptr;
}

// Asks for the room list anew on each call and returns a copy of the entry, so a result kept from
// before a command doesn't show what the command did. Empty means the room isn't listed at all; a
// hidden room is still found, with `hidden` set.
std::optional<ImRoomSummaryV2> govListed(ImClient& im, const QString& roomId)
{
    for (const ImRoomSummaryV2& room : awaitTask(im.roomListV2()).rooms) {
        if (room.roomId == roomId)
            return room;
    }
    return std::nullopt;
}

} // namespace

// The stand-in IM service governs groups as the service does: what the view offers follows the
// caller's role, the commands keep to it, stale epochs and versions are refused, and a request
// id asked again answers as it did the first time. Every command is recorded for the
// end-to-end scenarios.
class TestStandinGovernance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this table with the slot of the same name without `_data` and runs that slot
    // once per row. The column names are looked up as strings at run time, so renaming one means
    // changing its QFETCH or QTEST too.
    void viewFollowsTheCallersRole_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("canRemove");
        QTest::addColumn<bool>("canLeave");
        QTest::addColumn<bool>("canDisband");
        QTest::addColumn<bool>("canManageAgentAvatar");
        // Leaving and disbanding are opposites here: the owner may disband but not leave, the
        // member may leave but not disband.
        QTest::newRow("owner") << kGovFabric << "owner" << true << false << true << true;
        QTest::newRow("member") << kGovOrder << "member" << false << true << false << false;
    }

    void viewFollowsTheCallersRole()
    {
        QFETCH(QString, room);
        QFETCH(QString, role);
        StandinTestKit kit;
        const ImGroupManagementView view = awaitTask(kit.im()->groupManagementGet(room));
        QCOMPARE(view.caller.principal, kGovMe);
        QCOMPARE(view.caller.groupRole, role);
        // QTEST compares the value with the named column of the current row, which is why these
        // four columns have no QFETCH above.
        QTEST(view.capabilities.canRemoveMembers, "canRemove");
        QTEST(view.capabilities.canLeave, "canLeave");
        QTEST(view.capabilities.canDisband, "canDisband");
        QTEST(view.capabilities.canManageAgentAvatar, "canManageAgentAvatar");
        QVERIFY(view.capabilities.hasCanManageAgentAvatar);
        // Every member has a picture, in the view and in the member list alike.
        for (const ImGroupManagementMember& member : view.members)
            QVERIFY2(member.avatarSnapshot.startsWith(kit.origin() + QStringLiteral("/doc/files/avatar-")),
                     qPrintable(member.avatarSnapshot));
        for (const ImMember& member : awaitTask(kit.im()->memberList(room))) {
            // The URL must be there before the next line dereferences it. That line then downloads
            // it, so an address that is well formed but yields no bytes fails too.
            QVERIFY(member.avatarUrl);
            QVERIFY(!kit.fetch(QUrl(*member.avatarUrl)).isEmpty());
        }
    }

    // One command of the caller on a member, from the seed: how it ends and what the group is
    // then. An empty `targetRole` means the member is gone.
    void commandsKeepToTheCallersRights_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("targetRole");
        QTest::addColumn<QString>("callerRole");
        QTest::newRow("owner removes a member") << kGovFabric << "remove" << kGovChen << "ok"
                                                << ""
                                                << "owner";
        // A refused row gives the role the target had all along, here admin, so the test shows
        // that the refusal left the group as it was.
        QTest::newRow("member may not remove") << kGovOrder << "remove" << kGovChen << "capabilityDenied"
                                               << "admin"
                                               << "member";
        QTest::newRow("owner promotes") << kGovFabric << "promote" << kGovZhou << "ok"
                                        << "admin"
                                        << "owner";
        QTest::newRow("member may not promote") << kGovOrder << "promote" << kGovZhou << "capabilityDenied"
                                                << "owner"
                                                << "member";
        // A transfer changes two people: the target becomes owner and the caller drops to admin
        // rather than to member.
        QTest::newRow("owner hands the group over") << kGovFabric << "transfer" << kGovZhou << "ok"
                                                    << "owner"
                                                    << "admin";
        // Leaving and disbanding take no target. The column names the caller here so that the
        // check after the command has a member to look up.
        QTest::newRow("owner may not leave") << kGovFabric << "leave" << kGovMe << "capabilityDenied"
                                             << "owner"
                                             << "owner";
        QTest::newRow("member may not disband") << kGovOrder << "disband" << kGovMe << "capabilityDenied"
                                                << "member"
                                                << "member";
    }

    void commandsKeepToTheCallersRights()
    {
        QFETCH(QString, room);
        QFETCH(QString, command);
        QFETCH(QString, target);
        QFETCH(QString, targetRole);
        QFETCH(QString, callerRole);
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        const ImGroupManagementView before = awaitTask(im->groupManagementGet(room));
        // The commands must name the epoch the view shows, or they could be refused as stale
        // instead of for lack of rights. A target who isn't in the view gets 1, which avoids
        // reading through a null pointer.
        const qint64 epoch = govMemberOf(before, target) ? govMemberOf(before, target)->membershipEpoch : 1;
        const QString requestId = QStringLiteral("gov-") + command;
        // The command runs inside the lambda so that a refusal becomes a string the table can
        // state. Checks on a command's own answer stand in here as well, since there is no answer
        // to look at when the call throws.
        const QString outcome = govOutcome([&] {
            if (command == QLatin1String("remove")) {
                const ImBatchMutationResponse response = awaitTask(im->memberBatchRemove(ImBatchRemoveRequest{
                    .roomId = room, .clientRequestId = requestId, .targets = {{target, epoch}}}));
                // The batch has to be finalized before its result is read. A failed QVERIFY
                // returns from the lambda, which skips the line below.
                QVERIFY(response.isFinalized());
                QCOMPARE(response.result->summary.succeeded, 1);
            } else if (command == QLatin1String("promote")) {
                awaitTask(im->memberRoleSet(ImMemberRoleSetRequest{.roomId = room,
                                                                   .clientRequestId = requestId,
                                                                   .targetPrincipal = target,
                                                                   .expectedMembershipEpoch = epoch,
                                                                   .newGroupRole = QStringLiteral("admin")}));
            } else if (command == QLatin1String("transfer")) {
                // A transfer is guarded twice, by the target's epoch and by the version of the
                // ownership. Success moves the version on by exactly one, so a command still
                // holding the old version no longer matches.
                const ImOwnerTransferResult result = awaitTask(im->roomOwnerTransfer(
                    ImOwnerTransferRequest{.roomId = room,
                                           .clientRequestId = requestId,
                                           .targetPrincipal = target,
                                           .expectedTargetMembershipEpoch = epoch,
                                           .expectedOwnerVersion = before.ownership.ownerVersion}));
                QCOMPARE(result.ownerVersion, before.ownership.ownerVersion + 1);
            } else if (command == QLatin1String("leave")) {
                awaitTask(im->memberLeave(
                    ImMemberLeaveRequest{.roomId = room,
                                         .clientRequestId = requestId,
                                         .expectedMembershipEpoch = before.caller.membershipEpoch}));
            } else if (command == QLatin1String("disband")) {
                awaitTask(im->roomDisband(
                    ImRoomDisbandRequest{.roomId = room,
                                         .clientRequestId = requestId,
                                         .expectedOwnerVersion = before.ownership.ownerVersion}));
            }
        });
        // The local variable already has the name `outcome`, so the column is compared through
        // QTEST instead of being fetched under the same name.
        QTEST(outcome, "outcome");

        const ImGroupManagementView after = awaitTask(im->groupManagementGet(room));
        const ImGroupManagementMember* member = govMemberOf(after, target);
        // A missing member gives a null QString, which Qt treats as equal to the empty text in the
        // table. For "owner removes a member" both sides are therefore empty.
        QCOMPARE(member ? member->groupRole : QString(), targetRole);
        QCOMPARE(after.caller.groupRole, callerRole);
        // The owner's rights went with the ownership: a former owner may leave, not disband.
        QCOMPARE(after.capabilities.canLeave, callerRole != QLatin1String("owner"));
        // Together with the line above this ties both rights to the role after the command. After
        // the transfer the caller is admin, so canLeave is true and canDisband false; after a
        // refused leave the caller is still owner and it is the other way round.
        QCOMPARE(after.capabilities.canDisband, callerRole == QLatin1String("owner"));

        // The two reads of the view aren't in this record, so exactly one entry is expected. A
        // refused command is recorded as well, with 403 in place of 200; every refusal in this
        // table is a capabilityDenied.
        const Json recorded = kit.control("GET", QStringLiteral("im/state")).at("management_requests");
        QCOMPARE(recorded.size(), std::size_t(1));
        QCOMPARE(recorded.at(0).at("room_id").get<std::string>(), room.toStdString());
        QCOMPARE(recorded.at(0).at("status").get<int>(), outcome == QLatin1String("ok") ? 200 : 403);
    }

    // Leaving and disbanding end the room for the user: it stays listed, hidden, with the event
    // that ended it, and its management view is gone. The terminal receipt is read and seen.
    void leavingAndDisbandingEndTheRoom_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("kind");
        QTest::newRow("leave a group of someone else's") << kGovOrder << "left";
        QTest::newRow("disband the user's group") << kGovSample << "disbanded";
    }

    void leavingAndDisbandingEndTheRoom()
    {
        QFETCH(QString, room);
        QFETCH(QString, kind);
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        const ImGroupManagementView before = awaitTask(im->groupManagementGet(room));
        QString terminalId;
        // The two commands report this differently. Leaving returns the id of its group event
        // directly, while after a disband the id is taken from the newest history row.
        QString endingEventId; // the group event that ended the room
        if (kind == QLatin1String("left")) {
            const ImMemberLeaveResult left = awaitTask(im->memberLeave(ImMemberLeaveRequest{
                .roomId = room, .clientRequestId = QStringLiteral("leave-1"), .expectedMembershipEpoch = 1}));
            QVERIFY(left.hiddenFromRoomList);
            QVERIFY(left.leaveSeq > 0);
            endingEventId = left.managementEventId;
        } else {
            const ImRoomDisbandResult disbanded = awaitTask(
                im->roomDisband(ImRoomDisbandRequest{.roomId = room,
                                                     .clientRequestId = QStringLiteral("disband-1"),
                                                     .expectedOwnerVersion = before.ownership.ownerVersion}));
            QCOMPARE(disbanded.phase, QStringLiteral("disbanded"));
            terminalId = disbanded.terminalEventId;
            // A page of one message is enough because the disband's own event is the newest row at
            // this point. Anything that writes to the room between the disband and this read would
            // break that.
            const ImHistoryPage last = awaitTask(im->historyPaginate(room, 1));
            QVERIFY(last.messages.last().managementEvent);
            endingEventId = last.messages.last().managementEvent->eventId;
            // Disbanded once: another request cannot do it again.
            QCOMPARE(govOutcome([&] {
                         awaitTask(im->roomDisband(
                             ImRoomDisbandRequest{.roomId = room,
                                                  .clientRequestId = QStringLiteral("disband-2"),
                                                  .expectedOwnerVersion = disbanded.ownerVersion}));
                     }),
                     QStringLiteral("roomDisbanded"));
        }
        const std::optional<ImRoomSummaryV2> listed = govListed(*im, room);
        QVERIFY(listed);
        QVERIFY(listed->terminal);
        QCOMPARE(listed->terminal->kind, kind);
        // Before the receipt is acknowledged the two endings differ: a room the user left is
        // hidden at once, a disbanded one is still shown. This entry is a copy from before the
        // acknowledgement, so the last check of the test asks for the list again.
        QCOMPARE(listed->hidden, kind == QLatin1String("left"));
        // The leave branch set no terminal id, so it is taken from the list. For a disband the
        // comparisons below then match three separate sources: the command's answer, the history
        // and the list.
        if (terminalId.isEmpty())
            terminalId = listed->terminal->terminalEventId;
        // The end is told by the group event itself: the room shows one row for it, not that
        // row and a second one made up for an end it does not recognise.
        QVERIFY(!endingEventId.isEmpty());
        QCOMPARE(terminalId, endingEventId);
        QCOMPARE(listed->terminal->terminalEventId, endingEventId);
        QCOMPARE(govOutcome([&] { awaitTask(im->groupManagementGet(room)); }), QStringLiteral("notFound"));

        const ImTerminalReceipt receipt = awaitTask(im->terminalGet(terminalId));
        QCOMPARE(receipt.kind, kind);
        // The receipt must start out unacknowledged, or finding `ackedAt` set after the
        // acknowledgement would prove nothing.
        QVERIFY(!receipt.ackedAt);
        const ImTerminalAckResult acked = awaitTask(im->terminalAck(ImTerminalAckRequest{
            .roomId = room, .terminalEventId = terminalId, .clientRequestId = QStringLiteral("ack-1")}));
        QVERIFY(acked.hiddenFromRoomList);
        QVERIFY(awaitTask(im->terminalGet(terminalId)).ackedAt);
        // For the disbanded room this is a change, from shown to hidden, made by the
        // acknowledgement. For the room the user left it confirms that the room stays hidden.
        QVERIFY(govListed(*im, room)->hidden);
    }

    // A room that ended stays the user's to show again (as opening it from a search does), and
    // a disbanded group still names its people for the list's picture; a room the user left does
    // not let the user look into its members any more.
    void endedRoomsStayInTheList_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("membersListed");
        QTest::newRow("left") << kGovOrder << "left" << false;
        QTest::newRow("disbanded") << kGovSample << "disbanded" << true;
    }

    void endedRoomsStayInTheList()
    {
        QFETCH(QString, room);
        QFETCH(QString, kind);
        QFETCH(bool, membersListed);
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // The members are read before the room ends, because afterwards the user who left is
        // refused and there would be no count to compare with.
        const QList<ImMember> before = awaitTask(im->memberList(room));
        if (kind == QLatin1String("left"))
            awaitTask(im->memberLeave(ImMemberLeaveRequest{
                .roomId = room, .clientRequestId = QStringLiteral("leave-1"), .expectedMembershipEpoch = 1}));
        else
            awaitTask(im->roomDisband(ImRoomDisbandRequest{
                .roomId = room,
                .clientRequestId = QStringLiteral("disband-1"),
                .expectedOwnerVersion = awaitTask(im->groupManagementGet(room)).ownership.ownerVersion}));
        // The endings leave different states, the left room hidden and the disbanded one not.
        // Hiding it explicitly puts both rows in the same state, so that showing it again below
        // has something to undo.
        awaitTask(im->roomSetting(room, ImRoomSettingChange{.hidden = true, .observedLastSeq = 1000}));
        QVERIFY(govListed(*im, room)->hidden);
        const ImRoomSetting shown = awaitTask(im->roomSetting(room, ImRoomSettingChange{.hidden = false}));
        QVERIFY(!shown.hidden);
        QVERIFY(!govListed(*im, room)->hidden);
        // Showing the room again changes only its visibility: the entry still carries the event
        // that ended it.
        QVERIFY(govListed(*im, room)->terminal);

        QString members = QStringLiteral("ok");
        QList<ImMember> listed;
        // `listed` is filled through the capture and stays empty if the call is refused. The next
        // check asks only whether it was refused, not with which kind of error.
        members = govOutcome([&] { listed = awaitTask(im->memberList(room)); });
        QCOMPARE(members == QLatin1String("ok"), membersListed);
        if (membersListed)
            QCOMPARE(listed.size(), before.size());
    }

    // Membership epochs move on when someone comes back: a member removed and added again, an
    // agent taken out and put back, and a member who left and was added by the owner (the
    // stand-ins' control for other people's doing) each have the next epoch, and a command at
    // the epoch before is refused as stale.
    void epochsMoveOnWhenMembersComeBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("principal");
        QTest::newRow("removed and added again") << "batch" << kGovFabric << kGovChen;
        QTest::newRow("agent taken out and put back") << "agent" << kGovFabric << "agent:quote-helper";
        QTest::newRow("left and added by the owner") << "control" << kGovOrder << "staff:1004";
    }

    void epochsMoveOnWhenMembersComeBack()
    {
        QFETCH(QString, how);
        QFETCH(QString, room);
        QFETCH(QString, principal);
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // Asks the service each time it is called, so the same lambda serves before and after a
        // change. It returns 0 both for someone who isn't in the room and for a member without an
        // epoch. The return type is spelled out because the two returns need not deduce the same
        // type.
        const auto epochOf = [&]() -> qint64 {
            for (const ImMember& member : awaitTask(im->memberList(room))) {
                if (member.principal == principal)
                    return member.membershipEpoch.value_or(0);
            }
            return 0;
        };
        // The agent is put into the room first so that all three rows start with a member at epoch
        // 1. The later add uses another request id, since repeating "add-0" would ask for the
        // first answer again.
        if (how == QLatin1String("agent"))
            awaitTask(im->agentRoomAdd(QStringLiteral("quote-helper"), QStringLiteral("add-0"), room));
        const qint64 before = epochOf();
        QCOMPARE(before, 1);
        if (how == QLatin1String("batch")) {
            awaitTask(
                im->memberBatchRemove(ImBatchRemoveRequest{.roomId = room,
                                                           .clientRequestId = QStringLiteral("remove-1"),
                                                           .targets = {{principal, before}}}));
            // Zero means the member is gone. For this row the epochs read 1, then 0, then 2: the
            // count goes on from where it was instead of starting again at 1.
            QCOMPARE(epochOf(), 0);
            awaitTask(im->memberBatchAdd(ImBatchAddRequest{
                .roomId = room, .clientRequestId = QStringLiteral("add-1"), .targets = {{principal}}}));
        } else if (how == QLatin1String("agent")) {
            awaitTask(im->agentRoomRemove(QStringLiteral("quote-helper"), before, room));
            awaitTask(im->agentRoomAdd(QStringLiteral("quote-helper"), QStringLiteral("add-1"), room));
        } else {
            // The user is only a member of this room and can't remove or add people there, so the
            // leaving and the return are brought about through the control channel. If the answer
            // lacks the epoch, the default of 0 fails the comparison with 2.
            const Json answer = kit.control(
                "POST", QStringLiteral("im/member-rejoin?room_id=%1&principal=%2").arg(room, principal));
            QCOMPARE(answer.value("membership_epoch", 0), 2);
        }
        QCOMPARE(epochOf(), before + 1);

        // The same stale epoch shows up in different places. Removing an agent is refused as a
        // whole call, while a batch is answered normally and reports the member in its list of
        // failures.
        if (how == QLatin1String("agent")) {
            QCOMPARE(govOutcome([&] {
                         awaitTask(im->agentRoomRemove(QStringLiteral("quote-helper"), before, room));
                     }),
                     QStringLiteral("staleState"));
        } else if (how == QLatin1String("batch")) {
            // This needs a request id of its own. Under "remove-1" it would repeat an earlier
            // request and not test the old epoch against the member's new one.
            const ImBatchMutationResponse removed = awaitTask(
                im->memberBatchRemove(ImBatchRemoveRequest{.roomId = room,
                                                           .clientRequestId = QStringLiteral("remove-2"),
                                                           .targets = {{principal, before}}}));
            QCOMPARE(removed.result->failed.size(), 1);
            QCOMPARE(removed.result->failed.at(0).code, QStringLiteral("STALE_MEMBERSHIP_EPOCH"));
        } else {
            // The view the program builds its commands from names the new epoch.
            const ImGroupManagementView view = awaitTask(im->groupManagementGet(room));
            QCOMPARE(govMemberOf(view, principal)->membershipEpoch, before + 1);
        }
    }

    // Commands name what the caller saw; once it moved on, the service refuses them.
    void staleEpochsAndVersionsAreRefused_data()
    {
        // One column is enough, because all four commands must end in the same staleState.
        QTest::addColumn<QString>("command");
        QTest::newRow("set a role at an old epoch") << "promote";
        QTest::newRow("transfer at an old ownership version") << "transfer";
        QTest::newRow("leave at an old epoch") << "leave";
        QTest::newRow("disband at an old ownership version") << "disband";
    }

    void staleEpochsAndVersionsAreRefused()
    {
        QFETCH(QString, command);
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        // Each command goes to a room where the caller's role allows it, so only the outdated
        // number can cause the refusal. The transfer gives the target's correct epoch, 1, and a
        // wrong owner version, 9, which pins the refusal to the version.
        const QString outcome = govOutcome([&] {
            if (command == QLatin1String("promote"))
                awaitTask(im->memberRoleSet(ImMemberRoleSetRequest{.roomId = kGovFabric,
                                                                   .clientRequestId = QStringLiteral("r"),
                                                                   .targetPrincipal = kGovZhou,
                                                                   .expectedMembershipEpoch = 7,
                                                                   .newGroupRole = QStringLiteral("admin")}));
            else if (command == QLatin1String("transfer"))
                awaitTask(im->roomOwnerTransfer(ImOwnerTransferRequest{.roomId = kGovFabric,
                                                                       .clientRequestId = QStringLiteral("t"),
                                                                       .targetPrincipal = kGovZhou,
                                                                       .expectedTargetMembershipEpoch = 1,
                                                                       .expectedOwnerVersion = 9}));
            else if (command == QLatin1String("leave"))
                awaitTask(im->memberLeave(ImMemberLeaveRequest{.roomId = kGovOrder,
                                                               .clientRequestId = QStringLiteral("l"),
                                                               .expectedMembershipEpoch = 4}));
            else
                awaitTask(im->roomDisband(ImRoomDisbandRequest{.roomId = kGovSample,
                                                               .clientRequestId = QStringLiteral("d"),
                                                               .expectedOwnerVersion = 3}));
        });
        QCOMPARE(outcome, QStringLiteral("staleState"));
        // Nothing changed: the same command at the current values still goes through.
        const ImGroupManagementView fabric = awaitTask(im->groupManagementGet(kGovFabric));
        // All three rooms are inspected in every row, whichever command ran. Here the user must
        // still own the group and the target must still be a plain member, so neither the
        // promotion nor the transfer took effect.
        QCOMPARE(fabric.ownership.ownerPrincipal, kGovMe);
        QCOMPARE(govMemberOf(fabric, kGovZhou)->groupRole, QStringLiteral("member"));
        // The first half makes sure the room is listed before the second half looks inside the
        // entry. An empty `terminal` shows that the refused leave or disband didn't end the room.
        QVERIFY(govListed(*im, kGovOrder) && !govListed(*im, kGovOrder)->terminal);
        QVERIFY(govListed(*im, kGovSample) && !govListed(*im, kGovSample)->terminal);
    }

    // A batch whose member changed since the view was read fails for that member only.
    void removingAStaleMemberFailsThatMember()
    {
        StandinTestKit kit;
        // One target has the current epoch, 1, and the other a wrong one, 5. The call isn't
        // wrapped in govOutcome because it is expected to return: a partial failure is part of the
        // answer, not an exception.
        const ImBatchMutationResponse response = awaitTask(
            kit.im()->memberBatchRemove(ImBatchRemoveRequest{.roomId = kGovFabric,
                                                             .clientRequestId = QStringLiteral("remove-two"),
                                                             .targets = {{kGovZhou, 1}, {kGovChen, 5}}}));
        QVERIFY(response.isFinalized());
        QCOMPARE(response.result->summary.succeeded, 1);
        QCOMPARE(response.result->summary.failed, 1);
        QCOMPARE(response.result->failed.at(0).principal, kGovChen);
        QCOMPARE(response.result->failed.at(0).code, QStringLiteral("STALE_MEMBERSHIP_EPOCH"));
        const ImGroupManagementView after = awaitTask(kit.im()->groupManagementGet(kGovFabric));
        // Reading the group again confirms the counts: the member with the matching epoch is gone,
        // the other is still there.
        QVERIFY(!govMemberOf(after, kGovZhou));
        QVERIFY(govMemberOf(after, kGovChen));
    }

    // The same request id again answers the first answer and does nothing twice; the id reused
    // for another command is refused.
    void requestIdsAreAnsweredOnce()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        const ImMemberRoleSetRequest promote{.roomId = kGovFabric,
                                             .clientRequestId = QStringLiteral("same-id"),
                                             .targetPrincipal = kGovZhou,
                                             .expectedMembershipEpoch = 1,
                                             .newGroupRole = QStringLiteral("admin")};
        const ImMemberRoleSetResult first = awaitTask(im->memberRoleSet(promote));
        // The sequence number of the newest history row serves as a marker. If repeating the
        // request added another row, the number read after it would be higher.
        const qint64 seqAfterFirst = awaitTask(im->historyPaginate(kGovFabric, 1)).messages.last().roomSeq;
        // The whole result is compared, not just the role, so the repeat has to return the first
        // answer field for field.
        QCOMPARE(awaitTask(im->memberRoleSet(promote)), first);
        QCOMPARE(awaitTask(im->historyPaginate(kGovFabric, 1)).messages.last().roomSeq, seqAfterFirst);
        // The copy keeps "same-id" and changes only the target. The expected refusal is about the
        // reused id, so it must be recognised by comparing the content of the request, not by the
        // id alone.
        ImMemberRoleSetRequest other = promote;
        other.targetPrincipal = kGovChen;
        QCOMPARE(govOutcome([&] { awaitTask(im->memberRoleSet(other)); }),
                 QStringLiteral("requestPayloadConflict"));
    }
};

QTEST_MAIN(TestStandinGovernance)
#include "tst_standin_governance.moc"
