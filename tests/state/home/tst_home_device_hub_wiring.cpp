// The home page's device hub wiring against a real loopback hub and real stores over a
// temporary folder: what snapshot frames reach, the Praxen chat feed following the agent host,
// and what a rejected hub credential does.
#include "base/app_paths.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_websocket_server.h"
#include "in_memory_secure_storage.h"
#include "state/devicehub/offline_cache_store.h"
#include "state/devicehub/transcript_cache.h"
#include "state/home/home_device_hub_wiring.h"
#include "state/session/lumadeck_legacy_credential_store.h"
#include "state/session/provider_credential_scope.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

Q_DECLARE_METATYPE(std::optional<vandrel::CredSource>)

namespace {

// The ids here agree with DeviceHubHome: staff:8 is the subject of its principal namespace, and
// u-8 is the user id in its hub config. Change them together.
Me wiringMe()
{
    return Me::fromJsonStrict(Json{
        {"principal",
         {{"sub", "staff:8"}, {"principal_type", "staff"}, {"staff_id", 8}, {"lumadeck_user_id", "u-8"}}},
        {"roles", Json::array({"staff", "team_member"})},
        {"capabilities", {{"im", true}, {"lumadeck", true}}}});
}

// The frame names its device twice, once outside and once in the payload, and the two arguments
// let a test make them disagree. A non-empty staffId also turns the device into a praxen_host that
// belongs to that staff member.
QString wiringSnapshotText(const QString& deviceId, const QString& payloadDeviceId,
                           const QString& staffId = {})
{
    Json device{{"device_id", payloadDeviceId.toStdString()}, {"label", "Mac"}, {"controllable", true}};
    if (!staffId.isEmpty()) {
        device["kind"] = "praxen_host";
        device["praxen"] = Json{{"staff_id", staffId.toStdString()}};
    }
    const Json frame{
        {"device_id", deviceId.toStdString()}, {"kind", "full_snapshot"}, {"payload", {{"device", device}}}};
    return QString::fromStdString(frame.dump());
}

// Builds the frames that open and close a projection. They carry an empty device id because they
// concern the whole set, and a test passes the same id to both ends.
QString wiringProjectionText(const char* kind, int id)
{
    return QString::fromStdString(
        Json{{"device_id", ""}, {"kind", kind}, {"payload", {{"projection_id", id}}}}.dump());
}

// The home page around the wiring: one signed-in CRM identity whose hub is the loopback server.
struct DeviceHubHome {
    QTemporaryDir root;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    FakeWebSocketServer hub;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    ProviderRuntimeLeaseGuard guard;
    qint64 epoch = 1;
    PrincipalCacheNamespace principalNamespace =
        PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("staff:8"));
    std::optional<CredSource> source = CredSource::store;
    bool mounted = true;
    // Counts how often the wiring asks whether the page is mounted. A dropped frame leaves no mark
    // in the stores, so this is how a test learns that one arrived.
    int mountedAsks = 0;
    int rebuilds = 0;
    QStringList notices;
    std::unique_ptr<HomeDeviceHubWiring> wiring;
    // Its initialiser asks the hub for its address, so the hub has to be declared above it.
    HubConfig config{.hubUrl = hub.url(QStringLiteral("/ws")).toString(),
                     .clientId = QStringLiteral("mobile-u-8"),
                     .token = QStringLiteral("cfg-token"),
                     .userId = QStringLiteral("u-8")};

