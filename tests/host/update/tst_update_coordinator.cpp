// The update cycle as the coordinator runs it, with the engine's part played by the test and the
// library's part by a scripted peer on a real channel.

#include "../../fakes/wait_bounds.h"
#include "host/update/update_coordinator.h"

#include "host/update/platform_update_environment.h"
#include "host/update/update_bridge.h"

#include "update_test_support.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// Puts the coordinator between two scripted sides. Tests speak for the engine through engineSide()
// and userDriver(), speak for the library through library, and move time by hand with clock.
// Nothing is built until make(), so a test can first set the run path, the idle time or an engine
// start error.
struct CoordinatorRig {
    ManualUpdateClock clock;
    QTemporaryDir folder;
    QSettings defaults{folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::shared_ptr<ScriptedUpdaterEngine::Log> engineLog = std::make_shared<ScriptedUpdaterEngine::Log>();
    // Read again on every idle query, so a test can send the user away in the middle of a cycle by
    // assigning to it.
    double idleSeconds = 0;
    WakeSource wake;
    QString bundlePath = QStringLiteral("/opt/VandrelAI");
    int shownInFocus = 0;
    channels::ChannelHub hub;
    ScriptedUpdateLibrary library{hub};
    // Coordinator and bridge come last so that they are destroyed before everything the
    // environment points to. The bridge, declared after the coordinator, goes first, so its
    // handler pointers never outlive their target.
    std::unique_ptr<UpdateCoordinator> coordinator;
    std::unique_ptr<UpdateBridge> bridge;

    void make()
    {
        UpdateCoordinatorEnvironment environment;
        environment.engineFactory = [log = engineLog](UpdaterUserDriver&, UpdaterDelegate&) {
            return std::make_unique<ScriptedUpdaterEngine>(log);
        };
        environment.scheduler = clock.scheduler();
        environment.repeatingScheduler = clock.repeatingScheduler();
        environment.defaults = &defaults;
        environment.now = clock.nowFunction();
        environment.currentVersionProvider = [] { return QStringLiteral("1.4.0+57"); };
        // idleSecondsAtOnce wraps the plain number in the form the environment expects for an idle
        // query.
        environment.hidIdleSeconds = [this] { return idleSecondsAtOnce(idleSeconds); };
        environment.observeWake = true;
        environment.wakeSource = &wake;
        environment.bundlePath = [this] { return bundlePath; };
        environment.showInFocus = [this] { ++shownInFocus; };
        coordinator = std::make_unique<UpdateCoordinator>(std::move(environment));
        bridge = std::make_unique<UpdateBridge>(hub.hostEnd());
        // The coordinator fills both handler roles of the bridge, hence the same pointer twice.
        bridge->setHandler(coordinator.get(), coordinator.get());
        coordinator->setBridge(bridge.get());
        // Starting comes last, so the bridge is already attached when the first state change has
        // to be sent.
        coordinator->start();
    }

    // The first check, 30 s after start, on a signed feed.
    void firstCheck(FeedSigningStatus status = FeedSigningStatus::validated)
    {
        clock.advance(30);
        // The signing status must be reported before any item is judged, because
        // shouldProceedWithUpdate bases its refusal on it.
        coordinator->didFinishLoadingAppcast(status, 1);
    }

    // Viewing the coordinator as an UpdaterDelegate lets a test make the callbacks that a real
    // engine would make.
    UpdaterDelegate& engineSide() { return *coordinator; }
    UpdateWireState state() const { return coordinator->stateMachine().snapshot().state; }

    // Lets the channel deliver what was sent.
    void flush()
    {
        // Handling one event can post another, so a single pass may not carry a message all the
        // way. The count is fixed, so this also returns when nothing arrives, which the tests for
        // absent messages rely on.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

// Version 60 and display version 1.5.0 reach the library joined as "1.5.0+60". An empty policy
// leaves the property out altogether instead of storing an empty string.
AppcastItem coordinatorItem(const QString& policy, std::optional<QString> minimum = std::nullopt)
{
    AppcastItem item;
    item.version = QStringLiteral("60");
    item.displayVersion = QStringLiteral("1.5.0");
    item.minimumAutoupdateVersion = std::move(minimum);
    if (!policy.isEmpty())
        item.customProperties.insert(QStringLiteral("vandrel:updatePolicy"), policy);
    return item;
}

// The domain matters as much as the code: the coordinator reads these codes specially only when
// they come under the engine's own domain.
UpdateError engineErrorOf(qint64 code)
{
    return UpdateError{QString::fromLatin1(kUpdateEngineErrorDomain), code, QStringLiteral("x"), {}};
}

} // namespace

class TestUpdateCoordinator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstCheckRuns30SecondsAfterStart();
    void updateNowBeforeTheFirstCheckReplacesIt();
    void automaticItemDownloadsWithoutAnOffer();
    void notifyItemWaitsForUpdateNow();
    void unsignedFeedIsRefusedForEveryCheck_data();
    void unsignedFeedIsRefusedForEveryCheck();
    void badPolicyFailsOnceForTheCycle();
    void noUpdateReportedTwiceChangesOnce();
    void updateNowWhileCheckingInstallsOnArrival();
    void engineErrorsMapToStates_data();
    void engineErrorsMapToStates();
    void readOnlyRunPathNeverMakesAnEngine();
    void engineStartFailureIsRetried();
    void automaticInstallWaitsForTheGate();
    void failedActivityFetchInstallsNothing();
    void driverReportsFollowTheCycle();
    void bundleVersions();
};

void TestUpdateCoordinator::firstCheckRuns30SecondsAfterStart()
{
    CoordinatorRig rig;
    rig.make();
    // Stops just short of the 30 second mark; the further 0.1 seconds below reach it exactly.
    // Together they pin the delay from both sides.
    rig.clock.advance(29.9);
    QCOMPARE(rig.engineLog->backgroundChecks, 0);
    QCOMPARE(rig.state(), UpdateWireState::idle);
    rig.clock.advance(0.1);
    QCOMPARE(rig.engineLog->starts, 1);
    QCOMPARE(rig.engineLog->backgroundChecks, 1);
    // The optional tells a setting that was never made from one set to false, so this proves the
    // coordinator switched automatic downloads on.
    QCOMPARE(rig.engineLog->automaticDownloads, std::optional<bool>(true));
    // The coordinator's own state changes at once, but the library learns of it through the
    // channel, so deliver before reading statesSeen().
    rig.flush();
    QCOMPARE(rig.library.statesSeen(), QStringList{QStringLiteral("checking")});
    QCOMPARE(rig.library.stateChanges.back().value(QStringLiteral("checkRevision")),
             channels::ChannelValue(1));
    // A second start does nothing once the engine runs.
    rig.coordinator->start();
    rig.clock.advance(60);
    QCOMPARE(rig.engineLog->backgroundChecks, 1);
}

void TestUpdateCoordinator::updateNowBeforeTheFirstCheckReplacesIt()
{
    CoordinatorRig rig;
    rig.make();
    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(), channels::ChannelValue("accepted"));
    // The request starts the engine and its check on the spot, without the clock moving.
    QCOMPARE(rig.engineLog->userChecks, 1);
    QCOMPARE(rig.state(), UpdateWireState::checking);
    // Well past the 30 second mark, so a first check still pending would have run by now.
    rig.clock.advance(120);
    QCOMPARE(rig.engineLog->backgroundChecks, 0);
    // The wish to install outlasts the call itself, and later steps of the cycle use it to answer
    // offers and to skip the install gate.
    QVERIFY(rig.coordinator->userUpdateRequested());
}

