/*
 * Drives a media session against a scripted player, with no real playback and no media file. A
 * fixture installs a factory that logs each player it makes; the session asks for one from the
 * event loop, so tests wait for the log before they use the player. After that the fake's signals
 * arrive directly and session state can be checked on the next line. The runtime probe and the
 * factory are shared by the whole process, so they are set and reset around the tests.
 */
#include "base/platform/media_runtime.h"
#include "ui/artifact/artifact_media_session.h"

#include "fake_artifact_media_player.h"
#include "test_wait.h"

#include <QtTest>

using namespace vandrel;
using vandrel::test::FakeArtifactMediaPlayer;
using vandrel::test::FakeArtifactPlayerLog;

namespace {

// The probe goes in before the initialisation, which is waited for, so a session made afterwards
// meets a settled answer. The flag is captured by value because the probe outlives this call.
void setMediaSessionRuntime(bool available)
{
    setImMediaRuntimeProbeForTesting([available] { return available; });
    QCoro::waitFor(initializeImMediaRuntime({}));
}

// A session over a local path with its factory installed, completed as QML completes it.
struct MediaSessionFixture {
    // Declared before the session so that it is destroyed after it: the log is still there while
    // the session lets go of its player.
    FakeArtifactPlayerLog log;
    ArtifactMediaSession session;

    explicit MediaSessionFixture(bool video, const QString& path = QStringLiteral("/tmp/clip.m4a"))
    {
        // The factory is static and captures this fixture, so only one fixture may live at a time.
        // The log keeps guarded pointers, since the session owns the players.
        ArtifactMediaSession::setPlayerFactoryForTesting([this](bool isVideo) {
            auto player = std::make_unique<FakeArtifactMediaPlayer>();
            log.players.append(player.get());
            log.videoFlags.append(isVideo);
            return player;
        });
        session.setVideo(video);
        session.setPath(path);
        session.classBegin();
        // The path and the flag are set before completion, so the first player is made for both.
        session.componentComplete();
    }
    // Runs before the members are destroyed, so the static factory never points into a dead
    // fixture.
    ~MediaSessionFixture() { ArtifactMediaSession::setPlayerFactoryForTesting({}); }
};

} // namespace

