// The library's end of the update channel and the controller over it, against a scripted host
// end on an in-process channel hub.

#include "app/update_channel.h"
#include "base/activity/activity_registry.h"
#include "guarded_test_object.h"
#include "wait_bounds.h"

#include "channels/channel_errors.h"
#include "channels/channel_hub.h"
#include "channels/method_channel.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Exercises the update bridge and the controller above it from both directions, with the host
// played by a script in the same process. Refresh and update requests go from the controller
// through the bridge to the scripted answer, which comes back as a snapshot or a result. Host
// calls go the other way and end in the controller's snapshot or in an activity report drawn from
// the attached registry. Tests that need library calls answered start the script's listener first;
// those that only call into the library leave it out.
Q_DECLARE_METATYPE(vandrel::channels::MethodResult)

using namespace vandrel;

namespace {

// The host's side of the channel: answers the library's calls from a script and records them.
struct ScriptedUpdateHost {
    // Declared ahead of the channel end made from it, so it is destroyed after that end.
    channels::ChannelHub hub;
    channels::MethodChannel end{hub.hostEnd(), MethodChannelUpdateBridge::kChannelName};
    // May stay empty, in which case each call is answered as not implemented.
    std::function<channels::MethodResult(const channels::MethodCall&)> answer;
    QList<channels::MethodCall> calls;

    // Separate from construction, so a test can leave the host without a handler. The handler
    // keeps a pointer to this object, which therefore must not move.
    void listen()
    {
        end.setMethodCallHandler([this](channels::MethodCall call) { return reply(this, std::move(call)); });
    }

    // A static coroutine with parameters rather than a coroutine lambda: parameters are kept in
    // the coroutine's own frame, while captures would live only as long as the lambda object.
    static QCoro::Task<channels::MethodResult> reply(ScriptedUpdateHost* host, channels::MethodCall call)
    {
        host->calls << call;
        // The script is looked up for each call, so a test can swap it halfway and later calls get
        // the new answer.
        co_return host->answer ? host->answer(call) : channels::MethodResult::notImplemented();
    }

    // A call of the host, awaited here: its answer, or how it failed.
    channels::MethodResult callLibrary(const QString& method, channels::ChannelValue arguments = {})
    {
        std::optional<channels::MethodResult> result;
        // The lambda captures nothing, because it is a temporary that is gone once the call
        // expression ends, while the coroutine may still be suspended. Name and arguments are
        // copied into its frame; the channel and the result are references and have to outlive it.
        [](channels::MethodChannel& channel, QString name, channels::ChannelValue args,
           std::optional<channels::MethodResult>& out) -> QCoro::Task<> {
            try {
                out = channels::MethodResult::success(co_await channel.invokeMethod(name, args));
            } catch (const channels::MissingMethodError&) {
                // Kept apart from other failures so that a test can tell a method nobody handles
                // from one that was handled and failed.
                out = channels::MethodResult::notImplemented();
            } catch (const channels::MethodChannelError& error) {
                out = channels::MethodResult::error(error.code(), error.message());
            }
        }(end, method, std::move(arguments), result);
        if (!vandrel::testing::waitFor([&] { return result.has_value(); }))
            return channels::MethodResult::error(QStringLiteral("no answer"));
        return *result;
    }
};

// A complete, readable snapshot map in which the tests vary mostly the state. The check time is in
// milliseconds since the epoch, and the null failure kind has to read as absent.
channels::ChannelMap hostSnapshotMap(const QString& state,
                                     const QString& availability = QStringLiteral("available"))
{
    return channels::ChannelMap{{"availability", availability},
                                {"state", state},
                                {"currentVersion", "1.4.0+57"},
                                {"availableVersion", "1.5.0"},
                                {"progress", 0.25},
                                {"lastSuccessfulCheckAt", qint64(1741338300000)},
                                {"checkRevision", 4},
                                {"failureKind", nullptr}};
}

// Runs a task from ordinary test code. The optional both holds the value and marks completion, so
// T needs no default constructor.
template <typename T> T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    // Everything comes in as a parameter for the same reason as in callLibrary: the temporary
    // lambda is gone before a suspended task resumes.
    [](QCoro::Task<T> inner, std::optional<T>& result) -> QCoro::Task<> {
        result = co_await std::move(inner);
    }(std::move(task), out);
    if (!vandrel::testing::waitFor([&] { return out.has_value(); }))
        vandrel::testing::abandonTest("task did not finish", __FILE__, __LINE__);
    return *out;
}

