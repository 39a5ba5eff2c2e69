// One people picker page: the recent people and the debounced search, the three modes' taps,
// the shared agents, the selection with and without the company directory, group creation and
// member adding with their outcomes, browsing departments, and late answers, which change
// nothing.

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "picker_test_kit.h"
#include "state/picker/person_picker_session.h"
#include "state/picker/shared_agent_picker.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// PickerSetup excludes this person by default, and several tests put number 99 into an answer to
// see it filtered out. Ordinary colleagues in a test must therefore use other numbers.
const QString kPickerSelf = QStringLiteral("staff:99");

QString staffNumbered(int number) { return QStringLiteral("staff:%1").arg(number); }

// An empty name gives "同事" and the number. Passing a name lets a test send one principal twice
// with different names and see which of them is kept.
ImPersonOption personNumbered(int number, const QString& name = {})
{
    return ImPersonOption{.principal = staffNumbered(number),
                          .name = name.isEmpty() ? QStringLiteral("同事%1").arg(number) : name,
                          .departmentLabel = QStringLiteral("面料部"),
                          .avatarUrl = std::nullopt};
}

// Keeps order and duplicates, so comparing its result checks the order of a list and its filtering
// together.
QStringList principalsOf(const QList<ImPersonOption>& people)
{
    QStringList principals;
    for (const ImPersonOption& person : people)
        principals.append(person.principal);
    return principals;
}

// The name is the last step of the path, so the path must not be empty: last() on an empty list is
// out of bounds.
DirectoryDepartment departmentNamed(const QString& id, const QStringList& path)
{
    return DirectoryDepartment{.departmentId = id, .name = path.last(), .path = path};
}

// The total is set to the number of members, so the snapshot agrees with itself as long as the
// given numbers are distinct.
DirectorySelectionSnapshot membersNumbered(const QList<int>& numbers)
{
    DirectorySelectionSnapshot snapshot;
    snapshot.uniqueTotal = int(numbers.size());
    for (const int number : numbers)
        snapshot.members.append(DirectorySelectionMember{.principal = staffNumbered(number),
                                                         .name = QStringLiteral("同事%1").arg(number),
                                                         .departmentName = QStringLiteral("面料部")});
    return snapshot;
}

// Builds a refusal that carries a directory code, as opposed to a plain runtime_error. The total
// stays unset unless a test passes one.
IdentityApiException directoryRefusal(DirectoryActionErrorCode code,
                                      std::optional<qint64> total = std::nullopt)
{
    return IdentityApiException(IdentityApiErrorKind::rejected,
                                {.directoryCode = directoryCodeText(code), .uniqueTotal = total});
}

// Tests name just the fields they change. Designated initializers must follow the order of
// declaration, so moving a field here can stop such calls from compiling.
struct PickerSetup {
    PersonPickerMode mode = PersonPickerMode::direct;
    bool recent = true;
    bool directory = false;
    bool agents = true;
    // Excluded people vanish from the lists. Existing members, the next field, are missing from
    // the recent people too but stay visible in search results, where a tap on them does nothing.
    QStringList excluded{kPickerSelf};
    QStringList existing;
};

// The base holds the scripted operations: a test looks up a recorded request by index and answers
// or fails it when it likes, which is how late and out-of-order answers are made. Nothing is
// answered on its own.
struct PickerKit : PickerScripts {
    FakeClock clock;
    ScopedClock scoped{clock};
    // Declared after the clock, so it is destroyed before it. The scripts live in the base class
    // and go last of all, so a session being torn down still finds its clock and its sources.
    std::unique_ptr<PersonPickerSession> session;
    std::unique_ptr<QSignalSpy> closed;

    // Must run before search(), which uses the session made here. The returned reference is valid
    // while the kit holds that session, so the kit has to outlive it in the test.
    PersonPickerSession& open(const PickerSetup& setup)
    {
        session =
            std::make_unique<PersonPickerSession>(PersonPickerOptions{.mode = setup.mode,
                                                                      .excludedPrincipals = setup.excluded,
                                                                      .existingMembers = setup.existing,
                                                                      .presentAsDialog = true},
                                                  pickerSources(setup.recent, setup.directory, setup.agents));
        // The spy needs a finished session to connect to, so it counts the closes that happen
        // after construction.
        closed = std::make_unique<QSignalSpy>(session.get(), &PersonPickerSession::closed);
        return *session;
    }

    // Types `text` and lets the 300 ms pass.
    void search(const QString& text)
    {
        // The edit merely schedules the request. Once the clock has moved, the request is recorded
        // but unanswered, and the test decides how it ends.
        session->editSearchText(text);
        clock.advance(300ms);
    }
};

} // namespace

class TestPersonPickerSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typingSearchesOnceForTheLastText()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({});
        kit.recents.answerLast(ImPeoplePage{.items = {personNumbered(1)}});
        // The edits come at 0, 100 and 200 ms and each restarts the 300 ms wait, so the request is
        // due at 500 ms, counted from the first one.
        page.editSearchText(QStringLiteral("z"));
        kit.clock.advance(100ms);
        page.editSearchText(QStringLiteral("zh"));
        kit.clock.advance(100ms);
        page.editSearchText(QStringLiteral(" zho "));
        // Text in the field hides the recent people at once, even though they are loaded and no
        // request has gone out yet.
        QCOMPARE(page.mainContent(), PersonPickerMainContent::prompt);
        QVERIFY(page.isSearchDebouncePending());
        // This is 499 ms after the first edit. A wait that was not restarted would have ended at
        // 300 ms and sent "z" or "zh".
        kit.clock.advance(299ms);
        QCOMPARE(kit.searches.count(), 0);
        kit.clock.advance(1ms);
        QCOMPARE(kit.searches.count(), 1);
        // The text is trimmed before it is sent: " zho " asks for "zho".
        QCOMPARE(kit.searches.argument(0), QStringLiteral("zho"));
        QVERIFY(page.isSearching());
        // A first search in progress keeps the prompt; isSearching is what tells the view about
        // it.
        QCOMPARE(page.mainContent(), PersonPickerMainContent::prompt);

        // Four rows become two. Number 99 is excluded, and the second staff:5 replaces the name of
        // the first but keeps its place ahead of staff:6.
        kit.searches.answer(
            0, {personNumbered(5), personNumbered(99), personNumbered(6), personNumbered(5, "周五")});
        QCOMPARE(page.mainContent(), PersonPickerMainContent::searchResults);
        QCOMPARE(principalsOf(page.searchResults()), (QStringList{staffNumbered(5), staffNumbered(6)}));
        QCOMPARE(page.searchResults().front().name, QStringLiteral("周五"));

        // Clearing the field cancels a pending search and brings the recent people back.
        page.editSearchText(QStringLiteral("x"));
        // "x" is still waiting when the field is cleared. The full second that follows would have
        // let it out, so an unchanged count proves the cancel.
        page.editSearchText(QString());
        kit.clock.advance(1s);
        QCOMPARE(kit.searches.count(), 1);
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentPeople);
    }

    void searchFailuresOfferARetry()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.recent = false});
        // With no source of recent people, the idle page shows the prompt instead of an empty or
        // loading list.
        QCOMPARE(page.mainContent(), PersonPickerMainContent::prompt);
        kit.search(QStringLiteral("周"));
        kit.searches.failLast(std::runtime_error("offline"));
        QCOMPARE(page.mainContent(), PersonPickerMainContent::searchFailed);
        // A retry skips the debounce: the second request is there without moving the clock, and it
        // carries the same text.
        page.retrySearch();
        QCOMPARE(kit.searches.count(), 2);
        QCOMPARE(kit.searches.argument(1), QStringLiteral("周"));
        // An empty answer is a success with nobody in it, so it must not look like the failure
        // above.
        kit.searches.answerLast({});
        QCOMPARE(page.mainContent(), PersonPickerMainContent::noResults);
    }

    void recentPeopleAreCleanedAndKeepTheirFirstPlace()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({});
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentLoading);
        // Opening the page asks for the recent people by itself: no cursor, so the first page, and
        // at most 50 of them.
        QCOMPARE(kit.recents.arguments(0), std::make_tuple(std::optional<QString>(), 50));
        ImPersonOption padded = personNumbered(2);
        // The padded principal must be trimmed before it is stored. Otherwise the same person
        // would not match staff:2 in later comparisons.
        padded.principal = QStringLiteral(" staff:2 ");
        ImPersonOption blank = personNumbered(3);
        blank.principal = QStringLiteral("  ");
        // Five rows become two: the second staff:1 updates the name in the first one's place,
        // staff:99 is excluded and the blank principal is dropped.
        kit.recents.answerLast(ImPeoplePage{
            .items = {personNumbered(1), padded, personNumbered(1, "林一"), personNumbered(99), blank}});
        QCOMPARE(principalsOf(page.recentPeople()), (QStringList{staffNumbered(1), staffNumbered(2)}));
        QCOMPARE(page.recentPeople().front().name, QStringLiteral("林一"));
    }

    void recentFailuresAndOversizedPages_data()
    {
        QTest::addColumn<bool>("oversized");
        QTest::newRow("failure") << false;
        QTest::newRow("51 people") << true;
    }
    void recentFailuresAndOversizedPages()
    {
        QFETCH(bool, oversized);
        PickerKit kit;
        PersonPickerSession& page = kit.open({});
        if (oversized) {
            // 51 people exceed the 50 that were asked for. The whole page then counts as a
            // failure, and nothing of it is listed.
            ImPeoplePage tooMany;
            for (int number = 1; number <= 51; ++number)
                tooMany.items.append(personNumbered(number));
            kit.recents.answerLast(tooMany);
        } else {
            kit.recents.failLast(std::runtime_error("x"));
        }
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentFailed);
        // Nothing is listed yet, so the retry goes back to the loading state instead of leaving
        // the failure on screen.
        page.retryRecent();
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentLoading);
        kit.recents.answerLast(ImPeoplePage{});
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentEmpty);
        // A failure with people listed keeps them.
        page.retryRecent();
        kit.recents.answerLast(ImPeoplePage{.items = {personNumbered(4)}});
        page.retryRecent();
        kit.recents.failLast(std::runtime_error("x"));
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentPeople);
        // The main content keeps showing people, so the failure has to be read from this flag.
        QVERIFY(page.hasRecentFailed());
    }

    void presentMembersAreGreyedInResultsAndMissingFromRecent()
    {
        PickerKit kit;
        // The excluded list keeps its default, so this page filters in two ways: number 99 by
        // exclusion and number 7 by membership.
        PersonPickerSession& page =
            kit.open({.mode = PersonPickerMode::managementAdd, .existing = {staffNumbered(7)}});
        kit.recents.answerLast(ImPeoplePage{.items = {personNumbered(7), personNumbered(8)}});
        QCOMPARE(principalsOf(page.recentPeople()), QStringList{staffNumbered(8)});
        kit.search(QStringLiteral("同事"));
        kit.searches.answerLast({personNumbered(7), personNumbered(8)});
        QCOMPARE(principalsOf(page.searchResults()), (QStringList{staffNumbered(7), staffNumbered(8)}));
        QVERIFY(page.isPresentMember(staffNumbered(7)));
        // The tap on a present member is ignored. The same tap on number 8 below does pick, which
        // shows that it is membership that blocks it and not the mode.
        page.tapPerson(personNumbered(7));
        QVERIFY(!page.isPicked(staffNumbered(7)));
        page.tapPerson(personNumbered(8));
        QVERIFY(page.isPicked(staffNumbered(8)));
    }

    void aDirectTapStartsTheChat()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({});
        kit.recents.answerLast(ImPeoplePage{.items = {personNumbered(1)}});
        // In direct mode there is no selection step: one tap sends the request and makes the page
        // busy until the answer comes.
        page.tapPerson(personNumbered(1));
        QVERIFY(page.isBusy());
        QCOMPARE(page.mainContent(), PersonPickerMainContent::submitLoading);
        // A double tap must not open two chats, so a tap on a busy page is dropped and the count
        // stays at one.
        page.tapPerson(personNumbered(1));
        QCOMPARE(kit.directs.count(), 1);
        kit.directs.fail(0, std::runtime_error("x"));
        QVERIFY(!page.isBusy());
        QCOMPARE(page.errorText(), QStringLiteral("发起会话失败，请重试"));
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentPeople);

        page.tapPerson(personNumbered(1));
        // The old error goes when the new attempt starts, before its answer is known.
        QCOMPARE(page.errorText(), std::nullopt);
        // Index 1 is the second request; the first one failed above. Its answer closes the page
        // once and hands over the room.
        kit.directs.answer(1, QStringLiteral("room-d1"));
        QCOMPARE(kit.closed->size(), 1);
        QCOMPARE(page.closedWith(), QStringLiteral("room-d1"));
    }

    void theAgentEntryNeedsDirectModeAndBothOperations_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("agents");
        QTest::addColumn<bool>("available");
        // The mode travels through the table as an int, and the test casts it back to
        // PersonPickerMode.
        QTest::newRow("direct") << int(PersonPickerMode::direct) << true << true;
        QTest::newRow("direct without agents") << int(PersonPickerMode::direct) << false << false;
        QTest::newRow("group") << int(PersonPickerMode::group) << true << false;
        QTest::newRow("managementAdd") << int(PersonPickerMode::managementAdd) << true << false;
    }
    void theAgentEntryNeedsDirectModeAndBothOperations()
    {
        QFETCH(int, mode);
        QFETCH(bool, agents);
        QFETCH(bool, available);
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode(mode), .agents = agents});
        QCOMPARE(page.agentChoiceAvailable(), available);
        // Called in the unavailable cases too: it must then do nothing, neither switching the view
        // nor asking for a page of agents.
        page.openAgentView();
        QCOMPARE(page.isAgentView(), available);
        QCOMPARE(kit.agentPages.count(), available ? 1 : 0);
    }

    void choosingAnAgentStartsItsChat()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({});
        page.openAgentView();
        QCOMPARE(page.title(), QStringLiteral("选择 Shared Agent"));
        // The agent list starts without a cursor, 20 at a time, with an empty text as its last
        // argument.
        QCOMPARE(kit.agentPages.arguments(0), std::make_tuple(std::optional<QString>(), 20, QString()));
        ImAgent agent{
            .agentId = QStringLiteral("a1"), .displayName = QStringLiteral("面料助手"), .shared = false};
        // The agent is not marked as shared yet, so choosing it sends nothing. The same agent goes
        // through once the flag is set.
        page.chooseAgent(agent);
        QCOMPARE(kit.agentChats.count(), 0);
        agent.shared = true;
        page.chooseAgent(agent);
        QVERIFY(page.isBusy());
        kit.agentChats.failLast(std::runtime_error("x"));
        QCOMPARE(page.errorText(), QStringLiteral("发起 Agent 会话失败，请重试"));
        // Back to the main view, where the error shows.
        page.headerBack();
        QVERIFY(!page.isAgentView());
        QCOMPARE(kit.closed->size(), 0);
        page.openAgentView();
        page.chooseAgent(agent);
        kit.agentChats.answerLast(QStringLiteral("room-a1"));
        QCOMPARE(page.closedWith(), QStringLiteral("room-a1"));
    }

    void withoutTheDirectoryGroupsTakeAtMostFiftyPeople_data()
    {
        // The limit belongs to group mode alone: with the same taps, managementAdd goes on to 51
        // people.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refused");
        QTest::newRow("group") << int(PersonPickerMode::group) << true;
        QTest::newRow("managementAdd") << int(PersonPickerMode::managementAdd) << false;
    }
    void withoutTheDirectoryGroupsTakeAtMostFiftyPeople()
    {
        QFETCH(int, mode);
        QFETCH(bool, refused);
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode(mode), .recent = false});
        // Without the directory, picks count at once and no resolve is needed, so the 50 are
        // selected before the clock has moved.
        for (int number = 1; number <= 50; ++number)
            page.tapPerson(personNumbered(number));
        QCOMPARE(page.selectedPeople().size(), 50);
        page.tapPerson(personNumbered(51));
        // The 51st tap is refused as a whole: the 50 picked before it stay and the page explains
        // why.
        QCOMPARE(page.selectedPeople().size(), refused ? 50 : 51);
        QCOMPARE(page.errorText(),
                 refused ? std::optional<QString>(QStringLiteral("群聊最多选择 50 人")) : std::nullopt);
        // Unpicking clears the error.
        page.tapPerson(personNumbered(1));
        QCOMPARE(page.errorText(), std::nullopt);
        QVERIFY(!page.isPicked(staffNumbered(1)));
    }

    void withTheDirectoryPicksShowOnceResolved()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.tapPerson(personNumbered(4));
        page.tapPerson(personNumbered(5));
        // With the directory a tap is a wish, not yet a pick: it schedules a resolve, and until
        // the answer arrives the person is not shown as picked and no group can be created.
        QCOMPARE(page.directory()->resolvePhase(), PersonPickerResolvePhase::scheduled);
        QVERIFY(!page.isPicked(staffNumbered(4)));
        QVERIFY(!page.canCreateGroup());
        // Tapping a pick that is not resolved yet drops it.
        page.tapPerson(personNumbered(5));
        // The resolve waits 150 ms after the last change. Nothing goes out at 149 ms, and the
        // request at 150 ms holds just staff:4, as staff:5 was dropped in time.
        kit.clock.advance(149ms);
        QCOMPARE(kit.resolves.count(), 0);
        kit.clock.advance(1ms);
        QCOMPARE(kit.resolves.argument(0).explicitPrincipals, QStringList{staffNumbered(4)});
        // The excluded people travel with the request, so the directory leaves them out of the
        // answer and of its total.
        QCOMPARE(kit.resolves.argument(0).excludedPrincipals, QStringList{kPickerSelf});
        kit.resolves.answerLast(membersNumbered({4}));
        QVERIFY(page.isPicked(staffNumbered(4)));
        QVERIFY(page.canCreateGroup());

        // Someone who is not a colleague with a staff number cannot be picked.
        page.tapPerson(ImPersonOption{.principal = QStringLiteral("agent:x"), .name = QStringLiteral("X")});
        // The phase stays ready: the refused tap has not scheduled another resolve, which would
        // have made creating the group wait again.
        QCOMPARE(page.directory()->resolvePhase(), PersonPickerResolvePhase::ready);

        // Tapping a resolved person takes them out at once.
        page.tapPerson(personNumbered(4));
        // Removal does not wait for the directory the way adding does. The row is cleared in the
        // same call.
        QVERIFY(!page.isPicked(staffNumbered(4)));
        QVERIFY(page.selectedPeople().isEmpty());
    }

    void creatingAGroupTakesTheResolvedPeopleAndAnAutomaticTitle()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        // The taps come in the order 3, 1, 2, while the answer lists 1, 2, 3 and adds a staff:4
        // nobody tapped. What reaches the group below is the answer, in its order.
        for (const int number : {3, 1, 2})
            page.tapPerson(personNumbered(number));
        kit.clock.advance(150ms);
        kit.resolves.answerLast(membersNumbered({1, 2, 3, 4}));
        // Spaces count as no title, so the automatic one is used: four people give the first three
        // names and "等4人".
        page.editGroupTitle(QStringLiteral("   "));
        page.createGroup();
        QVERIFY(page.isBusy());
        // The recent people were never answered, so their loading state still shows. Creating a
        // group does not replace the content with submitLoading, as starting a direct chat does.
        QCOMPARE(page.mainContent(), PersonPickerMainContent::recentLoading);
        QCOMPARE(std::get<0>(kit.groups.arguments(0)), QStringLiteral("同事1、同事2、同事3等4人"));
        QCOMPARE(principalsOf(std::get<1>(kit.groups.arguments(0))),
                 (QStringList{staffNumbered(1), staffNumbered(2), staffNumbered(3), staffNumbered(4)}));
        kit.groups.failLast(std::runtime_error("x"));
        QCOMPARE(page.errorText(), QStringLiteral("创建群聊失败，请重试"));
        QVERIFY(!page.isBusy());
        page.editGroupTitle(QStringLiteral("面料群"));
        // Editing the title clears the error. The selection is untouched, so the next create needs
        // no new resolve.
        QCOMPARE(page.errorText(), std::nullopt);
        page.createGroup();
        QCOMPARE(std::get<0>(kit.groups.arguments(1)), QStringLiteral("面料群"));
        kit.groups.answerLast(QStringLiteral("room-g1"));
        QCOMPARE(page.closedWith(), QStringLiteral("room-g1"));
    }

    void addingMembersWithoutTheDirectory()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open(
            {.mode = PersonPickerMode::managementAdd, .recent = false, .existing = {staffNumbered(9)}});
        for (int number = 1; number <= 5; ++number)
            page.tapPerson(personNumbered(number));
        page.submitSelectedMembers();
        QCOMPARE(page.mainContent(), PersonPickerMainContent::submitLoading);
        // An answer that is not finalized settles nothing, even with no failures in it. The page
        // stays open with its five picks so that the same people can be sent again.
        kit.submits.answerLast({.finalized = false, .failures = {}});
        QCOMPARE(page.errorText(), QStringLiteral("正在处理，请稍候后重试"));
        QCOMPARE(page.selectedPeople().size(), 5);

        page.submitSelectedMembers();
        kit.submits.failLast(std::runtime_error("x"));
        // A failed request gets its own text, apart from the "still processing" one above.
        QCOMPARE(page.errorText(), QStringLiteral("添加成员失败，请重试"));

        page.submitSelectedMembers();
        // The failures arrive as 4, 2 and the remaining selection is 2, 4: the order of picking
        // holds, not that of the answer. Staff 1, 3 and 5 were added and leave the selection.
        kit.submits.answerLast(
            {.finalized = true,
             .failures = {
                 PersonPickerSubmissionFailure::create(staffNumbered(4), QStringLiteral("NOT_ALLOWED")),
                 PersonPickerSubmissionFailure::create(staffNumbered(2), QStringLiteral("LEFT"))}});
        QCOMPARE(principalsOf(page.selectedPeople()), (QStringList{staffNumbered(2), staffNumbered(4)}));
        // Without the directory, the list rows and the selection pane can both show why a person
        // was refused.
        QCOMPARE(page.rowFailureCode(staffNumbered(2)), QStringLiteral("LEFT"));
        QCOMPARE(page.paneFailureCode(staffNumbered(4)), QStringLiteral("NOT_ALLOWED"));
        QCOMPARE(page.errorText(), QStringLiteral("部分成员添加失败，请重试"));

        // A failure that names nobody picked is not trusted.
        page.submitSelectedMembers();
        // The answer claims to be final but names staff:7, who was not sent. It is handled like an
        // unfinished one: no pick is removed, and the two people can be sent again.
        kit.submits.answerLast(
            {.finalized = true,
             .failures = {PersonPickerSubmissionFailure::create(staffNumbered(7), QStringLiteral("X"))}});
        QCOMPARE(page.errorText(), QStringLiteral("正在处理，请稍候后重试"));
        QCOMPARE(page.selectedPeople().size(), 2);

        // The retry sends just the two who remain, so people already added are not submitted a
        // second time.
        page.submitSelectedMembers();
        QCOMPARE(principalsOf(kit.submits.argument(kit.submits.count() - 1)),
                 (QStringList{staffNumbered(2), staffNumbered(4)}));
        kit.submits.answerLast({.finalized = true, .failures = {}});
        QCOMPARE(kit.closed->size(), 1);
        // The page closes without a result, since adding members opens no room. An empty result
        // alone therefore does not mean that the user cancelled.
        QCOMPARE(page.closedWith(), std::nullopt);
    }

    void addingMembersWithTheDirectory()
    {
        PickerKit kit;
        // One of the existing members is an agent. The directory deals in staff numbers, so the
        // exclusion list checked below holds staff:9 and the page's own exclusion but not the
        // agent.
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::managementAdd,
                                              .directory = true,
                                              .existing = {staffNumbered(9), QStringLiteral("agent:a1")}});
        // The first listing of departments is started by this call, so it must come before the
        // answer on the next line.
        page.firstFrameShown();
        kit.departments.answerLast(DirectoryDepartmentPage{
            .departments = {
                departmentNamed(QStringLiteral("d-1"), {QStringLiteral("公司"), QStringLiteral("面料部")})}});
        page.toggleDepartmentSelection(page.directory()->departmentPage()->departments.front());
        // A department shows as selected at once, before any resolve. The people in it are known
        // after the answer.
        QVERIFY(page.isDepartmentSelected(QStringLiteral("d-1")));
        kit.clock.advance(150ms);
        QCOMPARE(kit.resolves.argument(0).excludedPrincipals, (QStringList{staffNumbered(9), kPickerSelf}));
        kit.resolves.answerLast(membersNumbered({2, 3, 4, 5, 6}));
        QVERIFY(page.directorySelectionReady());
        page.submitSelectedMembers();
        // Failures for 5 and 3 leave 3 and 5 selected, in the order the directory gave them. The
        // other three were added and are gone.
        kit.submits.answerLast(
            {.finalized = true,
             .failures = {
                 PersonPickerSubmissionFailure::create(staffNumbered(5), QStringLiteral("NOT_ALLOWED")),
                 PersonPickerSubmissionFailure::create(staffNumbered(3), QStringLiteral("LEFT"))}});
        QCOMPARE(principalsOf(page.selectedPeople()), (QStringList{staffNumbered(3), staffNumbered(5)}));
        QCOMPARE(page.paneFailureCode(staffNumbered(5)), QStringLiteral("NOT_ALLOWED"));
        // The rows show only the page's own codes.
        QCOMPARE(page.rowFailureCode(staffNumbered(5)), std::nullopt);
        QCOMPARE(page.errorText(), QStringLiteral("部分成员添加失败，请重试"));
        QVERIFY(!page.isBusy());

        // The clock has not moved since the failures came back: the reduced selection can be sent
        // again without waiting for another resolve.
        page.submitSelectedMembers();
        kit.submits.answerLast({.finalized = true, .failures = {}});
        QCOMPARE(kit.closed->size(), 1);
    }

    void enteringTheDepartmentsWaitsForItsOwnListing()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.firstFrameShown();
        // The second call must do nothing, or a repeated frame would load the same listing twice.
        page.firstFrameShown();
        QCOMPARE(kit.departments.count(), 1);
        QCOMPARE(kit.departments.argument(0), DirectoryDepartmentSearchRequest{});
        const DirectoryDepartmentPage root{
            .departments = {departmentNamed(QStringLiteral("d-1"), {QStringLiteral("面料部")}),
                            departmentNamed(QStringLiteral("d-2"), {QStringLiteral("辅料部")})}};
        kit.departments.answerLast(root);

        // The field has text when the departments are entered, and entering must empty it. Left in
        // place, it would sit over a listing it did not produce.
        page.editSearchText(QStringLiteral("abc"));
        page.enterDepartmentDrill();
        QCOMPARE(page.searchText(), QString());
        QCOMPARE(page.title(), QStringLiteral("按部门选择"));
        // The root listing is already loaded, yet entering asks for it again and shows loading
        // until that second answer lands.
        QCOMPARE(page.directory()->directoryPhase(), PersonPickerDirectoryPhase::loading);
        QCOMPARE(kit.departments.count(), 2);
        kit.departments.answerLast(root);
        QCOMPARE(page.directory()->directoryPhase(), PersonPickerDirectoryPhase::ready);
    }

    void walkingDownAndBackUp()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.enterDepartmentDrill();
        const DirectoryDepartment company = departmentNamed(QStringLiteral("d-1"), {QStringLiteral("公司")});
        const DirectoryDepartment fabric =
            departmentNamed(QStringLiteral("d-2"), {QStringLiteral("公司"), QStringLiteral("面料部")});
        const DirectoryDepartment knit =
            departmentNamed(QStringLiteral("d-3"),
                            {QStringLiteral("公司"), QStringLiteral("面料部"), QStringLiteral("针织组")});
        // Three steps down start three member loads straight away, with no debounce, and leave all
        // of them unanswered for the checks below.
        for (const DirectoryDepartment& department : {company, fabric, knit})
            page.drillIntoDepartment(department);
        QCOMPARE(page.openedDepartments().size(), 3);
        QCOMPARE(kit.departments.argument(kit.departments.count() - 1),
                 DirectoryDepartmentSearchRequest::create(std::nullopt, QStringLiteral("d-3")));
        QCOMPARE(kit.resolves.count(), 3);
        const DirectorySelectionRequest& members = kit.resolves.argument(2);
        // The member list covers the opened department itself and not those below it, so the
        // directory is asked without descendants. No person is named in the request either.
        const QList<DirectoryDepartmentSelection> opened{
            DirectoryDepartmentSelection{.departmentId = "d-3", .includeDescendants = false}};
        QCOMPARE(members.departments, opened);
        QCOMPARE(members.excludedPrincipals, QStringList{kPickerSelf});
        QVERIFY(members.explicitPrincipals.isEmpty());
        QVERIFY(page.areMembersLoading());

        // An earlier department's answer lands after the later load started: dropped.
        kit.resolves.answer(1, membersNumbered({7}));
        QVERIFY(page.departmentMembers().isEmpty());
        kit.resolves.answer(2, membersNumbered({5, 6}));
        QCOMPARE(principalsOf(page.departmentMembers()), (QStringList{staffNumbered(5), staffNumbered(6)}));

        // The breadcrumb "通讯录": the root listing, no members.
        page.jumpToDepartmentDepth(0);
        QVERIFY(page.openedDepartments().isEmpty());
        QCOMPARE(kit.departments.argument(kit.departments.count() - 1), DirectoryDepartmentSearchRequest{});
        QVERIFY(page.departmentMembers().isEmpty());
        // The root has no direct members to show, so going there starts no further resolve: the
        // count is still three.
        QCOMPARE(kit.resolves.count(), 3);

        // The back action at the root leaves the view with an empty field.
        page.drillIntoDepartment(company);
        page.editSearchText(QStringLiteral("x"));
        // False means the page dealt with the back action itself. The first one climbs from the
        // opened department to the root and stays in the department view.
        QVERIFY(!page.systemBack());
        QVERIFY(page.openedDepartments().isEmpty());
        QVERIFY(page.isDepartmentView());
        page.headerBack();
        QVERIFY(!page.isDepartmentView());
        QCOMPARE(page.searchText(), QString());
        QCOMPARE(kit.closed->size(), 0);
        // Back in the main view there is nothing left to step out of, so the action closes the
        // page and returns true.
        QVERIFY(page.systemBack());
        QCOMPARE(kit.closed->size(), 1);
    }

    void directMembersThatCannotBeListed_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<std::optional<qint64>>("total");
        // Too many members is not a failure here: there is no list, but the total of 120 remains
        // for the view to show.
        QTest::newRow("120 direct members")
            << int(DirectoryActionErrorCode::selectionTooLarge) << false << std::optional<qint64>(120);
        // A department without direct members is reported by the directory as a refusal. The page
        // treats it as an ordinary empty list.
        QTest::newRow("empty department")
            << int(DirectoryActionErrorCode::emptySelection) << false << std::optional<qint64>();
        // Another refusal, such as this one, does count as failed.
        QTest::newRow("forbidden") << int(DirectoryActionErrorCode::departmentNotFoundOrForbidden) << true
                                   << std::optional<qint64>();
    }
    void directMembersThatCannotBeListed()
    {
        QFETCH(int, code);
        QFETCH(bool, failed);
        QFETCH(std::optional<qint64>, total);
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.enterDepartmentDrill();
        page.drillIntoDepartment(departmentNamed(QStringLiteral("d-1"), {QStringLiteral("公司")}));
        kit.resolves.failLast(directoryRefusal(DirectoryActionErrorCode(code), total));
        QVERIFY(!page.areMembersLoading());
        QCOMPARE(page.haveMembersFailed(), failed);
        QCOMPARE(page.membersTotal(), total);
        QVERIFY(page.departmentMembers().isEmpty());
        // Loading again clears the old total at once, so 120 cannot stand beside a list that is
        // still on its way.
        page.loadDeptMembers();
        QVERIFY(page.areMembersLoading());
        QCOMPARE(page.membersTotal(), std::nullopt);
    }

    void inDirectModeDepartmentsOnlyLeadToPeople()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::direct, .directory = true});
        page.enterDepartmentDrill();
        const DirectoryDepartment company = departmentNamed(QStringLiteral("d-1"), {QStringLiteral("公司")});
        // Selecting whole departments makes no sense for a chat with one person, so in direct mode
        // the toggle is ignored.
        page.toggleDepartmentSelection(company);
        QVERIFY(!page.isDepartmentSelected(QStringLiteral("d-1")));
        page.drillIntoDepartment(company);
        kit.resolves.answerLast(membersNumbered({5}));
        // A member row behaves like a row in the main list: in direct mode the tap starts the chat
        // at once.
        page.tapPerson(page.departmentMembers().front());
        QCOMPARE(kit.directs.count(), 1);
        QCOMPARE(kit.directs.argument(0).principal, staffNumbered(5));
    }

    void aQueryInsideADepartmentSearchesTheWholeCompany()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.enterDepartmentDrill();
        page.drillIntoDepartment(departmentNamed(QStringLiteral("d-1"), {QStringLiteral("公司")}));
        // Entering and opening have both asked for listings already, so the checks below count
        // from here instead of from zero.
        const qsizetype listings = kit.departments.count();
        kit.search(QStringLiteral(" 面料 "));
        QCOMPARE(kit.departments.count(), listings + 1);
        // No parent department is passed, although d-1 is open, so the search is not narrowed to
        // it. The text is trimmed for departments and people alike.
        QCOMPARE(kit.departments.argument(listings),
                 DirectoryDepartmentSearchRequest::create(QStringLiteral("面料"), std::nullopt));
        QCOMPARE(kit.searches.argument(0), QStringLiteral("面料"));
        kit.searches.failLast(std::runtime_error("x"));
        QVERIFY(page.hasSearchFailed());
        // The retry asks for people only.
        page.retrySearch();
        // The department search had not failed, so repeating it would only throw away its listing.
        QCOMPARE(kit.departments.count(), listings + 1);
        QCOMPARE(kit.searches.count(), 2);

        // Clearing reloads the opened department's listing and its members.
        const qsizetype memberLoads = kit.resolves.count();
        // Clearing takes effect in the same call, without the debounce: both requests are checked
        // with the clock standing still.
        page.editSearchText(QString());
        QCOMPARE(kit.departments.argument(kit.departments.count() - 1),
                 DirectoryDepartmentSearchRequest::create(std::nullopt, QStringLiteral("d-1")));
        QCOMPARE(kit.resolves.count(), memberLoads + 1);

        // A query the directory refuses only marks the department search.
        kit.search(QString(129, QChar(0x9762)));
        QVERIFY(page.isDepartmentQueryRejected());
        // The people search still went out, as the third one: after the retry above, a refused
        // department query must not stop it.
        QCOMPARE(kit.searches.count(), 3);
    }

    void theSelectAllRowSelectsTheOpenedDepartment()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.enterDepartmentDrill();
        page.drillIntoDepartment(departmentNamed(QStringLiteral("d-7"), {QStringLiteral("公司")}));
        // Works on the department that is open now, so one must have been opened first. Two calls
        // cancel each other out.
        page.toggleOpenedDepartment();
        QVERIFY(page.isDepartmentSelected(QStringLiteral("d-7")));
        QCOMPARE(page.directory()->resolvePhase(), PersonPickerResolvePhase::scheduled);
        page.toggleOpenedDepartment();
        QVERIFY(!page.isDepartmentSelected(QStringLiteral("d-7")));
        // A 21st department is refused without a word to the view.
        for (int i = 0; i < 21; ++i)
            page.toggleDepartmentSelection(
                departmentNamed(QStringLiteral("x-%1").arg(i), {QStringLiteral("部")}));
        QCOMPARE(page.directory()->selectedDepartments().size(), 20);
    }

    void principalsThatAreNotCanonicalStayOutOfTheDirectory()
    {
        PickerKit kit;
        // Of the three existing members just staff:12 is canonical. The other two are left out of
        // the exclusions instead of making the directory unavailable.
        PersonPickerSession& page = kit.open(
            {.mode = PersonPickerMode::managementAdd,
             .directory = true,
             .existing = {QStringLiteral("staff:007"), QStringLiteral("team:3"), staffNumbered(12)}});
        QVERIFY(page.directory());
        // Compared as a set, so the order of the exclusions does not matter here.
        const QSet<QString> excluded{kPickerSelf, staffNumbered(12)};
        QCOMPARE(page.directory()->excludedPrincipals(), excluded);
        page.enterDepartmentDrill();
        page.drillIntoDepartment(departmentNamed(QStringLiteral("d-1"), {QStringLiteral("公司")}));
        // The member listing excludes the page's own person but not staff:12: people already
        // present still come back in an opened department, unlike in a selection to be submitted.
        QCOMPARE(kit.resolves.argument(0).excludedPrincipals, QStringList{kPickerSelf});
    }

    void closingDropsEveryLateAnswer()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({.mode = PersonPickerMode::group, .directory = true});
        page.firstFrameShown();
        kit.search(QStringLiteral("周"));
        // By now three requests are unanswered and this tap has a resolve waiting, so closing is
        // tested against both late answers and a running timer.
        page.tapPerson(personNumbered(3));
        page.headerClose();
        QCOMPARE(kit.closed->size(), 1);
        QCOMPARE(page.closedWith(), std::nullopt);
        QVERIFY(page.directory()->isDisposed());
        // The spy starts after the close, so the signals of closing itself are not counted and
        // anything it records is a late change.
        QSignalSpy changes(&page, &PersonPickerSession::changed);
        kit.recents.answerLast(ImPeoplePage{.items = {personNumbered(1)}});
        kit.searches.answerLast({personNumbered(2)});
        kit.departments.answerLast(DirectoryDepartmentPage{});
        // A second is well past the 150 ms of the resolve, so a count of zero means that closing
        // cancelled it.
        kit.clock.advance(1s);
        QCOMPARE(kit.resolves.count(), 0);
        QCOMPARE(changes.size(), 0);
        QVERIFY(page.recentPeople().isEmpty());
        QVERIFY(page.searchResults().isEmpty());
        // Closing twice must not emit closed again, or the owner would handle one result two
        // times.
        page.headerClose();
        QCOMPARE(kit.closed->size(), 1);
    }

    void nothingButTheSpinnerWhileBusy()
    {
        PickerKit kit;
        PersonPickerSession& page = kit.open({});
        kit.recents.answerLast(ImPeoplePage{.items = {personNumbered(1)}});
        // The chat request is never answered, so the page stays busy through every call that
        // follows.
        page.tapPerson(personNumbered(1));
        page.headerBack();
        page.headerClose();
        // False although nothing was left: on a busy page the back action is swallowed, not passed
        // on, so the answer of the running request still finds the page open.
        QVERIFY(!page.systemBack());
        page.openAgentView();
        QVERIFY(!page.isAgentView());
        QCOMPARE(kit.closed->size(), 0);
    }
};

// No widgets are created here, so a core application is enough. The moc include below must stay,
// as the test class with Q_OBJECT lives in this source file.
QTEST_GUILESS_MAIN(TestPersonPickerSession)
#include "tst_person_picker_session.moc"
