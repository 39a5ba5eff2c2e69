// The member profile card's state: the name and department from the directory, the agent's
// direct chat (eligibility, preparation, late answers), the avatar preview probe, one answer per
// card; and the agent avatar change and reset against the loopback IM service.
#include "../../state/picker/picker_test_kit.h"
#include "../../state/room/room_commands_test_support.h"
#include "ui/room/room_member_profile_card.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using PeopleCalls = ScriptedCalls<QList<ImPersonOption>, QString>;
using AgentPageCalls = ScriptedCalls<ImAgentPage, QString, std::optional<QString>, int>;
using PrepareCalls = ScriptedCalls<RoomAgentDirectPrepared, QString>;

// A probe the test answers: `answerNow` answers while the listener is still being attached.
struct ProfileProbe {
    // Left unset, the probe parks the card's callback in `pending` for the test to call later.
    // Set, the callback runs inside the probe call itself, before the card has received the stop
    // function.
    std::optional<bool> answerNow;
    std::function<void(bool)> pending;
    // Counts calls of the returned stop function, so a listener that is left attached (0) or
    // detached twice (2) fails a test expecting 1.
    int stops = 0;
    QStringList asked;

    RoomMemberProfileCard::AvatarProbe function()
    {
        // The lambda captures `this`, so the probe has to outlive any card holding the function.
        return [this](const QString& url, bool agent, std::function<void(bool)> done) {
            asked.append(url + (agent ? QStringLiteral("|agent") : QStringLiteral("|person")));
            if (answerNow)
                done(*answerNow);
            else
                pending = std::move(done);
            return std::function<void()>([this] { ++stops; });
        };
    }
};

RoomMemberProfileInputs humanInputs()
{
    // The signature carries blanks on both sides so that trimming can be checked.
    return RoomMemberProfileInputs{.principal = QStringLiteral("staff:1002"),
                                   .displayName = QStringLiteral("周敏"),
                                   .avatarUrl = QStringLiteral("https://vdocs.test/zhou.png"),
                                   .signature = QStringLiteral("  面料的事找我 "),
                                   .roleLabel = QStringLiteral("群管理员"),
                                   .canMessage = true,
                                   .canPreviewAvatar = true,
                                   .canPromote = true,
                                   .canRemove = true};
}

RoomMemberProfileInputs agentInputs()
{
    // The blanks around the principal are deliberate: the card has to reduce " agent:fabric-helper
    // " to "fabric-helper" before it can match a listed agent or ask for a direct chat.
    return RoomMemberProfileInputs{.principal = QStringLiteral(" agent:fabric-helper "),
                                   .displayName = QStringLiteral("面料助手"),
                                   .avatarUrl = QStringLiteral("https://vdocs.test/agent.png"),
                                   .isAgent = true,
                                   .canPreviewAvatar = true,
                                   .canManageAgentAvatar = true};
}

// Member order matters. Members are destroyed in reverse, so the card goes first, while the probe,
// the scripted calls and the clock it may still refer to are alive.
struct CardRun {
    FakeClock clock;
    ScopedClock scoped{clock};
    PeopleCalls people;
    AgentPageCalls agentPages;
    PrepareCalls prepares;
    ProfileProbe probe;
    // The outer optional says whether the card has answered at all; the inner one is empty when it
    // was dismissed without a choice. A dismissal therefore reads as `run.result && !*run.result`.
    std::optional<std::optional<RoomMemberProfileResult>> result;
    std::unique_ptr<RoomMemberProfileCard> card;

    // Takes the inputs by value, so filling in the scripted calls leaves the caller's copy alone.
    // With both flags false the card gets no directory, agent list or preparation call from here.
    void open(RoomMemberProfileInputs inputs, bool withDirectory = true, bool withAgents = true)
    {
        if (withDirectory)
            inputs.searchPeople = people.function();
        if (withAgents) {
            inputs.listAgents = agentPages.function();
            inputs.prepareAgentDirectChat = prepares.function();
        }
        card = std::make_unique<RoomMemberProfileCard>(std::move(inputs), nullptr, probe.function());
        // The watch is started before the test acts on the card, so even an answer given at once
        // has a waiting receiver. It keeps a pointer to this run, which must not be moved
        // meanwhile.
        guardedStart(watch(this));
    }
    // The card closes before it goes, as its presenter closes it, so the watch ends.
    ~CardRun()
    {
        // A test may have closed the card already, so a second dismissal has to leave the first
        // answer alone. Settling afterwards lets the watch finish before the fields it writes to
        // are destroyed.
        if (card)
            card->dismiss();
        FakeClock::settle();
    }
    // A static function with a pointer parameter: the pointer is copied into the coroutine frame
    // and stays usable after suspension, which a temporary lambda's captures would not.
    static QCoro::Task<> watch(CardRun* run)
    {
        std::optional<RoomMemberProfileResult> answer = co_await run->card->result();
        // Assigning an empty answer still engages the outer optional, which is what makes a
        // dismissal distinguishable from no answer yet.
        run->result = std::move(answer);
    }
};

