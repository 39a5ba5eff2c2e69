// Whole update cycles: the coordinator on a test clock drives the real engine against an appcast
// and archive host on loopback, and installs into a temporary installation folder.

#include "host/update/linux_update_engine.h"

#include "host/update/update_bridge.h"
#include "host/update/update_coordinator.h"

#include "fake_http_server.h"
#include "test_wait.h"
#include "update_archive_kit.h"
#include "update_test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cerrno>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

// The two programs differ in their text, so reading the installed file tells which version is in
// place.
const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new\n";

// The smallest archive that counts as an installation: the executable program and a library in a
// subfolder, which shows that folders are unpacked too.
QByteArray newInstallArchive()
{
    return gzipBytes(
        makeTar({{"VandrelAI", kNewProgram, '0', {}, 0755}, {"lib/libApp.so", "new lib", '0', {}, 0644}}));
}

// The host's user driver, but with its own answer to the engine's permission question.
class PermissionAnsweringDriver final : public UpdaterUserDriver {
public:
    PermissionAnsweringDriver(UpdaterUserDriver& inner, bool automaticChecks)
        : m_inner(inner)
        , m_automaticChecks(automaticChecks)
    {
    }
    // Answers at once and does not ask the inner driver. The other calls are passed on unchanged,
    // so the host still sees the whole course of an update.
    void showUpdatePermissionRequest(std::function<void(PermissionAnswer)> reply) override
    {
        reply(PermissionAnswer{.automaticChecks = m_automaticChecks, .sendSystemProfile = false});
    }
    void showUserInitiatedUpdateCheck(std::function<void()> cancel) override
    {
        m_inner.showUserInitiatedUpdateCheck(std::move(cancel));
    }
    void showUpdateFound(const AppcastItem& item, UpdateFoundState state,
                         std::function<void(UpdateChoice)> reply) override
    {
        m_inner.showUpdateFound(item, state, std::move(reply));
    }
    void showUpdateReleaseNotesFinished() override { m_inner.showUpdateReleaseNotesFinished(); }
    void showUpdateNotFound(const UpdateError& error, std::function<void()> ack) override
    {
        m_inner.showUpdateNotFound(error, std::move(ack));
    }
    void showUpdaterError(const UpdateError& error, std::function<void()> ack) override
    {
        m_inner.showUpdaterError(error, std::move(ack));
    }
    void showDownloadInitiated(std::function<void()> cancel) override
    {
        m_inner.showDownloadInitiated(std::move(cancel));
    }
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override
    {
        m_inner.showDownloadDidReceiveExpectedContentLength(length);
    }
    void showDownloadDidReceiveData(quint64 length) override { m_inner.showDownloadDidReceiveData(length); }
    void showDownloadDidStartExtractingUpdate() override { m_inner.showDownloadDidStartExtractingUpdate(); }
    void showExtractionReceivedProgress(double progress) override
    {
        m_inner.showExtractionReceivedProgress(progress);
    }
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override
    {
        m_inner.showReadyToInstallAndRelaunch(std::move(reply));
    }
    void showInstallingUpdate(bool terminated, std::function<void()> retry) override
    {
        m_inner.showInstallingUpdate(terminated, std::move(retry));
    }
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> ack) override
    {
        m_inner.showUpdateInstalledAndRelaunched(relaunched, std::move(ack));
    }
    void dismissUpdateInstallation() override { m_inner.dismissUpdateInstallation(); }
    void showUpdateInFocus() override { m_inner.showUpdateInFocus(); }

private:
    // Held by reference, so the host's driver has to outlive this object.
    UpdaterUserDriver& m_inner;
    bool m_automaticChecks;
};

// An engine that owns the driver it talks to.
class EngineWithOwnDriver final : public UpdaterEngine {
public:
    EngineWithOwnDriver(const LinuxUpdateEngineSettings& settings, UpdaterUserDriver& inner,
                        UpdaterDelegate& delegate, bool automaticChecks)
        : m_driver(inner, automaticChecks)
        , m_engine(settings, m_driver, delegate)
    {
    }
    std::optional<UpdateError> startEngine() override { return m_engine.startEngine(); }
    void checkForUpdates() override { m_engine.checkForUpdates(); }
    void checkForUpdatesInBackground() override { m_engine.checkForUpdatesInBackground(); }
    void setAutomaticallyDownloadsUpdates(bool automatic) override
    {
        m_engine.setAutomaticallyDownloadsUpdates(automatic);
    }

private:
    // Declared before the engine, which keeps a reference to it: the driver is built first and
    // destroyed last.
    PermissionAnsweringDriver m_driver;
    LinuxUpdateEngine m_engine;
};

