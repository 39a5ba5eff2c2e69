#include "fake_http_server.h"
#include "net/http/timed_http_exchange.h"
#include "test_wait.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

class TstTimedHttpExchange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { drainEvents(); }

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
            TimedHttpExchange::post(TimedHttpExchange::makeNetworkManager(), std::move(request), body, 15s));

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
