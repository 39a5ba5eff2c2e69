// The pure core of update control: transitions, the appcast item policy, the answer to
// "updateNow" and the run path test.

#include "host/update/update_state_machine.h"

#include <QTest>

using namespace vandrel;

// Checks the pure update functions by feeding them tables of input and expected result, and drives
// the state machine event by event. A function ending in _data fills rows that the test of the
// same name reads back with QFETCH, so column names and types must agree in both. The table-driven
// transition test builds a fresh machine for each row, so rows don't influence one another and can
// run alone. The two enums are registered as metatypes because QTest carries column values in that
// form.
Q_DECLARE_METATYPE(vandrel::UpdateWireState)
Q_DECLARE_METATYPE(vandrel::UpdateNowAction)

class TestUpdateStateMachine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eventsMoveTheSnapshot_data();
    void eventsMoveTheSnapshot();
    void progressWithoutValueIsAChangeOnlyOnce();
    void checkStartedAlwaysChangesAndCounts();
    void noUpdateReasonFromRawValues();
    void policyOfAnItem_data();
    void policyOfAnItem();
    void updateNowDecision_data();
    void updateNowDecision();
    void runPaths_data();
    void runPaths();
};

namespace {

// A machine that found 2.0+20 and is downloading at 40 %.
UpdateStateMachine machineMidDownload()
{
    UpdateStateMachine machine;
    // The order matters: starting a check clears the version, so the update has to be found after
    // it. This one check also brings the revision to 1, which is the count the transition rows
    // start from.
    machine.apply(UpdateEvent::checkStarted());
    machine.apply(UpdateEvent::updateFound(QStringLiteral("2.0+20")));
    machine.apply(UpdateEvent::downloadProgress(0.4));
    return machine;
}

} // namespace

void TestUpdateStateMachine::eventsMoveTheSnapshot_data()
{
    // Position in the event list of eventsMoveTheSnapshot(). The table and that list must keep the
    // same order, so an event inserted in the middle means renumbering the rows after it.
    QTest::addColumn<int>("eventIndex");
    QTest::addColumn<UpdateWireState>("state");
    // An absent optional is written as "-" because the column holds a plain string; the test turns
    // a missing value into the same mark before comparing.
    QTest::addColumn<QString>("availableVersion"); // "-" for none
    QTest::addColumn<QString>("failureKind");      // "-" for none
    QTest::addColumn<qint64>("checkRevision");

    // The prepared machine has already made one check, so a second start gives revision 2. The
    // version 2.0+20 it had found is dropped, as a new check knows nothing yet.
    QTest::newRow("checkStarted clears and counts") << 0 << UpdateWireState::checking << "-"
                                                    << "-" << qint64(2);
    QTest::newRow("updateFound with version") << 1 << UpdateWireState::found << "3.0+30"
                                              << "-" << qint64(1);
    // An event without a version says nothing new about it, so the 2.0+20 found earlier stays in
    // place. The row before shows the other case, where 3.0+30 replaces it.
    QTest::newRow("updateFound without version keeps") << 2 << UpdateWireState::found << "2.0+20"
                                                       << "-" << qint64(1);
    QTest::newRow("autoDownloadStarted") << 3 << UpdateWireState::downloading << "3.0+30"
                                         << "-" << qint64(1);
    QTest::newRow("readyToInstall without version keeps") << 4 << UpdateWireState::readyToInstall << "2.0+20"
                                                          << "-" << qint64(1);
    // Being up to date removes the available version, unlike the failures below, which keep
    // 2.0+20.
    QTest::newRow("on latest version") << 5 << UpdateWireState::latest << "-"
                                       << "-" << qint64(1);
    QTest::newRow("newer than latest is latest") << 6 << UpdateWireState::latest << "-"
                                                 << "-" << qint64(1);
    // A reason that isn't understood must not pass for being up to date: it ends in checkFailed
    // with a failure kind of its own.
    QTest::newRow("unknown reason fails, keeps version") << 7 << UpdateWireState::checkFailed << "2.0+20"
                                                         << "unknownNoUpdateReason" << qint64(1);
    QTest::newRow("system too old") << 8 << UpdateWireState::checkFailed << "2.0+20"
                                    << "systemTooOld" << qint64(1);
    QTest::newRow("system too new") << 9 << UpdateWireState::checkFailed << "2.0+20"
                                    << "systemTooNew" << qint64(1);
    QTest::newRow("hardware") << 10 << UpdateWireState::checkFailed << "2.0+20"
                              << "hardwareUnsupported" << qint64(1);
    // Here the kind is the text given to the event, whereas the rows for noUpdate expect a kind
    // derived from the reason.
    QTest::newRow("checkFailed carries its kind") << 11 << UpdateWireState::checkFailed << "2.0+20"
                                                  << "updaterError" << qint64(1);
    QTest::newRow("verifyFailed") << 12 << UpdateWireState::verifyFailed << "2.0+20"
                                  << "verifyFailed" << qint64(1);
}

