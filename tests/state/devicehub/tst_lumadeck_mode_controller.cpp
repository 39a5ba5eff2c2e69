// The device workspace's mode controller over real folders: the queue of identity switches,
// purges and suspensions, what each leaves on disk and in the truth store, and the hub link's
// pause around an identity refresh.
#include "base/activity/activity_registry.h"
#include "base/app_paths.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "records/identity/principal_cache_namespace.h"
#include "scoped_im_url_allow_lists.h"
#include "state/devicehub/lumadeck_mode_controller.h"
#include "state/devicehub/offline_cache_store.h"
#include "state/devicehub/transcript_cache.h"
#include "state/devicehub/truth_store.h"
#include "state/filecache/im_file_cache.h"
#include "state/filecache/sent_image_store.h"
#include "test_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The housekeeping of the sent images and the IM file cache may tidy their folders' content, so
// those two count by their folders.
const QStringList kModeFiles{QStringLiteral("offline_cache/snapshots/dev.json"),
                             QStringLiteral("sent_images"),
                             QStringLiteral("im_files"),
                             QStringLiteral("device_selection.json"),
                             QStringLiteral("agent_list_preferences.json"),
                             QStringLiteral("hidden_directories.json"),
                             QStringLiteral("dismissed.json")};

// The file host of these tests: it answers no download until the gate opens, then refuses it.
QCoro::Task<std::unique_ptr<ImFileHttpResponse>> gatedModeFileGet(std::shared_ptr<OfflineCacheFlight> gate)
{
    // The gate is a by-value parameter, so the coroutine's frame holds a share of it and it
    // outlives the caller's copy for as long as the download waits.
    co_await OfflineCacheFlight::wait(gate);
    // The co_await above makes this a coroutine, so the exception is kept in the task and reaches
    // whoever awaits the download, not the caller that started it.
    throw ImFileTransferError(QStringLiteral("the test's file host stays away"));
}

// Drops the path a download yields, so that it becomes the plain task that ModeKit::track accepts.
QCoro::Task<> discardModeDownload(QCoro::Task<std::optional<QString>> download)
{
    co_await std::move(download);
}

void putModeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write a test file");
    file.write(bytes);
}

