// The host's end of the update channel as the main window installs it.

#include "../../fakes/wait_bounds.h"
#include "host/app_delegate.h"
#include "host/update/platform_update_environment.h"
#include "host/update/update_bridge.h"

#include "update_test_support.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// A delegate whose coordinator runs on a test clock and a scripted engine.
struct ChannelRig {
    // Members are destroyed in reverse order of declaration, so the delegate goes first, while the
    // clock, settings, wake source and hub that its environment points into still exist. Keep the
    // delegate last when adding members.
    ManualUpdateClock clock;
    QTemporaryDir folder;
    // The initializer reads folder, so folder must stay declared above. The ini file inside the
    // temporary directory gives each rig its own empty settings.
    QSettings defaults{folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    // The coordinator receives the engine as a unique_ptr, so tests can't reach the engine itself.
    // They read its counters through this shared log, which also exists when no engine is ever
    // made.
    std::shared_ptr<ScriptedUpdaterEngine::Log> engineLog = std::make_shared<ScriptedUpdaterEngine::Log>();
    WakeSource wake;
    channels::ChannelHub hub;
    ScriptedUpdateLibrary library{hub};
    AppDelegate delegate;

    // With available false the provider returns nullopt, which leaves the delegate without a
    // coordinator. The provider captures this, so a rig must stay at one address once built.
    explicit ChannelRig(bool available = true)
    {
        delegate.setUpdateEnvironmentProvider(
            [this, available]() -> std::optional<UpdateCoordinatorEnvironment> {
                if (!available)
                    return std::nullopt;
                UpdateCoordinatorEnvironment environment;
                // Both engine callbacks' receivers are ignored: the scripted engine only writes to
                // the log.
                environment.engineFactory = [log = engineLog](UpdaterUserDriver&, UpdaterDelegate&) {
                    return std::make_unique<ScriptedUpdaterEngine>(log);
                };
                environment.scheduler = clock.scheduler();
                environment.repeatingScheduler = clock.repeatingScheduler();
                environment.defaults = &defaults;
                environment.now = clock.nowFunction();
                environment.currentVersionProvider = [] { return QStringLiteral("1.4.0+57"); };
                environment.wakeSource = &wake;
                environment.bundlePath = [] { return QStringLiteral("/opt/VandrelAI"); };
                return environment;
            });
    }
};

// Channel maps are keyed by ChannelValue rather than by string, so lookups by name need this
// wrapping.
channels::ChannelValue channelKey(const char* key) { return channels::ChannelValue(key); }

} // namespace

class TestUpdateChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void getStateBeforeTheFirstCheck();
    void unavailableWithoutCoordinator();
    void buildWithoutFeedReportsUnavailable();
    void activityChangedIsValidated_data();
    void activityChangedIsValidated();
    void unknownMethodIsNotImplemented();
    void secondLoadKeepsTheCoordinator();
};

void TestUpdateChannel::getStateBeforeTheFirstCheck()
{
    ChannelRig rig;
    const QDateTime earlier(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
    // Stored before the channel is installed, so the value is already in the settings when the
    // coordinator is made.
    rig.defaults.setValue(QStringLiteral("vandrel.update.lastSuccessfulCheckAt"), earlier);
    rig.delegate.installUpdateChannel(rig.hub.hostEnd());
    QVERIFY(rig.delegate.updateCoordinator());
    const channels::MethodResult reply = rig.library.call(QStringLiteral("getState"));
    QVERIFY(reply.isSuccess());
    const channels::ChannelMap& map = reply.value().toMap();
    QStringList keys;
    for (const auto& [key, value] : map)
        keys << key.toString();
    // Comparing the whole list shows that the three null entries checked below are present as
    // keys, and it pins the order in which iteration yields them.
    QCOMPARE(keys, (QStringList{"availability", "state", "currentVersion", "checkRevision",
                                "availableVersion", "progress", "failureKind", "lastSuccessfulCheckAt"}));
    QCOMPARE(map.value(channelKey("availability")), channels::ChannelValue("available"));
    QCOMPARE(map.value(channelKey("state")), channels::ChannelValue("idle"));
    QCOMPARE(map.value(channelKey("currentVersion")), channels::ChannelValue("1.4.0+57"));
    // The revision is still 0 because no check has begun; the first check raises it to 1.
    QCOMPARE(map.value(channelKey("checkRevision")), channels::ChannelValue(0));
    QVERIFY(map.value(channelKey("availableVersion")).isNull());
    QVERIFY(map.value(channelKey("progress")).isNull());
    QVERIFY(map.value(channelKey("failureKind")).isNull());
    // The stored QDateTime crosses the channel as whole milliseconds since the epoch: 2026-03-01
    // 08:30 UTC becomes 1772353800000.
    QCOMPARE(map.value(channelKey("lastSuccessfulCheckAt")),
             channels::ChannelValue(earlier.toMSecsSinceEpoch()));
}

void TestUpdateChannel::unavailableWithoutCoordinator()
{
    ChannelRig rig(false);
    rig.delegate.installUpdateChannel(rig.hub.hostEnd());
    QVERIFY(!rig.delegate.updateCoordinator());
    const channels::MethodResult state = rig.library.call(QStringLiteral("getState"));
    QCOMPARE(state.value(), channels::ChannelValue(UpdateCoordinator::unavailableMap()));
    QCOMPARE(state.value().value(channelKey("availability")), channels::ChannelValue("unavailable"));
    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(), channels::ChannelValue("unavailable"));
    // Payloads are validated even without a coordinator: a well-formed snapshot is accepted, while
    // the null payload in the next call is an error.
    QVERIFY(rig.library.call(QStringLiteral("activityChanged"), ScriptedUpdateLibrary::quietActivity(1))
                .isSuccess());
    QVERIFY(rig.library.call(QStringLiteral("activityChanged"), channels::ChannelValue()).isError());
    // An hour is far past the 30 seconds after which a coordinator would make its first check, so
    // zero starts means nothing was scheduled.
    rig.clock.advance(3600);
    QCOMPARE(rig.engineLog->starts, 0);
}