// One machine with an old installation, an update server and a hand-moved clock. A test changes
// the fields it needs, calls publish() and make(), then moves the clock or calls the library. Time
// has two sides here: clock.advance() fires the scheduled timers without waiting, while waitFor()
// gives real time to the network and the workers.
struct EngineRig {
    // The engine's workers: a test may hold them up to see that the work waits for them.
    QThreadPool pool;
    KitKeys keys;
    FakeHttpServer server;
    ManualUpdateClock clock;
    QTemporaryDir root;
    // Lies in the temporary folder and is kept between two calls of make(), so a second
    // coordinator starts with the settings of the first.
    QSettings defaults{root.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    QString installDir = root.filePath(QStringLiteral("VandrelAI"));
    // Zero means that the user is active, so an automatic update stays pending until a test raises
    // this.
    double idleSeconds = 0;
    WakeSource wake;
    QStringList relaunches;
    channels::ChannelHub hub;
    ScriptedUpdateLibrary library{hub};
    std::unique_ptr<UpdateCoordinator> coordinator;
    std::unique_ptr<UpdateBridge> bridge;
    // A test that wants another archive replaces this before publish(), which takes the length and
    // the signature from it.
    QByteArray archive = newInstallArchive();
    QByteArray appcastBody;
    TarFileWrite unpackWrite;
    FolderExchange exchange;
    // False makes the relaunch report failure; the attempt is still recorded in relaunches.
    bool relaunchStarts = true;
    // None: the host's own driver answers the engine's permission question.
    std::optional<bool> automaticChecksAllowed;

    EngineRig()
    {
        QDir().mkpath(installDir);
        QFile program(installDir + QStringLiteral("/VandrelAI"));
        program.open(QIODevice::WriteOnly);
        program.write(kOldProgram);
    }

    // The work the engine left on its workers finishes, and what it hands back is delivered.
    ~EngineRig()
    {
        // The coordinator goes before the bridge it points to. The pool is waited for next, while
        // the folder, the archive and the server still exist, and the events come last because
        // finished work may have posted its result to this thread.
        coordinator.reset();
        bridge.reset();
        pool.waitForDone();
        drainEvents();
    }

    // The appcast offers `version` with `policy`; the archive is signed unless told otherwise.
    void publish(const QString& version, const QString& policy, bool signFeed = true,
                 std::optional<QByteArray> archiveSignature = std::nullopt)
    {
        // With policy "notify" the minimum version for an automatic update is the offered version
        // itself: 60 asks for at least 60, which the installed 57 does not reach. With "auto" the
        // field stays empty.
        KitItem item{version,
                     QStringLiteral("1.5.0"),
                     policy,
                     policy == QLatin1String("notify") ? version : QString(),
                     server.url(QStringLiteral("/VandrelAI-1.5.0.tar.gz")).toString(),
                     archive.size(),
                     archiveSignature.value_or(keys.sign(archive))};
        // Kept without a signature, so that a test can sign the same text with another key.
        appcastBody = makeAppcast({item});
        const QByteArray& body = appcastBody;
        // Answers requests from now on. Publishing again replaces the reply, so a later check can
        // find a newer version.
        server.setFallback(
            "GET", QStringLiteral("/appcast.xml"),
            FakeHttpServer::Reply::text(200, signFeed ? keys.signedFeed(body) : body, "application/xml"));
        server.setFallback("GET", QStringLiteral("/VandrelAI-1.5.0.tar.gz"),
                           FakeHttpServer::Reply::text(200, archive, "application/gzip"));
    }

    // Builds the engine settings from the fields as they are now: the write, the exchange and the
    // permission answer have to be set before. The relaunch result and the idle time are read
    // through this object when they are needed and may change later.
    void make()
    {
        LinuxUpdateEngineSettings settings{
            .feedUrl = server.url(QStringLiteral("/appcast.xml")),
            .publicKey = keys.publicKey,
            .installDir = installDir,
            .programName = QStringLiteral("VandrelAI"),
            .currentVersion = QStringLiteral("57"),
            .relaunch =
                [this](const QString& dir) {
                    relaunches << dir;
                    return relaunchStarts;
                },
            .unpackWrite = unpackWrite,
            .workPool = &pool,
            .exchangeFolders = exchange,
            .scheduler = clock.scheduler(),
            .now = clock.nowFunction(),
            .wakeSource = &wake,
        };
        UpdateCoordinatorEnvironment environment;
        // The settings are copied into the factory, since the local ones are gone once this
        // function returns.
        environment.engineFactory = [settings, allowed = automaticChecksAllowed](
                                        UpdaterUserDriver& driver,
                                        UpdaterDelegate& delegate) -> std::unique_ptr<UpdaterEngine> {
            if (allowed)
                return std::make_unique<EngineWithOwnDriver>(settings, driver, delegate, *allowed);
            return std::make_unique<LinuxUpdateEngine>(settings, driver, delegate);
        };
        environment.scheduler = clock.scheduler();
        environment.repeatingScheduler = clock.repeatingScheduler();
        environment.defaults = &defaults;
        environment.now = clock.nowFunction();
        // The part after the plus sign is the number the engine is given as its current version,
        // so both sides agree on what is installed.
        environment.currentVersionProvider = [] { return QStringLiteral("1.4.0+57"); };
        environment.hidIdleSeconds = [this] { return idleSecondsAtOnce(idleSeconds); };
        environment.wakeSource = &wake;
        environment.bundlePath = [this] { return installDir; };
        coordinator = std::make_unique<UpdateCoordinator>(std::move(environment));
        // The bridge is connected in both directions before the start, so the first state change
        // already reaches the library.
        bridge = std::make_unique<UpdateBridge>(hub.hostEnd());
        bridge->setHandler(coordinator.get(), coordinator.get());
        coordinator->setBridge(bridge.get());
        coordinator->start();
    }

    UpdateWireState state() const { return coordinator->stateMachine().snapshot().state; }
    bool waitForState(UpdateWireState wanted)
    {
        return waitFor([&] { return state() == wanted; });
    }

    // A program that cannot be opened gives an empty text, which differs from both versions and
    // fails the comparison.
    static QByteArray programIn(const QString& folder)
    {
        QFile file(folder + QStringLiteral("/VandrelAI"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray installedProgram() const { return programIn(installDir); }
    // Nothing but the installation folder and the test's own files is left next to it.
    QStringList strayFolders() const
    {
        // Hidden entries are asked for because the engine's working folders begin with a dot.
        QStringList names =
            QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeAll(QStringLiteral("VandrelAI"));
        names.removeAll(QStringLiteral("defaults.ini"));
        // Left out because one test creates a folder of this name. A test that must notice such an
        // entry has to look for it itself.
        names.removeAll(QStringLiteral("evil"));
        return names;
    }
    int appcastRequests() const
    {
        return int(server.requestsTo("GET", QStringLiteral("/appcast.xml")).size());
    }
    int archiveRequests() const
    {
        return int(server.requestsTo("GET", QStringLiteral("/VandrelAI-1.5.0.tar.gz")).size());
    }
};

} // namespace

class TestLinuxUpdateEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void offeredUpdateInstallsOnUpdateNow();
    void engineChecksDailyWhenAllowed_data();
    void engineChecksDailyWhenAllowed();
    void dueCheckRunsAfterWake_data();
    void dueCheckRunsAfterWake();
    void archiveIsCheckedAndUnpackedOnTheWorkers();
    void automaticUpdateWaitsForIdleWakeAndQuietLibrary();
    void unsignedFeedIsRefused_data();
    void unsignedFeedIsRefused();
    void aFeedThatTricklesEndsAtItsDeadline();
    void tamperedArchiveFailsVerification();
    void unusableArchiveIsRefused_data();
    void unusableArchiveIsRefused();
    void fullDiskIsNoVerificationFailure();
    void refusedExchangeLeavesTheInstallation_data();
    void refusedExchangeLeavesTheInstallation();
    void programThatCannotStartIsRolledBack_data();
    void programThatCannotStartIsRolledBack();
    void leftoversOfEarlierUpdatesGoAtStart();
    void olderOrSameVersionIsNeverInstalled_data();
    void olderOrSameVersionIsNeverInstalled();
    void unusableInstallationCannotStart_data();
    void unusableInstallationCannotStart();
};

// The whole path of an offered update: first check, "found", the user's consent, download,
// exchange, relaunch, and the cleaning up at the next start.
void TestLinuxUpdateEngine::offeredUpdateInstallsOnUpdateNow()
{
    EngineRig rig;
    rig.publish(QStringLiteral("60"), QStringLiteral("notify"));
    rig.make();
    // The first check is due 30 s after the start: after 29 s the server has seen no request, one
    // second later the check runs.
    rig.clock.advance(29);
    QCOMPARE(rig.server.requestCount(), 0);
    rig.clock.advance(1);
    QVERIFY(rig.waitForState(UpdateWireState::found));
    // An update with policy "notify" is announced, but nothing is downloaded before the user
    // agrees.
    QCOMPARE(rig.archiveRequests(), 0);
    QVERIFY(rig.coordinator->lastSuccessfulCheckMillis());

    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(), channels::ChannelValue("accepted"));
    QVERIFY(waitFor([&] { return !rig.relaunches.isEmpty(); }));
    QCOMPARE(rig.relaunches, QStringList{QFileInfo(rig.installDir).absoluteFilePath()});
    QCOMPARE(rig.installedProgram(), kNewProgram);
    QVERIFY(QFile::exists(rig.installDir + QStringLiteral("/lib/libApp.so")));
    // The new folder must stay writable, because an installation that cannot be written to refuses
    // to start the engine later on.
    QVERIFY(QFileInfo(rig.installDir).isWritable());
    // The old installation, whose files the running program may still open, stays beside the
    // new one until the next start.
    const QStringList kept = rig.strayFolders();
    QCOMPARE(kept.size(), 1);
    QVERIFY2(kept.first().startsWith(QStringLiteral(".VandrelAI.update-")), qPrintable(kept.first()));
    // The exchange swaps two folders, so the old program now lies where the new one had been
    // unpacked.
    QCOMPARE(EngineRig::programIn(rig.root.filePath(kept.first() + QStringLiteral("/unpacked"))),
             kOldProgram);

    // The relaunch can come before the last state has travelled through the channel, so the
    // library's view needs a wait of its own.
    QVERIFY(waitFor([&] { return rig.library.statesSeen().contains(QStringLiteral("readyToInstall")); }));
    const QStringList states = rig.library.statesSeen();
    QCOMPARE(states.first(), QStringLiteral("checking"));
    QVERIFY(states.indexOf(QStringLiteral("found")) < states.indexOf(QStringLiteral("downloading")));
    QVERIFY(states.indexOf(QStringLiteral("downloading")) < states.indexOf(QStringLiteral("readyToInstall")));
    bool sawProgress = false;
    // At least one state change has to carry a progress number; how many there are depends on how
    // the download arrives.
    for (const channels::ChannelMap& map : rig.library.stateChanges)
        sawProgress |= map.value(channels::ChannelValue("progress")).isDouble();
    QVERIFY(sawProgress);
    // The display version and the build number of the offered item, joined by a plus sign.
    QCOMPARE(rig.library.stateChanges.back().value(channels::ChannelValue("availableVersion")),
             channels::ChannelValue("1.5.0+60"));

    // The next start removes it before anything else.
    rig.coordinator.reset();
    // The first coordinator had to go beforehand, since make() builds the new one before it
    // replaces the old. The engine is still told 57, so 60 is on offer again, but "notify" keeps
    // it from downloading and no new working folder appears.
    rig.make();
    rig.clock.advance(30);
    QVERIFY2(waitFor([&] { return rig.strayFolders().isEmpty(); }), qPrintable(rig.strayFolders().join(',')));
    QCOMPARE(rig.installedProgram(), kNewProgram);
}

void TestLinuxUpdateEngine::engineChecksDailyWhenAllowed_data()
{
    QTest::addColumn<bool>("hostDriverAnswers");
    QTest::newRow("allowed by the host's driver") << true;
    QTest::newRow("refused") << false;
}

// Without leave for automatic checks the engine makes none of its own: the host's first check is
// the one request, even days later. With leave it repeats the check 24 hours after the last.
void TestLinuxUpdateEngine::engineChecksDailyWhenAllowed()
{
    QFETCH(bool, hostDriverAnswers);
    EngineRig rig;
    // A set value, even false, brings in the driver that answers by itself; left empty, the host's
    // own driver is asked.
    if (!hostDriverAnswers)
        rig.automaticChecksAllowed = false;
    // The same version as the installed one, so the first check ends in "latest" and leaves the
    // engine free for the next.
    rig.publish(QStringLiteral("57"), QStringLiteral("notify"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::latest));
    QCOMPARE(rig.appcastRequests(), 1);

    // A day after the host's first check the engine checks again by itself, and once a day on.
    rig.publish(QStringLiteral("60"), QStringLiteral("notify"));
    // One second short of a day, so there must be no second request yet.
    rig.clock.advance(24 * 3600 - 1);
    drainEvents();
    QCOMPARE(rig.appcastRequests(), 1);
    rig.clock.advance(1);
    if (!hostDriverAnswers) {
        // Three more days on the clock: a timer armed in spite of the refusal would have fired by
        // now.
        rig.clock.advance(3 * 24 * 3600);
        drainEvents();
        QCOMPARE(rig.appcastRequests(), 1);
        QCOMPARE(rig.state(), UpdateWireState::latest);
        return;
    }
    QVERIFY(rig.waitForState(UpdateWireState::found));
    QCOMPARE(rig.appcastRequests(), 2);
    // The engine's own checks reach the host through what they find, not as checks it started.
    QCOMPARE(rig.library.statesSeen().count(QStringLiteral("checking")), 1);
    rig.library.call(QStringLiteral("updateNow"));
    QVERIFY(waitFor([&] { return !rig.relaunches.isEmpty(); }));
    // The relaunch only notes the folder and this process lives on, so the cycle has to come to
    // rest before the clock moves again.
    QVERIFY(waitFor(
        [&] { return rig.coordinator->stateMachine().snapshot().state == UpdateWireState::readyToInstall; }));
    // A day after the second check the third follows: an installed update does not end the daily
    // rhythm.
    rig.clock.advance(24 * 3600);
    QVERIFY(waitFor([&] { return rig.appcastRequests() == 3; }));
}

void TestLinuxUpdateEngine::dueCheckRunsAfterWake_data()
{
    QTest::addColumn<int>("sleptSeconds");
    QTest::addColumn<int>("checkAfterWake");
    // Timers stand still while the machine sleeps: only the clock tells how long it was away.
    QTest::newRow("slept past the due time") << 2 * 24 * 3600 << 30;
    // The check was due 86400 s after the last one and 3600 s of that passed in sleep, so 82800 s
    // remain. In the row above the due time is past, and the check waits for 30 s after waking.
    QTest::newRow("slept an hour") << 3600 << 24 * 3600 - 3600;
}

void TestLinuxUpdateEngine::dueCheckRunsAfterWake()
{
    QFETCH(int, sleptSeconds);
    QFETCH(int, checkAfterWake);
    EngineRig rig;
    rig.publish(QStringLiteral("57"), QStringLiteral("notify"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::latest));
    QCOMPARE(rig.appcastRequests(), 1);

    // Sets the time without advancing the timers, which is what sleep looks like to the process.
    rig.clock.now = rig.clock.now.addSecs(sleptSeconds);
    Q_EMIT rig.wake.woke();
    rig.clock.advance(checkAfterWake - 1);
    drainEvents();
    QCOMPARE(rig.appcastRequests(), 1);
    rig.clock.advance(1);
    QVERIFY(waitFor([&] { return rig.appcastRequests() == 2; }));
    // The timer armed before the sleep was replaced, not kept beside the new one.
    QVERIFY(rig.waitForState(UpdateWireState::latest));
    // In the first row the old timer would have had 86370 s left after the 30 s that passed, so it
    // would fire within these 86399 s and cause a third request.
    rig.clock.advance(24 * 3600 - 1);
    drainEvents();
    QCOMPARE(rig.appcastRequests(), 2);
}

void TestLinuxUpdateEngine::archiveIsCheckedAndUnpackedOnTheWorkers()
{
    // Outlives the rig, whose end waits for the worker that waits on it.
    QSemaphore held;
    EngineRig rig;
    // With one thread, a single blocked job is enough to hold up the whole pool.
    rig.pool.setMaxThreadCount(1);
    rig.publish(QStringLiteral("60"), QStringLiteral("notify"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::found));

    // The only worker is busy: the downloaded archive waits for it, and the UI thread goes on.
    rig.pool.start([&held] { held.acquire(); });
    // Frees the worker if a check below fails and the test returns early. Without it the rig's
    // destructor would wait for a job that cannot end.
    QSemaphoreReleaser unblockOnFailure(held);
    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(), channels::ChannelValue("accepted"));
    const auto lastProgress = [&] {
        return rig.library.stateChanges.empty()
                   ? channels::ChannelValue()
                   : rig.library.stateChanges.back().value(channels::ChannelValue("progress"));
    };
    // Progress 1.0 means that the download is complete, so what follows is waiting for the worker.
    QVERIFY(waitFor([&] { return lastProgress() == channels::ChannelValue(1.0); }));
    drainEvents();
    // Had the archive been checked or unpacked on this thread, draining the events would have
    // moved the state on.
    QCOMPARE(rig.state(), UpdateWireState::downloading);
    // Not even the signature check has run: unpacking would have begun from no progress.
    QCOMPARE(lastProgress(), channels::ChannelValue(1.0));
    QVERIFY(rig.relaunches.isEmpty());
    // The library gets an answer while the worker is held, so this thread is not blocked.
    QCOMPARE(
        rig.library.call(QStringLiteral("getState")).value().toMap().value(channels::ChannelValue("state")),
        channels::ChannelValue("downloading"));

