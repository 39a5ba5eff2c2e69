#include "artifact_renderer_files.h"
#include "base/log/log.h"
#include "base/platform/media_runtime.h"
#include "fake_https_server.h"
#include "test_wait.h"
#include "ui/artifact/mpv_artifact_player.h"
#include "ui/artifact/mpv_media_stream.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vandrel;
using vandrel::testing::FakeHttpServer;
using vandrel::testing::FakeHttpsServer;

namespace {

// A minute of tone, 8000 samples of 16 bits a second: far more than the 64 KiB the player
// reads ahead, so a seek near its end must fetch from there.
const QByteArray& mediaStreamTone()
{
    static const QByteArray tone = test::rendererToneWav(60);
    return tone;
}

// The byte a ranged request asked to start from; -1 for a request without a range.
qint64 mediaStreamRangeStart(const FakeHttpServer::Request& request)
{
    const QByteArray range = request.header("Range");
    if (!range.startsWith("bytes="))
        return -1;
    return range.mid(6, range.indexOf('-') - 6).toLongLong();
}

} // namespace

// Remote media reach libmpv only through the program's transport: the player asks for a stream
// of ours, whose every redirect hop passes the allow-list, and whose seeks are range requests.
class TestMpvMediaStream : public QObject {
    Q_OBJECT

private:
    FakeHttpsServer m_server;
    QString m_origin;

