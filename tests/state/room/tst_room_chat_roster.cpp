// The roster, room state and terminal receipts of an open room over the loopback IM service.
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/room_client_metadata.h"
#include "room_commands_test_support.h"
#include "state/room/room_chat_controller.h"
#include "state/room/room_chat_roster_types.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A member as the management view reports it, with a group_role but no signature. A signature seen
// in rosterLines() therefore comes from the member list. The default epoch equals the caller's
// default in rosterView().
Json rosterViewMember(const std::string& principal, const std::string& role, qint64 epoch = 3)
{
    return Json{{"principal", principal},
                {"display_name_snapshot", principal + "-名"},
                {"avatar_snapshot", "snap-" + principal},
                {"group_role", role},
                {"membership_epoch", epoch},
                {"join_seq", 1},
                {"leave_seq", nullptr},
                {"actions", {{"can_promote", true}, {"can_demote", false}, {"can_remove", true}}}};
}

// callerEpoch is the membership that a terminal receipt is measured against. The ownership block
// names staff:a whatever roles the members are given, so a test that wants an owner in the roster
// must also pass the role "owner".
Json rosterView(const Json& members, qint64 callerEpoch = 3)
{
    return Json{
        {"schema_version", 1},
        {"room_id", "r1"},
        {"room_type", "group"},
        {"phase", "active"},
        {"ownership", {{"owner_principal", "staff:a"}, {"owner_version", 2}}},
        {"caller", {{"principal", "staff:me"}, {"group_role", "member"}, {"membership_epoch", callerEpoch}}},
        {"capabilities", {{"can_view_members", true}}},
        {"members", members}};
}

// The member list's form of a person, agent or service: role here is "team" or "agent", not a rank
// in the group, and the display name is left empty.
Json rosterListed(const std::string& principal, const std::string& role, const std::string& signature,
                  qint64 status = 0)
{
    return Json{{"principal", principal},
                {"role", role},
                {"status", status},
                {"membership_epoch", 3},
                {"display_name_snapshot", ""},
                {"avatar_url", "https://img.example/" + principal},
                {"signature", signature},
                {"agent_profile_version", 1}};
}

// The event id and room are fixed, so tests vary what matters to the room: the membership epoch,
// and leaveSeq, the last message the user may still hold. An unacknowledged receipt carries
// acked_at as an explicit JSON null.
Json rosterReceipt(const std::string& kind, qint64 epoch, qint64 leaveSeq, bool acked = false)
{
    return Json{{"schema_version", 1},
                {"terminal_event_id", "term-1"},
                {"room_id", "r1"},
                {"kind", kind},
                {"membership_epoch", epoch},
                {"actor", {{"principal", "staff:a"}, {"display_name_snapshot", "群主"}}},
                {"occurred_at", "2026-03-14T11:00:00Z"},
                {"leave_seq", leaveSeq},
                {"acked_at", acked ? Json("2026-03-14T11:05:00Z") : Json()}};
}

Json rosterMessage(qint64 seq)
{
    return Json{{"room_seq", seq},    {"msg_id", seq * 10},
                {"room_id", "r1"},    {"sender_principal", "staff:a"},
                {"msg_type", "text"}, {"content", "m" + std::to_string(seq)}};
}

// last_seq is fixed at 50 and becomes the seq of the title the room accepts. The terminal key is
// left out altogether without an id, which is how a summary says that the room has not ended.
Json rosterSummary(const std::string& phase, const std::optional<std::string>& terminalId,
                   const std::string& title = "采购群")
{
    Json room{{"room_id", "r1"}, {"title", title}, {"room_type", "group"},
              {"scene", "chat"}, {"phase", phase}, {"last_seq", 50}};
    if (terminalId)
        room["terminal"] = Json{{"terminal_event_id", *terminalId}, {"kind", "disbanded"}};
    return room;
}