void TestUpdateCoordinator::automaticItemDownloadsWithoutAnOffer()
{
    CoordinatorRig rig;
    rig.make();
    rig.firstCheck();
    // The result is an optional error: empty means go ahead, a value is the reason for refusal.
    // Hence the negation.
    QVERIFY(!rig.engineSide().shouldProceedWithUpdate(coordinatorItem(QStringLiteral("auto")),
                                                      UpdateCheckKind::background));
    rig.engineSide().didFindValidUpdate(coordinatorItem(QStringLiteral("auto")));
    rig.flush();
    // "found" is missing on purpose: an automatic item goes straight from checking to downloading.
    QCOMPARE(rig.library.statesSeen(),
             (QStringList{QStringLiteral("checking"), QStringLiteral("downloading")}));
    QCOMPARE(rig.library.stateChanges.back().value(QStringLiteral("availableVersion")),
             channels::ChannelValue("1.5.0+60"));
    // Finding an item counts as a successful check, and the time recorded is the test clock's, not
    // the system's.
    QCOMPARE(rig.coordinator->lastSuccessfulCheckMillis(),
             std::optional<qint64>(rig.clock.now.toMSecsSinceEpoch()));
    // Should the engine still ask, an automatic item is taken at once, without an offer.
    bool answered = false;
    // The flag turns true only if the callback runs with install, and it is read straight
    // afterwards, so the answer has to come within this call.
    rig.coordinator->userDriver().showUpdateFound(
        coordinatorItem(QStringLiteral("auto")), {},
        [&](UpdateChoice choice) { answered = choice == UpdateChoice::install; });
    QVERIFY(answered);
    QCOMPARE(rig.state(), UpdateWireState::downloading);
}