// A task without a value has nothing to store, so a flag marks its end.
void awaitUnit(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> inner, bool& finished) -> QCoro::Task<> {
        co_await std::move(inner);
        // Reached only if the task did not throw. An exception skips it, and the wait below then
        // ends the test as unfinished.
        finished = true;
    }(std::move(task), done);
    if (!vandrel::testing::waitFor([&] { return done; }))
        vandrel::testing::abandonTest("task did not finish", __FILE__, __LINE__);
}

} // namespace

class TestUpdateBridge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noHostLeavesTheUnavailableSnapshot();
    void refreshReadsTheHostsMap_data();
    void refreshReadsTheHostsMap();
    void updateNowAnswers_data();
    void updateNowAnswers();
    void stateChangesReachTheController();
    void unreadableCheckTimeFailsThePush();
    void activitySnapshotBeforeAttachIsNotReady();
    void attachedRegistryIsReportedAndAnswered();
    void unknownHostMethodIsNotImplemented();
    // Qt Test runs the slots in declaration order, and this one needs a process controller that
    // nobody has created yet.
    void wiringIsMadeOnce();
};

void TestUpdateBridge::noHostLeavesTheUnavailableSnapshot()
{
    // No handler is ever set on the host end, so each call of the bridge finds nobody to answer.
    channels::ChannelHub hub;
    auto bridge = std::make_shared<MethodChannelUpdateBridge>(hub.libraryEnd());
    UpdateController controller(bridge);
    QSignalSpy changed(&controller, &UpdateController::changed);
    awaitUnit(controller.refresh());
    QCOMPARE(controller.snapshot(), UpdateSnapshot::unavailable());
    // Told although nothing changed.
    QCOMPARE(changed.count(), 1);

    // A failed request is recorded in the snapshot as a failed check of an available engine, even
    // though the snapshot was unavailable just before.
    QCOMPARE(awaitTask(controller.updateNow()), UpdateNowResult::error);
    QCOMPARE(controller.snapshot().availability, UpdateAvailability::available);
    QCOMPARE(controller.snapshot().state, UpdateState::checkFailed);
    QCOMPARE(controller.snapshot().currentVersion, QString());
    // One signal for the refresh and one for the failed request.
    QCOMPARE(changed.count(), 2);

    // No messenger at all reads the same.
    auto nowhere = std::make_shared<MethodChannelUpdateBridge>(DesktopMessengerSource());
    QCOMPARE(awaitTask(nowhere->getState()), UpdateSnapshot::unavailable());
    QCOMPARE(awaitTask(nowhere->updateNow()), UpdateNowResult::error);
}

void TestUpdateBridge::refreshReadsTheHostsMap_data()
{
    QTest::addColumn<channels::MethodResult>("answer");
    // Whether the answer can be read as a snapshot; if not, the controller has to show the
    // unavailable one.
    QTest::addColumn<bool>("read");
    QTest::newRow("a map") << channels::MethodResult::success(hostSnapshotMap("downloading")) << true;
    QTest::newRow("an error") << channels::MethodResult::error("unavailable", QStringLiteral("gone"))
                              << false;
    // "idle" is plain text and not a map, so it is not taken for a state.
    QTest::newRow("a text") << channels::MethodResult::success("idle") << false;
    QTest::newRow("null") << channels::MethodResult::success() << false;
    channels::ChannelMap outOfRange = hostSnapshotMap("latest");
    // The largest 64-bit count of milliseconds lies beyond what a date can hold. The whole map is
    // refused for it, not just this one field.
    outOfRange.insert("lastSuccessfulCheckAt", std::numeric_limits<qint64>::max());
    QTest::newRow("a check time no date holds") << channels::MethodResult::success(outOfRange) << false;
}