// Flattens each member into one line, so a failed comparison shows order, source, rank and
// signature together, as in "staff:a governed owner sig=A". A dash means no signature is held,
// which differs from an empty one. The owner and admin words bring their own leading space, so
// plain members get no gap.
QStringList rosterLines(const QList<RoomRosterMember>& roster)
{
    QStringList lines;
    for (const RoomRosterMember& entry : roster) {
        lines.append(QStringLiteral("%1 %2%3%4 sig=%5")
                         .arg(entry.principal,
                              entry.governed ? QStringLiteral("governed") : QStringLiteral("listed"),
                              entry.isOwner() ? QStringLiteral(" owner") : QString(),
                              entry.isAdmin() ? QStringLiteral(" admin") : QString(),
                              entry.signature.value_or(QStringLiteral("-"))));
    }
    return lines;
}

// A group room in a v2 room list, spoken to by the real IM client over the loopback service.
struct RosterFixture : CmdsRoomFixture {
    // A governed room reads the management view as well as the member list; passing false selects
    // the legacy road, where the list is the sole source.
    void make(bool governed = true, const QString& title = QStringLiteral("采购群"))
    {
        CmdsRoomFixture::make(governed, title);
    }

    int asked(const QString& endpoint) const { return read(endpoint); }
};

} // namespace

