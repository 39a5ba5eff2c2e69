// The directory side of a picker's selection: one resolve after a burst of changes, the
// requests it sends, the answers it accepts, people taken out of departments, the request ids,
// a member-adding outcome, and nothing at all after dispose.

#include "base/errors.h"
#include "net/identity/quorlin_identity_api.h"
#include "picker_test_kit.h"
#include "state/picker/person_picker_directory_controller.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

using DirectoryResolveCalls = ScriptedCalls<DirectorySelectionSnapshot, DirectorySelectionRequest>;
using DirectorySearchCalls = ScriptedCalls<DirectoryDepartmentPage, DirectoryDepartmentSearchRequest>;

QString staffOf(int number) { return QStringLiteral("staff:%1").arg(number); }

PersonPickerPrincipal pickOf(int number)
{
    return PersonPickerPrincipal::create(staffOf(number), QStringLiteral("同事%1").arg(number));
}

// Only the id is set. The first test shows that a department picked this way is asked for with its
// descendants.
PersonPickerDepartmentIntent departmentOf(const QString& id)
{
    return PersonPickerDepartmentIntent{.departmentId = id};
}

// The total follows the number of members unless one is given, which lets a test build an answer
// whose total contradicts its members.
DirectorySelectionSnapshot snapshotOf(const QList<int>& numbers, std::optional<int> total = std::nullopt)
{
    DirectorySelectionSnapshot snapshot;
    snapshot.uniqueTotal = total.value_or(int(numbers.size()));
    for (const int number : numbers)
        snapshot.members.append(DirectorySelectionMember{.principal = staffOf(number),
                                                         .name = QStringLiteral("同事%1").arg(number),
                                                         .departmentName = QStringLiteral("面料部")});
    return snapshot;
}

// Carries the two details the controller keeps for a selection that is too large: the directory
// code and the number of people it would have held.
IdentityApiException tooLargeFailure(qint64 total)
{
    return IdentityApiException(
        IdentityApiErrorKind::rejected,
        {.actionCode = 46005,
         .directoryCode = directoryCodeText(DirectoryActionErrorCode::selectionTooLarge),
         .uniqueTotal = total});
}

// Gives 16 equal bytes that differ from those of the call before. The counter runs on through all
// tests of the process, so a test can check the form of a request id or compare two ids, but not
// expect a certain value.
QByteArray countingRandom()
{
    static int next = 0;
    return QByteArray(16, char(++next));
}

// The member order matters. The fake clock is installed before the controller is built, and the
// scripted calls come before it because it holds functions that point to them. On the way out the
// controller goes first, and the calls still waiting are failed after that.
struct DirectoryKit {
    FakeClock clock;
    ScopedClock scoped{clock};
    DirectorySearchCalls searches;
    DirectoryResolveCalls resolves;
    PersonPickerDirectoryController controller;
    QSignalSpy notifications{&controller, &PersonPickerDirectoryController::changed};

    // staff:1 stands for the signed-in user, so tests that pick people normally start at a higher
    // number.
    explicit DirectoryKit(QStringList excluded = {staffOf(1)})
        : controller(searches.function(), excluded, resolves.function(), &countingRandom)
    {
    }

    QStringList resolvedPrincipals() const { return controller.resolvedPeople().keys(); }
    // Picks and resolves `numbers` into the selection.
    void resolveAs(const QList<int>& numbers)
    {
        for (const int number : numbers)
            controller.selectExplicit(pickOf(number));
        // A resolve is sent 150 ms after the last change. The wait has to come before the answer,
        // because answerLast needs a call to have been recorded.
        clock.advance(150ms);
        resolves.answerLast(snapshotOf(numbers));
    }
};

} // namespace

