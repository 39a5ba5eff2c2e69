/*
 * Plays a media player's part against a local HTTPS server: it opens a URL at an offset, reads
 * pieces until an empty one marks the end, and compares the bytes and the Range headers the server
 * saw. openAt() comes before the first read() and may be called again to move elsewhere; read()
 * carries on from the reader's position. A table of server behaviours covers ranges, whole bodies,
 * wrong or oversized ranges and redirects. A last test on a fake clock lets a transfer stall and
 * expects the reader to resume by itself.
 */
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_https_server.h"
#include "net/media/remote_media_reader.h"
#include "test_wait.h"

#include <QtTest>

#include <QCoroTask>

using namespace vandrel;
using vandrel::testing::FakeHttpServer;
using vandrel::testing::FakeHttpsServer;

namespace {

// 300,000 bytes of the repeating alphabet, so a slice from a wrong offset shows up unless it is
// off by a multiple of 26. Position 1000, for instance, holds 'm', as 1000 % 26 is 12. The length
// also forces several reads of 64 KiB.
QByteArray remoteMediaBody()
{
    QByteArray body;
    for (int i = 0; i < 300'000; ++i)
        body.append(char('a' + i % 26));
    return body;
}

// How a server answers the reader's GETs.
enum class RemoteMediaServing { ranges, wholeOnly, wrongRange, hugeDeclared, redirectAway, redirectHome };

FakeHttpServer::Reply remoteMediaReply(RemoteMediaServing serving, const FakeHttpServer::Request& request,
                                       quint16 port)
{
    // Built once and kept, as the server calls this for each request.
    static const QByteArray body = remoteMediaBody();
    switch (serving) {
    case RemoteMediaServing::ranges:
        return FakeHttpServer::Reply::forRange(request, body);
    case RemoteMediaServing::wholeOnly:
        return FakeHttpServer::Reply::text(200, body, "application/octet-stream");
    // The body and its header agree with each other, both starting at byte 10, but the reader
    // asked from 0. Accepting this would shift all later bytes by ten.
    case RemoteMediaServing::wrongRange:
        return FakeHttpServer::Reply::text(206, body.mid(10), "application/octet-stream")
            .withHeader("Content-Range", "bytes 10-299999/300000");
    // The bytes sent are the usual 300,000; only the total after the slash is huge. The reader has
    // to judge the declared total, before it has read that much.
    case RemoteMediaServing::hugeDeclared:
        return FakeHttpServer::Reply::text(206, body, "application/octet-stream")
            .withHeader("Content-Range", "bytes 0-299999/999999999999");
    case RemoteMediaServing::redirectAway:
        if (request.path == QLatin1String("/clip"))
            return FakeHttpServer::Reply::empty(302).withHeader(
                "Location", "https://localhost:" + QByteArray::number(port) + "/elsewhere");
        return FakeHttpServer::Reply::forRange(request, body);
    // The Location is relative and must be resolved against the address that was asked, which
    // keeps the host allowed.
    case RemoteMediaServing::redirectHome:
        if (request.path == QLatin1String("/clip"))
            return FakeHttpServer::Reply::empty(301).withHeader("Location", "/moved-clip");
        return FakeHttpServer::Reply::forRange(request, body);
    }
    // Every case above returns, so this is reached only by a number that matches none of the
    // enumerators; the test casts a plain int to this type.
    return FakeHttpServer::Reply::empty(500);
}

// An empty result means the task succeeded. Only a transfer error is turned into its reason; other
// exceptions escape to the test.
QString remoteMediaFailure(QCoro::Task<> task)
{
    try {
        testing::awaitTask(std::move(task));
    } catch (const ImFileTransferError& error) {
        return error.reason();
    }
    return {};
}

QByteArray remoteMediaReadAll(RemoteMediaReader& reader)
{
    QByteArray all;
    for (;;) {
        // 64 KiB is what is asked for, not what must arrive: a piece may be shorter, and only an
        // empty one ends the loop.
        const QByteArray piece = testing::awaitTask(reader.read(64 * 1024));
        if (piece.isEmpty())
            return all;
        all += piece;
    }
}

} // namespace

// A player's bytes as the transport reads them: ranges, redirects checked hop by hop, bounds.
class TestRemoteMediaReader : public QObject {
    Q_OBJECT

private:
    // The host is compared exactly, which is what separates the two redirect cases. The TLS
    // settings come from the server so that the client can accept its test certificate. Designated
    // initializers have to keep the order in which the fields are declared.
    RemoteMediaReader::Options options(const FakeHttpsServer& server)
    {
        return RemoteMediaReader::Options{
            .allowed = [](const QString& url) { return QUrl(url).host() == QLatin1String("127.0.0.1"); },
            .tls = server.clientConfiguration(),
            .get = {}};
    }

private Q_SLOTS:
    // Empties the log before each row, so the count of refusal lines covers that row alone.
    void init() { Log::resetForTesting(); }