    // Assigning an empty releaser makes the old one release the semaphore now, and it does not do
    // so again at the end of the test.
    unblockOnFailure = QSemaphoreReleaser();
    QVERIFY(waitFor([&] { return !rig.relaunches.isEmpty(); }));
    QCOMPARE(rig.installedProgram(), kNewProgram);
}

// Takes away the obstacles to an automatic install one after another: the active user, the recent
// wake, the open draft. As long as one of them stands, the old program stays in place.
void TestLinuxUpdateEngine::automaticUpdateWaitsForIdleWakeAndQuietLibrary()
{
    EngineRig rig;
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::readyToInstall));
    // With policy "auto" the update is downloaded and prepared without being offered first.
    QVERIFY(!rig.library.statesSeen().contains(QStringLiteral("found")));
    QVERIFY(rig.coordinator->installGate().hasPendingInstallHandler());

    // The user is typing: nothing happens, whatever the library says.
    QVERIFY(rig.library.call(QStringLiteral("activityChanged"), ScriptedUpdateLibrary::quietActivity(3))
                .isSuccess());
    // Idle time is still 0, so the quiet push just before and the time passing here lead to
    // nothing.
    rig.clock.advance(300);
    // Away long enough now, but the machine has just woken.
    rig.idleSeconds = 5000;
    Q_EMIT rig.wake.woke();
    // 540 s lie inside the grace of about 600 s after a wake, so the long idle time does not count
    // yet.
    rig.clock.advance(540);
    drainEvents();
    QCOMPARE(rig.library.activityRequests, 0);
    QCOMPARE(rig.installedProgram(), kOldProgram);
    // A draft opens in the library while the grace runs out.
    QVERIFY(
        rig.library.call(QStringLiteral("activityChanged"), ScriptedUpdateLibrary::activity(4, true, 0, 1, 0))
            .isSuccess());
    // 540 and 120 make 660 s, so the grace is over and the draft is the last thing that holds the
    // install.
    rig.clock.advance(120);
    drainEvents();
    QCOMPARE(rig.library.activityRequests, 0);
    // The draft is sent: the quiet push asks for a fresh snapshot at once, and that is quiet too.
    rig.library.activityMap = ScriptedUpdateLibrary::quietActivity(5);
    // The quiet answer was put in place before this call, because the push makes the host ask for
    // a fresh snapshot straight away.
    QVERIFY(rig.library.call(QStringLiteral("activityChanged"), ScriptedUpdateLibrary::quietActivity(5))
                .isSuccess());
    QVERIFY(waitFor([&] { return !rig.relaunches.isEmpty(); }));
    // One request for the whole test: nothing was asked while an obstacle stood.
    QCOMPARE(rig.library.activityRequests, 1);
    QCOMPARE(rig.installedProgram(), kNewProgram);
}