class TestPersonPickerDirectoryController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBurstOfChangesSendsOneSortedRequest()
    {
        // The exclusions are given out of order on purpose, to see them sorted in the request.
        DirectoryKit kit({staffOf(22), staffOf(3)});
        kit.controller.selectDepartment(departmentOf(QStringLiteral("d-b")));
        // The next change comes 100 ms into the wait and starts it anew. The 149 ms that follow
        // would pass the first deadline, as 249 ms have gone by since the first change, yet
        // nothing may be sent until the last millisecond.
        kit.clock.advance(100ms);
        kit.controller.selectDepartment(departmentOf(QStringLiteral("d-a")));
        kit.controller.selectExplicit(pickOf(10));
        kit.controller.selectExplicit(pickOf(9));
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::scheduled);
        kit.clock.advance(149ms);
        QCOMPARE(kit.resolves.count(), 0);
        kit.clock.advance(1ms);
        QCOMPARE(kit.resolves.count(), 1);
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::resolving);

        const DirectorySelectionRequest& request = kit.resolves.argument(0);
        // Departments keep the order in which they were picked, d-b before d-a, while people are
        // sorted.
        QCOMPARE(request.departments,
                 (QList<DirectoryDepartmentSelection>{{.departmentId = "d-b", .includeDescendants = true},
                                                      {.departmentId = "d-a", .includeDescendants = true}}));
        // Sorted by number and not as text, where "staff:10" would come before "staff:9".
        QCOMPARE(request.explicitPrincipals, (QStringList{staffOf(9), staffOf(10)}));
        QCOMPARE(request.excludedPrincipals, (QStringList{staffOf(3), staffOf(22)}));

        kit.resolves.answer(0, snapshotOf({4, 9, 10}));
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::ready);
        QCOMPARE(kit.resolvedPrincipals(), (QStringList{staffOf(4), staffOf(9), staffOf(10)}));
        // Accepting an answer must not count as a change, or it would schedule another resolve.
        kit.clock.advance(1s);
        QCOMPARE(kit.resolves.count(), 1);
    }

    void departmentsAreCountedAndNotRepeated()
    {
        DirectoryKit kit;
        // Fills the selection to its limit with d-0 to d-19. The clock stands still, so no resolve
        // is sent and the notifications counted below come from the calls alone.
        for (int i = 0; i < 20; ++i)
            kit.controller.selectDepartment(departmentOf(QStringLiteral("d-%1").arg(i)));
        const qsizetype before = kit.notifications.size();
        // The selection is full, yet a department already in it is passed over quietly: being a
        // repeat is decided before the limit is.
        kit.controller.selectDepartment(departmentOf(QStringLiteral("d-3")));
        QCOMPARE(kit.notifications.size(), before);
        try {
            kit.controller.selectDepartment(departmentOf(QStringLiteral("d-20")));
            QFAIL("a 21st department was taken");
        } catch (const StateError& error) {
            QCOMPARE(error.message(), QStringLiteral("at most 20 departments may be selected"));
        }
        QCOMPARE(kit.controller.selectedDepartments().size(), 20);
        // The refused department must have left nothing behind, neither an entry nor a
        // notification.
        QCOMPARE(kit.notifications.size(), before);
    }

    void noIntentLeftClearsAtOnceWithoutARequest()
    {
        DirectoryKit kit;
        kit.controller.selectDepartment(departmentOf(QStringLiteral("d-1")));
        kit.controller.selectExplicit(pickOf(5));
        kit.clock.advance(150ms);
        kit.resolves.answerLast(snapshotOf({5, 6}));
        QCOMPARE(kit.resolvedPrincipals().size(), 2);

        // One pick is still left after this, so a new resolve is scheduled. Removing that pick as
        // well must cancel it and empty the people at once.
        kit.controller.removeDepartment(QStringLiteral("d-1"));
        kit.controller.removeExplicit(staffOf(5));
        QCOMPARE(kit.controller.hasIntent(), false);
        QCOMPARE(kit.resolvedPrincipals(), QStringList());
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::idle);
        kit.clock.advance(1s);
        // Still the one call from the start: the resolve scheduled by the first removal was never
        // sent.
        QCOMPARE(kit.resolves.count(), 1);
    }

    void answersThatBreakTheContractAreFailures_data()
    {
        QTest::addColumn<QList<int>>("members");
        QTest::addColumn<int>("total");
        // The total is larger than the list, so the answer would leave someone out.
        QTest::newRow("total 3, two members") << QList<int>{4, 5} << 3;
        // staff:1 is excluded by the kit. The total matches the members, so only the exclusion is
        // broken.
        QTest::newRow("an excluded member") << QList<int>{1, 5} << 2;
        QTest::newRow("more than 50") << [] {
            QList<int> many;
            // 2 to 52 makes 51 people, and the total given is 51 too, so only the limit of 50 is
            // broken.
            for (int i = 2; i < 53; ++i)
                many.append(i);
            return many;
        }() << 51;
    }
    void answersThatBreakTheContractAreFailures()
    {
        QFETCH(QList<int>, members);
        QFETCH(int, total);
        DirectoryKit kit;
        // Puts a good answer in place first, so that the refused one has something it could
        // wrongly replace.
        kit.resolveAs({7});
        kit.controller.selectExplicit(pickOf(5));
        kit.clock.advance(150ms);
        kit.resolves.answerLast(snapshotOf(members, total));
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::failed);
        // Whatever rule was broken, the picker shows the same general code and no details.
        QCOMPARE(kit.controller.resolveError(),
                 PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::directoryUnavailable});
        // The earlier resolved people stay.
        QCOMPARE(kit.resolvedPrincipals(), QStringList{staffOf(7)});

        kit.controller.retryResolve();
        // The retry waits 150 ms like any other change, but the error is gone as soon as it is
        // asked for.
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::scheduled);
        QCOMPARE(kit.controller.resolveError(), std::nullopt);
        kit.clock.advance(150ms);
        kit.resolves.answerLast(snapshotOf({5, 7}));
        QCOMPARE(kit.resolvedPrincipals(), (QStringList{staffOf(5), staffOf(7)}));
    }

    void failuresBecomeSafeCodes()
    {
        DirectoryKit kit;
        kit.controller.selectDepartment(departmentOf(QStringLiteral("d-1")));
        kit.clock.advance(150ms);
        // A directory code the controller knows is kept together with its total, and this one has
        // a phase of its own.
        kit.resolves.failLast(tooLargeFailure(73));
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::tooLarge);
        QCOMPARE(kit.controller.resolveError(),
                 (PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::selectionTooLarge,
                                                 .uniqueTotal = 73}));

        // A selection that was too large can be retried unchanged, so this phase does not block
        // the next resolve.
        kit.controller.retryResolve();
        kit.clock.advance(150ms);
        // An error of another kind keeps neither its text nor the earlier total of 73; only the
        // general code is left.
        kit.resolves.failLast(std::runtime_error("socket closed"));
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::failed);
        QCOMPARE(kit.controller.resolveError(),
                 PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::directoryUnavailable});
    }

    void aRequestThatCannotBeBuiltFailsAsInvalid()
    {
        DirectoryKit kit;
        // 2 to 52 makes 51 picks, one more than a selection of 50. The picks themselves are taken,
        // and only building the request fails.
        for (int number = 2; number <= 52; ++number)
            kit.controller.selectExplicit(pickOf(number));
        kit.clock.advance(150ms);
        // The failure is found before anything is sent, which is why it is invalidRequest and not
        // an answer from the directory.
        QCOMPARE(kit.resolves.count(), 0);
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::failed);
        QCOMPARE(kit.controller.resolveError(),
                 PersonPickerSafeDirectoryError{.code = DirectoryActionErrorCode::invalidRequest});
    }

    // Taking someone out remembers the departments selected at that moment, here A and B. The
    // exclusion lasts while either of them is still selected; C, added later, does not prolong it.
    void aPersonTakenOutComesBackWhenEveryDepartmentOfThatMomentGoes()
    {
        DirectoryKit kit;
        kit.controller.selectDepartment(departmentOf(QStringLiteral("A")));
        kit.controller.selectDepartment(departmentOf(QStringLiteral("B")));
        kit.clock.advance(150ms);
        kit.resolves.answerLast(snapshotOf({4, 5}));

        kit.controller.excludeResolved(staffOf(5));
        // The person disappears at once, before the clock has moved and a new resolve could
        // answer.
        QCOMPARE(kit.resolvedPrincipals(), QStringList{staffOf(4)});
        kit.clock.advance(150ms);
        // The second request holds the fixed exclusion staff:1 and the new one, staff:5.
        QCOMPARE(kit.resolves.argument(1).excludedPrincipals, (QStringList{staffOf(1), staffOf(5)}));

        kit.controller.removeDepartment(QStringLiteral("A"));
        kit.clock.advance(150ms);
        // A is gone but B is still selected, so staff:5 stays excluded.
        QCOMPARE(kit.resolves.argument(2).excludedPrincipals, (QStringList{staffOf(1), staffOf(5)}));
        // C comes in before B goes, so the selection is never empty in between and the exclusion
        // cannot vanish merely because everything was cleared.
        kit.controller.selectDepartment(departmentOf(QStringLiteral("C")));
        kit.controller.removeDepartment(QStringLiteral("B"));
        kit.clock.advance(150ms);
        // Neither A nor B is left, so staff:5 may be found again through C. The fixed exclusion
        // remains.
        QCOMPARE(kit.resolves.argument(3).excludedPrincipals, QStringList{staffOf(1)});
        QCOMPARE(kit.controller.excludedPrincipals(), QSet<QString>{staffOf(1)});
    }

    void anExplicitPickTakenOutWithoutDepartmentsLeavesNoExclusion()
    {
        DirectoryKit kit;
        kit.resolveAs({4});
        // Nobody but the pick itself brought staff:4 in. Removing the pick is enough, and with no
        // department selected there is nothing an exclusion could be tied to.
        kit.controller.excludeResolved(staffOf(4));
        QCOMPARE(kit.controller.hasIntent(), false);
        QCOMPARE(kit.controller.excludedPrincipals(), QSet<QString>{staffOf(1)});
        // Not resolved and not explicit: nothing happens.
        const qsizetype before = kit.notifications.size();
        // The count is compared because even a needless notification would show that something was
        // treated as a change.
        kit.controller.excludeResolved(staffOf(8));
        QCOMPARE(kit.notifications.size(), before);
        // The signed-in user cannot be picked.
        kit.controller.selectExplicit(pickOf(1));
        QCOMPARE(kit.controller.hasIntent(), false);
    }

    void requestIdsStayWithTheirPerson()
    {
        DirectoryKit kit;
        kit.resolveAs({4});
        // Copied out of the map, because the entry is removed further down.
        const QString first = kit.controller.resolvedPeople().find(staffOf(4))->clientRequestId;
        QVERIFY(first.startsWith(QStringLiteral("picker-item-")));
        // The prefix has 12 characters and the 16 random bytes give 32 hex digits, 44 in all.
        QCOMPARE(first.size(), 44);
        QVERIFY(QRegularExpression(QStringLiteral("^picker-item-[0-9a-f]{32}$")).match(first).hasMatch());

        kit.controller.excludeResolved(staffOf(4));
        kit.resolveAs({4});
        // The random source gives other bytes each time, so an equal id can only have been
        // remembered from before the person was taken out.
        QCOMPARE(kit.controller.resolvedPeople().find(staffOf(4))->clientRequestId, first);
    }

    void aBlankMemberNameIsTheStaffNumber()
    {
        DirectoryKit kit;
        kit.controller.selectExplicit(pickOf(12));
        kit.clock.advance(150ms);
        DirectorySelectionSnapshot snapshot = snapshotOf({12});
        // Blanks count as no name, and the replacement is built from the number in "staff:12".
        snapshot.members[0].name = QStringLiteral("  ");
        snapshot.members[0].departmentName.clear();
        kit.resolves.answerLast(snapshot);
        const PersonPickerPrincipal& person = kit.controller.resolvedPeople().find(staffOf(12))->person;
        QCOMPARE(person.name, QStringLiteral("员工 12"));
        // An empty department name becomes no department at all, so nobody has to tell an empty
        // text from an absent one.
        QCOMPARE(person.department, std::nullopt);
    }

    void aFinalOutcomeKeepsOnlyThePeopleWhoFailed()
    {
        DirectoryKit kit;
        kit.controller.selectDepartment(departmentOf(QStringLiteral("d-1")));
        kit.clock.advance(150ms);
        // Five people come from the department and none was picked by hand, so the explicit picks
        // found below can only have been made by the outcome.
        kit.resolves.answerLast(snapshotOf({2, 3, 4, 5, 6}));
        kit.controller.applyMemberAddOutcome(
            {.finalized = true,
             .failures = {
                 PersonPickerSubmissionFailure::create(staffOf(5), QStringLiteral("NOT_ALLOWED")),
                 PersonPickerSubmissionFailure::create(staffOf(3), QStringLiteral("LEFT_COMPANY"))}});
        QCOMPARE(kit.controller.submissionPhase(), PersonPickerSubmissionPhase::finalizedWithFailures);
        // No new resolve was needed: the remaining people are a part of those already resolved.
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::ready);
        QCOMPARE(kit.resolvedPrincipals(), (QStringList{staffOf(3), staffOf(5)}));
        QCOMPARE(kit.controller.resolvedPeople().find(staffOf(3))->failureCode,
                 QStringLiteral("LEFT_COMPANY"));
        QCOMPARE(kit.controller.resolvedPeople().find(staffOf(5))->failureCode,
                 QStringLiteral("NOT_ALLOWED"));
        // The two who failed become explicit picks and the department is dropped. Were it kept,
        // the next resolve would bring back the three who were added.
        QCOMPARE(kit.controller.explicitPeople().keys(), (QStringList{staffOf(3), staffOf(5)}));
        QVERIFY(kit.controller.selectedDepartments().isEmpty());
        kit.clock.advance(1s);
        // Rebuilding the selection from an outcome must not schedule a resolve the way a user's
        // change does.
        QCOMPARE(kit.resolves.count(), 1);

        // Adding them again without failures empties everything.
        kit.controller.applyMemberAddOutcome({.finalized = true, .failures = {}});
        // With no failures nobody is kept, so the same rule leaves an empty selection and an idle
        // resolve.
        QCOMPARE(kit.controller.submissionPhase(), PersonPickerSubmissionPhase::finalizedSuccess);
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::idle);
        QVERIFY(kit.resolvedPrincipals().isEmpty());
        QCOMPARE(kit.controller.hasIntent(), false);
    }

    // Each row breaks one condition of a usable outcome: it must be final, and each failure must
    // name someone who was resolved, once only.
    void outcomesThatDoNotMatchAreAmbiguous_data()
    {
        QTest::addColumn<bool>("finalized");
        QTest::addColumn<QStringList>("failing");
        QTest::newRow("not final") << false << QStringList{};
        // The selection holds staff:3 and staff:4, so a failure for staff:9 fits nobody in it.
        QTest::newRow("not resolved") << true << QStringList{staffOf(9)};
        QTest::newRow("twice") << true << QStringList{staffOf(3), staffOf(3)};
    }
    void outcomesThatDoNotMatchAreAmbiguous()
    {
        QFETCH(bool, finalized);
        QFETCH(QStringList, failing);
        DirectoryKit kit;
        kit.resolveAs({3, 4});
        PersonPickerSubmissionOutcome outcome{.finalized = finalized, .failures = {}};
        for (const QString& principal : failing)
            outcome.failures.append(PersonPickerSubmissionFailure::create(principal, QStringLiteral("X")));
        // An outcome that cannot be matched says nothing certain about who was added, so people,
        // picks and resolve phase must all stay as they were.
        kit.controller.applyMemberAddOutcome(outcome);
        QCOMPARE(kit.controller.submissionPhase(), PersonPickerSubmissionPhase::ambiguous);
        QCOMPARE(kit.resolvedPrincipals(), (QStringList{staffOf(3), staffOf(4)}));
        QCOMPARE(kit.controller.explicitPeople().keys(), (QStringList{staffOf(3), staffOf(4)}));
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::ready);
        // A change of the selection makes the submission idle again.
        kit.controller.excludeResolved(staffOf(4));
        QCOMPARE(kit.controller.submissionPhase(), PersonPickerSubmissionPhase::idle);
    }

    void departmentSearchesTakeOnlyTheLatestAnswer()
    {
        DirectoryKit kit;
        const auto root = DirectoryDepartmentSearchRequest::create(std::nullopt, std::nullopt);
        const auto search = DirectoryDepartmentSearchRequest::create(QStringLiteral("面料"), std::nullopt);
        const DirectoryDepartmentPage rootPage{
            .departments = {{.departmentId = "d-1", .name = "面料部", .path = {"公司", "面料部"}}}};
        // guardedStart begins the search without waiting for it, so two searches can be under way
        // at once.
        guardedStart(kit.controller.searchDepartments(root));
        guardedStart(kit.controller.searchDepartments(search));
        QCOMPARE(kit.controller.directoryPhase(), PersonPickerDirectoryPhase::loading);
        // The answer to the older search comes first and must be passed over: the page stays empty
        // and the phase still belongs to the newer search.
        kit.searches.answer(0, rootPage);
        QCOMPARE(kit.controller.directoryPhase(), PersonPickerDirectoryPhase::loading);
        QCOMPARE(kit.controller.departmentPage(), std::nullopt);
        kit.searches.answer(1, rootPage);
        QCOMPARE(kit.controller.directoryPhase(), PersonPickerDirectoryPhase::ready);
        QCOMPARE(kit.controller.departmentPage(), rootPage);

        // A failure keeps the page; the retry asks the same again.
        guardedStart(kit.controller.searchDepartments(root));
        kit.searches.failLast(IdentityApiException(
            IdentityApiErrorKind::rejected,
            {.directoryCode = directoryCodeText(DirectoryActionErrorCode::departmentNotFoundOrForbidden)}));
        QCOMPARE(kit.controller.directoryPhase(), PersonPickerDirectoryPhase::failed);
        QCOMPARE(kit.controller.directoryError()->code,
                 DirectoryActionErrorCode::departmentNotFoundOrForbidden);
        // The last good page outlives the failure, so there is still something to show next to the
        // error.
        QCOMPARE(kit.controller.departmentPage(), rootPage);
        guardedStart(kit.controller.retryDepartmentSearch());
        QCOMPARE(kit.searches.count(), 4);
        // Calls 0 and 2 asked for the root and call 1 for the text. The retry repeats the one that
        // failed last, and its error is cleared before any answer comes. Call 3 stays unanswered
        // and is failed when the kit goes.
        QCOMPARE(kit.searches.argument(3), root);
        QCOMPARE(kit.controller.directoryError(), std::nullopt);
    }

    void afterDisposeNothingChangesAndNobodyHears()
    {
        DirectoryKit kit;
        guardedStart(kit.controller.searchDepartments(
            DirectoryDepartmentSearchRequest::create(std::nullopt, std::nullopt)));
        kit.controller.selectExplicit(pickOf(4));
        kit.clock.advance(150ms);
        QCOMPARE(kit.resolves.count(), 1);
        // The first resolve is still under way when this change schedules another, so dispose
        // meets a running request, a waiting timer and a running search together.
        kit.controller.selectExplicit(pickOf(5));
        kit.controller.dispose();
        // Counted after dispose, so notifications from the steps before it do not matter.
        const qsizetype before = kit.notifications.size();
        kit.resolves.answer(0, snapshotOf({4}));
        kit.searches.answer(0, DirectoryDepartmentPage{});
        kit.clock.advance(1s);
        QCOMPARE(kit.resolves.count(), 1);
        QCOMPARE(kit.notifications.size(), before);
        // Both phases stay frozen where dispose found them: the scheduled resolve is never sent,
        // and the search never leaves loading.
        QCOMPARE(kit.controller.resolvePhase(), PersonPickerResolvePhase::scheduled);
        QCOMPARE(kit.controller.directoryPhase(), PersonPickerDirectoryPhase::loading);
        // Changes made after dispose are passed over quietly instead of throwing.
        kit.controller.selectExplicit(pickOf(6));
        QVERIFY(!kit.controller.explicitPeople().contains(staffOf(6)));
        QCOMPARE(kit.notifications.size(), before);
    }

    void initiallyExcludedPrincipalsMustBeCanonical()
    {
        try {
            // The constructor itself refuses the list, so the empty functions are never called.
            // staff:1 passes and staff:01 is refused for its leading zero, as the shown value
            // confirms.
            PersonPickerDirectoryController controller({}, {staffOf(1), QStringLiteral("staff:01")}, {});
            QFAIL("a non-canonical principal was taken");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), QStringLiteral("principal"));
            QCOMPARE(error.message(), QStringLiteral("must be canonical staff:<positive integer>"));
            QCOMPARE(error.shownValue(), QStringLiteral("staff:01"));
        }
    }
};

// The controller needs an event loop but no window, so this runs on a core application without a
// display.
QTEST_GUILESS_MAIN(TestPersonPickerDirectoryController)
#include "tst_person_picker_directory_controller.moc"
