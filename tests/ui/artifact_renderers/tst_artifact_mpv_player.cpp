/*
 * Drives the real libmpv-backed player through opening, playing, seeking, ending, replaying and
 * refusing input, over files written into a temporary directory. State comes back through signals
 * while the event loop runs, so a case hooks up its spies or lambdas before open() and then polls
 * with testing::waitFor. The media runtime is started once before the cases and reset after them,
 * while the players belong to the cases that create them. Positions and durations are reported in
 * microseconds, but seek() takes milliseconds.
 */
#include "base/platform/heap_retention.h"
#include "base/platform/media_runtime.h"
#include "ui/artifact/mpv_artifact_player.h"

#include "artifact_renderer_files.h"
#include "test_wait.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace vandrel;

// The real libmpv player over files made here; skipped with the reason where libmpv does not
// load. Sound goes to libmpv's null output: no sound server runs under the tests.
class TestArtifactMpvPlayer : public QObject {
    Q_OBJECT

private slots:
    // A QSKIP here skips the whole class, so the cases below need no check of their own for
    // libmpv.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QCoro::waitFor(initializeImMediaRuntime({})) != ImMediaRuntimeAvailability::available)
            QSKIP("libmpv does not start on this machine");
        // Set on the class and not on one player, so it stays in force from case to case until
        // cleanupTestCase() clears it.
        MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
    }

    void cleanupTestCase()
    {
        MpvArtifactPlayer::setAudioOutputForTesting({});
        resetImMediaRuntimeForTesting();
    }

    // Opens paused with the tone's duration, plays only when asked, and moves on.
    void playsAGeneratedTone()
    {
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("tone.wav"), test::rendererToneWav(1.5));
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(false);
        QVERIFY(player);
        // Attached before open(), so that a signal sent while the call is still running is counted
        // too.
        QSignalSpy opened(player.get(), &ArtifactMediaPlayer::opened);
        QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
        qint64 duration = 0;
        qint64 position = 0;
        bool playing = false;
        connect(player.get(), &ArtifactMediaPlayer::durationChanged, this,
                [&duration](qint64 d) { duration = d; });
        connect(player.get(), &ArtifactMediaPlayer::positionChanged, this,
                [&position](qint64 p) { position = p; });
        connect(player.get(), &ArtifactMediaPlayer::playingChanged, this,
                [&playing](bool p) { playing = p; });

        player->open(path);
        // The opened signal and the duration are separate reports, so both are awaited before
        // either is judged.
        QVERIFY(
            testing::waitFor([&] { return opened.size() == 1 && duration > 0; }, std::chrono::seconds(30)));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
        // 1.5 s is 1,500,000 µs; the check allows just under 50 ms either way, so 1,460,000 passes
        // and 1,560,000 fails.
        QVERIFY(qAbs(duration - 1'500'000) < 50'000);
        // That nothing happens cannot be polled for, so the event loop runs for a fixed 400 ms in
        // which an unwanted start would show. The position variable begins at 0, so the check
        // holds whether no position was reported or zero was.
        QTest::qWait(400);
        QVERIFY(!playing);
        QCOMPARE(position, 0);

        player->setPaused(false);
        // Both conditions are needed: the flag shows that playback was reported, and a position
        // past 0.1 s shows that it really advances.
        QVERIFY(testing::waitFor([&] { return playing && position > 100'000; }, std::chrono::seconds(30)));
        player->setPaused(true);
        QVERIFY(testing::waitFor([&] { return !playing; }));
        // Seeking while paused keeps playback from carrying the position along. 1200 ms is
        // 1,200,000 µs, and the wait accepts a landing up to 50 ms short of it.
        player->seek(1200);
        QVERIFY(testing::waitFor([&] { return position >= 1'150'000; }, std::chrono::seconds(30)));
        // To the end, where it stops rather than closing the file.
        player->setPaused(false);
        QVERIFY(testing::waitFor([&] { return !playing; }, std::chrono::seconds(30)));
        QVERIFY(errors.isEmpty());
    }

    // A player's core goes on the thread pool; once the last one is gone, what libmpv's threads
    // freed is handed back to the system.
    void theLastCoreGoneGivesMemoryBack()
    {
        // The cores of the cases before are gone first.
        QVERIFY(testing::waitFor([] { return ArtifactMpvCore::liveCount() == 0; }, std::chrono::seconds(30)));
        // The count can reach zero while a pool task is still finishing, so the pool is drained as
        // well. Otherwise a release belonging to an earlier case could land in the counter
        // installed below.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        // Atomic because the release callback may run on a pool thread while this thread reads the
        // counter.
        std::atomic<int> releases{0};
        setHeapReleaseForTesting([&releases] { ++releases; });
        // A failing QVERIFY returns from the function at once. The guard still removes the
        // callback then, and does so before the counter it refers to goes out of scope.
        const auto restore = qScopeGuard([] { setHeapReleaseForTesting({}); });
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("short.wav"), test::rendererToneWav(0.5));
        std::unique_ptr<MpvArtifactPlayer> first = MpvArtifactPlayer::create(false);
        std::unique_ptr<MpvArtifactPlayer> second = MpvArtifactPlayer::create(false);
        QVERIFY(first && second);
        // Only the first player opens a file; the second stays idle, yet its core still counts as
        // live.
        QSignalSpy opened(first.get(), &ArtifactMediaPlayer::opened);
        first->open(path);
        QVERIFY(testing::waitFor([&] { return opened.size() == 1; }, std::chrono::seconds(30)));

        first.reset();
        QVERIFY(testing::waitFor([] { return ArtifactMpvCore::liveCount() == 1; }, std::chrono::seconds(30)));
        // Draining the pool first gives a release that came too early the time to show up; without
        // it the zero below could be read too soon.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        QCOMPARE(releases.load(), 0);
        second.reset();
        QVERIFY(testing::waitFor([] { return ArtifactMpvCore::liveCount() == 0; }, std::chrono::seconds(30)));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10'000));
        // Going from two cores to one released nothing, and going from one to none releases
        // exactly once, not once per player.
        QCOMPARE(releases.load(), 1);
    }

    // Three ways for a path not to name a local file outright: a web address, a protocol of
    // libmpv's own, and a relative name that would depend on the working directory.
    void refusesWhatIsNotALocalFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/tone.wav");
        QTest::newRow("libmpv protocol") << QStringLiteral("av://lavfi:sine");
        QTest::newRow("relative") << QStringLiteral("tone.wav");
    }

    // The refusal is synchronous: the single error is counted right after open() returns, before
    // the event loop has run. The wait that follows is for the opposite case, an opened signal
    // arriving late.
    void refusesWhatIsNotALocalFile()
    {
        QFETCH(QString, path);
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(false);
        QVERIFY(player);
        QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
        QSignalSpy opened(player.get(), &ArtifactMediaPlayer::opened);
        player->open(path);
        QCOMPARE(errors.size(), 1);
        QTest::qWait(200);
        QVERIFY(opened.isEmpty());
    }

    // A file that only points elsewhere (a playlist naming a loopback server) is not followed:
    // nothing connects and nothing plays.
    void followsNoReferences()
    {
        QTcpServer server;
        // No port is given, so the system picks a free one; that is why the address below is built
        // from serverPort().
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&server, &connections] {
            // One newConnection signal may stand for several queued sockets, so the loop takes
            // them until nextPendingConnection() returns null. Aborting them at once keeps a
            // player from waiting for an answer.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/tone.wav";
        const QString playlist = test::writeRendererFile(m_dir.path(), QStringLiteral("list.m3u"),
                                                         "#EXTM3U\n#EXTINF:1,tone\n" + url + "\n");
        const QString edl = test::writeRendererFile(m_dir.path(), QStringLiteral("list.edl"),
                                                    "# mpv EDL v0\n" + url + ",0,1\n");
        for (const QString& path : {playlist, edl}) {
            std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(false);
            QVERIFY(player);
            QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
            QSignalSpy opened(player.get(), &ArtifactMediaPlayer::opened);
            player->open(path);
            // Playback is asked for as well, so that a player which merely put off following the
            // reference until it was needed would be caught too.
            player->setPaused(false);
            QTest::qWait(1500);
            // The counter is not reset between the two files, so a late connection caused by the
            // playlist still fails the case during the second round.
            QCOMPARE(connections, 0);
        }
    }

    // A player for streams takes only https addresses: never a file, another protocol or an
    // address libmpv would read as one of its own.
    void streamPlayerTakesOnlyHttps_data()
    {
        // The last two rows are the near misses. The nested one contains an https address but
        // begins with another scheme, and the one with no host has the right scheme but nothing to
        // connect to, so looking for "https" in the text would not be enough.
        QTest::addColumn<QString>("address");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/clip.mp4");
        QTest::newRow("local path") << QStringLiteral("/tmp/clip.mp4");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("libmpv protocol") << QStringLiteral("av://lavfi:sine");
        QTest::newRow("nested") << QStringLiteral("lavf://https://127.0.0.1/clip.mp4");
        QTest::newRow("no host") << QStringLiteral("https:///clip.mp4");
    }

    // As with local paths, the error must be there as soon as open() returns, so no wait stands
    // between the two.
    void streamPlayerTakesOnlyHttps()
    {
        QFETCH(QString, address);
        MpvPlayerSettings settings;
        settings.httpsStreams = true;
        settings.muted = true;
        // 1,048,576 bytes is 1 MiB.
        settings.demuxerBytes = 1'048'576;
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(settings);
        QVERIFY(player);
        QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
        player->open(address);
        QCOMPARE(errors.size(), 1);
    }

    // A voice's player: audio only, a small cache, the end reported and a replay from the start.
    void reportsTheEndAndPlaysAgain()
    {
        const QString path =
            // Long enough that the replay is seen playing before it ends again on a busy machine
            // (libmpv reports a property's value when it looks, not every change in between).
            test::writeRendererFile(m_dir.path(), QStringLiteral("short.wav"), test::rendererToneWav(2.0));
        MpvPlayerSettings settings;
        settings.demuxerBytes = 1'048'576;
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(settings);
        QVERIFY(player);
        // The whole sequence is kept, not just the latest value: a true that was followed quickly
        // by false would otherwise be missed by the polling.
        QList<bool> ends;
        connect(player.get(), &ArtifactMediaPlayer::endReachedChanged, this,
                [&ends](bool end) { ends.append(end); });
        player->open(path);
        player->setVolume(0);
        player->setPaused(false);
        QVERIFY(testing::waitFor([&ends] { return ends.contains(true); }, std::chrono::seconds(30)));
        // Asking to play at the end means a replay, so the end must be withdrawn: a list ending in
        // true has to grow a false.
        player->setPaused(false);
        QVERIFY(
            testing::waitFor([&ends] { return !ends.isEmpty() && !ends.last(); }, std::chrono::seconds(30)));
    }

    // Played to its end, "播放" starts it again from the beginning, every time.
    void replaysFromTheEndEveryTime()
    {
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("again.wav"), test::rendererToneWav(1.0));
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(false);
        QVERIFY(player);
        bool playing = false;
        bool ended = false;
        qint64 position = 0;
        connect(player.get(), &ArtifactMediaPlayer::playingChanged, this,
                [&playing](bool p) { playing = p; });
        connect(player.get(), &ArtifactMediaPlayer::endReachedChanged, this, [&ended](bool e) { ended = e; });
        connect(player.get(), &ArtifactMediaPlayer::positionChanged, this,
                [&position](qint64 p) { position = p; });
        player->open(path);
        player->setVolume(0);
        player->setPaused(false);
        // Each round first waits for the previous play to end, so three rounds cover the first
        // play and three replays. The end of the last replay is not awaited.
        for (int round = 1; round <= 3; ++round) {
            QVERIFY2(testing::waitFor([&] { return ended && !playing; }, std::chrono::seconds(30)),
                     qPrintable(QStringLiteral("round %1 never ended").arg(round)));
            // The press comes as soon as the end shows, as a user's might.
            player->setPaused(false);
            // The tone lasts 1,000,000 µs, so a position left over from its end does not pass the
            // 700,000 limit. It must have gone back towards the start.
            QVERIFY2(testing::waitFor([&] { return playing && !ended && position < 700'000; },
                                      std::chrono::seconds(30)),
                     qPrintable(QStringLiteral("round %1 did not play again").arg(round)));
        }
    }

    void brokenFileFails()
    {
        // The name says WAV, but 4096 equal bytes hold no WAV header. The path itself is
        // acceptable, so this failure comes from reading the content and has to be awaited, unlike
        // the refusals above.
        const QString path =
            test::writeRendererFile(m_dir.path(), QStringLiteral("broken.wav"), QByteArray(4096, '\x5A'));
        std::unique_ptr<MpvArtifactPlayer> player = MpvArtifactPlayer::create(false);
        QVERIFY(player);
        QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
        QSignalSpy opened(player.get(), &ArtifactMediaPlayer::opened);
        player->open(path);
        QVERIFY(testing::waitFor([&errors] { return !errors.isEmpty(); }, std::chrono::seconds(30)));
        QVERIFY(opened.isEmpty());
    }

private:
    // Shared by the cases, two of which use the name short.wav for tones of different lengths. A
    // case therefore writes the file it needs and does not count on one left behind.
    QTemporaryDir m_dir;
};

// Needs an event loop but no windows, hence the main without a GUI application.
QTEST_GUILESS_MAIN(TestArtifactMpvPlayer)
#include "tst_artifact_mpv_player.moc"