void TestUpdateCoordinator::notifyItemWaitsForUpdateNow()
{
    CoordinatorRig rig;
    rig.make();
    rig.firstCheck();
    // The item's minimum automatic version equals its own version, 60. With the notify policy it
    // is accepted as valid but must wait for the user.
    const AppcastItem item = coordinatorItem(QStringLiteral("notify"), QStringLiteral("60"));
    QVERIFY(!rig.engineSide().shouldProceedWithUpdate(item, UpdateCheckKind::background));
    rig.engineSide().didFindValidUpdate(item);
    // Empty means the offer has not been answered, which differs from any answer, including a
    // refusal.
    std::optional<UpdateChoice> choice;
    rig.coordinator->userDriver().showUpdateFound(item, {}, [&](UpdateChoice c) { choice = c; });
    rig.clock.advance(3600);
    QVERIFY(!choice);
    QCOMPARE(rig.state(), UpdateWireState::found);
    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(), channels::ChannelValue("accepted"));
    // updateNow answers the callback kept from showUpdateFound. The zero user checks below show
    // that it used the open offer instead of asking the engine to look again.
    QCOMPARE(choice, std::optional<UpdateChoice>(UpdateChoice::install));
    QCOMPARE(rig.engineLog->userChecks, 0);
}

void TestUpdateCoordinator::unsignedFeedIsRefusedForEveryCheck_data()
{
    QTest::addColumn<bool>("userInitiated");
    QTest::newRow("background") << false;
    QTest::newRow("user") << true;
}

void TestUpdateCoordinator::unsignedFeedIsRefusedForEveryCheck()
{
    QFETCH(bool, userInitiated);
    CoordinatorRig rig;
    rig.make();
    // Both ways lead to a running check. They differ only in who began it, and the outcome must be
    // the same.
    if (userInitiated)
        rig.library.call(QStringLiteral("updateNow"));
    else
        rig.clock.advance(30);
    rig.engineSide().didFinishLoadingAppcast(FeedSigningStatus::absent, 1);
    // The policy is a valid one, so the absent signature is the only reason left for refusing the
    // item.
    const std::optional<UpdateError> refusal = rig.engineSide().shouldProceedWithUpdate(
        coordinatorItem(QStringLiteral("auto")),
        userInitiated ? UpdateCheckKind::userInitiated : UpdateCheckKind::background);
    QVERIFY(refusal);
    QCOMPARE(refusal->domain, QStringLiteral("com.norvane.vandrel.update"));
    QCOMPARE(refusal->code, qint64(2));
    // The description names a background item even in the user row, since both kinds of check
    // share one refusal.
    QCOMPARE(refusal->description, QStringLiteral("untrustedBackgroundItem"));
    // The feed was loaded, yet a refused check must not be recorded as successful.
    QVERIFY(!rig.coordinator->lastSuccessfulCheckMillis());
    // The engine passes the refusal back as the reason for aborting, and only then is the failed
    // state asserted.
    rig.engineSide().didAbortWithError(*refusal);
    QCOMPARE(rig.state(), UpdateWireState::checkFailed);
}

void TestUpdateCoordinator::badPolicyFailsOnceForTheCycle()
{
    CoordinatorRig rig;
    rig.make();
    rig.firstCheck();
    const std::optional<UpdateError> refusal = rig.engineSide().shouldProceedWithUpdate(
        coordinatorItem(QStringLiteral("AUTO")), UpdateCheckKind::background);
    QVERIFY(refusal);
    QCOMPARE(refusal->code, qint64(1));
    QCOMPARE(refusal->description, QStringLiteral("invalidUpdatePolicy"));
    rig.engineSide().didAbortWithError(*refusal);
    // On its own, code 3001 would give "verifyFailed". The cycle has already failed, so the first
    // and more exact reason has to stay.
    rig.coordinator->userDriver().showUpdaterError(engineErrorOf(3001), [] {});
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind,
             std::optional<QString>(QStringLiteral("invalidUpdatePolicy")));
}