void TestLinuxUpdateEngine::unsignedFeedIsRefused_data()
{
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<bool>("foreignSignature");
    QTest::newRow("unsigned, background") << false << false;
    QTest::newRow("unsigned, update now") << true << false;
    QTest::newRow("signed by another key, update now") << true << true;
}

// A feed without a good signature is dropped before its items count: no archive is fetched, even
// though the item itself is properly signed, and the check does not go down as a successful one.
void TestLinuxUpdateEngine::unsignedFeedIsRefused()
{
    QFETCH(bool, userInitiated);
    QFETCH(bool, foreignSignature);
    EngineRig rig;
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"), false);
    // The same text, correctly signed with a key the engine does not know: a well-formed signature
    // alone is not enough.
    if (foreignSignature) {
        const KitKeys other;
        rig.server.setFallback(
            "GET", QStringLiteral("/appcast.xml"),
            FakeHttpServer::Reply::text(200, other.signedFeed(rig.appcastBody), "application/xml"));
    }
    rig.make();
    // A call from the user starts the check at once; the background check has to wait for its 30
    // s.
    if (userInitiated)
        rig.library.call(QStringLiteral("updateNow"));
    else
        rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::checkFailed));
    QCOMPARE(rig.archiveRequests(), 0);
    QVERIFY(!rig.coordinator->lastSuccessfulCheckMillis());
    QCOMPARE(rig.installedProgram(), kOldProgram);
}