// Tests queue the service's replies before the call that asks for them, run the room's task to its
// end with awaitTask(), then check both the room's state and the requests that reached the
// service. Opening a governed room uses up three replies: history, management view and member
// list.
class TstRoomChatRoster : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void governanceAndMemberListMerge_data()
    {
        QTest::addColumn<Json>("viewMembers");
        QTest::addColumn<Json>("listed");
        QTest::addColumn<QStringList>("roster");

        // The list is deliberately in another order than the view. The view's order wins for
        // staff:a and staff:b, signatures are joined by principal, and svc:bot and agent:x follow
        // in the order the list gives them.
        QTest::newRow("view order, then agents and services of the list")
            << Json::array({rosterViewMember("staff:a", "owner"), rosterViewMember("staff:b", "admin")})
            << Json::array({rosterListed("svc:bot", "team", "服务"), rosterListed("staff:b", "team", "B签名"),
                            rosterListed("agent:x", "agent", "助手"),
                            rosterListed("staff:a", "team", "A签名")})
            << QStringList{QStringLiteral("staff:a governed owner sig=A签名"),
                           QStringLiteral("staff:b governed admin sig=B签名"),
                           QStringLiteral("svc:bot listed sig=服务"),
                           QStringLiteral("agent:x listed sig=助手")};
        // The view decides which people belong, so staff:z is dropped, while the previous row kept
        // agents and services that the view does not name.
        QTest::newRow("people only the list knows are left out")
            << Json::array({rosterViewMember("staff:a", "owner")})
            << Json::array({rosterListed("staff:z", "team", "Z"), rosterListed("staff:a", "team", "A")})
            << QStringList{QStringLiteral("staff:a governed owner sig=A")};
        // The entries a, b, a give two lines: a stays first but is now an admin. It is not marked
        // as owner although the ownership block names it, so the mark follows the member's role.
        // With an empty list the signatures stay unset.
        QTest::newRow("a principal the view names twice keeps its first place and later values")
            << Json::array({rosterViewMember("staff:a", "member"), rosterViewMember("staff:b", "member"),
                            rosterViewMember("staff:a", "admin")})
            << Json::array()
            << QStringList{QStringLiteral("staff:a governed admin sig=-"),
                           QStringLiteral("staff:b governed sig=-")};
    }

    void governanceAndMemberListMerge()
    {
        QFETCH(Json, viewMembers);
        QFETCH(Json, listed);
        QFETCH(QStringList, roster);
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.service.enqueueGroupManagement(rosterView(viewMembers));
        f.service.enqueueMembers(listed);
        f.make();

        awaitTask(f.room->attach());

        QCOMPARE(rosterLines(f.room->managementRoster()), roster);
        QVERIFY(f.room->groupViewLoaded());
        QVERIFY(f.room->membersLoaded());
        QVERIFY(f.room->groupView().has_value());
        QVERIFY(!f.room->groupViewError());
        QVERIFY(!f.room->rosterRefreshing());
        // members() keeps the list as received, including those the merge leaves out: in the
        // second row it holds two entries while the roster has one.
        QCOMPARE(f.room->members().size(), listed.size());
        const FakeHttpServer::Request view =
            f.service.requestsTo("GET", QStringLiteral("/group.management.get")).first();
        QCOMPARE(view.queryValue(QStringLiteral("room_id")), QStringLiteral("r1"));
        QCOMPARE(view.header("Authorization"), QByteArray("Bearer tok-1"));
    }

    void aFailedViewStripsGovernanceAndTakesTheNewSignatures()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.service.enqueueGroupManagement(rosterView(
            Json::array({rosterViewMember("staff:a", "owner"), rosterViewMember("staff:b", "admin")})));
        f.service.enqueueMembers(
            Json::array({rosterListed("staff:a", "team", "旧"), rosterListed("staff:b", "team", "旧B")}));
        f.make();
        awaitTask(f.room->attach());

        f.service.enqueueRefusal("GET", QStringLiteral("/group.management.get"), 503,
                                 QStringLiteral("DEPENDENCY_UNAVAILABLE"));
        // The view fails but the member list succeeds, and it now lacks staff:b. Both halves of
        // the refresh are applied separately, so the failure of one must not discard the other.
        f.service.enqueueMembers(Json::array({rosterListed("staff:a", "team", "新")}));
        awaitTask(f.room->refreshRoster());

        // staff:a loses its owner mark and takes the new signature; staff:b loses its admin mark
        // but keeps its place and old signature. Ranks go because no current view backs them, yet
        // the people stay, still marked as governed.
        QCOMPARE(rosterLines(f.room->managementRoster()),
                 (QStringList{QStringLiteral("staff:a governed sig=新"),
                              QStringLiteral("staff:b governed sig=旧B")}));
        QVERIFY(!f.room->groupView());
        QVERIFY(!f.room->groupViewLoaded());
        QVERIFY(f.room->groupViewError().has_value());
        // Unlike the merged roster, which still shows two people, the raw list is replaced by the
        // new reply.
        QCOMPARE(f.room->members().size(), 1);
    }

    void theLegacyRoadUsesTheMemberListAlone()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.service.enqueueMembers(
            Json::array({rosterListed("staff:a", "team", "A"), rosterListed("agent:x", "agent", "X"),
                         rosterListed("staff:gone", "team", "G", 1)}));
        f.make(false);

        awaitTask(f.room->attach());

        QCOMPARE(f.asked(QStringLiteral("/group.management.get")), 0);
        // Without a view to decide who belongs, people known from the list alone are shown too, in
        // list order and whatever their status.
        QCOMPARE(rosterLines(f.room->managementRoster()),
                 (QStringList{QStringLiteral("staff:a listed sig=A"), QStringLiteral("agent:x listed sig=X"),
                              QStringLiteral("staff:gone listed sig=G")}));
        // The same three entries give different counts: two roster members, one agent and three
        // mentionable members. Each accessor filters for itself, so a change to one must not be
        // carried over to the others.
        QCOMPARE(f.room->rosterMembers().size(), 2);
        QCOMPARE(f.room->mentionableAgents().size(), 1);
        QCOMPARE(f.room->mentionableMembers().size(), 3);
    }

    void refreshesAskedDuringOneCauseOneMore()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.make(false);
        // A standing reply rather than a queued one, so that a surplus request is answered and
        // counted below.
        f.service.http.setFallback("GET", QStringLiteral("/im/member.list"),
                                   FakeHttpServer::Reply::json(200, "[]"));

        // A QCoro task starts running when it is called, so the first refresh is under way when
        // the other three ask. They cannot rely on its answer, which may have been read before
        // they asked, but one further request serves all three: four calls, two requests.
        QCoro::Task<> first = f.room->refreshRoster();
        QCoro::Task<> second = f.room->refreshRoster();
        QCoro::Task<> third = f.room->refreshRoster();
        QCoro::Task<> fourth = f.room->refreshRoster();
        awaitTask(std::move(fourth));
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        awaitTask(std::move(third));

        QCOMPARE(f.asked(QStringLiteral("/member.list")), 2);
        QVERIFY(f.room->membersLoaded());
    }

    // The kind of the receipt selects the fatal error. An acknowledged receipt ends the room just
    // as an unacknowledged one does; the flag is merely carried along.
    void aReceiptEndsTheRoom_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("acked");
        QTest::addColumn<ImErrorKind>("fatal");
        QTest::newRow("disbanded") << QStringLiteral("disbanded") << false << ImErrorKind::roomDisbanded;
        QTest::newRow("removed, acknowledged") << QStringLiteral("kicked") << true << ImErrorKind::notMember;
    }

    void aReceiptEndsTheRoom()
    {
        QFETCH(QString, kind);
        QFETCH(bool, acked);
        QFETCH(ImErrorKind, fatal);
        RosterFixture f;
        f.service.enqueueHistory(Json::array({rosterMessage(39), rosterMessage(40), rosterMessage(41)}),
                                 false);
        f.service.enqueueGroupManagement(rosterView(Json::array({rosterViewMember("staff:a", "owner")})));
        f.service.enqueueMembers(Json::array());
        f.make();
        awaitTask(f.room->attach());
        // An unsent message is left waiting so that the test can see the ending clear it.
        f.room->addPendingEcho(pendingEcho(QStringLiteral("mobile-3-1"), QStringLiteral("还在吗")));

        f.service.enqueueTerminal(rosterReceipt(kind.toStdString(), 3, 40, acked));
        awaitTask(f.room->loadTerminal(QStringLiteral("term-1")));

        QCOMPARE(f.service.requestsTo("GET", QStringLiteral("/terminal.get"))
                     .first()
                     .queryValue(QStringLiteral("terminal_event_id")),
                 QStringLiteral("term-1"));
        QCOMPARE(f.room->terminal()->kind, kind);
        QCOMPARE(f.room->terminal()->acknowledged, acked);
        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(fatal));
        // The receipt's leave_seq is 40 and the cut is inclusive: 41 is dropped, 40 stays.
        QCOMPARE(heldSeqs(*f.room), (QList<qint64>{39, 40}));
        QVERIFY(f.room->pendingEchoes().empty());
        QVERIFY(!f.room->groupView());
        // The people remain visible after the view is dropped, but staff:a is no longer marked as
        // owner, the same stripping as after a failed view.
        QCOMPARE(rosterLines(f.room->managementRoster()),
                 QStringList{QStringLiteral("staff:a governed sig=-")});
        // The event message is not held: its row stands in as the last row.
        const RoomChatRow& last = f.room->rows().last();
        QVERIFY(last.isManagementEvent());
        QCOMPARE(last.managementEvent->eventId, QStringLiteral("term-1"));
        // The row uses event names of its own: a "kicked" receipt becomes member_removed, a
        // "disbanded" one room_disbanded.
        QCOMPARE(last.managementEvent->eventType, kind == QLatin1String("kicked")
                                                      ? QStringLiteral("member_removed")
                                                      : QStringLiteral("room_disbanded"));
        QCOMPARE(last.managementEvent->actor.principal, QStringLiteral("staff:a"));
        QCOMPARE(f.channels.last()->closeCalls, 1);
    }

    void aReceiptOfAnEarlierMembershipIsIgnored()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        // The caller's current membership is 5 and the receipt below speaks of 4, as when someone
        // was removed and has since joined again. Applying it would shut a member out of a live
        // room.
        f.service.enqueueGroupManagement(rosterView(Json::array(), 5));
        f.service.enqueueMembers(Json::array());
        f.make();
        awaitTask(f.room->attach());

        f.service.enqueueTerminal(rosterReceipt("kicked", 4, 40));
        awaitTask(f.room->loadTerminal(QStringLiteral("term-1")));

        QVERIFY(!f.room->terminal());
        QVERIFY(!f.room->isFatal());
    }

    void aStaleReceiptRereadsTheRoomState()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.service.enqueueGroupManagement(rosterView(Json::array()));
        f.service.enqueueMembers(Json::array());
        f.make();
        awaitTask(f.room->attach());

        f.service.enqueueRefusal("GET", QStringLiteral("/terminal.get"), 409,
                                 QStringLiteral("STALE_TERMINAL_RECEIPT"));
        // The refusal sends the room to the list for its real state. This summary is active and
        // names no terminal, so the room stays open and takes the new title at the summary's
        // last_seq, 50.
        f.service.enqueueRoomList(Json::array({rosterSummary("active", std::nullopt, "新群名")}));
        awaitTask(f.room->loadTerminal(QStringLiteral("term-old")));

        QCOMPARE(f.asked(QStringLiteral("/room.list.v2")), 1);
        QVERIFY(!f.room->terminal());
        QCOMPARE(f.room->title(), QStringLiteral("新群名"));
        QCOMPARE(f.room->titleSeq(), qint64(50));
        // The room list's own title is not sent back to it.
        QVERIFY(f.titles.isEmpty());
    }

    // The room list keeps naming a terminal whose receipt the service calls superseded: the room
    // state is read again once for each terminal, not round after round.
    void aStaleReceiptIsRereadOncePerTerminal()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.service.enqueueGroupManagement(rosterView(Json::array()));
        f.service.enqueueMembers(Json::array());
        f.make();
        awaitTask(f.room->attach());

        // Replies for three rounds are queued although two are used, so a room that kept going
        // round would find answers and show up in the counts.
        for (int round = 0; round < 3; ++round) {
            f.service.enqueueRefusal("GET", QStringLiteral("/terminal.get"), 409,
                                     QStringLiteral("STALE_TERMINAL_RECEIPT"));
            f.service.enqueueRoomList(Json::array({rosterSummary("disbanded", std::string("term-new"))}));
        }
        // term-old is refused, so the list is read and names term-new. That is refused too, the
        // list is read a second time, names term-new again, and the room stops: two receipts asked
        // for, two list reads.
        awaitTask(f.room->loadTerminal(QStringLiteral("term-old")));

        const QList<FakeHttpServer::Request> gets =
            f.service.requestsTo("GET", QStringLiteral("/terminal.get"));
        QCOMPARE(gets.size(), 2);
        QCOMPARE(gets.at(0).queryValue(QStringLiteral("terminal_event_id")), QStringLiteral("term-old"));
        QCOMPARE(gets.at(1).queryValue(QStringLiteral("terminal_event_id")), QStringLiteral("term-new"));
        QCOMPARE(f.asked(QStringLiteral("/room.list.v2")), 2);
        // The list says "disbanded", but no receipt was accepted, and the phase alone must not end
        // the room.
        QVERIFY(!f.room->terminal());
        QVERIFY(!f.room->isFatal());

        // The list handing the same terminal over again asks nothing more.
        awaitTask(f.room->applyRoomSummary(
            ImRoomSummaryV2::fromJson(rosterSummary("disbanded", std::string("term-new")))));
        QCOMPARE(f.asked(QStringLiteral("/terminal.get")), 2);
        QCOMPARE(f.asked(QStringLiteral("/room.list.v2")), 2);
    }

    void anActiveSummaryResetsAnEndedRoom()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array({rosterMessage(39), rosterMessage(40)}), false);
        f.service.enqueueGroupManagement(rosterView(Json::array()));
        f.service.enqueueMembers(Json::array());
        f.make();
        awaitTask(f.room->attach());
        f.service.enqueueTerminal(rosterReceipt("disbanded", 3, 40));
        awaitTask(f.room->loadTerminal(QStringLiteral("term-1")));
        // Moves the read mark off zero while the room is ended, so that the reset to 0 checked
        // below is a real change.
        QVERIFY(f.room->markDisplayedOrdinarySeq(39));
        QVERIFY(f.room->isFatal());

        // The reset opens the room anew, so a second set of history, view and list must be queued
        // before the active summary is applied.
        f.service.enqueueHistory(Json::array({rosterMessage(51)}), false);
        f.service.enqueueGroupManagement(rosterView(Json::array({rosterViewMember("staff:a", "owner")})));
        f.service.enqueueMembers(Json::array());
        awaitTask(f.room->applyRoomSummary(ImRoomSummaryV2::fromJson(rosterSummary("active", std::nullopt))));

        QVERIFY(!f.room->isFatal());
        QVERIFY(!f.room->terminal());
        QCOMPARE(f.room->displayedReadSeq(), qint64(0));
        // The messages from before the ending are discarded, not merged: 39 and 40 are gone. A
        // second channel resumes from 51, the newest message of the fresh page.
        QCOMPARE(heldSeqs(*f.room), QList<qint64>{51});
        QCOMPARE(f.channels.size(), 2);
        QCOMPARE(f.channels.last()->resumeFromSeq, qint64(51));
        QVERIFY(f.room->groupViewLoaded());
        QCOMPARE(f.asked(QStringLiteral("/history.paginate")), 2);
    }

    void aSummaryWithANewTerminalLoadsItsReceipt()
    {
        RosterFixture f;
        f.service.enqueueHistory(Json::array(), false);
        f.service.enqueueGroupManagement(rosterView(Json::array()));
        f.service.enqueueMembers(Json::array());
        f.make();
        awaitTask(f.room->attach());

        f.service.enqueueTerminal(rosterReceipt("disbanded", 3, 9));
        awaitTask(f.room->applyRoomSummary(
            ImRoomSummaryV2::fromJson(rosterSummary("disbanded", std::string("term-1")))));

        QCOMPARE(f.room->terminal()->terminalEventId, QStringLiteral("term-1"));
        QCOMPARE(f.room->fatalKind(), std::optional<ImErrorKind>(ImErrorKind::roomDisbanded));
        // The same terminal again asks nothing.
        awaitTask(f.room->applyRoomSummary(
            ImRoomSummaryV2::fromJson(rosterSummary("disbanded", std::string("term-1")))));
        // The count stays at one because the room already holds this terminal, so summaries that
        // repeat it cost no request.
        QCOMPARE(f.asked(QStringLiteral("/terminal.get")), 1);
    }

    // The row names take 10 as the seq of the title already held: 11 is later, 9 earlier. Length
    // and blankness are judged apart from the seq, so the rows for them use 11, which would
    // otherwise be accepted.
    void authoritativeTitles_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("seq");
        QTest::addColumn<bool>("accepted");
        const QString eighty(80, QChar(u'群'));
        // The surrounding spaces are expected to be trimmed before the title is kept.
        QTest::newRow("a later seq") << QStringLiteral("采购群") << QStringLiteral(" 新名 ") << qint64(11)
                                     << true;
        QTest::newRow("80 characters") << QStringLiteral("采购群") << eighty << qint64(11) << true;
        QTest::newRow("81 characters")
            << QStringLiteral("采购群") << eighty + QChar(u'群') << qint64(11) << false;
        QTest::newRow("blank") << QStringLiteral("采购群") << QStringLiteral("  ") << qint64(11) << false;
        QTest::newRow("an earlier seq")
            << QStringLiteral("采购群") << QStringLiteral("新名") << qint64(9) << false;
        // On a tie the held title wins; the next row shows that an equal seq is enough when there
        // is no title to protect.
        QTest::newRow("the same seq, another title")
            << QStringLiteral("采购群") << QStringLiteral("新名") << qint64(10) << false;
        QTest::newRow("the same seq, no title held")
            << QString() << QStringLiteral("新名") << qint64(10) << true;
        QTest::newRow("a negative seq") << QString() << QStringLiteral("新名") << qint64(-1) << false;
    }

    void authoritativeTitles()
    {
        QFETCH(QString, held);
        QFETCH(QString, title);
        QFETCH(qint64, seq);
        QFETCH(bool, accepted);
        RosterFixture f;
        f.make(false, held);
        // The title arrives through a room list entry, as the workspace hands it over.
        ImRoomSummaryV2 summary =
            ImRoomSummaryV2::fromJson(Json{{"room_id", "r1"}, {"phase", "active"}, {"last_seq", seq}});
        // Set on the parsed summary rather than in the JSON, so the room receives the string
        // exactly as the row gives it, spaces included.
        summary.title = title;
        const QString before = f.room->title();
        awaitTask(f.room->applyRoomSummary(summary));
        // Acceptance is read from a change of title, so a row must offer a title that differs from
        // the held one, or an accepted title would look refused.
        QCOMPARE(f.room->title() != before, accepted);
        if (accepted)
            QCOMPARE(f.room->title(), title.trimmed());
    }
};

QTEST_GUILESS_MAIN(TstRoomChatRoster)
#include "tst_room_chat_roster.moc"
