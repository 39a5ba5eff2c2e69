// The room information panel and the member pages over a room whose IM service is a loopback
// server: which controls show for which rights, the order of the tiles, the status lines, the
// confirmed commands as they reach the service, the member-adding submission and its request
// id, and the removal and transfer pages.

#include "../../state/room/room_commands_test_support.h"
#include "base/errors.h"
#include "ui/room/room_info_state.h"
#include "ui/room/room_member_pages.h"
#include "ui/room/room_message_list_model.h"
#include "ui/room/room_page_state.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A member of the group management view.
Json infoViewMember(const std::string& principal, const std::string& role, qint64 epoch,
                    bool canRemove = true, const Json& leaveSeq = nullptr)
{
    // The snapshot name is the principal plus a suffix, so "staff:a" becomes "staff:a-名", and the
    // confirmation texts expected further down are built on that form. can_promote is true
    // whatever the role, which is why even the owner's card is expected to offer promotion.
    // can_demote is true for an admin alone. A null leave_seq stands for a member who is still
    // present; a number marks one who has left.
    return Json{
        {"principal", principal},
        {"display_name_snapshot", principal + "-名"},
        {"avatar_snapshot", ""},
        {"group_role", role},
        {"membership_epoch", epoch},
        {"join_seq", 1},
        {"leave_seq", leaveSeq},
        {"actions", {{"can_promote", true}, {"can_demote", role == "admin"}, {"can_remove", canRemove}}}};
}

// The view of a group owned by the user, "staff:me"; `caps` lists the capabilities granted.
Json infoView(const QStringList& caps, const Json& members)
{
    // Each known capability is written out as true or false, so the view never lacks a key. The
    // word "all" grants the whole list at once, leaving and disbanding together. A name in `caps`
    // that is not in the list below has no effect and raises no error, so a misspelt one simply
    // leaves its right at false.
    Json capabilities = Json::object();
    for (const char* name : {"can_view_members", "can_add_members", "can_remove_members", "can_rename",
                             "can_leave", "can_promote_admin", "can_demote_admin", "can_transfer_owner",
                             "can_disband", "can_manage_agent_avatar", "can_recall_others"})
        capabilities[name] = caps.contains(QString::fromLatin1(name)) || caps.contains(QStringLiteral("all"));
    // The numbers here come back in the commands: owner_version 2 is what the disband request is
    // expected to send as expected_owner_version. The caller's epoch 3 has to agree with the entry
    // for "staff:me" in infoMembers().
    return Json{{"schema_version", 1},
                {"room_id", "r1"},
                {"room_type", "group"},
                {"phase", "active"},
                {"ownership", {{"owner_principal", "staff:me"}, {"owner_version", 2}}},
                {"caller", {{"principal", "staff:me"}, {"group_role", "owner"}, {"membership_epoch", 3}}},
                {"capabilities", capabilities},
                {"members", members}};
}

// The epochs run 3, 4, 5, 6, 7 with no repeats, so a command that carried another member's epoch
// would fail its comparison. The admin "staff:b" cannot be removed, "staff:a" and "staff:c" can,
// and "staff:gone" has leave_seq 30: still in the view, but no longer in the group. Changing a
// role, a flag or an epoch here changes the expectations of several tests.
Json infoMembers()
{
    return Json::array({infoViewMember("staff:me", "owner", 3, false), infoViewMember("staff:a", "member", 4),
                        infoViewMember("staff:b", "admin", 5, false), infoViewMember("staff:c", "member", 6),
                        infoViewMember("staff:gone", "member", 7, true, 30)});
}

// The member list: the people of the view, and an agent named first.
Json infoListed(bool withAgent)
{
    // "staff:gone" is left out on purpose of this list while infoMembers() keeps it, so the two
    // sources disagree about who is present and the tests can tell which one a control relies on.
    Json list = Json::array();
    // The agent goes in ahead of the people so that finding its tile after them proves a
    // reordering and not just the order of the input.
    if (withAgent)
        list.push_back(cmdsListed("agent:a1", "agent", 2));
    for (const char* principal : {"staff:me", "staff:a", "staff:b", "staff:c"})
        list.push_back(cmdsListed(principal));
    return list;
}

// Filler tiles are skipped because their number depends on how many real tiles there are; the
// tests compare just the real keys, in order, and check the padding separately through the row
// count.
QStringList infoTileKeys(const RoomInfoState& info)
{
    QStringList keys;
    for (const RoomMemberTile& tile : info.tiles()->items()) {
        if (tile.kind != QLatin1String("filler"))
            keys.append(tile.key);
    }
    return keys;
}

// People the picker hands over.
ImPersonOption infoPerson(const QString& principal)
{
    // The name repeats the principal, and the remaining fields keep their defaults; the
    // submissions tested here are told apart by principal and order alone.
    ImPersonOption person;
    person.principal = principal;
    person.name = principal;
    return person;
}

// Builds the service's answer to a batch. A status other than "finalized" gives the short form
// that asks for a retry and ignores `failed`; "finalized" gives the complete result. The removal
// tests queue the same answer for their batches.
Json infoAddReply(const std::string& requestId, const std::string& status, const Json& failed = Json::array())
{
    if (status != "finalized")
        return Json{{"schema_version", 1},
                    {"client_request_id", requestId},
                    {"request_status", status},
                    {"retry_after_ms", 1000}};
    // A finalized batch answers with its result itself.
    const qint64 failures = qint64(failed.size());
    // The summary assumes a batch of two: with one entry in `failed` it reads requested 2,
    // succeeded 1, failed 1, and with two entries succeeded falls to 0. More than two failures
    // would make succeeded negative, so callers pass at most two.
    return Json{{"schema_version", 1},
                {"client_request_id", requestId},
                {"operation", "add"},
                {"request_status", "finalized"},
                {"summary", {{"requested", 2}, {"succeeded", 2 - failures}, {"failed", failures}}},
                {"succeeded", Json::array()},
                {"failed", failed},
                {"management_event_id", "ev-add"}};
}