// Runs a real controller on a temporary folder with a fake clock, and holds its work back at
// gates. A test seeds the folders, starts steps with run, and calls settle to open the gate and
// wait for the tasks. Members are destroyed in reverse order, so the truth store, to which the
// controller holds a pointer, has to stay declared before it.
struct ModeKit {
    QTemporaryDir root;
    FakeClock clock;
    ScopedClock scopedClock{clock};
    TruthStore truth;
    // The steps and rows name identities by these short keys; boundTruth and the count of opened
    // stores translate a namespace back into its key.
    QHash<QString, PrincipalCacheNamespace> namespaces{
        {QStringLiteral("A"),
         PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("alice"))},
        {QStringLiteral("B"),
         PrincipalCacheNamespace::forProvider(BusinessProviderCode::crm, QStringLiteral("bob"))}};
    // Holds each opening of an offline store, so that a test can line up several requests before
    // the first one gets any further.
    std::shared_ptr<OfflineCacheFlight> gate = std::make_shared<OfflineCacheFlight>();
    // Holds downloads only. It is apart from the other gate so that a purge can get past opening
    // its store and then wait for a running download.
    std::shared_ptr<OfflineCacheFlight> downloadGate = std::make_shared<OfflineCacheFlight>();
    // Counts the stores really opened, per identity, which tells a reused store from a new one.
    QHash<QString, int> offlineOpens;
    // The user ids for which a hub client was created, in order. An identity that was overtaken in
    // the queue must not appear here.
    QStringList clientsFor;
    std::unique_ptr<LumadeckModeController> controller;
    QList<std::shared_ptr<detail::TaskOutcome<void>>> outcomes;

    ModeKit()
    {
        Log::resetForTesting();
        // Comes before the controller is built, so that nothing it does can resolve a path outside
        // the temporary folder.
        AppPaths::setRootOverride(root.path());
        LumadeckModeCollaborators deps;
        deps.truthStore = &truth;
        // The lambda only forwards to a static coroutine, whose parameters are copied into its
        // frame. Were the lambda itself the coroutine, its captures would be gone as soon as the
        // lambda object was, even with the open still waiting.
        deps.openOfflineStore = [this](PrincipalCacheNamespace ns) { return gatedOpen(this, std::move(ns)); };
        deps.openImFileCache = [this](PrincipalCacheNamespace ns) {
            return openFileCache(this, std::move(ns));
        };
        deps.createHubClient = [this](const HubConfig& config, LumadeckModeCollaborators::StillCurrent) {
            clientsFor << config.userId;
            return std::make_unique<HubClient>(config, DeviceCheck(), DeviceCheck());
        };
        controller = std::make_unique<LumadeckModeController>(std::move(deps));
    }
    ~ModeKit()
    {
        // The controller goes first, while the truth store and the folder it works on still exist.
        // The shared transcript cache and the root override outlive a kit, so both are taken back
        // for the next row, and the temporary folder is removed last, with the members.
        controller.reset();
        TranscriptCache::unbindShared();
        AppPaths::setRootOverride(QString());
    }

    static QCoro::Task<std::shared_ptr<OfflineCacheStore>> gatedOpen(ModeKit* kit, PrincipalCacheNamespace ns)
    {
        // A copy of the gate that is in place when the open starts: a test may put a new gate into
        // the kit later, and this open has to stay tied to its own.
        const std::shared_ptr<OfflineCacheFlight> gate = kit->gate;
        co_await OfflineCacheFlight::wait(gate);
        // Counted after the wait, so an open still held at the gate does not show up yet. The
        // coroutine uses the kit again here, which is why a kit has to outlive the opens it has
        // let through.
        for (auto it = kit->namespaces.cbegin(); it != kit->namespaces.cend(); ++it) {
            if (it.value() == ns)
                ++kit->offlineOpens[it.key()];
        }
        co_return std::make_shared<OfflineCacheStore>(AppPaths::documents(), ns);
    }

    static QCoro::Task<std::shared_ptr<ImFileCache>> openFileCache(ModeKit* kit, PrincipalCacheNamespace ns)
    {
        const std::shared_ptr<OfflineCacheFlight> gate = kit->downloadGate;
        // Opening the file cache never waits; only the downloads made through it meet the gate, by
        // way of the function handed over here.
        co_return std::make_shared<ImFileCache>(AppPaths::documents(), std::move(ns),
                                                ActivityRegistry::instance(),
                                                [gate](QUrl, bool) { return gatedModeFileGet(gate); });
    }

    // The name must be a key of the map, since the iterator is dereferenced without a check.
    const PrincipalCacheNamespace& nsOf(const QString& name) const { return *namespaces.constFind(name); }
    QString folder(const QString& name) const { return nsOf(name).directoryUnder(AppPaths::documents()); }

    // Writes one entry for each name in kModeFiles, so a seeded identity counts 7 in filesLeft.
    // The values are chosen to differ from the defaults where a test reads them back: a selected
    // device, the switch mode and one hidden directory.
    void seed(const QString& name)
    {
        const QString base = folder(name);
        putModeFile(
            base + QStringLiteral("/offline_cache/snapshots/dev.json"),
            QStringLiteral(
                R"({"saved_at":%1,"device_id":"dev","payload":{"device":{"device_id":"dev","label":"Mac"}}})")
                .arg(clock.nowMs() / 1000)
                .toUtf8());
        putModeFile(base + QStringLiteral("/sent_images/r/d/index.json"), "[]");
        putModeFile(base + QStringLiteral("/im_files/k.meta.json"), "{}");
        putModeFile(base + QStringLiteral("/device_selection.json"), R"({"selected_device_id":"dev"})");
        putModeFile(base + QStringLiteral("/agent_list_preferences.json"),
                    R"({"device_display_mode":"switchDevice"})");
        putModeFile(base + QStringLiteral("/hidden_directories.json"), R"({"hidden_at":{"/w":5}})");
        putModeFile(base + QStringLiteral("/dismissed.json"), R"({"version":1,"entries":{}})");
    }

    // How many of the seeded files of the namespace are still there.
    int filesLeft(const QString& name) const
    {
        // The result runs from 0, when the purge took everything, to 7, when nothing was touched.
        // A value in between shows a clean-up that stopped half way.
        int left = 0;
        for (const QString& file : kModeFiles)
            left += QFileInfo::exists(folder(name) + u'/' + file) ? 1 : 0;
        return left;
    }

    static Me identity(bool lumadeck)
    {
        Me me;
        me.capabilities.lumadeck = lumadeck;
        return me;
    }

    // The host ends in a domain reserved for names that never resolve, so a client made from this
    // configuration cannot reach a real server. The user id, such as "user-A", is what clientsFor
    // records.
    static HubConfig config(const QString& name)
    {
        return HubConfig{.hubUrl = QStringLiteral("ws://hub.invalid/ws"),
                         .clientId = QStringLiteral("client"),
                         .userId = QStringLiteral("user-") + name};
    }

    // Collects the task's end in a shared record instead of awaiting it, so the next step can be
    // started while this one is still held. The record is shared because the collecting coroutine
    // and the list both need it.
    void track(QCoro::Task<> task)
    {
        auto outcome = std::make_shared<detail::TaskOutcome<void>>();
        detail::collectOutcome(std::move(task), outcome);
        outcomes.append(outcome);
    }

    // Runs one step of a row: "apply:A", "applyNoHub:A", "applyNoCap:A", "purge:A", "suspend", "dispose".
    void run(const QString& step)
    {
        // "apply:A" splits into the operation "apply" and the name "A". For "suspend" and
        // "dispose" the name is empty, so those branches must not look up a namespace. Dispose
        // returns at once and leaves no outcome to wait for.
        const QString op = step.section(u':', 0, 0);
        const QString name = step.section(u':', 1, 1);
        if (op == QLatin1String("apply"))
            track(controller->applyIdentity(identity(true), config(name), nsOf(name)));
        else if (op == QLatin1String("applyNoHub"))
            track(controller->applyIdentity(identity(true), std::nullopt, nsOf(name)));
        else if (op == QLatin1String("applyNoCap"))
            track(controller->applyIdentity(identity(false), config(name), nsOf(name)));
        else if (op == QLatin1String("purge"))
            track(controller->purgeAll(nsOf(name)));
        else if (op == QLatin1String("suspend"))
            track(controller->suspend());
        else if (op == QLatin1String("dispose"))
            controller->dispose();
        else
            qFatal("unknown step");
    }

    // Opens the gate for the stores, then runs until each tracked task has ended, with or without
    // an error; the caller checks the errors itself. The download gate is not touched, so a test
    // that holds a download has to open that one first. With no tracked task it succeeds straight
    // away.
    bool settle()
    {
        gate->finish();
        return waitFor([this] {
            return std::all_of(outcomes.begin(), outcomes.end(),
                               [](const auto& outcome) { return outcome->done; });
        });
    }

    // Gives an empty string when nothing is bound and "?" when the bound namespace is neither A
    // nor B, so a foreign binding cannot pass for an absent one.
    QString boundTruth() const
    {
        if (!truth.boundNamespace())
            return QString();
        for (auto it = namespaces.cbegin(); it != namespaces.cend(); ++it) {
            if (it.value() == *truth.boundNamespace())
                return it.key();
        }
        return QStringLiteral("?");
    }
};

} // namespace