class TestArtifactMediaSession : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row, which restores the runtime after the row that
    // turns it off.
    void init() { setMediaSessionRuntime(true); }
    void cleanupTestCase() { resetImMediaRuntimeForTesting(); }

    void opensPausedAndWaitsForThePlayer()
    {
        MediaSessionFixture fixture(false);
        QVERIFY(fixture.session.loading());
        QVERIFY(testing::waitFor([&fixture] { return fixture.log.last() != nullptr; }));
        FakeArtifactMediaPlayer* player = fixture.log.last();
        QCOMPARE(player->openedPaths, QStringList{QStringLiteral("/tmp/clip.m4a")});
        QCOMPARE(fixture.log.videoFlags, QList<bool>{false});
        // Asking the player to open is not enough; loading ends only with its opened signal.
        QVERIFY(fixture.session.loading());
        player->finishOpening();
        QVERIFY(!fixture.session.loading());
        QVERIFY(!fixture.session.failed());
        // Never starts by itself.
        QVERIFY(!fixture.session.playing());
        QVERIFY(player->pauseRequests.isEmpty());
    }

    // Until the player knows the duration the slider stands disabled at 0 of 1.
    void sliderFollowsDurationAndPosition()
    {
        MediaSessionFixture fixture(false);
        QVERIFY(testing::waitFor([&fixture] { return fixture.log.last() != nullptr; }));
        FakeArtifactMediaPlayer* player = fixture.log.last();
        player->finishOpening();
        QCOMPARE(fixture.session.sliderMaximum(), 1.0);
        QCOMPARE(fixture.session.sliderValue(), 0.0);
        QVERIFY(!fixture.session.sliderEnabled());

        // A position that arrives before the duration is kept but not shown. Once the duration is
        // known, 700'000 microseconds appear as 700 milliseconds.
        player->reportPosition(700'000);
        QCOMPARE(fixture.session.sliderValue(), 0.0);
        player->reportDuration(0);
        QVERIFY(!fixture.session.sliderEnabled());
        player->reportDuration(2'345'999);
        QVERIFY(fixture.session.sliderEnabled());
        // 2'345'999 microseconds are cut down to 2345 whole milliseconds, not rounded up to 2346.
        QCOMPARE(fixture.session.sliderMaximum(), 2345.0);
        QCOMPARE(fixture.session.sliderValue(), 700.0);
        // A duration of zero later does not take the known one back.
        player->reportDuration(0);
        QCOMPARE(fixture.session.sliderMaximum(), 2345.0);
        player->reportPosition(9'000'000);
        // A position of 9000 milliseconds lies past the end and is held at the maximum.
        QCOMPARE(fixture.session.sliderValue(), 2345.0);

        fixture.session.seekTo(1200.4);
        QCOMPARE(player->seeks, QList<qint64>{1200});
    }

    void playToggles()
    {
        MediaSessionFixture fixture(true);
        QVERIFY(testing::waitFor([&fixture] { return fixture.log.last() != nullptr; }));
        FakeArtifactMediaPlayer* player = fixture.log.last();
        // Not before the file has opened.
        fixture.session.togglePlay();
        QVERIFY(player->pauseRequests.isEmpty());
        player->finishOpening();
        fixture.session.togglePlay();
        // The fake answers setPaused with playingChanged at once, so the session's state has
        // already followed the player.
        QVERIFY(fixture.session.playing());
        fixture.session.togglePlay();
        QVERIFY(!fixture.session.playing());
        QCOMPARE(player->pauseRequests, (QList<bool>{false, true}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("runtime unavailable") << "runtime";
        QTest::newRow("player cannot be made") << "factory";
        QTest::newRow("player error") << "error";
        QTest::newRow("error before opening") << "early error";
    }

    void failures()
    {
        QFETCH(QString, how);
        // The runtime has to be off before the fixture starts the session.
        if (how == QLatin1String("runtime"))
            setMediaSessionRuntime(false);
        MediaSessionFixture fixture(false);
        // Replaced after the fixture, whose constructor installs its own factory. This is still in
        // time, because the player is made only once events run.
        if (how == QLatin1String("factory"))
            ArtifactMediaSession::setPlayerFactoryForTesting([](bool) { return nullptr; });
        if (how == QLatin1String("runtime") || how == QLatin1String("factory")) {
            QVERIFY(testing::waitFor([&fixture] { return fixture.session.failed(); }));
            QVERIFY(fixture.log.players.isEmpty());
        } else {
            QVERIFY(testing::waitFor([&fixture] { return fixture.log.last() != nullptr; }));
            if (how == QLatin1String("error"))
                fixture.log.last()->finishOpening();
            // In the early case the player never finished opening, so the error must also end the
            // loading state.
            fixture.log.last()->reportError(QStringLiteral("unrecognized file format"));
            QVERIFY(fixture.session.failed());
        }
        QVERIFY(!fixture.session.loading());
        QVERIFY(!fixture.session.playing());
    }

    // A new path or flag disposes the player at once and opens a new one; both changes
    // together open one.
    void changesReopen()
    {
        MediaSessionFixture fixture(false);
        QVERIFY(testing::waitFor([&fixture] { return fixture.log.players.size() == 1; }));
        QPointer<FakeArtifactMediaPlayer> first = fixture.log.last();
        first->finishOpening();
        fixture.session.togglePlay();
        QVERIFY(fixture.session.playing());

        fixture.session.setPath(QStringLiteral("/tmp/other.mp4"));
        fixture.session.setVideo(true);
        // No events have run since the setters, so the old player was deleted directly and not
        // queued for later.
        QVERIFY(first.isNull());
        QVERIFY(fixture.session.loading());
        QVERIFY(!fixture.session.playing());
        QVERIFY(fixture.session.playerObject() == nullptr);
        QVERIFY(testing::waitFor([&fixture] { return fixture.log.players.size() == 2; }));
        // Lets queued work finish, so a second reopening for the other change would show up as a
        // third player.
        testing::drainEvents();
        QCOMPARE(fixture.log.players.size(), 2);
        QCOMPARE(fixture.log.videoFlags, (QList<bool>{false, true}));
        QCOMPARE(fixture.log.last()->openedPaths, QStringList{QStringLiteral("/tmp/other.mp4")});

        // The same values again change nothing.
        fixture.session.setPath(QStringLiteral("/tmp/other.mp4"));
        fixture.session.setVideo(true);
        testing::drainEvents();
        QCOMPARE(fixture.log.players.size(), 2);
    }
};

// The session needs no window, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestArtifactMediaSession)
#include "tst_artifact_media_session.moc"