void TestUpdateBridge::refreshReadsTheHostsMap()
{
    QFETCH(channels::MethodResult, answer);
    QFETCH(bool, read);
    ScriptedUpdateHost host;
    host.answer = [answer](const channels::MethodCall&) { return answer; };
    host.listen();
    auto bridge = std::make_shared<MethodChannelUpdateBridge>(host.hub.libraryEnd());
    UpdateController controller(bridge);
    awaitUnit(controller.refresh());
    QCOMPARE(host.calls.size(), 1);
    QCOMPARE(host.calls.first().method(), QStringLiteral("getState"));
    // The request carries no arguments, which reach the host as null.
    QVERIFY(host.calls.first().arguments().isNull());
    if (!read) {
        QCOMPARE(controller.snapshot(), UpdateSnapshot::unavailable());
        return;
    }
    const UpdateSnapshot& snapshot = controller.snapshot();
    QCOMPARE(snapshot.state, UpdateState::downloading);
    QCOMPARE(snapshot.availability, UpdateAvailability::available);
    QCOMPARE(snapshot.currentVersion, QStringLiteral("1.4.0+57"));
    QCOMPARE(snapshot.availableVersion, std::optional<QString>(QStringLiteral("1.5.0")));
    // 0.25 has an exact binary form, so plain equality is enough here.
    QCOMPARE(snapshot.progress, std::optional<double>(0.25));
    QCOMPARE(snapshot.lastSuccessfulCheckAt->toMSecsSinceEpoch(), qint64(1741338300000));
    QCOMPARE(snapshot.checkRevision, qint64(4));
    QCOMPARE(snapshot.failureKind, std::optional<QString>());
}

void TestUpdateBridge::updateNowAnswers_data()
{
    QTest::addColumn<channels::MethodResult>("answer");
    QTest::addColumn<int>("result");
    QTest::newRow("accepted") << channels::MethodResult::success("accepted")
                              << int(UpdateNowResult::accepted);
    QTest::newRow("already updating")
        << channels::MethodResult::success("alreadyUpdating") << int(UpdateNowResult::alreadyUpdating);
    QTest::newRow("unavailable") << channels::MethodResult::success("unavailable")
                                 << int(UpdateNowResult::unavailable);
    // Text the bridge does not know, like a null answer, reads as unavailable; error is kept for
    // calls that failed.
    QTest::newRow("another text") << channels::MethodResult::success("later")
                                  << int(UpdateNowResult::unavailable);
    QTest::newRow("null") << channels::MethodResult::success() << int(UpdateNowResult::unavailable);
    QTest::newRow("an error") << channels::MethodResult::error("busy") << int(UpdateNowResult::error);
    QTest::newRow("not implemented") << channels::MethodResult::notImplemented()
                                     << int(UpdateNowResult::error);
}

void TestUpdateBridge::updateNowAnswers()
{
    QFETCH(channels::MethodResult, answer);
    QFETCH(int, result);
    ScriptedUpdateHost host;
    // getState gets a readable map in every row, so the refresh below gives a filled snapshot
    // against which changes can be seen.
    host.answer = [answer](const channels::MethodCall& call) {
        return call.method() == QLatin1String("getState")
                   ? channels::MethodResult::success(hostSnapshotMap("found"))
                   : answer;
    };
    host.listen();
    auto bridge = std::make_shared<MethodChannelUpdateBridge>(host.hub.libraryEnd());
    UpdateController controller(bridge);
    awaitUnit(controller.refresh());
    // Taken as a copy, since the controller's own snapshot may change with the request.
    const UpdateSnapshot before = controller.snapshot();
    QCOMPARE(int(awaitTask(controller.updateNow())), result);
    if (UpdateNowResult(result) == UpdateNowResult::error) {
        // Only the state and availability change; the versions and the check stay.
        QCOMPARE(controller.snapshot(),
                 before.withState(UpdateAvailability::available, UpdateState::checkFailed));
        QCOMPARE(controller.snapshot().availableVersion, std::optional<QString>(QStringLiteral("1.5.0")));
    } else {
        // Holds for "unavailable" as well: that answer is only returned to the caller and does not
        // touch the snapshot.
        QCOMPARE(controller.snapshot(), before);
    }
}