class TestLumadeckModeController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queueRunsTheLatestRequest_data()
    {
        // Both identities are seeded in each row, so the two file counts show what a step did to
        // its own identity and also that the other one was left alone.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("clients");
        QTest::addColumn<int>("filesOfA");
        QTest::addColumn<int>("filesOfB");
        QTest::addColumn<QString>("truthBound");
        QTest::addColumn<int>("opensOfB");

        const QStringList none;
        QTest::newRow("one identity")
            << QStringList{"apply:A"} << true << QStringList{"user-A"} << 7 << 7 << "A" << 0;
        // Both requests are queued before the gate opens. The first has begun for A but is
        // overtaken, so only B gets a hub client and the truth store ends bound to B.
        QTest::newRow("two quick identities")
            << QStringList{"apply:A", "apply:B"} << true << QStringList{"user-B"} << 7 << 7 << "B" << 1;
        // A later switch to someone else does not call off a purge: A's files go down to 0 while B
        // keeps its 7.
        QTest::newRow("purge then apply of another identity: the purge still ends")
            << QStringList{"purge:A", "apply:B"} << true << QStringList{"user-B"} << 0 << 7 << "B" << 1;
        // Signing in again as the same user overtakes the waiting purge, so all 7 files stay.
        QTest::newRow("purge then apply of the same identity")
            << QStringList{"purge:A", "apply:A"} << true << QStringList{"user-A"} << 7 << 7 << "A" << 0;
        // B's switch never begins: its store is not opened, and the truth store stays bound to A,
        // where the first switch had left it.
        QTest::newRow("dispose while a switch is queued")
            << QStringList{"apply:A", "apply:B", "dispose"} << false << none << 7 << 7 << "A" << 0;
        // An identity without the capability has its files removed, not just left unused, although
        // the truth store is bound to it.
        QTest::newRow("identity without the device hub")
            << QStringList{"applyNoCap:A"} << false << none << 0 << 7 << "A" << 0;
        // A purge has to open the offline store as well, which is the one opening counted for B,
        // but it binds nothing in the truth store.
        QTest::newRow("purge alone") << QStringList{"purge:B"} << false << none << 7 << 0 << "" << 1;
        // The controller becomes active without a hub configuration, so active does not imply that
        // there is a client.
        QTest::newRow("no hub configuration")
            << QStringList{"applyNoHub:A"} << true << none << 7 << 7 << "A" << 0;
        QTest::newRow("suspend after apply")
            << QStringList{"apply:A", "suspend"} << false << none << 7 << 7 << "A" << 0;
    }

    void queueRunsTheLatestRequest()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, active);
        QFETCH(QStringList, clients);
        QFETCH(int, filesOfA);
        QFETCH(int, filesOfB);
        QFETCH(QString, truthBound);
        QFETCH(int, opensOfB);
        ModeKit kit;
        kit.seed(QStringLiteral("A"));
        kit.seed(QStringLiteral("B"));
        // Only starts the steps. The gate stays shut until settle, so the later requests meet a
        // queue whose first task is still waiting.
        for (const QString& step : steps)
            kit.run(step);
        QVERIFY(kit.settle());
        // Lets events that are still posted run, so that late effects are in before the state is
        // compared.
        drainEvents();
        // An overtaken request has to end quietly as well: its caller gets a finished task and no
        // exception.
        for (const auto& outcome : kit.outcomes)
            QVERIFY(!outcome->error);
        QCOMPARE(kit.controller->isActive(), active);
        QCOMPARE(kit.clientsFor, clients);
        QCOMPARE(kit.controller->client() != nullptr, !clients.isEmpty());
        QCOMPARE(kit.filesLeft(QStringLiteral("A")), filesOfA);
        QCOMPARE(kit.filesLeft(QStringLiteral("B")), filesOfB);
        QCOMPARE(kit.boundTruth(), truthBound);
        QCOMPARE(kit.offlineOpens.value(QStringLiteral("B")), opensOfB);
        // The stores exist exactly while the controller is active, whatever the hub configuration
        // is, unlike the client.
        QCOMPARE(kit.controller->imFileCache() != nullptr, active);
        QCOMPARE(kit.controller->offlineStore() != nullptr, active);
    }

    void activeIdentityLoadsItsCacheAndPreferences_data()
    {
        QTest::addColumn<bool>("withHub");
        QTest::newRow("with hub") << true;
        QTest::newRow("without hub") << false;
    }

    void activeIdentityLoadsItsCacheAndPreferences()
    {
        QFETCH(bool, withHub);
        ModeKit kit;
        kit.seed(QStringLiteral("A"));
        kit.run(withHub ? QStringLiteral("apply:A") : QStringLiteral("applyNoHub:A"));
        QVERIFY(kit.settle());
        // The same snapshot is on disk in both rows, but the cached device is shown only when
        // there is a hub to go with it. The preferences below are loaded either way.
        QCOMPARE(kit.controller->hasCachedDevices(), withHub);
        QCOMPARE(kit.truth.observedDevices().size(), withHub ? 1 : 0);
        QCOMPARE(kit.controller->selectedDeviceId(), std::optional<QString>(QStringLiteral("dev")));
        QCOMPARE(toString(kit.controller->agentListPreferences().displayMode),
                 QStringLiteral("AgentDeviceDisplayMode.switchDevice"));
        QCOMPARE(kit.controller->hiddenDirectories().size(), size_t(1));
        QVERIFY(TranscriptCache::hasShared());
        // The same object and not just an equal one: transcripts and snapshots go through a single
        // store for the identity.
        QCOMPARE(TranscriptCache::shared().diskTier(), kit.controller->offlineStore());
    }

    void suspendThenApplyReusesTheStoresAndReplaysTheDisk()
    {
        ModeKit kit;
        kit.seed(QStringLiteral("A"));
        kit.run(QStringLiteral("apply:A"));
        QVERIFY(kit.settle());
        OfflineCacheStore* first = kit.controller->offlineStore();
        kit.run(QStringLiteral("suspend"));
        QVERIFY(kit.settle());
        // Suspending empties what is shown and unbinds the shared transcript cache. The files stay
        // on disk, which the second apply relies on.
        QVERIFY(kit.truth.observedDevices().isEmpty());
        QVERIFY(!TranscriptCache::hasShared());
        kit.run(QStringLiteral("apply:A"));
        QVERIFY(kit.settle());
        // Still one opening after two switches, so the suspended store was kept for the same
        // identity; the pointer below confirms it. The device in the truth store was gone in
        // between and has to come back from the disk.
        QCOMPARE(kit.offlineOpens.value(QStringLiteral("A")), 1);
        QCOMPARE(kit.controller->offlineStore(), first);
        QCOMPARE(kit.truth.observedDevices().size(), 1);
    }

    void stoppedPurgeIsFinishedByTheNextSwitch()
    {
        ModeKit kit;
        kit.seed(QStringLiteral("A"));
        kit.seed(QStringLiteral("B"));
        kit.run(QStringLiteral("purge:A"));
        // The purge is held at the gate at this point, so it is disposed of before it has deleted
        // anything.
        kit.run(QStringLiteral("dispose"));
        QVERIFY(kit.settle());
        // All seven files are still there, and the marker beside them records that A's purge is
        // owed. It is how a later switch learns of the unfinished work.
        QCOMPARE(kit.filesLeft(QStringLiteral("A")), 7);
        QVERIFY(QFile::exists(kit.folder(QStringLiteral("A")) + QStringLiteral("/purge-pending")));

        // The next identity switch, of another identity, finishes A's purge first.
        kit.gate = std::make_shared<OfflineCacheFlight>();
        // Drops the outcomes that are done, so the next settle waits for the new switch alone.
        kit.outcomes.clear();
        kit.run(QStringLiteral("apply:B"));
        QVERIFY(kit.settle());
        QCOMPARE(kit.filesLeft(QStringLiteral("A")), 0);
        QVERIFY(!QFile::exists(kit.folder(QStringLiteral("A")) + QStringLiteral("/purge-pending")));
        QCOMPARE(kit.filesLeft(QStringLiteral("B")), 7);
        QVERIFY(kit.controller->isActive());
    }

    // A sign-out's clean-up has begun to clear the file cache (it waits for a running download)
    // when the same user signs in again: the new session gets a cache that works.
    void signInDuringTheSignOutCleanUpGetsWorkingStores()
    {
        ModeKit kit;
        const ScopedImUrlAllowLists lists(ScopedImUrlAllowLists::sample());
        kit.seed(QStringLiteral("A"));
        kit.run(QStringLiteral("apply:A"));
        QVERIFY(kit.settle());
        // Kept as a plain pointer to tell the old session's cache from the new one; the
        // controller's accessor may give another object after the sign-in.
        ImFileCache* signedOut = kit.controller->imFileCache();
        QVERIFY(signedOut);
        // This download gets as far as the closed download gate and stays there, which gives the
        // purge something to wait for.
        kit.track(discardModeDownload(
            signedOut->download(QStringLiteral("https://vdocs.test/f/1"), QStringLiteral("f1"), 10, false,
                                QStringLiteral("application/pdf"), QStringLiteral("a.pdf"))));
        kit.run(QStringLiteral("purge:A"));
        // Waits until the purge has really closed the old cache. Without this the sign-in could be
        // queued before the clearing began, and the row would test a purge that was merely
        // overtaken.
        QVERIFY(waitFor([&] { return signedOut->isClosed(); }));
        kit.run(QStringLiteral("apply:A"));
        // Opened only after the sign-in is queued. The download then fails, the clearing can end,
        // and the new session's switch gets its turn.
        kit.downloadGate->finish();
        QVERIFY(kit.settle());

        QVERIFY(kit.controller->isActive());
        ImFileCache* signedIn = kit.controller->imFileCache();
        QVERIFY(signedIn);
        // A closed cache here would mean that the new session had been handed the one the sign-out
        // shut down.
        QVERIFY(!signedIn->isClosed());
        // The sign-in starts the cache's clean-up on the thread pool, which removes a payload it
        // finds without its record: the files below are put in place once that run has ended.
        awaitTask(signedIn->cleanup());
        // It finds what is stored again.
        const QString url = QStringLiteral("https://vdocs.test/f/2");
        // The payload is ten bytes long, to match the size of 10 in the record and in the lookup
        // below.
        putModeFile(signedIn->payloadFile(QStringLiteral("f2"), QStringLiteral("application/pdf"), {}),
                    "0123456789");
        const ImFileCacheEntry entry{.storageKind = QStringLiteral("doc"),
                                     .resourceId = QStringLiteral("f2"),
                                     .name = QString(),
                                     .mime = QStringLiteral("application/pdf"),
                                     .size = 10,
                                     .url = url,
                                     .savedAt = kit.clock.nowMs() / 1000};
        // The record follows its payload, under the same resource id, and completes the pair that
        // the lookup needs.
        putModeFile(signedIn->metaFile(QStringLiteral("f2")), entry.encode());
        QVERIFY(awaitTask(signedIn->localPathOf(QStringLiteral("f2"), 10, false, url)).has_value());
    }

    void deletedWhileATaskRunsTouchesNothingOfIt_data()
    {
        QTest::addColumn<QStringList>("steps");
        // In each row the first step is held at the gate and the second sits in the queue, so
        // deleting the controller catches one task in the middle and one before its start.
        QTest::newRow("a switch waits for its store, another is queued") << QStringList{"apply:A", "apply:B"};
        QTest::newRow("a purge waits for its store, a switch is queued") << QStringList{"purge:A", "apply:B"};
        QTest::newRow("a switch waits for its store, a purge is queued") << QStringList{"apply:A", "purge:A"};
    }

    // The controller is deleted while its queue runs and waits: what resumes later touches
    // nothing of it (the sanitizers report any use of its freed members).
    void deletedWhileATaskRunsTouchesNothingOfIt()
    {
        QFETCH(QStringList, steps);
        ModeKit kit;
        kit.seed(QStringLiteral("A"));
        kit.seed(QStringLiteral("B"));
        for (const QString& step : steps)
            kit.run(step);
        // The gate is still closed here, so the tasks are suspended when their controller goes.
        // Settle then resumes them, and each must still end without an error. The kit itself stays
        // alive, as the held opens use it.
        kit.controller.reset();
        QVERIFY(kit.settle());
        drainEvents();
        for (const auto& outcome : kit.outcomes)
            QVERIFY(!outcome->error);
    }

    void resumeOnlyForTheSameLink_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("resumed");
        // An empty change leaves the identity, the configuration and the namespace just as they
        // were applied.
        QTest::newRow("same") << QString() << true;
        QTest::newRow("user id") << QStringLiteral("user") << false;
        QTest::newRow("namespace") << QStringLiteral("namespace") << false;
        QTest::newRow("capability") << QStringLiteral("capability") << false;
        QTest::newRow("no configuration") << QStringLiteral("config") << false;
        // A new token alone is still the same link, as a refresh is expected to bring one; a
        // change of user, namespace, capability or configuration is not.
        QTest::newRow("token only") << QStringLiteral("token") << true;
    }

    void resumeOnlyForTheSameLink()
    {
        QFETCH(QString, change);
        QFETCH(bool, resumed);
        ModeKit kit;
        kit.run(QStringLiteral("apply:A"));
        QVERIFY(kit.settle());
        HubClient* client = kit.controller->client();
        QVERIFY(client);
        // Pauses the link but keeps the client object, so the pointer taken above stays valid for
        // the checks that follow.
        kit.controller->suspendHubForIdentityRefresh();
        QVERIFY(client->isSuspended());
        // Starts from the configuration that was applied, and each branch below changes one thing
        // in it, so a refusal has a single cause.
        std::optional<HubConfig> config = ModeKit::config(QStringLiteral("A"));
        if (change == QLatin1String("user"))
            config->userId = QStringLiteral("someone-else");
        if (change == QLatin1String("token"))
            config->token = QStringLiteral("new");
        if (change == QLatin1String("config"))
            config.reset();
        const PrincipalCacheNamespace& ns =
            kit.nsOf(change == QLatin1String("namespace") ? QStringLiteral("B") : QStringLiteral("A"));
        QCOMPARE(kit.controller->resumeHubAfterIdentityRefresh(
                     ModeKit::identity(change != QLatin1String("capability")), config, ns),
                 resumed);
        // A refused resume leaves the old client suspended; it does not start it with the old
        // configuration.
        QCOMPARE(client->isSuspended(), !resumed);
        // Closing the client ends only the hub link: the controller stays active with its stores.
        kit.controller->closeClient();
        QVERIFY(!kit.controller->client());
        QVERIFY(kit.controller->isActive());
    }
};

QTEST_MAIN(TestLumadeckModeController)
#include "tst_lumadeck_mode_controller.moc"