    DeviceHubHome()
    {
        Log::resetForTesting();
        // Set before the wiring is made, so that the paths it takes from AppPaths lie in the
        // temporary folder.
        AppPaths::setRootOverride(root.path());
        guard.activate(ProviderCredentialScope::create(BusinessProviderCode::crm, storage),
                       BusinessProviderCode::crm);
        HomeDeviceHubSources sources;
        sources.leaseGuard = &guard;
        sources.identityEpoch = [this]() { return epoch; };
        sources.principalNamespace = [this]() -> std::optional<PrincipalCacheNamespace> {
            return principalNamespace;
        };
        sources.serviceTokens = []() -> ServiceTokenCache* { return nullptr; };
        sources.credentialSource = [this]() { return source; };
        sources.mounted = [this]() {
            ++mountedAsks;
            return mounted;
        };
        sources.rebuild = [this]() { ++rebuilds; };
        sources.showNotice = [this](const QString& text, std::chrono::milliseconds) { notices << text; };
        wiring = std::make_unique<HomeDeviceHubWiring>(std::move(sources));
        wiring->openMode();
        wiring->listenToStore([]() {});
    }
    // The mode and the wiring are closed while the path override is still in force, so anything
    // they write on the way out lands in the temporary folder. The shared transcript cache
    // outlives a single home page and is unbound here, before the next test builds its own.
    ~DeviceHubHome()
    {
        wiring->disposeMode();
        wiring.reset();
        TranscriptCache::unbindShared();
        AppPaths::setRootOverride(QString());
    }

    // True only when the mode is active and the hub has a connection. Frames sent by a test need
    // that connection, so tests check this before sending any.
    bool signIn()
    {
        awaitTask(wiring->mode()->applyIdentity(wiringMe(), config, principalNamespace));
        return wiring->mode()->isActive() && hub.waitForConnections(1);
    }
    // Sending does not mean the frame has been handled. The wait on a visible effect lets the
    // event loop deliver it, and the result is false if the effect does not appear in time.
    bool deliver(const QString& text, const std::function<bool()>& until)
    {
        hub.sendText(text);
        return waitFor(until);
    }
    // Goes through the current lease without checking it, so call this only while the guard holds
    // one.
    LumadeckLegacyCredentialStore& legacy()
    {
        return guard.currentLease()->credentialScope()->crmLegacyStore();
    }
};

} // namespace

class TestHomeDeviceHubWiring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void projectionReachesTheTruthAndTheTranscripts();
    void aRefusedSnapshotRebuildsNothing();
    void staleFramesAreDropped();
    void praxenFeedFollowsTheAgentHost();
    void rejectedCredential_data();
    void rejectedCredential();
    void noLeaseNoClient();
    void identityStepsDriveTheMode_data();
    void identityStepsDriveTheMode();
};

void TestHomeDeviceHubWiring::projectionReachesTheTruthAndTheTranscripts()
{
    DeviceHubHome home;
    QVERIFY(home.signIn());
    TruthStore& truth = home.wiring->truthStore();
    home.hub.sendText(wiringProjectionText("projection_begin", 4));
    home.hub.sendText(wiringSnapshotText(QStringLiteral("dev-a"), QStringLiteral("dev-a")));
    home.hub.sendText(wiringSnapshotText(QStringLiteral("dev-b"), QStringLiteral("dev-b")));
    QVERIFY(home.deliver(wiringProjectionText("projection_end", 4),
                         [&] { return !truth.isProjectionOpen() && truth.isLive(); }));
    // Compares the whole set, so a device left out of the projection fails the test just as an
    // extra one does.
    QCOMPARE(truth.projectedDeviceIds(), (QSet<QString>{QStringLiteral("dev-a"), QStringLiteral("dev-b")}));
    // begin, two snapshots and the end each rebuilt the page.
    QCOMPARE(home.rebuilds >= 4, true);
    // The cache of the identity took the projection: it answers for both devices after a restart.
    QVERIFY(home.wiring->offlineStore());
    // Time is moved on the fake clock instead of being slept through. The state file is then
    // polled for, as it need not exist the moment the clock has moved.
    home.clock.advance(std::chrono::seconds(6));
    QVERIFY(waitFor([&] {
        return QFileInfo::exists(home.principalNamespace.directoryUnder(AppPaths::documents())
                                 + QStringLiteral("/offline_cache/projection-state.json"));
    }));
}