ImAgent profileAgent(const QString& id)
{
    return ImAgent{.agentId = id,
                   .displayName = QStringLiteral("面料助手"),
                   .runtimeKind = QStringLiteral("hosted"),
                   .shared = true};
}

} // namespace

// Each test builds its own CardRun, so no card, clock or scripted answer carries over between rows
// or tests.
class TestRoomMemberProfileCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whichCardAndTheRules_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<bool>("isAgent");
        QTest::addColumn<bool>("human");
        QTest::addColumn<QString>("shownName");

        QTest::newRow("a staff member")
            << QStringLiteral("staff:1002") << false << true << QStringLiteral("1002");
        // An empty tail is no staff id: the card is not a human one, and the name falls back to
        // the whole principal instead of an empty string.
        QTest::newRow("exactly staff:")
            << QStringLiteral("staff:") << false << false << QStringLiteral("staff:");
        QTest::newRow("an agent") << QStringLiteral("agent:x") << true << false << QStringLiteral("x");
        // The agent flag outweighs the "staff:" prefix when the kind of card is chosen, while the
        // name is still the tail after the colon.
        QTest::newRow("a staff principal marked agent")
            << QStringLiteral("staff:9") << true << false << QStringLiteral("9");
        QTest::newRow("no colon") << QStringLiteral("someone") << false << false << QStringLiteral("someone");
    }

    void whichCardAndTheRules()
    {
        QFETCH(QString, principal);
        QFETCH(bool, isAgent);
        QFETCH(bool, human);
        QFETCH(QString, shownName);
        CardRun run;
        // The name is two blanks rather than empty, so a card that tested only for emptiness would
        // show a blank name.
        run.open(RoomMemberProfileInputs{.principal = principal,
                                         .displayName = QStringLiteral("  "),
                                         .isAgent = isAgent},
                 false, false);
        QCOMPARE(run.card->humanCard(), human);
        // Without a name given, the principal's tail names the member.
        QCOMPARE(run.card->displayName(), shownName);
        // The suffix is passed through whole, its own colons included.
        QCOMPARE(roomMemberActionKey(QStringLiteral("staff:9:promote")),
                 QStringLiteral("room-member-action:staff:9:promote"));
    }

    void theDirectoryNamesAndPlacesThePerson()
    {
        CardRun run;
        run.open(humanInputs());
        // The directory is asked on opening; `shown()` has not been called yet.
        QVERIFY(run.card->directoryLoading());
        QCOMPARE(run.people.argument(0), QStringLiteral("1002"));
        QCOMPARE(run.card->signature(), QStringLiteral("面料的事找我"));
        QCOMPARE(run.card->staffId(), QStringLiteral("1002"));
        // "staff:10021" comes first and begins with "staff:1002", so a lookup by prefix, or one
        // taking the first entry, would show the wrong person.
        run.people.answerLast(
            {ImPersonOption{.principal = QStringLiteral("staff:10021"), .name = QStringLiteral("别人")},
             ImPersonOption{.principal = QStringLiteral("staff:1002"),
                            .name = QStringLiteral("周敏（采购）"),
                            .departmentLabel = QStringLiteral(" 面料采购部 ")}});
        QVERIFY(!run.card->directoryLoading());
        // The directory's name replaces the one given in the inputs, 周敏.
        QCOMPARE(run.card->displayName(), QStringLiteral("周敏（采购）"));
        QCOMPARE(run.card->department(), QStringLiteral("面料采购部"));
    }

    void aDirectoryWithoutThePersonOrFailingChangesNothing_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("another person only") << false;
        QTest::newRow("a failure") << true;
    }

    void aDirectoryWithoutThePersonOrFailingChangesNothing()
    {
        QFETCH(bool, fails);
        CardRun run;
        run.open(humanInputs());
        // Both rows must end the loading state and keep the given name. The answered entry,
        // "staff:10020", again shares the prefix of "staff:1002", so its department must not leak
        // onto this card.
        if (fails)
            run.people.failLast(std::runtime_error("down"));
        else
            run.people.answerLast({ImPersonOption{.principal = QStringLiteral("staff:10020"),
                                                  .name = QStringLiteral("别人"),
                                                  .departmentLabel = QStringLiteral("财务部")}});
        QVERIFY(!run.card->directoryLoading());
        QCOMPARE(run.card->displayName(), QStringLiteral("周敏"));
        QCOMPARE(run.card->department(), QString());
    }

    void onlyTheFirstActionIsAnswered()
    {
        CardRun run;
        run.open(humanInputs(), false, false);
        // `humanInputs` grants promote and remove but not demote, so this choice is refused and
        // the card stays open for a permitted one.
        run.card->chooseAction(QStringLiteral("demote"));
        QVERIFY(!run.card->closed());
        run.card->chooseAction(QStringLiteral("promote"));
        // The card is already closed here: neither a repeated choice nor a different one may
        // replace the first answer.
        run.card->chooseAction(QStringLiteral("promote"));
        run.card->chooseAction(QStringLiteral("remove"));
        FakeClock::settle();
        QVERIFY(run.card->closed());
        QVERIFY(run.result && *run.result);
        QCOMPARE((*run.result)->action, std::optional(RoomMemberProfileAction::promote));
        // A result carries either an action or a prepared chat; the direct chat test checks the
        // opposite case.
        QVERIFY(!(*run.result)->prepared);
    }

    void theAgentsDirectChat()
    {
        CardRun run;
        run.open(agentInputs());
        // Until the agent list answers, the chat is neither offered nor ruled out.
        QCOMPARE(run.card->eligibility(), QStringLiteral("confirming"));
        QCOMPARE(run.agentPages.count(), 1);
        run.agentPages.answerLast(ImAgentPage{.agents = {profileAgent(QStringLiteral("fabric-helper"))}});
        QCOMPARE(run.card->eligibility(), QStringLiteral("eligible"));

        run.card->prepareAgentDirect();
        // A second press while the first request is running must not send another, hence the count
        // of 1.
        run.card->prepareAgentDirect();
        QCOMPARE(run.prepares.count(), 1);
        QCOMPARE(run.prepares.argument(0), QStringLiteral("fabric-helper"));
        QVERIFY(run.card->preparingDirect());
        // A blank room counts as a failure: the card stays with "重试".
        run.prepares.answerLast(RoomAgentDirectPrepared{.roomId = QStringLiteral("  ")});
        QVERIFY(!run.card->closed());
        QVERIFY(run.card->directFailed());
        QVERIFY(!run.card->preparingDirect());

        // A retry uses the same call as the first attempt. The failure mark is cleared when the
        // new request starts, not when it succeeds.
        run.card->prepareAgentDirect();
        QCOMPARE(run.prepares.count(), 2);
        QVERIFY(!run.card->directFailed());
        run.prepares.answerLast(RoomAgentDirectPrepared{.roomId = QStringLiteral("room-agent-dm")});
        // A usable room id closes the card by itself and becomes the answer, with no action set.
        QVERIFY(run.card->closed());
        QVERIFY(run.result && *run.result && (*run.result)->prepared);
        QCOMPARE((*run.result)->prepared->roomId, QStringLiteral("room-agent-dm"));
        QVERIFY(!(*run.result)->action);
    }

    void agentsWithoutADirectChat_data()
    {
        QTest::addColumn<QString>("principal");
        QTest::addColumn<bool>("pageFails");
        // After trimming, nothing is left behind the colon, so there is no id to look up.
        QTest::newRow("no agent id") << QStringLiteral("agent:  ") << false;
        QTest::newRow("the directory fails") << QStringLiteral("agent:fabric-helper") << true;
        QTest::newRow("not offered") << QStringLiteral("agent:other") << false;
    }

    void agentsWithoutADirectChat()
    {
        QFETCH(QString, principal);
        QFETCH(bool, pageFails);
        CardRun run;
        RoomMemberProfileInputs inputs = agentInputs();
        inputs.principal = principal;
        run.open(inputs);
        // A card without an agent id may have no list request to answer, and answering one that
        // was never made has to be avoided.
        if (run.agentPages.count() > 0) {
            if (pageFails)
                run.agentPages.failLast(std::runtime_error("down"));
            else
                run.agentPages.answerLast(
                    ImAgentPage{.agents = {profileAgent(QStringLiteral("fabric-helper"))}});
        }
        QCOMPARE(run.card->eligibility(), QStringLiteral("unavailable"));
        // Calling the preparation directly must be refused by the card itself; it cannot rely on a
        // disabled button.
        run.card->prepareAgentDirect();
        QCOMPARE(run.prepares.count(), 0);
    }

    void lateAnswersAfterClosingChangeNothing()
    {
        CardRun run;
        run.open(agentInputs());
        // This starts the avatar probe. Opening has already asked for the agent list, so two
        // answers are outstanding when the card is dismissed.
        run.card->shown();
        run.card->dismiss();
        FakeClock::settle();
        QVERIFY(run.result && !*run.result);
        run.agentPages.answerLast(ImAgentPage{.agents = {profileAgent(QStringLiteral("fabric-helper"))}});
        // The late page does list this agent, yet the state stays where it was at closing instead
        // of becoming "eligible".
        QCOMPARE(run.card->eligibility(), QStringLiteral("confirming"));
        QVERIFY(run.probe.pending);
        run.probe.pending(true);
        QCOMPARE(run.card->previewPhase(), QStringLiteral("probing"));
        // The one stop comes from closing the card; the late probe answer must not add a second.
        QCOMPARE(run.probe.stops, 1);
    }

    void theAvatarProbe_data()
    {
        QTest::addColumn<std::optional<bool>>("answerNow");
        QTest::addColumn<bool>("later");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("stops");

        // An empty `answerNow` selects the delayed path, where `later` is the answer given. In the
        // row that arrives at once, `later` is not used.
        QTest::newRow("arrives later") << std::optional<bool>() << true << QStringLiteral("ready") << 1;
        QTest::newRow("fails later") << std::optional<bool>() << false << QStringLiteral("failed") << 1;
        // Answered while the listener is being attached: removed once attached, all the same.
        QTest::newRow("arrives at once")
            << std::optional<bool>(true) << false << QStringLiteral("ready") << 1;
    }

    void theAvatarProbe()
    {
        QFETCH(std::optional<bool>, answerNow);
        QFETCH(bool, later);
        QFETCH(QString, phase);
        QFETCH(int, stops);
        CardRun run;
        run.probe.answerNow = answerNow;
        run.open(humanInputs(), false, false);
        // Opening alone does not probe, even with a preview allowed and a URL present; `shown()`
        // starts it.
        QCOMPARE(run.card->previewPhase(), QStringLiteral("disabled"));
        run.card->shown();
        // Showing the card again must not probe again, so the list of asked URLs holds exactly one
        // entry.
        run.card->shown();
        QCOMPARE(run.probe.asked, QStringList{QStringLiteral("https://vdocs.test/zhou.png|person")});
        // With an immediate answer `pending` was never filled, and calling an empty std::function
        // throws.
        if (!answerNow)
            run.probe.pending(later);
        QCOMPARE(run.card->previewPhase(), phase);
        QCOMPARE(run.card->previewUrl(), QStringLiteral("https://vdocs.test/zhou.png"));
        QCOMPARE(run.probe.stops, stops);
    }

    void noProbeForOneself()
    {
        CardRun run;
        RoomMemberProfileInputs inputs = humanInputs();
        // The avatar URL is still present, so this flag alone has to keep the probe from starting.
        inputs.canPreviewAvatar = false;
        run.open(inputs, false, false);
        run.card->shown();
        QVERIFY(run.probe.asked.isEmpty());
        QCOMPARE(run.card->previewPhase(), QStringLiteral("disabled"));
    }

    void agentAvatarActions()
    {
        CardRun run;
        RoomMemberProfileInputs inputs = agentInputs();
        run.open(inputs, false, false);
        // Not customised: no reset.
        run.card->restoreAgentAvatar();
        QVERIFY(!run.card->closed());
        // `agentInputs` grants avatar management, so the change is accepted, and the refused reset
        // before it has not used up the card's single answer.
        run.card->changeAgentAvatar();
        FakeClock::settle();
        QVERIFY(run.result && *run.result);
        QCOMPARE((*run.result)->action, std::optional(RoomMemberProfileAction::changeAgentAvatar));
    }
};

// Runs on a QCoreApplication without a GUI, so the card's state has to work with no window or
// widget.
QTEST_GUILESS_MAIN(TestRoomMemberProfileCard)
#include "tst_room_member_profile_card.moc"