// The head comes, then a byte now and then: no silence long enough for the transfer time-out,
// so only the fetch's own deadline ends it.
void TestLinuxUpdateEngine::aFeedThatTricklesEndsAtItsDeadline()
{
    EngineRig rig;
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"));
    QList<QByteArray> pieces{QByteArray("<?xml")};
    // 300 pieces at 200 ms each would keep the reply open for about a minute of real time.
    for (int i = 0; i < 300; ++i)
        pieces.append(QByteArray(" "));
    rig.server.setFallback("GET", QStringLiteral("/appcast.xml"),
                           FakeHttpServer::Reply::stream(pieces, std::chrono::milliseconds(200)));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.server.waitForRequests(1));
    // Moves on once the reply is really open; otherwise the deadline could end a request that had
    // not reached the server.
    QVERIFY(waitFor([&] { return rig.server.inFlightTo("GET", QStringLiteral("/appcast.xml")) == 1; }));
    QCOMPARE(rig.state() == UpdateWireState::checkFailed, false);
    // The deadline runs on the test clock, so it passes here without real waiting, long before the
    // stream would end by itself.
    rig.clock.advance(LinuxUpdateEngine::kFeedDeadlineSeconds);
    QVERIFY(rig.waitForState(UpdateWireState::checkFailed));
    QCOMPARE(rig.archiveRequests(), 0);
}