// The test build names no feed and no key, as a development build does.
void TestUpdateChannel::buildWithoutFeedReportsUnavailable()
{
    // This delegate gets no provider, unlike the one in ChannelRig. Testing the platform
    // environment first makes a build that does name a feed fail here, where the cause is plain.
    QVERIFY(!platformUpdateEnvironment());
    channels::ChannelHub hub;
    ScriptedUpdateLibrary library(hub);
    AppDelegate delegate;
    delegate.installUpdateChannel(hub.hostEnd());
    QVERIFY(!delegate.updateCoordinator());
    QCOMPARE(library.call(QStringLiteral("getState")).value().value(channelKey("availability")),
             channels::ChannelValue("unavailable"));
}

void TestUpdateChannel::activityChangedIsValidated_data()
{
    QTest::addColumn<channels::ChannelValue>("argument");
    QTest::addColumn<bool>("accepted");
    // All four numbers are valid, so the missing ready flag is the only ground for rejection.
    channels::ChannelMap withoutReady{
        {"revision", 1}, {"transferCount", 0}, {"draftCount", 0}, {"blockingOperationCount", 0}};
    // The same fields plus ready and one unknown key: unknown keys must not cause a rejection.
    channels::ChannelMap extraKey{{"revision", 1},
                                  {"ready", true},
                                  {"transferCount", 0},
                                  {"draftCount", 0},
                                  {"blockingOperationCount", 0},
                                  {"somethingNew", "x"}};
    QTest::newRow("ready missing") << channels::ChannelValue(withoutReady) << false;
    QTest::newRow("extra key, no site ids") << channels::ChannelValue(extraKey) << true;
    QTest::newRow("a list") << channels::ChannelValue(QStringList{"a"}) << false;
}

void TestUpdateChannel::activityChangedIsValidated()
{
    QFETCH(channels::ChannelValue, argument);
    QFETCH(bool, accepted);
    // A new rig for every row means the gate starts without a snapshot, so the last check in the
    // rejected branch proves that the bad payload was not stored.
    ChannelRig rig;
    rig.delegate.installUpdateChannel(rig.hub.hostEnd());
    const channels::MethodResult reply = rig.library.call(QStringLiteral("activityChanged"), argument);
    if (accepted) {
        QVERIFY(reply.isSuccess());
        QVERIFY(reply.value().isNull());
        // The success reply carries no value, so the gate's cached snapshot is the evidence that
        // the payload got through.
        QVERIFY(rig.delegate.updateCoordinator()->installGate().cachedSnapshot());
    } else {
        QVERIFY(reply.isError());
        QCOMPARE(reply.errorCode(), QStringLiteral("invalid_activity_snapshot"));
        QCOMPARE(reply.errorMessage(),
                 std::optional<QString>(QStringLiteral("activityChanged payload missing/invalid fields")));
        QVERIFY(reply.errorDetails().isNull());
        QVERIFY(!rig.delegate.updateCoordinator()->installGate().cachedSnapshot());
    }
}

void TestUpdateChannel::unknownMethodIsNotImplemented()
{
    ChannelRig rig;
    rig.delegate.installUpdateChannel(rig.hub.hostEnd());
    // An unknown name gives the separate "not implemented" result, not an error reply with a code.
    QVERIFY(rig.library.call(QStringLiteral("checkNow")).isNotImplemented());
}

void TestUpdateChannel::secondLoadKeepsTheCoordinator()
{
    ChannelRig rig;
    rig.delegate.installUpdateChannel(rig.hub.hostEnd());
    UpdateCoordinator* first = rig.delegate.updateCoordinator();
    rig.delegate.installUpdateChannel(rig.hub.hostEnd());
    QCOMPARE(rig.delegate.updateCoordinator(), first);
    rig.clock.advance(30);
    // One check, not two: the second installation must not schedule another first check.
    QCOMPARE(rig.engineLog->backgroundChecks, 1);
    // State changes reach the library through the event loop, so the test has to wait for one
    // instead of reading the list at once.
    QVERIFY(waitFor([&] { return !rig.library.stateChanges.empty(); }));
    QCOMPARE(rig.library.call(QStringLiteral("getState")).value().value(channelKey("state")),
             channels::ChannelValue("checking"));
}

QTEST_MAIN(TestUpdateChannel)
#include "tst_update_channel.moc"