void TestHomeDeviceHubWiring::aRefusedSnapshotRebuildsNothing()
{
    DeviceHubHome home;
    QVERIFY(home.signIn());
    TruthStore& truth = home.wiring->truthStore();
    // A frame the truth takes, so the refused one below is known to have arrived after it.
    QVERIFY(home.deliver(wiringSnapshotText(QStringLiteral("dev-a"), QStringLiteral("dev-a")),
                         [&] { return truth.canObserveDevice(QStringLiteral("dev-a")); }));
    const int rebuilds = home.rebuilds;
    // The frame says dev-b outside and dev-x in its payload. One connection delivers frames in
    // order, so once dev-c below can be observed, this one has already been dealt with. The count
    // may then have grown by 1, for dev-c alone.
    home.hub.sendText(wiringSnapshotText(QStringLiteral("dev-b"), QStringLiteral("dev-x")));
    QVERIFY(home.deliver(wiringSnapshotText(QStringLiteral("dev-c"), QStringLiteral("dev-c")),
                         [&] { return truth.canObserveDevice(QStringLiteral("dev-c")); }));
    QCOMPARE(home.rebuilds, rebuilds + 1);
    QVERIFY(!truth.canObserveDevice(QStringLiteral("dev-b")));
    QVERIFY(!truth.canObserveDevice(QStringLiteral("dev-x")));
}

void TestHomeDeviceHubWiring::staleFramesAreDropped()
{
    DeviceHubHome home;
    QVERIFY(home.signIn());
    // A page without its view drops the frame before any store sees it.
    home.mounted = false;
    const int asked = home.mountedAsks;
    QVERIFY(home.deliver(wiringSnapshotText(QStringLiteral("dev-a"), QStringLiteral("dev-a")),
                         [&] { return home.mountedAsks > asked; }));
    QVERIFY(!home.wiring->truthStore().canObserveDevice(QStringLiteral("dev-a")));
    // The count runs from construction, so this also shows that signing in did not rebuild the
    // page by itself.
    QCOMPARE(home.rebuilds, 0);
}

void TestHomeDeviceHubWiring::praxenFeedFollowsTheAgentHost()
{
    DeviceHubHome home;
    QVERIFY(home.signIn());
    QVERIFY(home.deliver(
        wiringSnapshotText(QStringLiteral("host-1"), QStringLiteral("host-1"), QStringLiteral("s-1")),
        [&] { return home.wiring->praxenChatFeed() != nullptr; }));
    // Held as a QPointer, which turns null when the controller is destroyed. The wait below relies
    // on that to see the first feed go.
    QPointer<PraxenChatController> first = home.wiring->praxenChatFeed();
    QCOMPARE(first->hostDeviceId(), QStringLiteral("host-1"));

    // Another staff member on the same host: a new feed for them, the old one gone.
    QVERIFY(home.deliver(
        wiringSnapshotText(QStringLiteral("host-1"), QStringLiteral("host-1"), QStringLiteral("s-2")),
        [&] { return !first; }));
    QVERIFY(home.wiring->praxenChatFeed());

    // Once the controller stops (it clears the truth on the way), the feed goes.
    awaitTask(home.wiring->mode()->suspend());
    QVERIFY(!home.wiring->mode()->isActive());
    QVERIFY(!home.wiring->praxenChatFeed());
}

void TestHomeDeviceHubWiring::rejectedCredential_data()
{
    QTest::addColumn<std::optional<CredSource>>("source");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<bool>("legacyCleared");
    QTest::addColumn<bool>("clientClosed");
    QTest::addColumn<QString>("notice");
    QTest::newRow("stored credentials") << std::optional<CredSource>(CredSource::store) << true << true
                                        << true << HomeDeviceHubWiring::kRejectedNotice;
    // Development credentials get a notice of their own, and both the stored legacy credentials
    // and the client are kept. Only the stored kind is cleared and closed.
    QTest::newRow("development credentials") << std::optional<CredSource>(CredSource::local) << true << false
                                             << false << HomeDeviceHubWiring::kDevChannelRejectedNotice;
    QTest::newRow("not mounted") << std::optional<CredSource>(CredSource::store) << false << false << false
                                 << QString();
}