    void opensAsTheServerServes_data()
    {
        QTest::addColumn<int>("serving");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("seekable");
        QTest::addColumn<QStringList>("paths");

        const QStringList clip{QStringLiteral("/clip")};
        QTest::newRow("ranges from the start")
            << int(RemoteMediaServing::ranges) << qint64(0) << QString() << true << clip;
        QTest::newRow("ranges from the middle")
            << int(RemoteMediaServing::ranges) << qint64(123'456) << QString() << true << clip;
        QTest::newRow("no ranges: the whole body, not seekable")
            << int(RemoteMediaServing::wholeOnly) << qint64(0) << QString() << false << clip;
        // A server without ranges answers from byte 0, so opening at 10 has to fail instead of
        // passing off the wrong bytes as that position.
        QTest::newRow("no ranges: no other position") << int(RemoteMediaServing::wholeOnly) << qint64(10)
                                                      << QStringLiteral("not seekable") << false << clip;
        QTest::newRow("a range of another start") << int(RemoteMediaServing::wrongRange) << qint64(0)
                                                  << QStringLiteral("range refused") << false << clip;
        QTest::newRow("a declared size past the file limit")
            << int(RemoteMediaServing::hugeDeclared) << qint64(0) << QStringLiteral("too large") << false
            << clip;
        QTest::newRow("a redirect to a host off the list")
            << int(RemoteMediaServing::redirectAway) << qint64(0) << QStringLiteral("redirect refused")
            << false << clip;
        QTest::newRow("a redirect on the same host")
            << int(RemoteMediaServing::redirectHome) << qint64(0) << QString() << true
            << QStringList{QStringLiteral("/clip"), QStringLiteral("/moved-clip")};
    }

    void opensAsTheServerServes()
    {
        QFETCH(int, serving);
        QFETCH(qint64, offset);
        QFETCH(QString, failure);
        QFETCH(bool, seekable);
        QFETCH(QStringList, paths);

        FakeHttpsServer server;
        QVERIFY(server.isListening());
        server.setHandler([serving, &server](const FakeHttpServer::Request& request) {
            return remoteMediaReply(RemoteMediaServing(serving), request, server.port());
        });
        RemoteMediaReader reader(QUrl(QStringLiteral("https://127.0.0.1:%1/clip").arg(server.port())),
                                 options(server));
        QCOMPARE(remoteMediaFailure(reader.openAt(offset)), failure);

        QStringList asked;
        // These checks come before the second openAt() further down, whose request has another
        // range and would break the comparison.
        for (const FakeHttpServer::Request& request : server.requests()) {
            asked << request.path;
            // Every hop asked for the same range.
            QCOMPARE(request.header("Range"), "bytes=" + QByteArray::number(offset) + '-');
        }
        QCOMPARE(asked, paths);
        const QStringList refusals =
            Log::pendingLinesForTesting().filter(QStringLiteral("media redirect refused"));
        QCOMPARE(refusals.size(), failure == QLatin1String("redirect refused") ? 1 : 0);
        // The remaining checks need an open reader, so the seekable value in the failing rows is
        // not looked at.
        if (!failure.isEmpty())
            return;
        QCOMPARE(reader.seekable(), seekable);
        // This is the whole file's size, not what is left: opened at 123,456, the reader still
        // reports 300,000 although 176,544 bytes remain.
        QCOMPARE(reader.size(), std::optional<qint64>(300'000));
        QCOMPARE(reader.position(), offset);
        QCOMPARE(remoteMediaReadAll(reader), remoteMediaBody().mid(offset));
        QCOMPARE(reader.position(), qint64(300'000));
        if (seekable) {
            // And back: a new request from there.
            testing::awaitTask(reader.openAt(1000));
            QCOMPARE(remoteMediaReadAll(reader), remoteMediaBody().mid(1000));
            QCOMPARE(server.lastRequest().header("Range"), QByteArray("bytes=1000-"));
        }
    }

    // A body that stops while the player does not read (a paused video fills the player's
    // cache and lets the connection stall) ends at the transport's silence limit; the next read
    // asks again from where the player stands.
    void aStalledTransferIsAskedForAgainFromThePosition()
    {
        testing::FakeClock clock;
        const testing::ScopedClock useClock(clock);
        FakeHttpsServer server;
        // The server's pause between pieces has to run on the same fake clock as the reader's
        // limit, or the two could not be weighed against each other.
        server.useClock(clock);
        const QByteArray body = remoteMediaBody();
        int served = 0;
        server.setHandler([&served, &body](const FakeHttpServer::Request& request) {
            if (served++ > 0)
                return FakeHttpServer::Reply::forRange(request, body);
            // The first answer: 100,000 bytes, then nothing for ten minutes.
            FakeHttpServer::Reply reply = FakeHttpServer::Reply::forRange(request, body);
            // The pieces take the place of the body, which is cleared below. The headers still
            // announce the full range, so after 100,000 bytes the reader knows that more is due.
            reply.pieces = {{std::chrono::milliseconds(0), body.left(100'000)},
                            {std::chrono::minutes(10), body.mid(100'000)}};
            reply.body.clear();
            return reply;
        });
        RemoteMediaReader reader(QUrl(QStringLiteral("https://127.0.0.1:%1/clip").arg(server.port())),
                                 options(server));
        QCOMPARE(remoteMediaFailure(reader.openAt(0)), QString());
        QByteArray read;
        // Each read returns what has arrived without waiting to fill 64 KiB. The loop stops at
        // 100,000, because one more read would wait on the stalled connection.
        while (read.size() < 100'000)
            read += testing::awaitTask(reader.read(64 * 1024));
        QCOMPARE(read, body.left(100'000));

        // The player holds back past the silence limit.
        clock.advance(std::chrono::seconds(61));
        testing::FakeClock::settle();
        read += remoteMediaReadAll(reader);
        QCOMPARE(read, body);
        // Two requests show that the reader asked again by itself, and the range that it started
        // from the first byte not yet handed out: nothing is repeated or skipped.
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.lastRequest().header("Range"), QByteArray("bytes=100000-"));
    }
};

QTEST_GUILESS_MAIN(TestRemoteMediaReader)
#include "tst_remote_media_reader.moc"