void TestUpdateStateMachine::eventsMoveTheSnapshot()
{
    QFETCH(int, eventIndex);
    QFETCH(UpdateWireState, state);
    QFETCH(QString, availableVersion);
    QFETCH(QString, failureKind);
    QFETCH(qint64, checkRevision);

    // One event per table row, in row order. The update events carry 3.0+30 or nothing, so a
    // replaced version can be told from the kept 2.0+20.
    const std::vector<UpdateEvent> events{
        UpdateEvent::checkStarted(),
        UpdateEvent::updateFound(QStringLiteral("3.0+30")),
        UpdateEvent::updateFound(std::nullopt),
        UpdateEvent::autoDownloadStarted(QStringLiteral("3.0+30")),
        UpdateEvent::readyToInstall(std::nullopt),
        UpdateEvent::noUpdate(NoUpdateReason::onLatestVersion),
        UpdateEvent::noUpdate(NoUpdateReason::onNewerThanLatestVersion),
        UpdateEvent::noUpdate(NoUpdateReason::unknown),
        UpdateEvent::noUpdate(NoUpdateReason::systemTooOld),
        UpdateEvent::noUpdate(NoUpdateReason::systemTooNew),
        UpdateEvent::noUpdate(NoUpdateReason::hardwareUnsupported),
        UpdateEvent::checkFailed(QStringLiteral("updaterError")),
        UpdateEvent::verifyFailed(),
    };
    UpdateStateMachine machine = machineMidDownload();
    // apply() returns whether the snapshot changed, and each of these events must change the
    // prepared one. at() throws on an index outside the list, so a row without its event fails
    // instead of reading past the end.
    QVERIFY(machine.apply(events.at(std::size_t(eventIndex))));
    const UpdateMachineSnapshot& s = machine.snapshot();
    QCOMPARE(s.state, state);
    QCOMPARE(s.availableVersion.value_or(QStringLiteral("-")), availableVersion);
    QCOMPARE(s.failureKind.value_or(QStringLiteral("-")), failureKind);
    QCOMPARE(s.checkRevision, checkRevision);
    // Only a download carries progress; every other event clears the 40 %.
    QVERIFY(!s.progress.has_value());
}

void TestUpdateStateMachine::progressWithoutValueIsAChangeOnlyOnce()
{
    UpdateStateMachine machine = machineMidDownload();
    // Going from 40 % to an unknown fraction is a change, although the state stays downloading.
    // Repeating the unknown fraction is not, and neither is repeating 0.5 further down.
    QVERIFY(machine.apply(UpdateEvent::downloadProgress(std::nullopt)));
    QCOMPARE(machine.snapshot().state, UpdateWireState::downloading);
    QVERIFY(!machine.snapshot().progress);
    QVERIFY(!machine.apply(UpdateEvent::downloadProgress(std::nullopt)));
    QVERIFY(machine.apply(UpdateEvent::downloadProgress(0.5)));
    QVERIFY(!machine.apply(UpdateEvent::downloadProgress(0.5)));
    // Progress events carry no version, so the one found before the download must survive all four
    // of them.
    QCOMPARE(machine.snapshot().availableVersion, std::optional<QString>(QStringLiteral("2.0+20")));
}