void TestUpdateCoordinator::noUpdateReportedTwiceChangesOnce()
{
    CoordinatorRig rig;
    rig.make();
    rig.firstCheck();
    UpdateError none = engineErrorOf(1001);
    none.userInfo.insert(QString::fromLatin1(kNoUpdateReasonKey), 1);
    // One result arrives by three routes: the delegate, the driver and the abort. Only the first
    // may change the state, and the abort must not turn "latest" into a failed check.
    rig.engineSide().didNotFindUpdate(none);
    rig.coordinator->userDriver().showUpdateNotFound(none, [] {});
    rig.engineSide().didAbortWithError(none);
    rig.flush();
    QCOMPARE(rig.library.statesSeen(), (QStringList{QStringLiteral("checking"), QStringLiteral("latest")}));
}

void TestUpdateCoordinator::updateNowWhileCheckingInstallsOnArrival()
{
    CoordinatorRig rig;
    rig.make();
    rig.firstCheck();
    // The reply says an update is under way, but the request is still remembered and takes effect
    // once the item is ready to install.
    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(),
             channels::ChannelValue("alreadyUpdating"));
    QVERIFY(!rig.engineSide().shouldProceedWithUpdate(coordinatorItem(QStringLiteral("auto")),
                                                      UpdateCheckKind::background));
    rig.engineSide().didFindValidUpdate(coordinatorItem(QStringLiteral("auto")));
    int installs = 0;
    // Returning true means the coordinator has taken charge of the install callback, which it may
    // run at once, as here, or keep for the gate.
    QVERIFY(rig.engineSide().willInstallUpdateOnQuit(coordinatorItem(QStringLiteral("auto")),
                                                     [&] { ++installs; }));
    // No idle time, no activity snapshot: the user's request skips the gate.
    QCOMPARE(installs, 1);
    QCOMPARE(rig.state(), UpdateWireState::readyToInstall);
    // Another gate round must find nothing left to run, or the install would be started twice.
    rig.coordinator->installGate().evaluate();
    QCOMPARE(installs, 1);
}

void TestUpdateCoordinator::engineErrorsMapToStates_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("kind");
    // Each row gives domain, code, expected wire state and expected failure kind. State and kind
    // are separate columns because several kinds share the state "checkFailed".
    const QString engine = QString::fromLatin1(kUpdateEngineErrorDomain);
    QTest::newRow("archive signature") << engine << qint64(3001) << "verifyFailed"
                                       << "verifyFailed";
    QTest::newRow("archive invalid") << engine << qint64(3002) << "verifyFailed"
                                     << "verifyFailed";
    QTest::newRow("unpack refused") << engine << qint64(4009) << "verifyFailed"
                                    << "verifyFailed";
    // A run path problem reported by the engine gets the same kind that the coordinator uses when
    // it detects such a path itself.
    QTest::newRow("read-only") << engine << qint64(1003) << "checkFailed"
                               << "appTranslocation";
    QTest::newRow("temporary") << engine << qint64(1005) << "checkFailed"
                               << "appTranslocation";
    QTest::newRow("other engine code") << engine << qint64(2001) << "checkFailed"
                                       << "updaterError";
    // The same number as in the first row but from another domain, so it must fall through to the
    // general kind. This guards against matching on the code alone.
    QTest::newRow("other domain") << QStringLiteral("elsewhere") << qint64(3001) << "checkFailed"
                                  << "updaterError";
}

void TestUpdateCoordinator::engineErrorsMapToStates()
{
    QFETCH(QString, domain);
    QFETCH(qint64, code);
    QFETCH(QString, state);
    QFETCH(QString, kind);
    CoordinatorRig rig;
    rig.make();
    // The error has to arrive during a running cycle, so the check is brought under way first.
    rig.firstCheck();
    rig.coordinator->userDriver().showUpdaterError(UpdateError{domain, code, QStringLiteral("x"), {}}, [] {});
    QCOMPARE(wireString(rig.state()), state);
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind, std::optional<QString>(kind));
}

