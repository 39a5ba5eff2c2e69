#include "records/im/im_errors.h"
#include "standin_test_kit.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_roster_types.h"
#include "state/room/room_chat_types.h"

#include <QTest>

using namespace vandrel;
using vandrel::testing::awaitTask;
using vandrel::testing::StandinTestKit;

namespace {

const QString kCommandsFabric = QStringLiteral("room-group-fabric"); // the user owns it
const QString kCommandsZhou = QStringLiteral("staff:1002");

std::optional<RoomRosterMember> commandsRosterMember(const RoomChatController& room, const QString& principal)
{
    for (const RoomRosterMember& member : room.managementRoster()) {
        if (member.principal == principal && member.governed)
            return member;
    }
    return std::nullopt;
}

} // namespace

// The program's room commands against the stand-ins, for what only a service that changes under
// the program can show: a command built on an epoch that moved on meanwhile.
class TestStandinRoomCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Someone else's doing moves a member's epoch after the program read the roster: the
    // program's command at the old epoch is refused as stale, not retried as it was, and the
    // roster is read again, so the next command (at the new epoch) goes through.
    void aStaleEpochRefreshesTheRoster()
    {
        StandinTestKit kit;
        const std::shared_ptr<ImClient> im = kit.im();
        RoomChatSetup setup;
        setup.apis = RoomChatApis{.api = im,
                                  .agentApi = im,
                                  .agentProfileApi = im,
                                  .groupManagementApi = im,
                                  .recallApi = im,
                                  .roomStateApi = im};
        setup.roomId = kCommandsFabric;
        setup.title = QStringLiteral("面料采购群");
        setup.myPrincipal = QStringLiteral("staff:1001");
        RoomChatController room(std::move(setup));
        awaitTask(room.refreshRoster());
        const std::optional<RoomRosterMember> seen = commandsRosterMember(room, kCommandsZhou);
        QVERIFY(seen && seen->membershipEpoch);
        const qint64 seenEpoch = *seen->membershipEpoch;

        const Json moved = kit.control(
            "POST",
            QStringLiteral("im/member-rejoin?room_id=%1&principal=%2").arg(kCommandsFabric, kCommandsZhou));
        QCOMPARE(moved.value("membership_epoch", qint64(0)), seenEpoch + 1);

        std::optional<ImErrorKind> refused;
        try {
            awaitTask(room.setMemberRole(kCommandsZhou, seenEpoch, QStringLiteral("admin")));
        } catch (const ImApiException& error) {
            refused = error.kind();
        }
        QCOMPARE(refused, std::optional(ImErrorKind::staleState));
        QCOMPARE(room.managementCommand().phase, RoomManagementCommandPhase::failed);
        QVERIFY(!room.managementCommand().retriable);
        const std::optional<RoomRosterMember> reread = commandsRosterMember(room, kCommandsZhou);
        QVERIFY(reread);
        QCOMPARE(reread->membershipEpoch, std::optional(seenEpoch + 1));
        QVERIFY(!reread->isAdmin());

        const std::optional<ImMemberRoleSetResult> promoted =
            awaitTask(room.setMemberRole(kCommandsZhou, *reread->membershipEpoch, QStringLiteral("admin")));
        QVERIFY(promoted);
        QCOMPARE(room.managementCommand().phase, RoomManagementCommandPhase::succeeded);
        QVERIFY(commandsRosterMember(room, kCommandsZhou)->isAdmin());
        room.dispose();
    }
};

QTEST_MAIN(TestStandinRoomCommands)
#include "tst_standin_room_commands.moc"
