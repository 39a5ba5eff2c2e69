// Group management commands of an open room over the loopback IM service.
#include "room_commands_test_support.h"
#include "state/room/transient_notice.h"
#include "test_metatypes.h"

#include <QTest>

// Runs the management commands of a room, from renaming to disbanding, against scripted replies
// and checks the requests sent, the command state left behind and the effect on the room. Most
// tests first open a governed room, whose view tells what the user may do and supplies the epochs
// and the owner version that requests carry. A command goes from submitting, at times through
// applying, to an end phase, while one refused locally sends nothing. Replies are used in queue
// order, so they are queued before the command that needs them. The declaration here lets the
// phase enum be a test data column.
Q_DECLARE_METATYPE(vandrel::RoomManagementCommandPhase)

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const QString kMgmtRename = QStringLiteral("/room.rename");
const QString kMgmtRemove = QStringLiteral("/member.batch.remove");
const QString kMgmtAdd = QStringLiteral("/member.batch.add");
const QString kMgmtLeave = QStringLiteral("/member.leave");
// The view is fetched and not posted, so tests count it with read(), where the commands are
// counted with posted() or postedTo().
const QString kMgmtView = QStringLiteral("/group.management.get");
const QString kMgmtTransfer = QStringLiteral("/room.owner.transfer");
const QString kMgmtRoleSet = QStringLiteral("/member.role.set");
const QString kMgmtDisband = QStringLiteral("/room.disband");
const QString kMgmtTerminalAck = QStringLiteral("/terminal.ack");

// Every member may be promoted; removal and demotion are set by the caller. The display name is
// built from the principal, so "staff:a" is shown as "staff:a-名".
Json mgmtViewMember(const std::string& principal, qint64 epoch, bool canRemove = true, bool canDemote = false)
{
    return Json{{"principal", principal},
                {"display_name_snapshot", principal + "-名"},
                {"avatar_snapshot", ""},
                {"group_role", "member"},
                {"membership_epoch", epoch},
                {"join_seq", 1},
                {"leave_seq", nullptr},
                {"actions", {{"can_promote", true}, {"can_demote", canDemote}, {"can_remove", canRemove}}}};
}

// The values expected in requests come from here: the user staff:me owns the group at owner
// version 2 with epoch 3, and staff:a, staff:b and staff:c have epochs 4, 5 and 6. The epochs all
// differ, so a request that carried the wrong member's epoch would show. The flag switches every
// capability except can_view_members, and staff:c is the only member who can be demoted.
Json mgmtView(bool allowed = true)
{
    return Json{
        {"schema_version", 1},
        {"room_id", "r1"},
        {"room_type", "group"},
        {"phase", "active"},
        {"ownership", {{"owner_principal", "staff:me"}, {"owner_version", 2}}},
        {"caller", {{"principal", "staff:me"}, {"group_role", "owner"}, {"membership_epoch", 3}}},
        {"capabilities",
         {{"can_view_members", true},
          {"can_add_members", allowed},
          {"can_remove_members", allowed},
          {"can_rename", allowed},
          {"can_leave", allowed},
          {"can_promote_admin", allowed},
          {"can_demote_admin", allowed},
          {"can_transfer_owner", allowed},
          {"can_disband", allowed}}},
        {"members", Json::array({mgmtViewMember("staff:me", 3), mgmtViewMember("staff:a", 4),
                                 mgmtViewMember("staff:b", 5), mgmtViewMember("staff:c", 6, true, true)})}};
}

// The request id in the reply is a fixed "x" and does not echo the one sent. The commands go on
// all the same, so these tests do not rely on the two matching.
Json mgmtRenameApplying(qint64 retryAfterMs)
{
    return Json{{"schema_version", 1},
                {"client_request_id", "x"},
                {"request_status", "applying"},
                {"retry_after_ms", retryAfterMs}};
}