void TestUpdateCoordinator::readOnlyRunPathNeverMakesAnEngine()
{
    CoordinatorRig rig;
    // Set before make() so that the path is in place from the start. The coordinator must judge it
    // before starting the engine, which is why the start count stays at 0.
    rig.bundlePath = QStringLiteral("/private/var/folders/ab/T/VandrelAI.app");
    rig.make();
    rig.clock.advance(30);
    QCOMPARE(rig.engineLog->starts, 0);
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind,
             std::optional<QString>(QStringLiteral("appTranslocation")));
    // An explicit request gets no exception: it ends in the same failed state, and again no engine
    // is started.
    rig.library.call(QStringLiteral("updateNow"));
    QCOMPARE(rig.engineLog->starts, 0);
    QCOMPARE(rig.state(), UpdateWireState::checkFailed);
}

void TestUpdateCoordinator::engineStartFailureIsRetried()
{
    CoordinatorRig rig;
    // The scripted engine takes its start result from the shared log, so the error can be planted
    // before any engine exists.
    rig.engineLog->startError = engineErrorOf(2001);
    rig.make();
    rig.clock.advance(30);
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind,
             std::optional<QString>(QStringLiteral("updaterStartFailed")));
    // A failed start must not count as started, or the later request would go to an engine that
    // isn't running.
    QVERIFY(!rig.coordinator->isStarted());
    rig.engineLog->startError.reset();
    rig.library.call(QStringLiteral("updateNow"));
    // The count includes the failed attempt: one start from the timer and one from updateNow. The
    // request then goes on to its own check without being repeated.
    QCOMPARE(rig.engineLog->starts, 2);
    QCOMPARE(rig.engineLog->userChecks, 1);
    QCOMPARE(rig.state(), UpdateWireState::checking);
}

void TestUpdateCoordinator::automaticInstallWaitsForTheGate()
{
    CoordinatorRig rig;
    rig.make();
    rig.firstCheck();
    const AppcastItem item = coordinatorItem(QStringLiteral("auto"));
    QVERIFY(!rig.engineSide().shouldProceedWithUpdate(item, UpdateCheckKind::background));
    rig.engineSide().didFindValidUpdate(item);
    int installs = 0;
    // The install callback is kept this time, because nobody called updateNow. Compare
    // updateNowWhileCheckingInstallsOnArrival, where it runs at once.
    rig.engineSide().willInstallUpdateOnQuit(item, [&] { ++installs; });
    QCOMPARE(rig.state(), UpdateWireState::readyToInstall);
    // The library pushes a quiet snapshot, but the user is at the keyboard.
    QVERIFY(rig.library.call(QStringLiteral("activityChanged"), ScriptedUpdateLibrary::quietActivity(4))
                .isSuccess());
    rig.clock.advance(600);
    QCOMPARE(installs, 0);
    // No request in ten minutes of gate rounds: while the user is active the gate stops at the
    // idle time and doesn't trouble the library.
    QCOMPARE(rig.library.activityRequests, 0);
    // Away for ten minutes: the next gate round asks the library once more, then installs.
    rig.idleSeconds = 600;
    rig.library.activityMap = ScriptedUpdateLibrary::quietActivity(4);
    // One more minute is enough for the next gate round. The earlier push alone doesn't release
    // the install, since the gate wants a fresh answer.
    rig.clock.advance(60);
    // The library's answer comes back over the channel, so the install follows some time after the
    // clock has moved.
    QVERIFY(waitFor([&] { return installs == 1; }));
    QCOMPARE(rig.library.activityRequests, 1);
}

