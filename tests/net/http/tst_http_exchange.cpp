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

    // A transfer has no total: it lasts as long as the gaps between its pieces stay within the
    // silence limit, however long that is, and ends by that limit at the first longer gap.
    void aTransferLastsWhileItsBytesKeepComing()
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
                                HttpLimits::transfer(5s, 5s, 10s, 1024));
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