void TestUpdateBridge::stateChangesReachTheController()
{
    ScriptedUpdateHost host;
    auto bridge = std::make_shared<MethodChannelUpdateBridge>(host.hub.libraryEnd());
    UpdateController controller(bridge);
    QSignalSpy changed(&controller, &UpdateController::changed);

    // The push reaches the controller without any refresh, and before the host gets its answer, so
    // nothing has to be waited for afterwards.
    channels::MethodResult answer = host.callLibrary("onStateChanged", hostSnapshotMap("readyToInstall"));
    QVERIFY(answer.isSuccess());
    QVERIFY(answer.value().isNull());
    QCOMPARE(controller.snapshot().state, UpdateState::readyToInstall);
    QCOMPARE(changed.count(), 1);

    // The same map again is told again; arguments that are no map change nothing.
    QVERIFY(host.callLibrary("onStateChanged", hostSnapshotMap("readyToInstall")).isSuccess());
    QCOMPARE(changed.count(), 2);
    // Arguments that are no map still get a success with null; the host is not told that they were
    // ignored.
    answer = host.callLibrary("onStateChanged", channels::ChannelValue("latest"));
    QVERIFY(answer.isSuccess());
    QVERIFY(answer.value().isNull());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(controller.snapshot().state, UpdateState::readyToInstall);

    // A state name the library does not know is a failed check of an unavailable engine.
    QVERIFY(host.callLibrary("onStateChanged", hostSnapshotMap("paused")).isSuccess());
    // The rest of the map is readable and says "available", yet the unknown state overrides that
    // as well.
    QCOMPARE(controller.snapshot().state, UpdateState::checkFailed);
    QCOMPARE(controller.snapshot().availability, UpdateAvailability::unavailable);
}

void TestUpdateBridge::unreadableCheckTimeFailsThePush()
{
    ScriptedUpdateHost host;
    auto bridge = std::make_shared<MethodChannelUpdateBridge>(host.hub.libraryEnd());
    UpdateController controller(bridge);
    QVERIFY(host.callLibrary("onStateChanged", hostSnapshotMap("latest")).isSuccess());
    const UpdateSnapshot before = controller.snapshot();
    channels::ChannelMap broken = hostSnapshotMap("checking");
    // Far outside the range of a 64-bit integer, so it cannot become a time in milliseconds.
    broken.insert("lastSuccessfulCheckAt", 1e300);
    const channels::MethodResult answer = host.callLibrary("onStateChanged", broken);
    // Unlike arguments that are no map, a map with a broken time is answered with an error.
    QVERIFY(answer.isError());
    // Nothing is applied in part: the "checking" state from the same map is dropped too.
    QCOMPARE(controller.snapshot(), before);
}

void TestUpdateBridge::activitySnapshotBeforeAttachIsNotReady()
{
    ScriptedUpdateHost host;
    MethodChannelUpdateBridge bridge(host.hub.libraryEnd());
    const channels::MethodResult answer = host.callLibrary("getActivitySnapshot");
    QVERIFY(answer.isSuccess());
    // The bridge answers by itself without a registry: all counts are zero, the site list is
    // empty, and ready is false, which tells this apart from an idle registry.
    const channels::ChannelMap expected{{"revision", 0},
                                        {"ready", false},
                                        {"transferCount", 0},
                                        {"draftCount", 0},
                                        {"blockingOperationCount", 0},
                                        {"activeSiteIds", QStringList()}};
    QCOMPARE(answer.value(), channels::ChannelValue(expected));
}

