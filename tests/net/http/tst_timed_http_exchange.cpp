#include "fake_clock.h"
#include "fake_http_server.h"
#include "net/http/timed_http_exchange.h"
#include "test_wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Limit = HttpExchange::Limit;

// The limits of one timing row; a phase of 0 ms has no limit of its own.
struct TimedLimitsRow {
    std::chrono::milliseconds connect{0};
    std::chrono::milliseconds head{0};
    std::chrono::milliseconds body{0};
    std::chrono::milliseconds silence{1h};
    std::chrono::milliseconds total{2h};

    HttpLimits limits() const
    {
        HttpLimits limits = HttpLimits::exchange(total, silence, TimedHttpExchange::kMaxReplyBytes);
        if (connect.count() > 0)
            limits.connectWithin(connect);
        if (head.count() > 0)
            limits.headWithin(head);
        if (body.count() > 0)
            limits.bodyWithin(body);
        return limits;
    }
};

Q_DECLARE_METATYPE(TimedLimitsRow)
Q_DECLARE_METATYPE(Limit)

namespace {

// How the far end behaves in a timing case.
enum class Peer {
    silentTls, // takes the connection and never answers the TLS handshake: the request never goes out
    hang,      // reads the request and never answers
    slowBody,  // answers the head and the first part of the body, then nothing for an hour
};

QCoro::Task<> collect(QCoro::Task<TimedHttpExchange::Result> task,
                      std::shared_ptr<std::optional<TimedHttpExchange::Result>> into)
{
    *into = co_await std::move(task);
}

} // namespace

Q_DECLARE_METATYPE(Peer)

class TstTimedHttpExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        Clock::setInstance(nullptr);
        drainEvents();
    }

    void formBodyEncodesEachFieldAsAQueryComponent()
    {
        QCOMPARE(TimedHttpExchange::formUrlEncoded(
                     {{QStringLiteral("apiKey"), QStringLiteral("nv-confc-a")},
                      {QStringLiteral("jsonParam"), QStringLiteral(R"({"mobile":"1 3","name":"张&=+"})")}}),
                 QByteArray("apiKey=nv-confc-a&jsonParam=%7B%22mobile%22%3A%221+3%22%2C%22name%22%3A%22"
                            "%E5%BC%A0%26%3D%2B%22%7D"));
        QCOMPARE(TimedHttpExchange::formUrlEncoded({}), QByteArray());
    }

    // Each phase has its own limit, started when the phase begins, and the body may not fall
    // silent; the first limit reached ends the exchange and names itself, and nothing ends it
    // 1 ms before its limit. A phase
    // that begins when the peer's bytes arrive gets generous limits around it, so the case does
    // not depend on when the event loop takes those bytes in.
    void eachPhaseHasItsOwnLimit_data()
    {
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<TimedLimitsRow>("limits");
        QTest::addColumn<Limit>("expected");
        QTest::addColumn<int>("limitMs");
        // Whether the phase begins with the call, so the limit is met to the millisecond.
        QTest::addColumn<bool>("exact");

        QTest::newRow("connecting") << Peer::silentTls
                                    << TimedLimitsRow{.connect = 20s, .head = 1h, .body = 1h}
                                    << Limit::connect << 20000 << true;
        QTest::newRow("waiting for the head")
            << Peer::hang << TimedLimitsRow{.connect = 1h, .head = 30s, .body = 1h} << Limit::head << 30000
            << false;
        QTest::newRow("reading the body")
            << Peer::slowBody << TimedLimitsRow{.connect = 1h, .head = 1h, .body = 30s} << Limit::body
            << 30000 << false;
        QTest::newRow("a body that falls silent")
            << Peer::slowBody << TimedLimitsRow{.connect = 1h, .head = 1h, .body = 1h, .silence = 20s}
            << Limit::silence << 20000 << false;
        QTest::newRow("whole exchange within every phase's limit")
            << Peer::slowBody << TimedLimitsRow{.connect = 1h, .head = 1h, .body = 1h, .total = 45s}
            << Limit::total << 45000 << true;
        QTest::newRow("only a total")
            << Peer::hang << TimedLimitsRow{.total = 15s} << Limit::total << 15000 << true;
    }

    void eachPhaseHasItsOwnLimit()
    {
        QFETCH(Peer, peer);
        QFETCH(TimedLimitsRow, limits);
        QFETCH(Limit, expected);
        QFETCH(int, limitMs);
        QFETCH(bool, exact);
        FakeClock clock;
        Clock::setInstance(&clock);

        FakeHttpServer server;
        QTcpServer silent;
        QList<QTcpSocket*> held;
        QUrl url;
        if (peer == Peer::silentTls) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            connect(&silent, &QTcpServer::newConnection, this, [&silent, &held] {
                while (QTcpSocket* socket = silent.nextPendingConnection())
                    held << socket;
            });
            url = QUrl(QStringLiteral("https://127.0.0.1:%1/api.do").arg(silent.serverPort()));
        } else {
            server.enqueue("POST", QStringLiteral("/api.do"),
                           peer == Peer::hang ? Reply::hang()
                                              : Reply::stream({QByteArray("{\"a\":"), QByteArray("1}")}, 1h));
            url = server.url(QStringLiteral("/api.do"));
        }

        QNetworkRequest request(url);
        request.setRawHeader("content-type", "application/x-www-form-urlencoded");
        auto result = std::make_shared<std::optional<TimedHttpExchange::Result>>();
        collect(TimedHttpExchange::post(HttpNetwork::create(), std::move(request), "a=1", limits.limits()),
                result);
        if (peer == Peer::silentTls)
            QVERIFY(waitFor([&held] { return !held.isEmpty(); }));
        else
            QVERIFY(server.waitForRequests(1));
        drainEvents();

        clock.advance(std::chrono::milliseconds(limitMs - 1));
        drainEvents();
        QVERIFY(!result->has_value());
        clock.advance(1ms);
        drainEvents();
        if (!exact) {
            // The phase began when the peer's bytes came in, which a loaded machine can hold up
            // for a while in real time: keep the clock moving until the exchange ends. The other
            // phases' limits are an hour away, so only the expected limit can end it.
            QVERIFY(waitFor([&clock, &result] {
                clock.advance(1s);
                drainEvents();
                return result->has_value();
            }));
        }
        QVERIFY(result->has_value());
        QCOMPARE((*result)->outcome, TimedHttpExchange::Outcome::timedOut);
        QCOMPARE((*result)->expired, std::optional<Limit>(expected));
        qDeleteAll(held);
    }

    void postStatesTheBodyLength_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentLength");

        // An empty body is stated as such: a proxy may answer a POST without a length 411.
        QTest::newRow("empty body") << QByteArray() << QByteArray("0");
        QTest::newRow("form body") << QByteArray("apiKey=a&jsonParam=%7B%7D") << QByteArray("25");
    }

    void postStatesTheBodyLength()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentLength);
        FakeHttpServer server;
        server.enqueue("POST", QStringLiteral("/api.do"), Reply::json(200, R"({"ok":true})"));
        QNetworkRequest request(server.url(QStringLiteral("/api.do")));
        request.setRawHeader("content-type", "application/x-www-form-urlencoded; charset=utf-8");

        const TimedHttpExchange::Result result = awaitTask(
            TimedHttpExchange::post(HttpNetwork::create(), std::move(request), body,
                                    HttpLimits::exchange(15s, 15s, TimedHttpExchange::kMaxReplyBytes)));

        QCOMPARE(result.outcome, TimedHttpExchange::Outcome::replied);
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QByteArray(R"({"ok":true})"));
        const FakeHttpServer::Request sent = server.lastRequest();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.headerValues("Content-Length"), QList<QByteArray>{contentLength});
        QCOMPARE(sent.body, body);
    }
};

QTEST_GUILESS_MAIN(TstTimedHttpExchange)
#include "tst_timed_http_exchange.moc"