void TestLinuxUpdateEngine::tamperedArchiveFailsVerification()
{
    EngineRig rig;
    const QByteArray genuine = rig.archive;
    rig.archive = newInstallArchive();
    // Flips one bit in the middle. The length stays the same and matches the feed, so the
    // signature has to find the change.
    rig.archive[rig.archive.size() / 2] = char(rig.archive[rig.archive.size() / 2] ^ 0x01);
    // The feed is properly signed and carries the signature of the unchanged archive, so the check
    // that fails is the archive's own.
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"), true, rig.keys.sign(genuine));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::verifyFailed));
    QCOMPARE(rig.archiveRequests(), 1);
    QCOMPARE(rig.installedProgram(), kOldProgram);
    QVERIFY(rig.relaunches.isEmpty());
    // The folder is waited for, since its removal may end after the state has changed.
    QVERIFY(waitFor([&] { return rig.strayFolders().isEmpty(); }));
    // "updateNow" after a failed verification starts a new check on the user's behalf.
    QCOMPARE(rig.library.call(QStringLiteral("updateNow")).value(), channels::ChannelValue("accepted"));
    // Read without waiting: the accepted call itself has already put the state to "checking".
    QCOMPARE(rig.state(), UpdateWireState::checking);
}

void TestLinuxUpdateEngine::unusableArchiveIsRefused_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::newRow("entry escaping its folder") << gzipBytes(
        makeTar({{"VandrelAI", kNewProgram, '0', {}, 0755}, {"../evil", "owned", '0', {}, 0644}}));
    QTest::newRow("no program") << gzipBytes(makeTar({{"lib/libApp.so", "new lib", '0', {}, 0644}}));
    QTest::newRow("not gzip") << makeTar({{"VandrelAI", kNewProgram, '0', {}, 0755}});
}