// The requested count is the sum of the other two, so the figures agree. The lists stay empty even
// when the counts are not zero, which leaves the summary as the source of the numbers in the
// messages. The operation reads "remove" even when the reply answers an addition.
Json mgmtBatchFinal(qint64 succeeded, qint64 failed)
{
    return Json{
        {"schema_version", 1},
        {"client_request_id", "x"},
        {"operation", "remove"},
        {"request_status", "finalized"},
        {"summary", {{"requested", succeeded + failed}, {"succeeded", succeeded}, {"failed", failed}}},
        {"succeeded", Json::array()},
        {"failed", Json::array()},
        {"management_event_id", "ev-1"}};
}

// Used to tell a repeated request, which keeps its id, from a new one.
QString mgmtRequestIdOf(const Json& body)
{
    return QString::fromStdString(body.at("client_request_id").get<std::string>());
}

// These epochs must equal the ones in mgmtView, or the removal is refused before it is sent.
const QList<ImBatchRemoveTarget> kMgmtThree{
    {QStringLiteral("staff:a"), 4}, {QStringLiteral("staff:b"), 5}, {QStringLiteral("staff:c"), 6}};

// The view has to be loaded by the time open returns; there is no wait here. A failed QVERIFY
// returns from this helper only, so the calling test is marked as failed but runs on.
void openGovernedRoom(CmdsRoomFixture& f, bool allowed = true)
{
    f.open(Json::array(), Json::array({cmdsListed("staff:me")}), true, mgmtView(allowed));
    QVERIFY(f.room->groupViewLoaded());
}

} // namespace