// A picker that stays open until it is dismissed, counting its openings.
class InfoPickerGate : public QObject {
    Q_OBJECT
public:
    // `shown` only grows, one for each opening, while `open` falls again when a picker ends.
    // Together they tell "a second picker was opened" apart from "the first one is still there".
    int shown = 0;
    int open = 0;
    int dismissed = 0;
    // One entry for each opening: the members the picker was told are already in the group. It is
    // filled in step with `submissions`, so equal indexes belong to the same opening.
    QList<QStringList> existing;
    // The submit function handed over with each opening. The last one belongs to the room the
    // panel showed at that moment, which lets a test check where its additions are sent.
    QList<std::function<QCoro::Task<PersonPickerSubmissionOutcome>(QList<ImPersonOption>)>> submissions;
    // Counts the call and wakes the coroutine waiting in infoPickerShown() through the signal.
    // `open` is lowered by that coroutine and not here, so a test has to wait for it to reach 0
    // instead of reading it straight after this call.
    void dismiss()
    {
        ++dismissed;
        Q_EMIT closed();
    }
Q_SIGNALS:
    void closed();
};

// Stands for a picker on screen: the task stays unfinished until the gate emits closed(), then
// yields no choice. The QPointer is taken by value so that it lives in the coroutine's own frame;
// a reference to the caller's temporary would dangle after the first suspension.
QCoro::Task<std::optional<QString>> infoPickerShown(QPointer<InfoPickerGate> gate)
{
    // A QCoro task runs at once up to its first suspension, so both counters are already raised
    // when the caller gets the task back. That is what allows the test to compare `shown` right
    // after addMembers().
    ++gate->shown;
    ++gate->open;
    co_await qCoro(gate.data(), &InfoPickerGate::closed);
    // The gate may have been destroyed while the coroutine was suspended, so the pointer is tested
    // again before it is used.
    if (gate)
        --gate->open;
    co_return std::nullopt;
}

// The panel over one governed room, with a people access whose picker never opens.
struct InfoFixture {
    // Members are destroyed in reverse order of declaration, so `room` and `people` outlive
    // `info`, which is given plain pointers to both. Keep these two above it.
    CmdsRoomFixture room;
    // The first function supplies the sources a picker reads from, the second shows the picker.
    // Here the second ends at once with no choice, so a test that needs a picker to stay open has
    // to bring its own RoomPeopleAccess, as the one about changing rooms does.
    RoomPeopleAccess people{
        [] {
            HomePeoplePicker picker;
            picker.searchPeople = [](QString) -> QCoro::Task<QList<ImPersonOption>> {
                co_return QList<ImPersonOption>();
            };
            // The arguments are ignored and the same single agent is returned each time. Its id
            // "x" is what addingAnAgentGoesThroughTheRoom() expects as agent_id after choosing
            // entry 0.
            picker.agentList = [](std::optional<QString>, qint64, QString) -> QCoro::Task<ImAgentPage> {
                ImAgentPage page;
                page.agents.append(ImAgent{.agentId = QStringLiteral("x"),
                                           .displayName = QStringLiteral("报价助手"),
                                           .avatarUrl = std::nullopt,
                                           .runtimeKind = QStringLiteral("hosted"),
                                           .shared = true,
                                           .visibilityVersion = 1});
                co_return page;
            };
            return std::optional<HomePeoplePicker>(picker);
        },
        [](PersonPickerOptions, PersonPickerSources) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        }};
    RoomInfoState info;
    RoomMemberProfilePresenter presenter;
    // What happened, in order: the panel closing ("closed") and the direct chats started.
    QStringList events;

    // Connects what does not depend on the room. The people access and the controller are given to
    // the panel later, in open(), so that a test can first queue its own service answers or hand
    // over the two in another order.
    InfoFixture()
    {
        // The first function stands for starting a chat with a person and finishes at once,
        // leaving a line in the log. The second prepares a chat with an agent and just derives a
        // room id, so agent "x" gives "dm-x".
        people.setDirectChats(
            [this](QString principal) {
                // Goes into the same list as "closed" below. One shared log is what makes the
                // order of the two events comparable; two separate counters would lose it.
                events.append(QStringLiteral("direct:") + principal);
                return cmdsFinishedTask();
            },
            [](QString agentId) -> QCoro::Task<RoomAgentDirectPrepared> {
                RoomAgentDirectPrepared prepared;
                prepared.roomId = QStringLiteral("dm-") + agentId;
                co_return prepared;
            });
        info.setProfilePresenter(&presenter);
        QObject::connect(&info, &RoomInfoState::closeRequested, &info,
                         [this] { events.append(QStringLiteral("closed")); });
    }

    // Loads the room with an empty history and the given rights, then connects the panel. The
    // people access comes before the controller, so that the panel has both once it sees the room:
    // without people, the adding tiles are missing even when the right is granted.
    void open(const QStringList& caps, bool withAgent = false, const Json& members = infoMembers())
    {
        room.open(Json::array(), infoListed(withAgent), true, infoView(caps, members));
        info.setPeople(&people);
        info.setController(room.room.get());
    }
};

// A management event of the room as the service sends it, by the owner, naming `targets`.
Json infoEvent(qint64 seq, const std::string& type, const Json& targets, qint64 count)
{
    // Starts from an ordinary message and turns it into a management event. `count` is written as
    // given and is not derived from `targets`, so the caller has to keep the two in agreement:
    // three targets go with 3.
    Json message = cmdsMessage(seq, "staff:owner");
    message["msg_type"] = "management_event";
    message["management_event"] =
        Json{{"event_id", "ev-" + std::to_string(seq)},
             {"event_type", type},
             {"actor", {{"principal", "staff:owner"}, {"display_name_snapshot", "陈总"}}},
             {"targets", targets},
             {"target_count", count},
             {"occurred_at", "2026-03-14T11:00:00Z"},
             {"audience_version", 1}};
    return message;
}