// The archives in these rows are signed with the right key and have the right length, so the
// refusal comes from what they contain. It is reported in the same way as a bad signature.
void TestLinuxUpdateEngine::unusableArchiveIsRefused()
{
    QFETCH(QByteArray, archive);
    EngineRig rig;
    rig.archive = archive;
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::verifyFailed));
    // Looked for by name, because strayFolders() leaves this name out. The entry "../evil" could
    // land beside the folder it is unpacked into or further up; this covers the level of the
    // installation.
    QVERIFY(!QFile::exists(rig.root.filePath(QStringLiteral("evil"))));
    QCOMPARE(rig.installedProgram(), kOldProgram);
    QVERIFY(rig.relaunches.isEmpty());
    QVERIFY(waitFor([&] { return rig.strayFolders().isEmpty(); }));
}

void TestLinuxUpdateEngine::fullDiskIsNoVerificationFailure()
{
    EngineRig rig;
    // Plays a full disk in the manner of the system's write call: -1 as the result and the reason
    // in errno.
    rig.unpackWrite = [](int, const char*, qint64) -> qint64 {
        errno = ENOSPC;
        return -1;
    };
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::checkFailed));
    // The archive is genuine and the trouble is local, so it must be reported as an updater error:
    // "verifyFailed" would say that the download was bad.
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind,
             std::optional<QString>(QStringLiteral("updaterError")));
    QVERIFY(!rig.library.statesSeen().contains(QStringLiteral("verifyFailed")));
    QCOMPARE(rig.installedProgram(), kOldProgram);
    QVERIFY(waitFor([&] { return rig.strayFolders().isEmpty(); }));
}

// The exchange hands back an errno value, 0 for success. These three refusals have different
// causes, yet have to end in the same way.
void TestLinuxUpdateEngine::refusedExchangeLeavesTheInstallation_data()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("file system cannot exchange") << EINVAL;
    QTest::newRow("kernel cannot exchange") << ENOSYS;
    QTest::newRow("not allowed") << EACCES;
}

void TestLinuxUpdateEngine::refusedExchangeLeavesTheInstallation()
{
    QFETCH(int, refusal);
    EngineRig rig;
    int exchanges = 0;
    rig.exchange = [&](const QString&, const QString&) {
        ++exchanges;
        return refusal;
    };
    rig.publish(QStringLiteral("60"), QStringLiteral("notify"));
    rig.make();
    // The first call starts a check without the 30 s of waiting; the second, once the update is
    // found, agrees to install it.
    rig.library.call(QStringLiteral("updateNow"));
    QVERIFY(rig.waitForState(UpdateWireState::found));
    rig.library.call(QStringLiteral("updateNow"));
    QVERIFY(rig.waitForState(UpdateWireState::checkFailed));
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind,
             std::optional<QString>(QStringLiteral("updaterError")));
    // One attempt, and no second way round it: the installation was never moved.
    QCOMPARE(exchanges, 1);
    QCOMPARE(rig.installedProgram(), kOldProgram);
    QVERIFY(rig.relaunches.isEmpty());
    QVERIFY(waitFor([&] { return rig.strayFolders().isEmpty(); }));
}

void TestLinuxUpdateEngine::programThatCannotStartIsRolledBack_data()
{
    QTest::addColumn<bool>("rollbackRefused");
    QTest::newRow("rolled back") << false;
    QTest::newRow("rollback refused") << true;
}

// The new program is in place when its start fails, so a second exchange has to bring the old one
// back. When that is refused as well, the new version stays installed and the engine has to
// remember it.
void TestLinuxUpdateEngine::programThatCannotStartIsRolledBack()
{
    QFETCH(bool, rollbackRefused);
    EngineRig rig;
    int exchanges = 0;
    rig.exchange = [&](const QString& first, const QString& second) {
        ++exchanges;
        // The first exchange is carried out for real; the second, which is the way back, fails
        // with EIO in the row that asks for it.
        return exchanges > 1 && rollbackRefused ? EIO : exchangeFolders(first, second);
    };
    rig.relaunchStarts = false;
    rig.publish(QStringLiteral("60"), QStringLiteral("notify"));
    rig.make();
    rig.library.call(QStringLiteral("updateNow"));
    QVERIFY(rig.waitForState(UpdateWireState::found));
    if (rollbackRefused)
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QStringLiteral("rollback FAILED errno=%1").arg(EIO)));
    rig.library.call(QStringLiteral("updateNow"));
    QVERIFY(rig.waitForState(UpdateWireState::checkFailed));
    // One exchange in and one back. A failed way back is not tried again, and the relaunch is
    // tried once.
    QCOMPARE(exchanges, 2);
    QCOMPARE(rig.relaunches.size(), 1);
    if (rollbackRefused) {
        // The new version is what is installed now: the old one waits beside it for the next
        // start, and the engine offers the new one no more.
        QCOMPARE(rig.installedProgram(), kNewProgram);
        QCOMPARE(rig.strayFolders().size(), 1);
        rig.library.call(QStringLiteral("updateNow"));
        // The engine was started as 57 and the feed still offers 60, so "latest" shows that it now
        // counts 60 as installed.
        QVERIFY(rig.waitForState(UpdateWireState::latest));
    } else {
        QCOMPARE(rig.installedProgram(), kOldProgram);
        QVERIFY(waitFor([&] { return rig.strayFolders().isEmpty(); }));
        // After a rollback 57 is in place again, so a new check offers 60 once more.
        rig.library.call(QStringLiteral("updateNow"));
        QVERIFY(rig.waitForState(UpdateWireState::found));
    }
}