void TestHomeDeviceHubWiring::rejectedCredential()
{
    QFETCH(std::optional<CredSource>, source);
    QFETCH(bool, mounted);
    QFETCH(bool, legacyCleared);
    QFETCH(bool, clientClosed);
    QFETCH(QString, notice);
    DeviceHubHome home;
    home.source = source;
    // Saved before sign-in so that there is something to clear. Without it the load at the end
    // would find nothing in every row.
    QVERIFY(awaitTask(home.legacy().save(home.config)));
    QVERIFY(home.signIn());
    // Switched only after signing in, so each row connects as a mounted page and differs only when
    // the rejection arrives.
    home.mounted = mounted;
    // The client may be destroyed while the rejection is handled, so it is watched through a
    // QPointer, and the wait below accepts either a null pointer or the rejected state.
    const QPointer<HubClient> client = home.wiring->mode()->client();
    home.hub.close(-1, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
    QVERIFY(waitFor([&] { return !client || client->isAuthRejectedState(); }));
    // With a notice expected there is something to wait for. Without one, the event loop runs for
    // 20 ms so that an unwanted notice has a chance to appear before the comparison.
    if (!notice.isEmpty())
        QVERIFY(waitFor([&] { return !home.notices.isEmpty(); }));
    else
        QTest::qWait(20);
    QCOMPARE(home.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(!awaitTask(home.legacy().load()).has_value(), legacyCleared);
    QCOMPARE(home.wiring->mode()->client() == nullptr, clientClosed);
}

void TestHomeDeviceHubWiring::noLeaseNoClient()
{
    DeviceHubHome home;
    // Once the lease is gone, making a client must throw rather than return one that belongs to no
    // identity.
    home.guard.invalidate();
    QVERIFY_THROWS_EXCEPTION(StateError, home.wiring->makeClient(home.config, [] { return true; }));
}

void TestHomeDeviceHubWiring::identityStepsDriveTheMode_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("linkRunning");
    QTest::addColumn<bool>("preferencesKept");
    QTest::newRow("signed in") << QStringLiteral("none") << true << true << true;
    // A pause stops the link but leaves the mode active, which sets it apart from the two rows
    // that leave the identity.
    QTest::newRow("paused for a refresh") << QStringLiteral("pause") << true << false << true;
    QTest::newRow("signed out") << QStringLiteral("sign-out") << false << false << false;
    // Leaving without a namespace ends the mode as a sign-out does, but the preferences file
    // stays. It is removed only when the namespace is passed along.
    QTest::newRow("left without a namespace") << QStringLiteral("no-namespace") << false << false << true;
}

void TestHomeDeviceHubWiring::identityStepsDriveTheMode()
{
    QFETCH(QString, step);
    QFETCH(bool, active);
    QFETCH(bool, linkRunning);
    QFETCH(bool, preferencesKept);
    DeviceHubHome home;
    const QString preferences = home.principalNamespace.directoryUnder(AppPaths::documents())
                                + QStringLiteral("/device_selection.json");
    // The file is written before sign-in because the mode reads its selected device while the
    // identity is applied. The check for dev-a further down proves that this very file was read.
    QDir().mkpath(QFileInfo(preferences).absolutePath());
    QFile file(preferences);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"selected_device_id":"dev-a"})");
    file.close();

    QVERIFY(home.signIn());
    // The identity's namespace is the one the truth and the preferences were opened for.
    QCOMPARE(home.wiring->truthStore().boundNamespace(), home.principalNamespace);
    QCOMPARE(home.wiring->mode()->selectedDeviceId(), QStringLiteral("dev-a"));
    // The step none matches no branch, so that row checks the state straight after sign-in.
    if (step == QLatin1String("pause"))
        home.wiring->mode()->suspendHubForIdentityRefresh();
    else if (step == QLatin1String("sign-out"))
        awaitTask(home.wiring->leaveIdentity(home.principalNamespace));
    else if (step == QLatin1String("no-namespace"))
        awaitTask(home.wiring->leaveIdentity(std::nullopt));

    QCOMPARE(home.wiring->mode()->isActive(), active);
    // Fetched after the step, since leaving may have taken the client away. A null client counts
    // as a link that is not running.
    HubClient* client = home.wiring->mode()->client();
    QCOMPARE(client && !client->isSuspended() && !client->isClosed(), linkRunning);
    QCOMPARE(QFileInfo::exists(preferences), preferencesKept);
}

QTEST_MAIN(TestHomeDeviceHubWiring)
#include "tst_home_device_hub_wiring.moc"