// The name given here is the one the sentences of managementRowsCarryTheirSentences() are expected
// to contain. The epoch is fixed at 1, as those sentences do not use it.
Json infoTarget(const std::string& principal, const std::string& name)
{
    return Json{{"principal", principal}, {"display_name_snapshot", name}, {"membership_epoch", 1}};
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. Each test builds its own fixture, so answers left in one service queue
// cannot reach another test, and the tests do not depend on their order.
class TestRoomInfoState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Live members only, people before agents, then the action tiles the rights allow.
    void controlsFollowTheCapabilities_data()
    {
        // The values of a row are streamed in the order of these columns and must have exactly
        // their types; a plain literal where a QString is declared would not match. The names are
        // repeated by the QFETCH lines of the test.
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<bool>("withAgent");
        QTest::addColumn<QStringList>("actionTiles");
        QTest::addColumn<bool>("renameEnabled");
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("danger");
        QTest::newRow("nothing granted")
            << QStringList{} << false << QStringList{} << false << false << QString();
        // Both leaving and disbanding are granted here, but the panel has room for one dangerous
        // action, and for the owner disbanding is the one expected.
        QTest::newRow("everything: disband wins over leave")
            << QStringList{QStringLiteral("all")} << false
            << QStringList{QStringLiteral("room-member-add"), QStringLiteral("room-member-remove"),
                           QStringLiteral("room-agent-add")}
            << true << true << QStringLiteral("disband");
        // The rights are the same as in the row before; only the agent in the member list differs.
        // That alone has to take away the "room-agent-add" tile.
        QTest::newRow("a group with an agent offers no second one")
            << QStringList{QStringLiteral("all")} << true
            << QStringList{QStringLiteral("room-member-add"), QStringLiteral("room-member-remove")} << true
            << true << QStringLiteral("disband");
        // The counterpart of the row with every right: without can_disband, the dangerous action
        // falls back to leaving, and no action tile appears.
        QTest::newRow("leave only") << QStringList{QStringLiteral("can_leave")} << false << QStringList{}
                                    << false << false << QStringLiteral("leave");
    }
    void controlsFollowTheCapabilities()
    {
        QFETCH(QStringList, caps);
        QFETCH(bool, withAgent);
        QFETCH(QStringList, actionTiles);
        QFETCH(bool, renameEnabled);
        QFETCH(bool, transfer);
        QFETCH(QString, danger);
        InfoFixture f;
        f.open(caps, withAgent);

        // The people keep the order of the member list, so the admin "staff:b" stands after the
        // plain member "staff:a". The removal and transfer pages sort differently and put the
        // admin first. "staff:gone" must not appear, although the view still names it.
        QStringList expected{QStringLiteral("room-member-staff:me"), QStringLiteral("room-member-staff:a"),
                             QStringLiteral("room-member-staff:b"), QStringLiteral("room-member-staff:c")};
        if (withAgent)
            expected.append(QStringLiteral("room-member-agent:a1"));
        expected += actionTiles;
        QCOMPARE(infoTileKeys(f.info), expected);
        // Rows of four tiles are filled up. Four people and three action tiles make 7, so a filler
        // is needed to reach 8, while four people alone need none. infoTileKeys() hides the
        // fillers, hence the check on the raw row count.
        QCOMPARE(f.info.tiles()->rowCount() % 4, 0);
        // The agent counts as a member, giving 5 instead of 4. The view also has five entries, but
        // one of them has left, so a count taken from its length would be wrong for the rows
        // without an agent.
        QCOMPARE(f.info.heading(), withAgent ? QStringLiteral("聊天信息(5)") : QStringLiteral("聊天信息(4)"));
        QCOMPARE(f.info.allMembersValue(), withAgent ? QStringLiteral("5 人") : QStringLiteral("4 人"));
        QCOMPARE(f.info.renameEnabled(), renameEnabled);
        QCOMPARE(f.info.transferVisible(), transfer);
        QCOMPARE(f.info.dangerAction(), danger);
        const RoomMemberTile owner = f.info.tiles()->items().front();
        QCOMPARE(owner.badgeText, QStringLiteral("群主"));
        QCOMPARE(owner.accessibleName, QStringLiteral("staff:me-名，查看个人资料"));
        if (withAgent) {
            // Index 4 is the first place after the four people. The agent was listed first, so
            // finding it here confirms the reordering.
            const RoomMemberTile agent = f.info.tiles()->items().at(4);
            QVERIFY(agent.isAgent);
            QCOMPARE(agent.removeAgentShown, caps.contains(QStringLiteral("all")));
            QCOMPARE(agent.removeAgentKey, QStringLiteral("room-agent-remove:a1"));
        }
    }

    // A failed read of the view hides every gated control and marks the count incomplete.
    void aFailedViewReadHidesTheGatedControls()
    {
        // InfoFixture::open() is not used because it would supply a valid view. The history and
        // the member list are answered normally and only the view is refused, so what is missing
        // afterwards is down to the view alone.
        InfoFixture f;
        f.room.service.enqueueHistory(Json::array(), false);
        f.room.service.enqueueMembers(infoListed(false));
        f.room.service.enqueueRefusal("GET", QStringLiteral("/group.management.get"), 500,
                                      QStringLiteral("internal"));
        // The answers have to be queued before attach(), which is what reads them from the
        // service.
        f.room.make(true);
        awaitTask(f.room.room->attach());
        f.info.setPeople(&f.people);
        f.info.setController(f.room.room.get());
        QVERIFY(!f.info.capabilities());
        // The four people come from the member list and stay. The people access was set before the
        // controller, so the missing action tiles are due to the unknown rights and not to a
        // missing picker.
        QCOMPARE(infoTileKeys(f.info).size(), 4);
        // Only the ending is compared: it is the mark of an incomplete count that matters here,
        // not the number before it.
        QVERIFY(f.info.allMembersValue().endsWith(QStringLiteral(" 人（未完整）")));
        QCOMPARE(f.info.dangerAction(), QString());
        QVERIFY(!f.info.renameEnabled());
    }

    void anEmptyRosterShowsThePendingLineOrTheTilesAlone()
    {
        // The fixture's open() would set the people access as well, so the room is loaded
        // directly. The first half needs a panel with a controller but no people.
        InfoFixture f;
        f.room.open(Json::array(), Json::array(), true,
                    infoView({QStringLiteral("can_add_members")}, Json::array()));
        f.info.setController(f.room.room.get());
        // The right to add is granted, but without a people access there is no tile to offer, so
        // with no members either the panel has nothing to show but the pending line.
        QVERIFY(f.info.membersPending());
        QCOMPARE(f.info.heading(), QStringLiteral("聊天信息"));
        // Setting the people access afterwards has to refresh the tiles by itself, with no new
        // read of the room. The one right can_add_members brings both adding tiles, and having
        // them ends the pending state.
        f.info.setPeople(&f.people);
        QVERIFY(!f.info.membersPending());
        QCOMPARE(infoTileKeys(f.info),
                 (QStringList{QStringLiteral("room-member-add"), QStringLiteral("room-agent-add")}));
    }

    // Each confirmation's texts, and the command that reaches the service on yes.
    void confirmedCommandsReachTheService_data()
    {
        // `body` lists just the fields the request must contain, and `reply` is what the service
        // answers. `leaves` and `closes` say whether the panel emits left() and closeRequested()
        // once the command is through.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<Json>("body");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<bool>("closes");
        // The empty body means that no field is compared, only that the request arrives. This is
        // the one row that expects left() as well as closeRequested().
        QTest::newRow("leave")
            << QStringLiteral("leave") << QStringLiteral("退出群聊？")
            << QStringLiteral("退出后将无法继续发送或接收这个群聊的新消息。") << QStringLiteral("退出群聊")
            << QStringLiteral("/member.leave") << Json::object()
            << Json{{"schema_version", 1}, {"client_request_id", "x"},      {"room_id", "r1"},
                    {"leave_seq", 41},     {"management_event_id", "ev-2"}, {"hidden_from_room_list", true}}
            << true << true;
        // The expected version 2 is the owner_version of infoView(); the service answers with the
        // next one, 3. Disbanding closes the panel but does not count as leaving, so left() must
        // stay silent.
        QTest::newRow("disband") << QStringLiteral("disband") << QStringLiteral("解散群聊？")
                                 << QStringLiteral("解散后，所有成员将无法继续发送消息，且该操作无法撤销。")
                                 << QStringLiteral("解散群聊") << QStringLiteral("/room.disband")
                                 << Json{{"expected_owner_version", 2}}
                                 << Json{{"schema_version", 1}, {"client_request_id", "x"},
                                         {"room_id", "r1"},     {"phase", "disbanded"},
                                         {"owner_version", 3},  {"terminal_event_id", "te-9"}}
                                 << false << true;
        // The epoch 4 is that of "staff:a" in infoMembers(), and the name in the text is its
        // snapshot name. Removing somebody else neither leaves the group nor closes the panel.
        QTest::newRow("remove one") << QStringLiteral("remove") << QStringLiteral("移出群聊？")
                                    << QStringLiteral("确认将 staff:a-名 移出群聊？")
                                    << QStringLiteral("移出") << QStringLiteral("/member.batch.remove")
                                    << Json{{"targets",
                                             Json::array({Json{{"principal", "staff:a"},
                                                               {"expected_membership_epoch", 4}}})}}
                                    << infoAddReply("x", "finalized") << false << false;
        QTest::newRow("promote") << QStringLiteral("promote") << QStringLiteral("设为群管理员？")
                                 << QStringLiteral("设置后仅群主可取消。") << QStringLiteral("确认设置")
                                 << QStringLiteral("/member.role.set")
                                 << Json{{"target_principal", "staff:a"},
                                         {"expected_membership_epoch", 4},
                                         {"new_group_role", "admin"}}
                                 << Json{{"schema_version", 1},
                                         {"client_request_id", "x"},
                                         {"member",
                                          {{"principal", "staff:a"},
                                           {"display_name_snapshot", "a"},
                                           {"group_role", "admin"},
                                           {"membership_epoch", 4}}},
                                         {"management_event_id", "ev-3"}}
                                 << false << false;
        // Promotion and demotion share one endpoint and differ in new_group_role. This row needs
        // "staff:b", the one admin in the view, whose epoch is 5.
        QTest::newRow("demote") << QStringLiteral("demote") << QStringLiteral("取消群管理员？")
                                << QStringLiteral("取消后，staff:b-名 将成为普通成员。")
                                << QStringLiteral("确认取消") << QStringLiteral("/member.role.set")
                                << Json{{"target_principal", "staff:b"},
                                        {"expected_membership_epoch", 5},
                                        {"new_group_role", "member"}}
                                << Json{{"schema_version", 1},
                                        {"client_request_id", "x"},
                                        {"member",
                                         {{"principal", "staff:b"},
                                          {"display_name_snapshot", "b"},
                                          {"group_role", "member"},
                                          {"membership_epoch", 5}}},
                                        {"management_event_id", "ev-4"}}
                                << false << false;
    }
    void confirmedCommandsReachTheService()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, yes);
        QFETCH(QString, endpoint);
        QFETCH(Json, body);
        QFETCH(Json, reply);
        QFETCH(bool, leaves);
        QFETCH(bool, closes);
        // Demoting makes sense only for the admin, so that row alone aims at "staff:b". For
        // leaving and disbanding the value is not used.
        const QString target =
            action == QLatin1String("demote") ? QStringLiteral("staff:b") : QStringLiteral("staff:a");
        InfoFixture f;
        f.open({QStringLiteral("all")});
        // A spy records from its creation on, so both are set up before the first request. They
        // therefore also cover the refused confirmation, which must not emit either signal.
        QSignalSpy left(&f.info, &RoomInfoState::left);
        QSignalSpy closed(&f.info, &RoomInfoState::closeRequested);
        // Only one answer is queued, for the one confirmed request. It is in place before the
        // first confirmation opens.
        f.room.service.enqueuePost(endpoint, reply);

        // Leaving and disbanding concern the group and have requests of their own; the other
        // actions go through requestMemberAction() with a member. In each case a confirmation
        // opens first and nothing is sent yet.
        if (action == QLatin1String("leave"))
            f.info.requestLeave();
        else if (action == QLatin1String("disband"))
            f.info.requestDisband();
        else
            f.info.requestMemberAction(action, target);
        QVERIFY(f.info.confirmOpen());
        QCOMPARE(f.info.confirmTitle(), title);
        QCOMPARE(f.info.confirmText(), text);
        QCOMPARE(f.info.confirmYes(), yes);
        // Only disbanding is marked as dangerous; leaving and removing a member, although they ask
        // for confirmation too, are not.
        QCOMPARE(f.info.confirmDanger(), action == QLatin1String("disband"));

        // No sends nothing.
        f.info.answerConfirm(false);
        QVERIFY(!f.info.confirmOpen());
        // Gives work that may have been queued the chance to run, so that the count of 0 means
        // nothing was sent and not merely that nothing has been sent yet.
        drainEvents();
        QCOMPARE(f.room.posted(endpoint), 0);

        // A principal that is not in the group opens no confirmation, so there is nothing a later
        // yes could carry out.
        f.info.requestMemberAction(QStringLiteral("remove"), QStringLiteral("staff:unknown"));
        QVERIFY(!f.info.confirmOpen());
        // The no above ended the first confirmation, so the request has to be made again before it
        // can be answered with yes.
        if (action == QLatin1String("leave"))
            f.info.requestLeave();
        else if (action == QLatin1String("disband"))
            f.info.requestDisband();
        else
            f.info.requestMemberAction(action, target);
        f.info.answerConfirm(true);
        QVERIFY(f.room.waitForPosts(endpoint, 1));
        const Json posted = f.room.service.postedTo(endpoint).front();
        // Only the fields named by the row are compared, as dumped JSON, so that numbers, strings
        // and nested arrays go through the same check. A field missing from the request makes at()
        // throw and fails the test; additional fields are not looked at.
        for (const auto& [key, value] : body.items())
            QCOMPARE(QString::fromStdString(posted.at(key).dump()), QString::fromStdString(value.dump()));
        // The request reaches the service before the command has dealt with the answer. The
        // signals are counted only after the command has finished and the pending events have run,
        // otherwise an expected signal could still be on its way.
        QVERIFY(waitFor([&] { return !f.room.room->managementCommandRunning(); }));
        drainEvents();
        QCOMPARE(left.size(), leaves ? 1 : 0);
        QCOMPARE(closed.size(), closes ? 1 : 0);
    }

    // What the member card of each kind of member is opened with, from the entry and the rights.
    void theMemberCardFollowsTheEntryAndTheRights_data()
    {
        // `flags` packs the expected switches of the card into one string; a letter that is absent
        // means the switch must be off, so each row checks all of them.
        QTest::addColumn<QStringList>("caps");
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("flags");
        // flags: m message, v avatar preview, p promote, d demote, r remove, a agent, c agent chat
        QTest::newRow("a member, every right")
            << QStringList{QStringLiteral("all")} << QStringLiteral("staff:a") << QStringLiteral("群成员")
            << QStringLiteral("mvpr");
        // The view gives "staff:b" can_remove false, which outweighs the group right to remove. As
        // an admin it has can_demote true, and so both p and d are expected.
        QTest::newRow("an admin: demote, no removal")
            << QStringList{QStringLiteral("all")} << QStringLiteral("staff:b") << QStringLiteral("群管理员")
            << QStringLiteral("mvpd");
        // The p comes from infoViewMember(), which sets can_promote for everybody, the owner
        // included. Removal is off in the view's entry for the user, and demotion is off because
        // the role is not admin.
        QTest::newRow("the user: neither message nor preview")
            << QStringList{QStringLiteral("all")} << QStringLiteral("staff:me") << QStringLiteral("群主")
            << QStringLiteral("p");
        // The entry of "staff:a" still says it may be promoted and removed, but the group rights
        // are missing. Both have to agree before the card offers an action; messages and the
        // avatar preview need neither.
        QTest::newRow("no rights: the member's own actions do not count")
            << QStringList{} << QStringLiteral("staff:a") << QStringLiteral("群成员") << QStringLiteral("mv");
        QTest::newRow("an agent: its direct chat, no message")
            << QStringList{QStringLiteral("all")} << QStringLiteral("agent:a1") << QStringLiteral("群成员")
            << QStringLiteral("vac");
    }
    void theMemberCardFollowsTheEntryAndTheRights()
    {
        QFETCH(QStringList, caps);
        QFETCH(QString, principal);
        QFETCH(QString, role);
        QFETCH(QString, flags);
        InfoFixture f;
        // The agent is present for each row, so that the row about the agent finds it and the
        // people are checked in the same mixed list.
        f.open(caps, true);
        const std::optional<RoomMemberProfileInputs> inputs = f.info.memberProfileInputs(principal);
        QVERIFY(inputs);
        QCOMPARE(inputs->principal, principal);
        QCOMPARE(inputs->roleLabel, role);
        QVERIFY(inputs->desktop);
        QCOMPARE(inputs->canMessage, flags.contains(u'm'));
        QCOMPARE(inputs->canPreviewAvatar, flags.contains(u'v'));
        QCOMPARE(inputs->canPromote, flags.contains(u'p'));
        QCOMPARE(inputs->canDemote, flags.contains(u'd'));
        QCOMPARE(inputs->canRemove, flags.contains(u'r'));
        QCOMPARE(inputs->isAgent, flags.contains(u'a'));
        // A direct chat with an agent needs both the list of agents and the function that prepares
        // the chat, so the two are expected to be there together for an agent and not for a
        // person.
        QCOMPARE(bool(inputs->listAgents) && bool(inputs->prepareAgentDirectChat), flags.contains(u'c'));
        QVERIFY(bool(inputs->searchPeople));
        // Nobody's card opens for a principal that is not a person of the room.
        QVERIFY(!f.info.memberProfileInputs(QStringLiteral("staff:gone")));
        // A prefix with no id behind it names nobody and must not yield a card either.
        QVERIFY(!f.info.memberProfileInputs(QStringLiteral("staff:")));
    }

    // "发消息" closes the panel first, then starts the direct chat; a management answer opens
    // its confirmation; dismissing does nothing.
    void theMemberCardsAnswersAreCarriedOut()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        f.info.openMemberProfile(QStringLiteral("staff:a"));
        QVERIFY(f.presenter.current());
        QCOMPARE(f.presenter.current()->principal(), QStringLiteral("staff:a"));
        QVERIFY(f.presenter.current()->canMessage());
        // A second tap while the card shows opens no second card.
        RoomMemberProfileCard* first = f.presenter.current();
        f.info.openMemberProfile(QStringLiteral("staff:c"));
        QCOMPARE(f.presenter.current(), first);
        f.presenter.current()->chooseAction(QStringLiteral("message"));
        // The answer is carried out asynchronously, so the test waits for both entries and only
        // then compares their order.
        QVERIFY(waitFor([&] { return f.events.size() == 2; }));
        QCOMPARE(f.events, (QStringList{QStringLiteral("closed"), QStringLiteral("direct:staff:a")}));

        // Emptied so that the final check covers only the promotion and the dismissal, neither of
        // which may close the panel or start a chat.
        f.events.clear();
        f.info.openMemberProfile(QStringLiteral("staff:a"));
        QVERIFY(f.presenter.current());
        f.presenter.current()->chooseAction(QStringLiteral("promote"));
        QVERIFY(waitFor([&] { return f.info.confirmOpen(); }));
        QCOMPARE(f.info.confirmKind(), std::optional(RoomInfoState::ConfirmKind::promote));
        // Closes the confirmation again; otherwise the later check that dismissing opens none
        // would find this one still open.
        f.info.answerConfirm(false);

        f.info.openMemberProfile(QStringLiteral("staff:c"));
        QVERIFY(f.presenter.current());
        f.presenter.current()->dismiss();
        drainEvents();
        QVERIFY(!f.info.confirmOpen());
        QVERIFY(f.events.isEmpty());
        // Covers both remaining paths: the promotion that was answered with no and the card that
        // was dismissed.
        QCOMPARE(f.room.posted(QStringLiteral("/member.role.set")), 0);
    }

    // "添加 Agent": the shared agents, the chosen one added through the room; a refusal stays on
    // the page with its text, success closes it.
    void addingAnAgentGoesThroughTheRoom()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        // The tile is available because open() was called without an agent in the list; with one
        // it would be gone.
        QVERIFY(f.info.showsAddAgent());
        QSignalSpy pages(&f.info, &RoomInfoState::agentPageChanged);
        f.info.addAgent();
        AgentPickerPageModel* page = f.info.agentPage();
        QVERIFY(page);
        QCOMPARE(page->title(), QStringLiteral("添加 Agent"));
        // The agents are loaded asynchronously, and choose(0) needs the entry to exist.
        QVERIFY(waitFor([&] { return page->agents()->count() == 1; }));

        f.room.service.enqueueRefusal("POST", QStringLiteral("/agent.room.add"), 403,
                                      QStringLiteral("FORBIDDEN"));
        page->agents()->choose(0);
        // Waits for the error text as well as for the end of the adding state, since `adding`
        // being false alone does not show that an attempt was made and refused.
        QVERIFY(waitFor([&] { return !page->adding() && !page->errorText().isEmpty(); }));
        QCOMPARE(f.info.agentPage(), page);

        // The second attempt is made on the same page, with no reopening in between. Each answer
        // serves one request, so the successful one is queued only after the refusal has been used
        // up.
        f.room.service.enqueuePost(QStringLiteral("/agent.room.add"),
                                   Json{{"agent_membership_epoch", 1}, {"join_seq", 12}});
        page->agents()->choose(0);
        // From here on `page` must not be used: the panel has given the page up.
        QVERIFY(waitFor([&] { return f.info.agentPage() == nullptr; }));
        const QList<Json> bodies = f.room.service.postedTo(QStringLiteral("/agent.room.add"));
        // Both attempts reached the service, the refused one included.
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies.back().at("agent_id").get<std::string>(), std::string("x"));
        // One change for opening the page and one for closing it. The refusal in between must not
        // emit the signal, as the page stays the same.
        QCOMPARE(pages.size(), 2);
    }

    void batchFailuresListNamesAndFallBackToTheCode()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        // The two entries cover the two ways a failure gets its text: a message of blanks only,
        // and a real message.
        f.room.service.enqueuePost(QStringLiteral("/member.batch.remove"),
                                   infoAddReply("x", "finalized",
                                                Json::array({Json{{"principal", "staff:a"},
                                                                  {"expected_membership_epoch", 4},
                                                                  {"code", "EPOCH_MISMATCH"},
                                                                  {"message", "  "}},
                                                             Json{{"principal", "staff:c"},
                                                                  {"expected_membership_epoch", 6},
                                                                  {"code", "X"},
                                                                  {"message", "已不在群中"}}})));
        // The removal is started on the room and not through the panel, which shows that the panel
        // takes the failures from the room's state, whoever started the command.
        awaitTask(
            f.room.room->removeMembers({{QStringLiteral("staff:a"), 4}, {QStringLiteral("staff:c"), 6}}));
        const QVariantList failures = f.info.batchFailures();
        QCOMPARE(failures.size(), 2);
        // The failure entry names only the principal. The expected name is the short "a", not the
        // snapshot name "staff:a-名" of the view.
        QCOMPARE(failures[0].toMap().value(QStringLiteral("name")).toString(), QStringLiteral("a"));
        // Two blanks count as no message, so the code is shown. The second entry has a text of its
        // own, which takes precedence over its code "X".
        QCOMPARE(failures[0].toMap().value(QStringLiteral("message")).toString(),
                 QStringLiteral("EPOCH_MISMATCH"));
        QCOMPARE(failures[1].toMap().value(QStringLiteral("message")).toString(),
                 QStringLiteral("已不在群中"));
        QStringList keys;
        for (const QVariant& line : f.info.statusLines())
            keys.append(line.toMap().value(QStringLiteral("key")).toString());
        QVERIFY(keys.contains(QStringLiteral("room-batch-failure-details")));
    }

    // The same list repeats its request id; another order is another request; failures map.
    void memberAddingRemembersItsRequest()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        // The user holds every right here, and the options are read before the first submission.
        // The picker gets the present members as `existingMembers`, while nobody is excluded
        // outright.
        const PersonPickerOptions options = f.info.memberPickerOptions();
        QCOMPARE(options.mode, PersonPickerMode::managementAdd);
        QVERIFY(options.excludedPrincipals.isEmpty());
        // Someone who left may be invited again: only present members count as existing.
        QCOMPARE(options.existingMembers,
                 (QStringList{QStringLiteral("staff:me"), QStringLiteral("staff:a"),
                              QStringLiteral("staff:b"), QStringLiteral("staff:c")}));
        QCOMPARE(options.memberLimit, 50);

        // The same function object serves all three submissions, as it would for a picker that
        // stays open while the user tries again.
        auto submit = f.info.memberSubmission();
        const QList<ImPersonOption> xy{infoPerson(QStringLiteral("staff:11")),
                                       infoPerson(QStringLiteral("staff:12"))};
        // The service answers under the id "req-1" and says the work is still going on, so the
        // outcome is not final and the picker would have to submit again.
        f.room.service.enqueuePost(QStringLiteral("/member.batch.add"), infoAddReply("req-1", "applying"));
        const PersonPickerSubmissionOutcome applying = awaitTask(submit(xy));
        QVERIFY(!applying.finalized);
        // The code has blanks inside and around it and the message is empty, so neither can be
        // used as it stands; the outcome is expected to carry the general MEMBER_ADD_FAILED.
        f.room.service.enqueuePost(QStringLiteral("/member.batch.add"),
                                   infoAddReply("req-1", "finalized",
                                                Json::array({Json{{"principal", "staff:12"},
                                                                  {"expected_membership_epoch", nullptr},
                                                                  {"code", " not a code "},
                                                                  {"message", ""}}})));
        const PersonPickerSubmissionOutcome finalized = awaitTask(submit(xy));
        QVERIFY(finalized.finalized);
        QCOMPARE(finalized.failures.size(), 1);
        QCOMPARE(finalized.failures[0].principal, QStringLiteral("staff:12"));
        QCOMPARE(finalized.failures[0].code, QStringLiteral("MEMBER_ADD_FAILED"));

        f.room.service.enqueuePost(QStringLiteral("/member.batch.add"), infoAddReply("req-2", "finalized"));
        // The same two people in reverse order. The request is recognised by the exact sequence,
        // so this has to count as a new one.
        awaitTask(submit({xy[1], xy[0]}));
        const QList<Json> bodies = f.room.service.postedTo(QStringLiteral("/member.batch.add"));
        QCOMPARE(bodies.size(), 3);
        // The resubmission repeats the request the service answered for.
        QCOMPARE(bodies[1].at("client_request_id").get<std::string>(), std::string("req-1"));
        // The new request may repeat neither the id first sent nor "req-1", which the service
        // named in its answer. Reusing either would tie a different list to an earlier batch.
        QVERIFY(bodies[2].at("client_request_id") != bodies[0].at("client_request_id"));
        QVERIFY(bodies[2].at("client_request_id") != bodies[1].at("client_request_id"));
    }

    // The member picker belongs to the room it was opened for: when another room comes under
    // the panel it closes, and "添加成员" opens a picker of the new room.
    void theMemberPickerClosesWithItsRoom()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        InfoPickerGate gate;
        // Replaces the fixture's access, whose picker ends at once. This one stays open on the
        // gate and records what each opening was given, so that an open picker can meet a change
        // of room.
        RoomPeopleAccess people(
            [] {
                HomePeoplePicker picker;
                picker.searchPeople = [](QString) -> QCoro::Task<QList<ImPersonOption>> {
                    co_return QList<ImPersonOption>();
                };
                return std::optional<HomePeoplePicker>(picker);
            },
            [&gate](PersonPickerOptions options, PersonPickerSources sources) {
                gate.existing.append(options.existingMembers);
                gate.submissions.append(sources.submitMembers);
                return infoPickerShown(QPointer<InfoPickerGate>(&gate));
            });
        // This is the way the panel can close a picker it has opened; without it the gate would
        // never hear of the change of room.
        people.setDismissPicker([&gate] { gate.dismiss(); });
        f.info.setPeople(&people);
        QVERIFY(f.info.showsAddMembers());
        f.info.addMembers();
        QCOMPARE(gate.shown, 1);
        // One at a time.
        f.info.addMembers();
        // The first picker is still waiting on the gate, so the second tap must not count as
        // another opening.
        QCOMPARE(gate.shown, 1);

        // A separate fixture with a service of its own, so that the requests of the two rooms are
        // counted apart even though both rooms hold the same data.
        CmdsRoomFixture other;
        other.open(Json::array(), infoListed(false), true, infoView({QStringLiteral("all")}, infoMembers()));
        f.info.setController(other.room.get());
        // The dismissal happens within setController() and can be checked at once. The picker's
        // coroutine ends on its own time, which is why the next line waits.
        QCOMPARE(gate.dismissed, 1);
        QVERIFY(waitFor([&gate] { return gate.open == 0; }));
        // Adding again opens the new room's picker, whose adds go to that room.
        f.info.addMembers();
        QCOMPARE(gate.shown, 2);
        // Queued on the second room's service only. The submit function of the latest opening must
        // be bound to that room, and the two counts below prove that the first room received
        // nothing.
        other.service.enqueuePost(QStringLiteral("/member.batch.add"), infoAddReply("req-9", "finalized"));
        awaitTask(gate.submissions.last()({infoPerson(QStringLiteral("staff:11"))}));
        QCOMPARE(other.posted(QStringLiteral("/member.batch.add")), 1);
        QCOMPARE(f.room.posted(QStringLiteral("/member.batch.add")), 0);
        // Ends the second picker, so that no coroutine is left waiting on the gate when the test's
        // locals are destroyed.
        gate.dismiss();
        QVERIFY(waitFor([&gate] { return gate.open == 0; }));
    }

    void aRefusedAddFailsTheSubmission()
    {
        InfoFixture f;
        f.open({});
        // The submit function is available even without the right to add; the refusal shows only
        // when it is called.
        auto submit = f.info.memberSubmission();
        bool rejected = false;
        // The refusal arrives as an exception out of the awaited task. Only a StateError with the
        // expected text counts; an exception of another type leaves the test and fails it.
        try {
            awaitTask(submit({infoPerson(QStringLiteral("staff:11"))}));
        } catch (const StateError& error) {
            rejected = error.message() == RoomInfoState::kAddRejected;
        }
        QVERIFY(rejected);
        // The room turns the request down itself, before anything is sent to the service.
        QCOMPARE(f.room.posted(QStringLiteral("/member.batch.add")), 0);
    }

    // Removal: only removable members can be chosen; one who changed before the confirmation is
    // left out while the confirmation still counts them.
    void theRemovalPageSendsTheRemovableSelection()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        RemoveRoomMembersState page;
        page.setControllerObject(f.room.room.get());
        QSignalSpy done(&page, &RoomMemberCommandPage::done);
        // A row that cannot be chosen is written with its trailing label after a slash, so one
        // list comparison covers order, availability and the reason shown.
        QStringList keys;
        for (const RoomMemberRow& row : page.rows()->items())
            keys.append(row.key + (row.enabled ? QString() : QLatin1Char('/') + row.trailing));
        // The owner comes first, then the admin, then the plain members in the order of the view.
        // "staff:gone" is listed too, as this page works from the view.
        QCOMPARE(keys, (QStringList{QStringLiteral("remove-member:staff:me/群主"),
                                    QStringLiteral("remove-member:staff:b/管理员"),
                                    QStringLiteral("remove-member:staff:a"),
                                    QStringLiteral("remove-member:staff:c"),
                                    QStringLiteral("remove-member:staff:gone")}));
        QVERIFY(!page.canSubmit());
        // This row is disabled, so the toggle must have no effect on the selection.
        page.toggle(QStringLiteral("staff:b"));
        page.toggle(QStringLiteral("staff:a"));
        page.toggle(QStringLiteral("staff:c"));
        // Chosen and then dropped again: the second toggle undoes the first, leaving "staff:a" and
        // "staff:c" in the order they were chosen.
        page.toggle(QStringLiteral("staff:gone"));
        page.toggle(QStringLiteral("staff:gone"));
        QCOMPARE(page.selected(), (QStringList{QStringLiteral("staff:a"), QStringLiteral("staff:c")}));
        QCOMPARE(page.summary(), QStringLiteral("已选 2 人"));
        page.submit();
        QVERIFY(page.confirmOpen());
        QCOMPARE(page.confirmText(), QStringLiteral("确定将已选 2 人移出群聊吗？"));
        // The page already counts as busy while the confirmation is open, before anything has been
        // sent.
        QVERIFY(page.busy());
        f.room.service.enqueuePost(QStringLiteral("/member.batch.remove"), infoAddReply("x", "finalized"));
        page.answerConfirm(true);
        QVERIFY(f.room.waitForPosts(QStringLiteral("/member.batch.remove"), 1));
        QVERIFY(waitFor([&] { return done.size() == 1; }));
        // The targets follow the order of the selection and carry each member's epoch from the
        // view: "staff:c" is second, with 6.
        const Json targets =
            f.room.service.postedTo(QStringLiteral("/member.batch.remove")).front().at("targets");
        QCOMPARE(targets.size(), std::size_t(2));
        QCOMPARE(targets[0].at("principal").get<std::string>(), std::string("staff:a"));
        QCOMPARE(targets[1].at("expected_membership_epoch").get<qint64>(), 6);
    }

    // The transcript's event rows carry the collapsed and the full sentence, read against the
    // room's own principal.
    void managementRowsCarryTheirSentences()
    {
        CmdsRoomFixture room;
        const Json three = Json::array(
            {infoTarget("staff:1", "张三"), infoTarget("staff:2", "李四"), infoTarget("staff:3", "王五")});
        // The first event names three strangers to test the shortening, the second names the user
        // to test the direct address.
        room.open(
            Json::array({infoEvent(1, "member_removed", three, 3),
                         infoEvent(2, "member_removed", Json::array({infoTarget("staff:me", "我")}), 1)}));
        RoomPageState page;
        // The same steps the QML engine takes for a page: begin, set the properties, complete. The
        // controller is set in between because the page is written to start from that sequence.
        page.classBegin();
        page.setController(room.room.get());
        page.componentComplete();
        RoomMessageListModel* rows = page.rows();
        QVERIFY(waitFor([&] { return rows->count() == 2; }));
        QStringList collapsed;
        QStringList full;
        // Row 0 is the newest.
        for (int i = rows->count() - 1; i >= 0; --i) {
            // Read from the last row to the first, so that both lists run from the oldest event to
            // the newest and line up with the order in which the events were queued.
            collapsed.append(rows->data(rows->index(i), RoomMessageListModel::ManagementTextRole).toString());
            full.append(rows->data(rows->index(i), RoomMessageListModel::ManagementFullTextRole).toString());
        }
        // Of three names the first two are shown, followed by the total of 3. For the user's own
        // principal the sentence says "you" instead of the snapshot name "我".
        QCOMPARE(collapsed, (QStringList{QStringLiteral("陈总将张三、李四等 3 人移出群聊"),
                                         QStringLiteral("你已被陈总移出群聊")}));
        QCOMPARE(full.at(0), QStringLiteral("陈总将张三、李四、王五移出群聊"));
        // With a single target there is nothing to shorten, so both forms are the same.
        QCOMPARE(full.at(1), collapsed.at(1));
    }

    void theTransferPageNeverOffersTheUser()
    {
        InfoFixture f;
        f.open({QStringLiteral("all")});
        TransferOwnerState page;
        page.setControllerObject(f.room.room.get());
        QStringList principals;
        for (const RoomRosterMember& entry : page.candidates())
            principals.append(entry.principal);
        // The admin comes before the plain members. Neither the user, who already owns the group,
        // nor "staff:gone", who has left, may be offered.
        QCOMPARE(principals, (QStringList{QStringLiteral("staff:b"), QStringLiteral("staff:a"),
                                          QStringLiteral("staff:c")}));
        QCOMPARE(page.summary(), QStringLiteral("请选择一名新群主"));
        // Only one person can become the owner, so choosing "staff:c" replaces "staff:a" instead
        // of adding to it.
        page.toggle(QStringLiteral("staff:a"));
        page.toggle(QStringLiteral("staff:c"));
        QCOMPARE(page.selectedPrincipal(), std::optional<QString>(QStringLiteral("staff:c")));
        QCOMPARE(page.summary(), QStringLiteral("已选择新群主"));
        page.submit();
        QCOMPARE(page.confirmTitle(), QStringLiteral("转让群主给 staff:c-名？"));
        QCOMPARE(page.confirmText(),
                 QStringLiteral("转让成功后，staff:c-名 将成为新群主，你将成为群管理员。"));
        // A no must leave the page usable: it is not submitting, nothing has been sent, and the
        // choice is kept, as the second submit() below relies on it without a new toggle.
        page.answerConfirm(false);
        QVERIFY(!page.submitting());
        drainEvents();
        QCOMPARE(f.room.posted(QStringLiteral("/room.owner.transfer")), 0);

        // Confirmed, the transfer reaches the service at the member's epoch and the page goes back.
        QSignalSpy done(&page, &TransferOwnerState::done);
        f.room.service.enqueuePost(QStringLiteral("/room.owner.transfer"),
                                   Json{{"schema_version", 1},
                                        {"client_request_id", "x"},
                                        {"room_id", "r1"},
                                        {"owner_principal", "staff:c"},
                                        {"owner_display_name_snapshot", "c"},
                                        {"owner_version", 3},
                                        {"management_event_id", "ev-4"}});
        page.submit();
        page.answerConfirm(true);
        QVERIFY(f.room.waitForPosts(QStringLiteral("/room.owner.transfer"), 1));
        // The request names "staff:c" together with the epoch 6 from the view, not the 4 of
        // "staff:a", which was chosen first.
        const Json posted = f.room.service.postedTo(QStringLiteral("/room.owner.transfer")).front();
        QCOMPARE(posted.at("target_principal").get<std::string>(), std::string("staff:c"));
        QCOMPARE(posted.at("expected_target_membership_epoch").get<qint64>(), 6);
        QVERIFY(waitFor([&] { return done.size() == 1; }));
    }
};

// The guiless main creates a QCoreApplication: enough of an event loop for signals, coroutines and
// the loopback service, with no display needed. The moc file below has to be included because the
// Q_OBJECT classes are defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestRoomInfoState)
#include "tst_room_info_state.moc"