void TestLinuxUpdateEngine::leftoversOfEarlierUpdatesGoAtStart()
{
    EngineRig rig;
    const QDir root(rig.root.path());
    // The first two names are the engine's own kind and have to go. The others are near misses:
    // another program's folder, a name that merely begins alike, and a folder that a link will
    // point to.
    for (const char* folder : {".VandrelAI.update-a1B2c3/unpacked/lib", "VandrelAI.old-5f3e", "evil",
                               ".Other.update-x1", "VandrelAI.older"})
        QVERIFY(root.mkpath(QString::fromLatin1(folder)));
    QVERIFY(QFile(root.filePath(QStringLiteral("evil/keep"))).open(QIODevice::WriteOnly));
    // The link has a name the engine cleans up, but leads to a folder it does not own. Removing
    // through the link would delete the file inside.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("evil")),
                        root.filePath(QStringLiteral(".VandrelAI.update-link"))));
    // The offered version is the installed one, so no update creates working folders of its own
    // during this test.
    rig.publish(QStringLiteral("57"), QStringLiteral("notify"));
    rig.make();
    rig.clock.advance(30);
    QVERIFY(rig.waitForState(UpdateWireState::latest));
    QVERIFY(waitFor([&] {
        return !root.exists(QStringLiteral(".VandrelAI.update-a1B2c3"))
               && !root.exists(QStringLiteral("VandrelAI.old-5f3e"));
    }));
    // Links are never followed, and nothing but the engine's own names is touched.
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("evil/keep"))));
    QVERIFY(root.exists(QStringLiteral(".Other.update-x1")));
    QVERIFY(root.exists(QStringLiteral("VandrelAI.older")));
    QCOMPARE(rig.installedProgram(), kOldProgram);
}

void TestLinuxUpdateEngine::olderOrSameVersionIsNeverInstalled_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("older") << "50";
    QTest::newRow("same") << "57";
}

// Policy "auto" and a user's call leave the version as the one reason to refuse. The offer is
// turned down from the feed alone, before an archive is requested.
void TestLinuxUpdateEngine::olderOrSameVersionIsNeverInstalled()
{
    QFETCH(QString, version);
    EngineRig rig;
    rig.publish(version, QStringLiteral("auto"));
    rig.make();
    rig.library.call(QStringLiteral("updateNow"));
    QVERIFY(rig.waitForState(UpdateWireState::latest));
    QCOMPARE(rig.archiveRequests(), 0);
    QCOMPARE(rig.installedProgram(), kOldProgram);
}

void TestLinuxUpdateEngine::unusableInstallationCannotStart_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("missing folder") << false;
    QTest::newRow("read-only folder") << true;
}

void TestLinuxUpdateEngine::unusableInstallationCannotStart()
{
    QFETCH(bool, readOnly);
    EngineRig rig;
    if (readOnly) {
        QFile::setPermissions(rig.installDir, QFile::ReadOwner | QFile::ExeOwner);
        // Some users, root above all, may write whatever the permission bits say. The row cannot
        // be tested then, so the rights are put back and it is skipped.
        const bool writable = QFileInfo(rig.installDir).isWritable();
        if (writable) {
            QFile::setPermissions(rig.installDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QSKIP("this user may write into read-only folders");
        }
    } else {
        QVERIFY(QDir(rig.installDir).removeRecursively());
    }
    rig.publish(QStringLiteral("60"), QStringLiteral("auto"));
    rig.make();
    rig.clock.advance(30);
    // Given back before the comparisons, because a failing one leaves the function at once and a
    // read-only folder with a file in it could not be removed with the temporary folder. In the
    // row without a folder this has nothing to change.
    QFile::setPermissions(rig.installDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Compared without waiting: the start fails while the clock advances, with no network or
    // worker involved.
    QCOMPARE(rig.state(), UpdateWireState::checkFailed);
    QCOMPARE(rig.coordinator->stateMachine().snapshot().failureKind,
             std::optional<QString>(QStringLiteral("updaterStartFailed")));
    // An engine that could not start must not contact the server, since it could not install what
    // it finds.
    QCOMPARE(rig.server.requestCount(), 0);
}

QTEST_MAIN(TestLinuxUpdateEngine)
#include "tst_linux_update_engine.moc"