// The tests that need a room each build their own fixture, so none depends on the clock, the
// queued replies or the counts of another.
class TstRoomManagement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two applying replies and a finalized one make a single rename post three times. Both
    // requested waits lie outside the bounds, one below and one above, so the clock steps show
    // each limit to the millisecond.
    void aRenameAppliedSlowlyWaitsAsTheServiceAsksWithinBounds()
    {
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueuePost(kMgmtRename, mgmtRenameApplying(20));
        f.service.enqueuePost(kMgmtRename, mgmtRenameApplying(9000));
        f.service.enqueuePost(kMgmtRename, Json{{"schema_version", 1},
                                                {"client_request_id", "x"},
                                                {"request_status", "finalized"},
                                                {"room_id", "r1"},
                                                {"title", "新群名"},
                                                {"room_seq", 40},
                                                {"management_event_id", "ev-9"}});

        // Kept as a task, because the test itself has to move the clock while the rename waits.
        // The title is passed with spaces around it, and the body checked below has it trimmed.
        QCoro::Task<std::optional<ImRoomRenameResult>> rename =
            f.room->renameGroup(QStringLiteral("  新群名 "));
        QVERIFY(f.waitForPosts(kMgmtRename, 1));
        // A post that has arrived is not enough. The wait begins once the answer has been handled,
        // and moving the clock earlier would spend the time before there is a timer to run out.
        QVERIFY(waitFor(
            [&] { return f.room->managementCommand().phase == RoomManagementCommandPhase::applying; }));
        // The second applying answer leaves the phase as it is, so waiting on the phase would tell
        // nothing. A further change after this count shows that the answer was handled.
        const int firstApplying = f.changes;
        QCOMPARE(f.room->managementCommand().message,
                 std::optional<QString>(QStringLiteral("正在修改群聊名称…")));
        // 20 ms is raised to the floor of 100 ms.
        f.clock.advance(99ms);
        QCOMPARE(f.posted(kMgmtRename), 1);
        f.clock.advance(1ms);
        QVERIFY(f.waitForPosts(kMgmtRename, 2));
        // 9000 ms is cut to the ceiling of 5000 ms.
        QVERIFY(waitFor([&] { return f.changes > firstApplying; }));
        f.clock.advance(4999ms);
        QCOMPARE(f.posted(kMgmtRename), 2);
        f.clock.advance(1ms);
        const std::optional<ImRoomRenameResult> result = awaitTask(std::move(rename));

        QVERIFY(result.has_value());
        const QList<Json> bodies = f.service.postedTo(kMgmtRename);
        QCOMPARE(bodies.size(), 3);
        QCOMPARE(bodies[0].at("new_title").get<std::string>(), std::string("新群名"));
        QVERIFY(mgmtRequestIdOf(bodies[0]).startsWith(QStringLiteral("mobile-governance-")));
        // Comparing whole bodies covers the request id too: asking again repeats the same request
        // and does not start a second rename.
        QCOMPARE(bodies[1].dump(), bodies[0].dump());
        QCOMPARE(bodies[2].dump(), bodies[0].dump());
        QCOMPARE(f.room->title(), QStringLiteral("新群名"));
        QCOMPARE(f.titles.size(), 1);
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::succeeded);
        QCOMPARE(f.room->managementSuccessPrompt(), QStringLiteral("群聊名称已修改"));
        QVERIFY(!f.room->managementCommandRunning());

        // The success state lasts 1800 ms. After 1799 ms it still stands, and one millisecond
        // later the whole command state is back to its default, which also empties the prompt.
        f.clock.advance(1799ms);
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::succeeded);
        f.clock.advance(1ms);
        QCOMPARE(f.room->managementCommand(), RoomManagementCommandState{});
        QVERIFY(f.room->managementSuccessPrompt().isEmpty());
    }

    // Titles are judged after trimming: the first row becomes the title the room already has, and
    // the blank one becomes empty. In the last row the title is fine and the capability is what is
    // lacking.
    void aLocalRefusalSendsNothing_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("title");

        QTest::newRow("the current title") << true << QStringLiteral(" 采购群 ");
        QTest::newRow("81 characters") << true << QString(81, QChar(u'群'));
        QTest::newRow("blank") << true << QStringLiteral("   ");
        QTest::newRow("without can_rename") << false << QStringLiteral("新名");
    }

    // Whatever the reason, the command ends the same way: failed, with the rename kind, one shared
    // message and no retry on offer. No reply is queued, as nothing should be posted.
    void aLocalRefusalSendsNothing()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, title);
        CmdsRoomFixture f;
        openGovernedRoom(f, allowed);

        // A local refusal gives an empty result, whereas a failure reported by the service is
        // thrown to the caller.
        QCOMPARE(awaitTask(f.room->renameGroup(title)), std::optional<ImRoomRenameResult>());

        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::failed);
        QCOMPARE(f.room->managementCommand().kind,
                 std::optional<RoomManagementCommandKind>(RoomManagementCommandKind::rename));
        QCOMPARE(f.room->managementCommand().message,
                 std::optional<QString>(QStringLiteral("权限信息已变化，请刷新后重试")));
        QVERIFY(!f.room->managementCommand().retriable);
        QCOMPARE(f.posted(kMgmtRename), 0);
    }

    // The view gives staff:a epoch 4 and the call names 3. The user has the capability and the
    // member is removable, so the epoch alone causes the refusal.
    void aRemovalWithAStaleEpochIsRefusedLocally()
    {
        CmdsRoomFixture f;
        openGovernedRoom(f);
        QCOMPARE(awaitTask(f.room->removeMembers({{QStringLiteral("staff:a"), 3}})),
                 std::optional<ImBatchMutationResponse>());
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::failed);
        QCOMPARE(f.posted(kMgmtRemove), 0);
    }

    // The counts choose the phase: 2 and 1 is a partial failure, 0 and 2 a failure, 3 and 0 a
    // success. Only the success also gives a prompt, which repeats the message.
    void aRemoveBatchEndsByItsCounts_data()
    {
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failed");
        QTest::addColumn<RoomManagementCommandPhase>("phase");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("notice");

        QTest::newRow("partial") << 2 << 1 << RoomManagementCommandPhase::partialFailure
                                 << QStringLiteral("已成功移出 2 人，1 人移出失败") << QString();
        QTest::newRow("all failed") << 0 << 2 << RoomManagementCommandPhase::failed
                                    << QStringLiteral("移出失败，未移出任何成员") << QString();
        QTest::newRow("all succeeded")
            << 3 << 0 << RoomManagementCommandPhase::succeeded << QStringLiteral("已成功移出 3 人")
            << QStringLiteral("已成功移出 3 人");
    }

    // The same three targets are sent in every row, so the message has to follow the reply's
    // summary and not the size of the request: the second row is answered with 0 and 2.
    void aRemoveBatchEndsByItsCounts()
    {
        QFETCH(int, succeeded);
        QFETCH(int, failed);
        QFETCH(RoomManagementCommandPhase, phase);
        QFETCH(QString, message);
        QFETCH(QString, notice);
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueuePost(kMgmtRemove, mgmtBatchFinal(succeeded, failed));
        // Opening has already read the view, so the count is taken here and the one extra read
        // below is the refresh that follows the batch.
        const int viewReads = f.read(kMgmtView);

        QVERIFY(awaitTask(f.room->removeMembers(kMgmtThree)).has_value());

        const RoomManagementCommandState& state = f.room->managementCommand();
        QCOMPARE(state.phase, phase);
        QCOMPARE(state.message, std::optional<QString>(message));
        // Even a batch in which nobody was removed has been answered: it returns a value, keeps
        // its result and is not offered for a retry.
        QVERIFY(state.batchResult.has_value());
        QVERIFY(!state.retriable);
        QCOMPARE(f.room->managementSuccessPrompt(), notice);
        QCOMPARE(f.read(kMgmtView), viewReads + 1);
        const Json body = f.service.postedTo(kMgmtRemove).first();
        QCOMPARE(body.at("targets").size(), std::size_t(3));
        // Targets go out in the order given, so the first is staff:a with epoch 4.
        QCOMPARE(body.at("targets")[0].at("expected_membership_epoch").get<qint64>(), 4);
    }

    // This applying reply names no delay, and the batch does not ask again by itself. The task
    // ends with the command still applying and retriable, and retryManagementCommand then posts it
    // again under the first request's id.
    void anApplyingBatchIsAskedAgainWithTheSameRequest()
    {
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueuePost(
            kMgmtAdd,
            Json{{"schema_version", 1}, {"client_request_id", "x"}, {"request_status", "applying"}});
        f.service.enqueuePost(kMgmtAdd, mgmtBatchFinal(2, 0));

        // The name staff:x is given twice but sent once; the targets keep the order of first
        // appearance, staff:x and then staff:y.
        QVERIFY(awaitTask(f.room->addMembers({QStringLiteral("staff:x"), QStringLiteral("staff:y"),
                                              QStringLiteral("staff:x")}))
                    .has_value());
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::applying);
        QVERIFY(f.room->managementCommand().retriable);
        awaitTask(f.room->retryManagementCommand());

        const QList<Json> bodies = f.service.postedTo(kMgmtAdd);
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(mgmtRequestIdOf(bodies[1]), mgmtRequestIdOf(bodies[0]));
        QCOMPARE(bodies[0].at("targets").dump(),
                 Json::array({Json{{"principal", "staff:x"}}, Json{{"principal", "staff:y"}}}).dump());
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::succeeded);
    }

    // A request that got no answer may be repeated as it stands. A refused capability or a stale
    // epoch means that the view behind the command no longer holds, so the same request would not
    // help and the view is read again instead.
    void aFailedCommandIsRetriableOnlyWhenTheServiceMayGetOverIt_data()
    {
        QTest::addColumn<Reply>("failure");
        QTest::addColumn<ImErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        QTest::addColumn<int>("rosterRefreshes");

        QTest::newRow("network") << Reply::hang() << ImErrorKind::network << true << 0;
        QTest::newRow("capability denied refreshes the roster first")
            << Reply::json(403, Json{{"code", "CAPABILITY_DENIED"}}) << ImErrorKind::capabilityDenied << false
            << 1;
        QTest::newRow("stale epoch refreshes the roster first")
            << Reply::json(409, Json{{"code", "STALE_MEMBERSHIP_EPOCH"}}) << ImErrorKind::staleState << false
            << 1;
    }

    void aFailedCommandIsRetriableOnlyWhenTheServiceMayGetOverIt()
    {
        QFETCH(Reply, failure);
        QFETCH(ImErrorKind, kind);
        QFETCH(bool, retriable);
        QFETCH(int, rosterRefreshes);
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueueReply("POST", kMgmtLeave, failure);
        // Waits behind the failure in the queue. Only the network row gets to it, through the
        // retry; the other rows return before that.
        f.service.enqueuePost(kMgmtLeave, Json{{"schema_version", 1},
                                               {"client_request_id", "x"},
                                               {"room_id", "r1"},
                                               {"leave_seq", 41},
                                               {"management_event_id", "ev-2"},
                                               {"hidden_from_room_list", true}});
        const int viewReads = f.read(kMgmtView);

        // The task is held so that the test can expire the hung post before it waits for the
        // outcome.
        QCoro::Task<std::optional<ImMemberLeaveResult>> leave = f.room->leaveGroup();
        if (failure.fault == FakeHttpServer::Fault::Hang)
            QVERIFY(f.expireHungPost(kMgmtLeave, 1));
        const std::optional<ImApiException> error = imFailureOf(std::move(leave));

        QVERIFY(error && error->kind() == kind);
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::failed);
        QCOMPARE(f.room->managementCommand().retriable, retriable);
        // Counted as soon as the failure is in hand, with no further wait, so the roster refresh
        // must be over before the failure reaches the caller.
        QCOMPARE(f.read(kMgmtView), viewReads + rosterRefreshes);
        QVERIFY(!f.room->managementCommandRunning());
        if (!retriable)
            return;

        // The retry is the same request; leaving ends the room without a roster read.
        awaitTask(f.room->retryManagementCommand());
        const QList<Json> bodies = f.service.postedTo(kMgmtLeave);
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[1].dump(), bodies[0].dump());
        // This is the user's own epoch, taken from the caller part of the view.
        QCOMPARE(bodies[0].at("expected_membership_epoch").get<qint64>(), 3);
        QCOMPARE(f.read(kMgmtView), viewReads);
        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::notMember));
        QVERIFY(f.room->terminal().has_value());
        QCOMPARE(f.room->terminal()->kind, QStringLiteral("left"));
        QCOMPARE(f.room->terminal()->leaveSeq, std::optional<qint64>(41));
        // Leaving is the user's own act and counts as seen at once. Being removed or having the
        // group disbanded stays unacknowledged until acknowledgeTerminal is called.
        QVERIFY(f.room->terminal()->acknowledged);
        QCOMPARE(f.room->managementCommand().message, std::optional<QString>(QStringLiteral("已退出群聊")));
    }

    // Owner transfer and role changes: what the view allows goes out with the epochs and the
    // owner version it was given, ends with its own notice and a fresh roster.
    void ownerAndRoleCommandsCarryTheViewsVersions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Json>("expectedBody");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("notice");

        // Both role rows share this reply, so it names staff:a as admin even when staff:c is
        // demoted. For that reason the test compares the request and the notice, not the member in
        // the answer.
        const Json roleReply{{"schema_version", 1},
                             {"client_request_id", "x"},
                             {"member",
                              {{"principal", "staff:a"},
                               {"display_name_snapshot", "a"},
                               {"group_role", "admin"},
                               {"membership_epoch", 4}}},
                             {"management_event_id", "ev-3"}};
        QTest::newRow("transfer") << QStringLiteral("transfer") << kMgmtTransfer
                                  << Json{{"target_principal", "staff:b"},
                                          {"expected_target_membership_epoch", 5},
                                          {"expected_owner_version", 2}}
                                  << Json{{"schema_version", 1},
                                          {"client_request_id", "x"},
                                          {"room_id", "r1"},
                                          {"owner_principal", "staff:b"},
                                          {"owner_display_name_snapshot", "b"},
                                          {"owner_version", 3},
                                          {"management_event_id", "ev-4"}}
                                  << QStringLiteral("群主已转让");
        QTest::newRow("promote") << QStringLiteral("admin") << kMgmtRoleSet
                                 << Json{{"target_principal", "staff:a"},
                                         {"expected_membership_epoch", 4},
                                         {"new_group_role", "admin"}}
                                 << roleReply << QStringLiteral("已设为管理员");
        QTest::newRow("demote") << QStringLiteral("member") << kMgmtRoleSet
                                << Json{{"target_principal", "staff:c"},
                                        {"expected_membership_epoch", 6},
                                        {"new_group_role", "member"}}
                                << roleReply << QStringLiteral("已取消管理员");
    }

    // The command column picks the call. "transfer" goes to transferOwner; the other two values
    // are themselves the role passed to setMemberRole, "admin" for staff:a at epoch 4 and "member"
    // for staff:c at epoch 6.
    void ownerAndRoleCommandsCarryTheViewsVersions()
    {
        QFETCH(QString, command);
        QFETCH(QString, endpoint);
        QFETCH(Json, expectedBody);
        QFETCH(Json, reply);
        QFETCH(QString, notice);
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueuePost(endpoint, reply);
        const int viewReads = f.read(kMgmtView);

        bool answered = false;
        if (command == QLatin1String("transfer")) {
            answered = awaitTask(f.room->transferOwner(QStringLiteral("staff:b"), 5)).has_value();
        } else {
            const QString target =
                command == QLatin1String("admin") ? QStringLiteral("staff:a") : QStringLiteral("staff:c");
            answered =
                awaitTask(f.room->setMemberRole(target, command == QLatin1String("admin") ? 4 : 6, command))
                    .has_value();
        }

        QVERIFY(answered);
        const QList<Json> bodies = f.service.postedTo(endpoint);
        QCOMPARE(bodies.size(), 1);
        // Only the expected keys are compared, because the body may hold more, such as a request
        // id that differs from run to run. An expected key that is absent makes at() throw.
        for (const auto& [key, value] : expectedBody.items())
            QCOMPARE(bodies[0].at(key).dump(), value.dump());
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::succeeded);
        QCOMPARE(f.room->managementCommand().message, std::optional<QString>(notice));
        QCOMPARE(f.read(kMgmtView), viewReads + 1);
        QVERIFY(!f.room->managementCommandRunning());
    }

    // The member cannot be demoted (the view says so) or names nobody of the roster: nothing leaves.
    void aRoleChangeTheViewDoesNotAllowSendsNothing()
    {
        CmdsRoomFixture f;
        openGovernedRoom(f);
        // In the view staff:a may be promoted but not demoted, and the epoch is current, so the
        // missing demotion right is what refuses this call.
        QCOMPARE(awaitTask(f.room->setMemberRole(QStringLiteral("staff:a"), 4, QStringLiteral("member"))),
                 std::optional<ImMemberRoleSetResult>());
        // The member may be promoted here, so it is the role "owner" itself that is refused.
        QCOMPARE(awaitTask(f.room->setMemberRole(QStringLiteral("staff:a"), 4, QStringLiteral("owner"))),
                 std::optional<ImMemberRoleSetResult>());
        // The user already owns the group. Epoch 3 is the current one, so the refusal does not
        // come from a stale epoch.
        QCOMPARE(awaitTask(f.room->transferOwner(QStringLiteral("staff:me"), 3)),
                 std::optional<ImOwnerTransferResult>());
        QCOMPARE(f.posted(kMgmtRoleSet), 0);
        QCOMPARE(f.posted(kMgmtTransfer), 0);
    }

    // Disbanding ends the room; its acknowledgement still goes out from the ended room and, when
    // the service hides the room, the room list is told.
    void aDisbandedRoomIsAcknowledgedAndHidden()
    {
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueuePost(kMgmtDisband, Json{{"schema_version", 1},
                                                 {"client_request_id", "x"},
                                                 {"room_id", "r1"},
                                                 {"phase", "disbanded"},
                                                 {"owner_version", 3},
                                                 {"terminal_event_id", "te-9"}});
        QVERIFY(awaitTask(f.room->disbandGroup()).has_value());
        // With no post recorded, value(0) yields a default Json and at() then throws, while
        // first() on an empty list would be undefined.
        QCOMPARE(f.service.postedTo(kMgmtDisband).value(0).at("expected_owner_version").get<qint64>(), 2);
        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::roomDisbanded));
        QVERIFY(f.room->terminal().has_value());
        QCOMPARE(f.room->terminal()->kind, QStringLiteral("disbanded"));
        QCOMPARE(f.room->terminal()->terminalEventId, QStringLiteral("te-9"));
        QVERIFY(!f.room->terminal()->acknowledged);
        // The answer to the disbanding hides nothing by itself. The room list is told only once
        // the acknowledgement comes back with hidden_from_room_list set.
        QVERIFY(f.hiddenRooms.isEmpty());

        f.service.enqueuePost(kMgmtTerminalAck, Json{{"schema_version", 1},
                                                     {"terminal_event_id", "te-9"},
                                                     {"acked_at", "2026-03-14T10:00:00Z"},
                                                     {"hidden_from_room_list", true}});
        QVERIFY(awaitTask(f.room->acknowledgeTerminal()).has_value());
        QCOMPARE(f.service.postedTo(kMgmtTerminalAck).value(0).at("terminal_event_id").get<std::string>(),
                 std::string("te-9"));
        QVERIFY(f.room->terminal()->acknowledged);
        QCOMPARE(f.hiddenRooms, QStringList{QStringLiteral("r1")});
    }

    // A room without group management (a direct room, say) still tells the room state service
    // that the user has seen how it ended.
    void aRoomWithoutGroupManagementAcknowledgesItsEnd()
    {
        CmdsRoomFixture f;
        // No management view is passed here, so the acknowledgement has to work without
        // capabilities or a roster to consult.
        f.open(Json::array({cmdsMessage(9)}), Json::array({cmdsListed("staff:me")}));
        // The null acked_at means that the end has not been seen yet, so the loaded terminal
        // starts out unacknowledged.
        f.service.enqueueTerminal(
            Json{{"schema_version", 1},
                 {"terminal_event_id", "te-5"},
                 {"room_id", "r1"},
                 {"kind", "kicked"},
                 {"membership_epoch", 3},
                 {"actor", {{"principal", "staff:a"}, {"display_name_snapshot", "群主"}}},
                 {"occurred_at", "2026-03-14T11:00:00Z"},
                 {"leave_seq", 9},
                 {"acked_at", nullptr}});
        awaitTask(f.room->loadTerminal(QStringLiteral("te-5")));
        QVERIFY(f.room->terminal().has_value());
        QVERIFY(!f.room->terminal()->acknowledged);

        f.service.enqueuePost(kMgmtTerminalAck, Json{{"schema_version", 1},
                                                     {"terminal_event_id", "te-5"},
                                                     {"acked_at", "2026-03-14T11:01:00Z"},
                                                     {"hidden_from_room_list", true}});
        const std::optional<ImTerminalAckResult> acked = awaitTask(f.room->acknowledgeTerminal());
        QVERIFY(acked.has_value());
        QCOMPARE(acked->terminalEventId, QStringLiteral("te-5"));
        QCOMPARE(f.posted(kMgmtTerminalAck), 1);
        QCOMPARE(f.service.postedTo(kMgmtTerminalAck).value(0).at("room_id").get<std::string>(),
                 std::string("r1"));
        QVERIFY(f.room->terminal()->acknowledged);
        // The acknowledgement reports through the same command state as the group commands, even
        // in a room without group management.
        QCOMPARE(f.room->managementCommand().phase, RoomManagementCommandPhase::succeeded);
        QCOMPARE(f.hiddenRooms, QStringList{QStringLiteral("r1")});
    }

    // A removal is held back for 500 ms while two more commands are tried. Both must give empty
    // results and leave the command state alone; the failed state that other local refusals set
    // would overwrite the command still running.
    void oneCommandRunsAtATime()
    {
        CmdsRoomFixture f;
        openGovernedRoom(f);
        f.service.enqueueReply("POST", kMgmtRemove,
                               Reply::json(200, mgmtBatchFinal(1, 0)).withInitialDelay(500ms));
        QCoro::Task<std::optional<ImBatchMutationResponse>> first =
            f.room->removeMembers({{QStringLiteral("staff:a"), 4}});
        QVERIFY(f.room->managementCommandRunning());
        // A copy, so that the later comparison is with the state as it was at this moment,
        // whatever the room has done to its own since.
        const RoomManagementCommandState running = f.room->managementCommand();
        QCOMPARE(running.phase, RoomManagementCommandPhase::submitting);

        QCOMPARE(awaitTask(f.room->addMembers({QStringLiteral("staff:x")})),
                 std::optional<ImBatchMutationResponse>());
        QCOMPARE(awaitTask(f.room->leaveGroup()), std::optional<ImMemberLeaveResult>());
        QCOMPARE(f.room->managementCommand(), running);

        QVERIFY(f.waitForPosts(kMgmtRemove, 1));
        // Lets the held reply go. The first command must still succeed after the two attempts in
        // between.
        f.clock.advance(500ms);
        QVERIFY(awaitTask(std::move(first)).has_value());
        // Counted after the first command has ended, so a command that was put off until then
        // instead of refused would show up here.
        QCOMPARE(f.posted(kMgmtAdd), 0);
        QCOMPARE(f.posted(kMgmtLeave), 0);
    }

    // Only the first colon divides, so "staff:x:y" gives "x:y". When nothing follows the colon the
    // whole principal comes back, "staff:" and not an empty text, just as it does without a colon.
    // A missing principal is the one row that gives an empty text.
    void principalTailTakesWhatFollowsTheFirstColon_data()
    {
        QTest::addColumn<std::optional<QString>>("principal");
        QTest::addColumn<QString>("tail");

        QTest::newRow("agent") << std::optional<QString>(QStringLiteral("agent:a1")) << QStringLiteral("a1");
        QTest::newRow("two colons") << std::optional<QString>(QStringLiteral("staff:x:y"))
                                    << QStringLiteral("x:y");
        QTest::newRow("colon last") << std::optional<QString>(QStringLiteral("staff:"))
                                    << QStringLiteral("staff:");
        QTest::newRow("no colon") << std::optional<QString>(QStringLiteral("plain"))
                                  << QStringLiteral("plain");
        QTest::newRow("none") << std::optional<QString>() << QString();
    }

    void principalTailTakesWhatFollowsTheFirstColon()
    {
        QFETCH(std::optional<QString>, principal);
        QFETCH(QString, tail);
        // QString compares null and empty as equal, so the row without a principal accepts either.
        QCOMPARE(principalTail(principal), tail);
    }
};

// Gives this test class its own main function. The moc output is included after it because the
// Q_OBJECT class lives in this source file.
QTEST_MAIN(TstRoomManagement)
#include "tst_room_management.moc"
