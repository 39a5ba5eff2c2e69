#include "base/errors.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "net/http/http_exchange.h"
#include "net/http/timed_http_exchange.h"
#include "test_wait.h"

#include <QBuffer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Limit = HttpExchange::Limit;

Q_DECLARE_METATYPE(std::function<void()>)
Q_DECLARE_METATYPE(std::optional<Limit>)

namespace {

enum class BodyReading { whole, inPieces };

// Reads the body of `exchange` the way a caller of that kind would, and gives its length.
QCoro::Task<qint64> readExchangeBody(HttpExchange* exchange, BodyReading reading)
{
    if (reading == BodyReading::whole) {
        const QByteArray body = co_await exchange->readAll();
        co_return body.size();
    }
    qint64 length = 0;
    while (const std::optional<QByteArray> piece = co_await exchange->nextChunk(4096))
        length += piece->size();
    co_return length;
}

QCoro::Task<> collectPieces(HttpExchange* exchange, std::shared_ptr<QList<QByteArray>> pieces,
                            std::shared_ptr<bool> done)
{
    while (const std::optional<QByteArray> piece = co_await exchange->nextChunk(1024))
        pieces->append(*piece);
    *done = true;
}

} // namespace

Q_DECLARE_METATYPE(BodyReading)
Q_DECLARE_METATYPE(vandrel::testing::FakeHttpServer::Framing)

class TstHttpExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { drainEvents(); }

    // Every exchange gets its limits in full, or none at all.
    void limitsMustBePositive_data()
    {
        QTest::addColumn<std::function<void()>>("make");
        QTest::addColumn<QString>("name");

        QTest::newRow("no total") << std::function<void()>([] { HttpLimits::exchange(0ms, 1s, 1); })
                                  << "total";
        QTest::newRow("no silence") << std::function<void()>([] { HttpLimits::exchange(1s, 0ms, 1); })
                                    << "silence";
        QTest::newRow("no body bound")
            << std::function<void()>([] { HttpLimits::exchange(1s, 1s, 0); }) << "maxBodyBytes";
        QTest::newRow("a transfer without a head limit")
            << std::function<void()>([] { HttpLimits::transfer(1s, 0ms, 1s, 1); }) << "head";
        QTest::newRow("a negative phase")
            << std::function<void()>([] { HttpLimits::exchange(1s, 1s, 1).bodyWithin(-1ms); }) << "body";
    }

    void limitsMustBePositive()
    {
        QFETCH(std::function<void()>, make);
        QFETCH(QString, name);
        try {
            make();
            QFAIL("the limits were accepted");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), name);
        }
    }

    // An event stream has no total: it lasts as long as the gaps between its pieces stay within
    // the silence limit, however long that is, and ends by that limit at the first longer gap.
    void aStreamLastsWhileItsBytesKeepComing()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        FakeHttpServer server;
        server.useClock(clock);
        Reply reply = Reply::stream({"a", "b", "c", "d", "e"}, 9s);
        reply.pieces.append(FakeHttpServer::Piece{11s, "late"});
        server.enqueue("GET", QStringLiteral("/events"), reply);

        auto network = HttpNetwork::create();
        const HttpExchange::Ptr exchange =
            HttpExchange::start(network, "GET", QNetworkRequest(server.url(QStringLiteral("/events"))),
                                HttpLimits::stream(5s, 5s, 10s, 1024));
        auto pieces = std::make_shared<QList<QByteArray>>();
        auto done = std::make_shared<bool>(false);
        collectPieces(exchange.get(), pieces, done);
        QVERIFY(waitFor([&pieces] { return pieces->size() == 1; }));

        for (qsizetype expected = 2; expected <= 5; ++expected) {
            clock.advance(9s);
            QVERIFY(waitFor([&pieces, expected] { return pieces->size() == expected; }));
        }
        // 36 s in, far past any total an exchange would have had.
        QVERIFY(!*done);
        clock.advance(9999ms);
        drainEvents();
        QVERIFY(!*done);
        clock.advance(1ms);
        QVERIFY(waitFor([&done] { return *done; }));
        QCOMPARE(exchange->expired(), std::optional<Limit>(Limit::silence));
        QVERIFY(!exchange->replied());
        QCOMPARE(pieces->join(), QByteArray("abcde"));
    }

    // A transfer's bytes may come slowly but not without end: a server that trickles a byte at a
    // time, never silent for long, is stopped by the total that follows the transfer's size,
    // to the millisecond; one that keeps the slowest mean rate allowed is not.
    void aTransferEndsByTheDeadlineOfItsSize_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<qint64>("requestBytes");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<FakeHttpServer::Framing>("framing");
        QTest::addColumn<qint64>("replyBytes");
        QTest::addColumn<int>("pieceBytes"); // one piece every 5 s
        QTest::addColumn<int>("deadlineMs"); // -1: the whole reply comes
        using Framing = FakeHttpServer::Framing;
        const qint64 small = 64 * 1024;
        // The floor of 120 s and the bytes at 16 KiB a second, rounded up to whole seconds: from
        // the head for a declared length, else from the start with the connect and head limits.
        QTest::newRow("declared length, trickled") << QByteArray("GET") << qint64(0) << small
                                                   << Framing::ContentLength << qint64(4000) << 1 << 121000;
        QTest::newRow("no length, trickled: the bound's time")
            << QByteArray("GET") << qint64(0) << small << Framing::Chunked << small << 1
            << (5000 + 5000 + 120000 + 4000);
        QTest::newRow("an upload's answer, trickled")
            << QByteArray("PUT") << qint64(40 * 1024) << small << Framing::ContentLength << qint64(4000) << 1
            << 121000;
        QTest::newRow("an upload's answer without length: the upload counts too")
            << QByteArray("PUT") << qint64(40 * 1024) << small << Framing::UntilClose << small << 1
            << (5000 + 5000 + 120000 + 7000);
        QTest::newRow("a declared length past the bound keeps the bound's time")
            << QByteArray("GET") << qint64(0) << small << Framing::ContentLength << qint64(4 * small) << 1
            << (5000 + 5000 + 120000 + 4000);
        // 80 KiB every 5 s is the slowest rate a transfer may keep.
        QTest::newRow("3 MiB at the slowest rate allowed")
            << QByteArray("GET") << qint64(0) << qint64(4 * 1024 * 1024) << Framing::ContentLength
            << qint64(3 * 1024 * 1024) << 80 * 1024 << -1;
    }

    void aTransferEndsByTheDeadlineOfItsSize()
    {
        QFETCH(QByteArray, method);
        QFETCH(qint64, requestBytes);
        QFETCH(qint64, bound);
        QFETCH(FakeHttpServer::Framing, framing);
        QFETCH(qint64, replyBytes);
        QFETCH(int, pieceBytes);
        QFETCH(int, deadlineMs);

        FakeClock clock;
        ScopedClock scoped(clock);
        FakeHttpServer server;
        server.useClock(clock);
        QList<QByteArray> pieces;
        for (qint64 sent = 0; sent < replyBytes; sent += pieceBytes)
            pieces.append(QByteArray(int(std::min<qint64>(pieceBytes, replyBytes - sent)), 't'));
        const auto gap = 5s;
        server.setHandler([pieces, gap, framing](const FakeHttpServer::Request&) {
            return Reply::stream(pieces, gap, framing);
        });

        auto network = HttpNetwork::create();
        QBuffer source;
        source.setData(QByteArray(requestBytes, 'u'));
        source.open(QIODevice::ReadOnly);
        const QNetworkRequest request(server.url(QStringLiteral("/file")));
        const HttpLimits limits = HttpLimits::transfer(5s, 5s, 60s, bound);
        const HttpExchange::Ptr exchange =
            requestBytes > 0 ? HttpExchange::start(network, method, request, &source, requestBytes, limits)
                             : HttpExchange::start(network, method, request, limits);
        auto received = std::make_shared<QList<QByteArray>>();
        auto done = std::make_shared<bool>(false);
        collectPieces(exchange.get(), received, done);
        QVERIFY(waitFor([&exchange] { return exchange->hasHead(); }));

        const qint64 start = clock.nowMs();
        const qint64 end = deadlineMs < 0 ? start + 10 * 60 * 1000 : start + deadlineMs - 1;
        // In steps of the server's gap, each piece given the real time to arrive before the
        // clock moves on.
        while (!*done && clock.nowMs() < end) {
            clock.advance(std::chrono::milliseconds(std::min<qint64>(5000, end - clock.nowMs())));
            (void)waitFor([&done] { return *done; }, 30ms);
        }
        if (deadlineMs < 0) {
            QVERIFY(waitFor([&done] { return *done; }));
            QVERIFY(exchange->replied());
            QCOMPARE(received->join().size(), replyBytes);
            return;
        }
        QVERIFY2(!*done, exchange->expired() ? HttpExchange::limitName(*exchange->expired()) : "ended");
        QVERIFY(!received->isEmpty());
        clock.advance(1ms);
        QVERIFY(waitFor([&done] { return *done; }));
        QCOMPARE(exchange->expired(), std::optional<Limit>(Limit::total));
        QVERIFY(!exchange->replied());
        QCOMPARE(exchange->failureName(), QStringLiteral("TimeoutError"));
    }

    // A request body the server stops taking is silence too: a connected upload cannot hang.
    void anUploadTheServerStopsTakingEndsBySilence()
    {
        FakeClock clock;
        ScopedClock scoped(clock);
        // Takes the connection and never reads from it, so the kernel's buffers fill and the
        // upload stops moving.
        QTcpServer deaf;
        QVERIFY(deaf.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> held;
        connect(&deaf, &QTcpServer::newConnection, this, [&deaf, &held] {
            while (QTcpSocket* socket = deaf.nextPendingConnection()) {
                socket->setReadBufferSize(1);
                held << socket;
            }
        });
        const qint64 length = 64 * 1024 * 1024;
        QBuffer source;
        source.setData(QByteArray(length, 'u'));
        source.open(QIODevice::ReadOnly);
        auto network = HttpNetwork::create();
        const HttpExchange::Ptr exchange = HttpExchange::start(
            network, "PUT",
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/put").arg(deaf.serverPort()))), &source,
            length, HttpLimits::transfer(5s, 5s, 10s, 1024));
        QVERIFY(waitFor([&exchange] { return exchange->isConnected(); }));
        // Time moves on while the upload is stuck; only the silence can end it.
        QVERIFY(waitFor([&clock, &exchange] {
            clock.advance(1s);
            drainEvents();
            return exchange->isFinished();
        }));
        qWarning() << "expired"
                   << (exchange->expired() ? HttpExchange::limitName(*exchange->expired()) : "none")
                   << exchange->failureName() << exchange->isRequestSent();
        QCOMPARE(exchange->expired(), std::optional<Limit>(Limit::silence));
        QVERIFY(!exchange->isRequestSent());
        qDeleteAll(held);
    }

    // The body bound holds however the body is read; a body at the bound is whole.
    void theBodyBoundHoldsForEveryReader_data()
    {
        QTest::addColumn<BodyReading>("reading");
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<std::optional<Limit>>("expired");

        const struct {
            const char* name;
            BodyReading reading;
        } readers[] = {{"whole", BodyReading::whole}, {"in pieces", BodyReading::inPieces}};
        for (const auto& reader : readers) {
            QTest::addRow("%s, at the bound", reader.name)
                << reader.reading << qint64(0) << false << std::optional<Limit>();
            QTest::addRow("%s, one byte past", reader.name)
                << reader.reading << qint64(1) << false << std::optional<Limit>(Limit::size);
            QTest::addRow("%s, one byte past, no length stated", reader.name)
                << reader.reading << qint64(1) << true << std::optional<Limit>(Limit::size);
        }
    }

    void theBodyBoundHoldsForEveryReader()
    {
        QFETCH(BodyReading, reading);
        QFETCH(qint64, extra);
        QFETCH(bool, chunked);
        QFETCH(std::optional<Limit>, expired);

        constexpr qint64 bound = 300000;
        FakeHttpServer server;
        const QByteArray body(bound + extra, 'b');
        server.enqueue("GET", QStringLiteral("/b"),
                       chunked ? Reply::stream({body.left(100000), body.mid(100000)}, 0ms)
                               : Reply::text(200, body));
        auto network = HttpNetwork::create();
        const HttpExchange::Ptr exchange =
            HttpExchange::start(network, "GET", QNetworkRequest(server.url(QStringLiteral("/b"))),
                                HttpLimits::transfer(10s, 10s, 10s, bound));

        const qint64 read = awaitTask(readExchangeBody(exchange.get(), reading));
        QCOMPARE(exchange->expired(), expired);
        QCOMPARE(exchange->replied(), !expired.has_value());
        if (!expired)
            QCOMPARE(read, bound);
        else
            QCOMPARE(exchange->failureName(), QStringLiteral("ReplyTooLargeError"));
    }

    // Qt sends a request again by itself when the connection breaks before the answer. Only a
    // safe method may go out twice; every other one fails once the server has read it.
    void onlySafeMethodsGoOutAgain_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<int>("requests");

        QTest::newRow("POST") << QByteArray("POST") << true << 1;
        QTest::newRow("POST without a body") << QByteArray("POST") << false << 1;
        QTest::newRow("PUT") << QByteArray("PUT") << true << 1;
        QTest::newRow("PATCH") << QByteArray("PATCH") << true << 1;
        QTest::newRow("DELETE") << QByteArray("DELETE") << false << 1;
        QTest::newRow("GET") << QByteArray("GET") << false << 2;
    }

    void onlySafeMethodsGoOutAgain()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, withBody);
        QFETCH(int, requests);

        FakeHttpServer server;
        server.setHandler([](const FakeHttpServer::Request&) { return Reply::reset(); });
        auto network = HttpNetwork::create();
        QNetworkRequest request(server.url(QStringLiteral("/op")));
        request.setRawHeader("content-type", "application/json");
        const HttpLimits limits = HttpLimits::exchange(15s, 15s, 1024);
        const HttpExchange::Ptr exchange =
            withBody ? HttpExchange::start(network, method, request, QByteArray(R"({"op":1})"), limits)
                     : HttpExchange::start(network, method, request, limits);
        awaitTask(exchange->waitForEnd());
        drainEvents();

        QVERIFY(!exchange->replied());
        QVERIFY(!exchange->expired());
        QCOMPARE(server.requestCount(), requests);
        const FakeHttpServer::Request sent = server.lastRequest();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.body, withBody ? QByteArray(R"({"op":1})") : QByteArray());
    }
};

QTEST_GUILESS_MAIN(TstHttpExchange)
#include "tst_http_exchange.moc"