void TestUpdateCoordinator::failedActivityFetchInstallsNothing()
{
    CoordinatorRig rig;
    // Two hours idle takes the keyboard out of the question, leaving the library's answer as the
    // deciding condition.
    rig.idleSeconds = 7200;
    rig.make();
    rig.firstCheck();
    const AppcastItem item = coordinatorItem(QStringLiteral("auto"));
    rig.engineSide().shouldProceedWithUpdate(item, UpdateCheckKind::background);
    int installs = 0;
    rig.engineSide().willInstallUpdateOnQuit(item, [&] { ++installs; });
    rig.library.activityAnswer = ScriptedUpdateLibrary::ActivityAnswer::error;
    // The pushed snapshot is quiet, and the request follows without the clock moving. A failed
    // fetch must not fall back on this cached snapshot.
    rig.library.call(QStringLiteral("activityChanged"), ScriptedUpdateLibrary::quietActivity(1));
    QVERIFY(waitFor([&] { return rig.library.activityRequests == 1; }));
    rig.flush();
    // The second way to fail: a library that doesn't know the method. It has to block the install
    // just as an error does, while the rounds go on.
    rig.library.activityAnswer = ScriptedUpdateLibrary::ActivityAnswer::notImplemented;
    rig.clock.advance(60);
    QVERIFY(waitFor([&] { return rig.library.activityRequests == 2; }));
    rig.flush();
    QCOMPARE(installs, 0);
    // The end of the cycle drops the handler: later rounds have nothing to run.
    rig.engineSide().didFinishUpdateCycle();
    // The library would answer with a map again, so a handler left over from the ended cycle would
    // show itself as a third request.
    rig.library.activityAnswer = ScriptedUpdateLibrary::ActivityAnswer::map;
    rig.clock.advance(60);
    rig.flush();
    QCOMPARE(installs, 0);
    QCOMPARE(rig.library.activityRequests, 2);
}

void TestUpdateCoordinator::driverReportsFollowTheCycle()
{
    CoordinatorRig rig;
    rig.make();
    // Makes this a user cycle from the start, which is why the driver's two questions below are
    // answered with install straight away although the policy is notify.
    rig.library.call(QStringLiteral("updateNow"));
    rig.engineSide().didFinishLoadingAppcast(FeedSigningStatus::validated, 1);
    const AppcastItem item = coordinatorItem(QStringLiteral("notify"), QStringLiteral("60"));
    QVERIFY(!rig.engineSide().shouldProceedWithUpdate(item, UpdateCheckKind::userInitiated));
    rig.engineSide().didFindValidUpdate(item);
    VandrelUpdateUserDriver& driver = rig.coordinator->userDriver();
    std::optional<UpdateChoice> found;
    driver.showUpdateFound(item, {0, true}, [&](UpdateChoice c) { found = c; });
    QCOMPARE(found, std::optional<UpdateChoice>(UpdateChoice::install)); // the user asked already
    driver.showDownloadInitiated({});
    driver.showDownloadDidReceiveExpectedContentLength(200);
    // Progress is received over expected, 100 of 200, so 0.5. The expected length must be reported
    // first, as there is nothing to divide by otherwise.
    driver.showDownloadDidReceiveData(100);
    rig.flush();
    QCOMPARE(rig.library.stateChanges.back().value(QStringLiteral("progress")), channels::ChannelValue(0.5));
    // Progress messages still carry the version, so the library needn't remember it from an
    // earlier message.
    QCOMPARE(rig.library.stateChanges.back().value(QStringLiteral("availableVersion")),
             channels::ChannelValue("1.5.0+60"));
    std::optional<UpdateChoice> ready;
    driver.showReadyToInstallAndRelaunch([&](UpdateChoice c) { ready = c; });
    // Answered within the call, with no idle time and no activity snapshot: a user's request
    // passes the gate here too.
    QCOMPARE(ready, std::optional<UpdateChoice>(UpdateChoice::install));
    driver.showUpdateInFocus();
    QCOMPARE(rig.shownInFocus, 1);
    rig.flush();
    // Three download callbacks were made but "downloading" appears only twice, so not every
    // callback leads to a message.
    QCOMPARE(rig.library.statesSeen(),
             (QStringList{QStringLiteral("checking"), QStringLiteral("found"), QStringLiteral("downloading"),
                          QStringLiteral("downloading"), QStringLiteral("readyToInstall")}));
}

void TestUpdateCoordinator::bundleVersions()
{
    QCOMPARE(combinedBundleVersion(QStringLiteral("1.4.0"), QStringLiteral("57")),
             QStringLiteral("1.4.0+57"));
    // A missing part takes the plus sign with it, so neither "1.4.0+" nor "+57" can appear.
    QCOMPARE(combinedBundleVersion(QStringLiteral("1.4.0"), QString()), QStringLiteral("1.4.0"));
    QCOMPARE(combinedBundleVersion(QString(), QStringLiteral("57")), QStringLiteral("57"));
}

QTEST_MAIN(TestUpdateCoordinator)
#include "tst_update_coordinator.moc"