void TestUpdateBridge::attachedRegistryIsReportedAndAnswered()
{
    ScriptedUpdateHost host;
    QList<channels::ChannelValue> reports;
    host.answer = [&reports](const channels::MethodCall& call) {
        if (call.method() == QLatin1String("activityChanged"))
            reports << call.arguments();
        return channels::MethodResult::success();
    };
    host.listen();
    // Declared before the bridge that gets attached to it, so it is destroyed after the bridge.
    ActivityRegistry registry;
    MethodChannelUpdateBridge bridge(host.hub.libraryEnd());
    bridge.attachActivityRegistry(registry);
    // Attaching sends a first report by itself, before any lease is taken.
    QVERIFY(vandrel::testing::waitFor([&] { return reports.size() == 1; }));
    QCOMPARE(reports.first().value("ready"), channels::ChannelValue(true));
    QCOMPARE(reports.first().value("draftCount"), channels::ChannelValue(0));

    ActivityLease draft = registry.acquire(ActivitySite::profileEditDraft);
    ActivityLease upload = registry.acquire(ActivitySite::docUpload);
    // One report from attaching and one for each lease make three.
    QVERIFY(vandrel::testing::waitFor([&] { return reports.size() == 3; }));
    const channels::ChannelValue& last = reports.last();
    QCOMPARE(last.value("revision"), channels::ChannelValue(registry.revision()));
    // The profile edit counts as a draft and the document upload as a transfer, so each count is
    // one.
    QCOMPARE(last.value("draftCount"), channels::ChannelValue(1));
    QCOMPARE(last.value("transferCount"), channels::ChannelValue(1));
    // docUpload stands first although its lease was taken second, so the list does not follow the
    // order of acquiring.
    QCOMPARE(last.value("activeSiteIds"),
             channels::ChannelValue(QStringList{"docUpload", "profileEditDraft"}));

    // The host's own question gets the registry's snapshot of this moment.
    const channels::MethodResult answer = host.callLibrary("getActivitySnapshot");
    // Compared through the bridge's own conversion, so the answer must have the same form as that
    // map.
    QCOMPARE(answer.value(), MethodChannelUpdateBridge::activityMap(registry.snapshot()));

    // A host that refuses the reports changes nothing on this side.
    host.answer = [](const channels::MethodCall&) {
        return channels::MethodResult::error("invalid_activity_snapshot");
    };
    draft.close();
    // Awaited directly to show that a refused report does not throw: an exception would keep
    // awaitUnit from finishing.
    awaitUnit(bridge.notifyActivityChanged(registry.snapshot()));
    upload.close();
}

void TestUpdateBridge::unknownHostMethodIsNotImplemented()
{
    ScriptedUpdateHost host;
    // The bridge exists only so that its handler is in place; the method name is what has to be
    // refused.
    MethodChannelUpdateBridge bridge(host.hub.libraryEnd());
    QVERIFY(host.callLibrary("ping").isNotImplemented());
}

void TestUpdateBridge::wiringIsMadeOnce()
{
    // Creating the wiring is what sets the process controller, so this has to be checked first.
    QVERIFY(!UpdateController::processController());
    UpdateController& first = ensureUpdateWiring();
    // Addresses are compared, since an equal but second controller would also have to fail.
    QCOMPARE(&ensureUpdateWiring(), &first);
    QCOMPARE(UpdateController::processController(), &first);
    // The wiring alone asks the host nothing that shows here: the snapshot is still the
    // unavailable one.
    QCOMPARE(first.snapshot(), UpdateSnapshot::unavailable());
}

QTEST_MAIN(TestUpdateBridge)
#include "tst_update_bridge.moc"