    std::unique_ptr<MpvArtifactPlayer> makeStreamPlayer()
    {
        MpvPlayerSettings settings;
        settings.httpsStreams = true;
        // The least the player reads ahead.
        settings.demuxerBytes = 65'536;
        settings.streamTls = m_server.clientConfiguration();
        // Only this server, by its address: "localhost" is the same machine but not on the list.
        settings.streamAllowed = [](const QString& url) {
            return QUrl(url).host() == QLatin1String("127.0.0.1");
        };
        return MpvArtifactPlayer::create(settings);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isListening());
        if (QCoro::waitFor(initializeImMediaRuntime({})) != ImMediaRuntimeAvailability::available)
            QSKIP("libmpv does not start on this machine");
        MpvArtifactPlayer::setAudioOutputForTesting(QStringLiteral("null"));
        m_origin = QStringLiteral("https://127.0.0.1:%1").arg(m_server.port());
        const QString localhostOrigin = QStringLiteral("https://localhost:%1").arg(m_server.port());
        m_server.setHandler([origin = m_origin, localhostOrigin](const FakeHttpServer::Request& request) {
            if (request.path == QLatin1String("/tone.wav"))
                return FakeHttpServer::Reply::forRange(request, mediaStreamTone(), "audio/wav");
            if (request.path == QLatin1String("/moved"))
                return FakeHttpServer::Reply::empty(302).withHeader("Location",
                                                                    (origin + "/tone.wav").toUtf8());
            if (request.path == QLatin1String("/away"))
                return FakeHttpServer::Reply::empty(302).withHeader("Location",
                                                                    (localhostOrigin + "/tone.wav").toUtf8());
            if (request.path == QLatin1String("/relative"))
                return FakeHttpServer::Reply::empty(307).withHeader("Location", "/tone.wav");
            // A playlist whose entry FFmpeg would fetch by itself, were it let.
            if (request.path == QLatin1String("/list.m3u8"))
                return FakeHttpServer::Reply::text(200,
                                                   "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:60,\n"
                                                       + (origin + "/tone.wav").toUtf8()
                                                       + "\n#EXT-X-ENDLIST\n",
                                                   "application/vnd.apple.mpegurl");
            return FakeHttpServer::Reply::empty(404);
        });
    }

    void cleanupTestCase()
    {
        MpvArtifactPlayer::setAudioOutputForTesting({});
        resetImMediaRuntimeForTesting();
    }

    void init()
    {
        m_server.clearRequests();
        Log::resetForTesting();
    }

    // Once the player is gone, libmpv has closed its streams.
    void cleanup()
    {
        QVERIFY(
            testing::waitFor([] { return ArtifactMpvCore::liveCount() == 0 && openMediaStreamCount() == 0; },
                             std::chrono::seconds(30)));
    }

    void addressesOpenOnlyWhereEveryHopIsAllowed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<bool>("toneFetched");
        QTest::addColumn<bool>("refusalLogged");

        QTest::newRow("served as it is") << "/tone.wav"
                                         << "127.0.0.1" << true << true << false;
        QTest::newRow("redirected on the allowed host") << "/moved"
                                                        << "127.0.0.1" << true << true << false;
        QTest::newRow("redirected by a relative address") << "/relative"
                                                          << "127.0.0.1" << true << true << false;
        QTest::newRow("redirected to a host off the list") << "/away"
                                                           << "127.0.0.1" << false << false << true;
        QTest::newRow("first address off the list") << "/tone.wav"
                                                    << "localhost" << false << false << false;
        QTest::newRow("a playlist's entry is not fetched by libmpv")
            << "/list.m3u8"
            << "127.0.0.1" << false << false << false;
    }

    void addressesOpenOnlyWhereEveryHopIsAllowed()
    {
        QFETCH(QString, path);
        QFETCH(QString, host);
        QFETCH(bool, plays);
        QFETCH(bool, toneFetched);
        QFETCH(bool, refusalLogged);

        std::unique_ptr<MpvArtifactPlayer> player = makeStreamPlayer();
        QVERIFY(player);
        QSignalSpy opened(player.get(), &ArtifactMediaPlayer::opened);
        QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
        qint64 duration = 0;
        connect(player.get(), &ArtifactMediaPlayer::durationChanged, this,
                [&duration](qint64 d) { duration = d; });
        player->open(QStringLiteral("https://%1:%2%3").arg(host).arg(m_server.port()).arg(path));
        QVERIFY(testing::waitFor([&] { return (opened.size() == 1 && duration > 0) || !errors.isEmpty(); },
                                 std::chrono::seconds(30)));
        // Whatever would still come has had its time.
        QTest::qWait(300);
        QCOMPARE(opened.size() == 1 && errors.isEmpty(), plays);
        if (plays)
            QVERIFY2(qAbs(duration - 60'000'000) < 100'000, qPrintable(QString::number(duration)));
        QCOMPARE(!m_server.requestsTo("GET", QStringLiteral("/tone.wav")).isEmpty(), toneFetched);
        const QStringList refused =
            Log::pendingLinesForTesting().filter(QStringLiteral("[im.media] media redirect refused"));
        QCOMPARE(refused.size(), refusalLogged ? 1 : 0);
        if (refusalLogged)
            QVERIFY(refused.first().contains(QStringLiteral(" W [im.media] ")));
        player.reset();
    }

    // A seek past what the player has read is a new request from that byte on, and playback
    // goes on from there.
    void seeksByRange()
    {
        std::unique_ptr<MpvArtifactPlayer> player = makeStreamPlayer();
        QVERIFY(player);
        QSignalSpy opened(player.get(), &ArtifactMediaPlayer::opened);
        QSignalSpy errors(player.get(), &ArtifactMediaPlayer::errorOccurred);
        qint64 position = 0;
        connect(player.get(), &ArtifactMediaPlayer::positionChanged, this,
                [&position](qint64 p) { position = p; });
        player->open(m_origin + QStringLiteral("/tone.wav"));
        QVERIFY(testing::waitFor([&] { return opened.size() == 1 || !errors.isEmpty(); },
                                 std::chrono::seconds(30)));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));
        QTest::qWait(300);
        const qsizetype before = m_server.requestsTo("GET", QStringLiteral("/tone.wav")).size();

        player->seek(50'000);
        QVERIFY(testing::waitFor([&] { return position >= 49'500'000; }, std::chrono::seconds(30)));
        player->setPaused(false);
        QVERIFY(testing::waitFor([&] { return position >= 50'200'000; }, std::chrono::seconds(30)));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).toString()));

        const QList<FakeHttpServer::Request> requests =
            m_server.requestsTo("GET", QStringLiteral("/tone.wav"));
        QVERIFY(requests.size() > before);
        // 50 s in: byte 44 + 50 × 16000, give or take what the demuxer reads around it.
        const qint64 wanted = 44 + 50 * 16'000;
        bool ranged = false;
        for (qsizetype i = before; i < requests.size(); ++i) {
            const qint64 start = mediaStreamRangeStart(requests[i]);
            ranged = ranged || (start > wanted - 65'536 && start <= wanted);
        }
        QVERIFY2(ranged, "no request began near the seek's byte");
        // Every request of the stream asked for a range: the transport's, not FFmpeg's.
        for (const FakeHttpServer::Request& request : requests)
            QVERIFY(mediaStreamRangeStart(request) >= 0);
        player.reset();
    }
};

QTEST_MAIN(TestMpvMediaStream)
#include "tst_mpv_media_stream.moc"