void TestUpdateStateMachine::checkStartedAlwaysChangesAndCounts()
{
    UpdateStateMachine machine;
    // A new machine equals a default snapshot. The loop relies on its revision starting at 0,
    // since the first check must give 1.
    QCOMPARE(machine.snapshot(), UpdateMachineSnapshot{});
    for (qint64 i = 1; i <= 3; ++i) {
        // The second and third start find the machine already checking, yet still count as changes
        // because the revision moves on: 1, 2, 3.
        QVERIFY(machine.apply(UpdateEvent::checkStarted()));
        QCOMPARE(machine.snapshot().checkRevision, i);
    }
    // A failure has no such counter, so the same failure with the same kind changes the snapshot
    // once and is then reported as no change.
    QVERIFY(machine.apply(UpdateEvent::checkFailed(QStringLiteral("updaterError"))));
    QVERIFY(!machine.apply(UpdateEvent::checkFailed(QStringLiteral("updaterError"))));
}

// Raw values arrive as plain integers, so numbers outside the known range have to land somewhere.
// Both -1 and 6, one past the highest value with a meaning here, become unknown, just like 0.
void TestUpdateStateMachine::noUpdateReasonFromRawValues()
{
    QCOMPARE(noUpdateReasonFromRaw(0), NoUpdateReason::unknown);
    QCOMPARE(noUpdateReasonFromRaw(2), NoUpdateReason::onNewerThanLatestVersion);
    QCOMPARE(noUpdateReasonFromRaw(5), NoUpdateReason::hardwareUnsupported);
    QCOMPARE(noUpdateReasonFromRaw(6), NoUpdateReason::unknown);
    QCOMPARE(noUpdateReasonFromRaw(-1), NoUpdateReason::unknown);
}

void TestUpdateStateMachine::policyOfAnItem_data()
{
    QTest::addColumn<QString>("policy");  // "-" for none
    // Absent and empty are different inputs: "-" becomes no value, while "" becomes a present but
    // empty string.
    QTest::addColumn<QString>("minimum"); // "-" for none
    QTest::addColumn<bool>("signedFeed");
    QTest::addColumn<QString>("expected"); // "auto", "notify" or "rejected"

    QTest::newRow("auto without minimum") << "auto"
                                          << "-" << true << "auto";
    // For auto, an empty minimum counts the same as none. A minimum with content makes the item
    // invalid, even when it equals the item's own version, as the next row shows with 57.
    QTest::newRow("auto with empty minimum") << "auto"
                                             << "" << true << "auto";
    QTest::newRow("auto with a minimum") << "auto"
                                         << "57" << true << "rejected";
    // notify is accepted when the minimum equals the item's own version, which policyOfAnItem()
    // sets to 57. With 56 or an empty minimum the item is rejected.
    QTest::newRow("notify with own version") << "notify"
                                             << "57" << true << "notify";
    QTest::newRow("notify with other version") << "notify"
                                               << "56" << true << "rejected";
    QTest::newRow("notify with empty minimum") << "notify"
                                               << "" << true << "rejected";
    // Policy names are compared with letter case, so "Auto" is not read as "auto".
    QTest::newRow("letter case differs") << "Auto"
                                         << "-" << true << "rejected";
    QTest::newRow("no policy") << "-"
                               << "-" << true << "rejected";
    // Differs from the first row just in the unsigned feed, so the missing signature alone causes
    // the rejection.
    QTest::newRow("unsigned feed") << "auto"
                                   << "-" << false << "rejected";
}

void TestUpdateStateMachine::policyOfAnItem()
{
    QFETCH(QString, policy);
    QFETCH(QString, minimum);
    QFETCH(bool, signedFeed);
    QFETCH(QString, expected);
    auto optionalOf = [](const QString& text) {
        return text == QLatin1String("-") ? std::nullopt : std::optional<QString>(text);
    };
    const UpdatePolicyDecision decision =
        validateUpdatePolicy(optionalOf(policy), optionalOf(minimum), QStringLiteral("57"), signedFeed);
    // A rejected item must also name its reason, and it is the same one whatever rule was broken.
    // In the other branch QVERIFY leaves the test when it fails, so the optional is dereferenced
    // only after it is known to hold a value.
    if (expected == QLatin1String("rejected")) {
        QVERIFY(!decision.isAccepted());
        QCOMPARE(decision.rejection, QStringLiteral("invalidUpdatePolicy"));
    } else {
        QVERIFY(decision.isAccepted());
        QCOMPARE(policyName(*decision.accepted), expected);
    }
}

void TestUpdateStateMachine::updateNowDecision_data()
{
    QTest::addColumn<UpdateWireState>("state");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<UpdateNowAction>("action");
    QTest::addColumn<QString>("reply");

    // The state is judged before the flags: with a check running, even three available ways to
    // install give alreadyUpdating. The next row has no flag set and gets the same answer.
    QTest::newRow("checking") << UpdateWireState::checking << true << true << true
                              << UpdateNowAction::alreadyUpdating << "alreadyUpdating";
    QTest::newRow("downloading") << UpdateWireState::downloading << false << false << false
                                 << UpdateNowAction::alreadyUpdating << "alreadyUpdating";
    QTest::newRow("found with choice") << UpdateWireState::found << true << false << false
                                       << UpdateNowAction::installFoundUpdate << "accepted";
    // Found, but with no choice left to answer, so a new check is needed. It has its own action,
    // distinct from the plain checkNow used for idle.
    QTest::newRow("found without choice checks again") << UpdateWireState::found << false << false << false
                                                       << UpdateNowAction::checkNowFromFound << "accepted";
    // With both a ready choice and a handler present, the choice is taken. The handler is the
    // fallback, and a new check comes last when neither exists.
    QTest::newRow("ready choice wins over handler")
        << UpdateWireState::readyToInstall << false << true << true << UpdateNowAction::installReadyUpdate
        << "accepted";
    QTest::newRow("ready with handler only") << UpdateWireState::readyToInstall << false << false << true
                                             << UpdateNowAction::installPendingHandler << "accepted";
    QTest::newRow("ready with neither") << UpdateWireState::readyToInstall << false << false << false
                                        << UpdateNowAction::checkNow << "accepted";
    QTest::newRow("verify failed") << UpdateWireState::verifyFailed << false << false << false
                                   << UpdateNowAction::recheckAfterVerifyFailure << "accepted";
    QTest::newRow("idle") << UpdateWireState::idle << false << false << false << UpdateNowAction::checkNow
                          << "accepted";
    // Flags that are set don't matter in this state: the answer is a plain check, not an install.
    QTest::newRow("latest") << UpdateWireState::latest << true << true << true << UpdateNowAction::checkNow
                            << "accepted";
    QTest::newRow("check failed") << UpdateWireState::checkFailed << false << false << false
                                  << UpdateNowAction::checkNow << "accepted";
}

void TestUpdateStateMachine::updateNowDecision()
{
    QFETCH(UpdateWireState, state);
    QFETCH(bool, found);
    QFETCH(bool, ready);
    QFETCH(bool, handler);
    QFETCH(UpdateNowAction, action);
    QFETCH(QString, reply);
    // The braces contain a comma that the macro would take as an argument separator, so the
    // expected value stands in its own parentheses.
    QCOMPARE(decideUpdateNow(state, found, ready, handler), (UpdateNowOutcome{action, reply}));
}

void TestUpdateStateMachine::runPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("translocated") << "/private/var/x/AppTranslocation/ABC/d/VandrelAI.app" << true;
    QTest::newRow("temporary folder") << "/private/var/folders/xy/T/VandrelAI.app" << true;
    // The folder name is matched with letter case, so the lower-case spelling doesn't block the
    // run path.
    QTest::newRow("case differs") << "/x/apptranslocation/VandrelAI.app" << false;
    QTest::newRow("installed") << "/opt/VandrelAI" << false;
}

void TestUpdateStateMachine::runPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, blocked);
    QCOMPARE(isTranslocatedOrReadOnlyRunPath(path), blocked);
}

// Supplies main() for this test. The moc file has to be included below it because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(TestUpdateStateMachine)
#include "tst_update_state_machine.moc"
