/*
 * Runs ImNetworkTransport against a local fake HTTP server and checks both sides of the exchange.
 * A test sets up the server's reply first, sends through the transport, awaits the task, and then
 * compares the response with what the server recorded. The line drawn throughout is that a reply
 * with a status is an answer, even an error status, while a broken, undecodable or overdue
 * exchange throws ImTransportException, which failureOf turns into a name. The deadline test swaps
 * in a fake clock before it creates the transport; the other tests run on real time, where 15s is
 * only an upper bound.
 */
#include "fake_clock.h"
#include "fake_http_server.h"
#include "net/im/im_http_transport.h"
#include "records/im/im_errors.h"
#include "test_wait.h"

#include <QBuffer>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

// Lets QVariant, and with it the test columns and QFETCH, hold an optional body. The macro has to
// stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Holds no Content-Type on purpose of the tests below: one that appears in a recorded request was
// added by the test itself or by the transport.
const ImHttpTransport::Headers kHeaders{{"X-Room-Client", "vandrel"}, {"Accept", "application/json"}};

// The failure name of a transport task that must fail.
template <typename Response> QString failureOf(QCoro::Task<Response> task)
{
    // Only transport failures are turned into names; an exception of another type escapes and
    // fails the test on its own.
    try {
        awaitTask(std::move(task));
    } catch (const ImTransportException& error) {
        return error.failureName();
    }
    // Cannot be mistaken for a failure name, so a task that wrongly succeeds shows up as a
    // mismatch in the caller's comparison.
    return QStringLiteral("<no failure>");
}

} // namespace

class TstImTransport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test and each data row, so events left by one exchange are
    // handled before the next begins.
    void cleanup() { drainEvents(); }

    void sendsMethodHeadersAndBody()
    {
        FakeHttpServer server;
        // The reply is registered under the path alone, while the request below adds a query. The
        // comma in the header value checks that it comes back as one piece.
        server.enqueue("POST", QStringLiteral("/room.read"),
                       Reply::json(200, R"({"ok":true})").withHeader("X-Trace", "a,b"));
        ImNetworkTransport transport;

        const ImHttpResponse response = awaitTask(transport.send(
            "POST", server.url(QStringLiteral("/room.read?x=1")),
            kHeaders + ImHttpTransport::Headers{{"Content-Type", "application/json; charset=utf-8"}},
            QByteArray(R"({"room_id":"r1"})"), 15s));

        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, QStringLiteral(R"({"ok":true})"));
        // The lookup uses lower case although the server sent X-Trace, because header names are
        // case-insensitive.
        QCOMPARE(response.header(QStringLiteral("x-trace")), std::optional<QString>(QStringLiteral("a,b")));
        const FakeHttpServer::Request request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/room.read?x=1"));
        QCOMPARE(request.header("X-Room-Client"), QByteArray("vandrel"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(request.body, QByteArray(R"({"room_id":"r1"})"));
    }

    void postWithoutBodySendsNoContentType()
    {
        FakeHttpServer server;
        server.enqueue("POST", QStringLiteral("/ws.ticket"), Reply::json(200, R"({"ticket":"t"})"));
        ImNetworkTransport transport;

        awaitTask(
            transport.send("POST", server.url(QStringLiteral("/ws.ticket")), kHeaders, std::nullopt, 15s));

        const FakeHttpServer::Request request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        // The check is on the header's presence, since comparing its value with an empty one could
        // not tell a blank type from none.
        QVERIFY(!request.hasHeader("Content-Type"));
        QVERIFY(request.body.isEmpty());
    }

    void bodilessRequestsStateTheirLength_data()
    {
        QTest::addColumn<QByteArray>("method");
        // Optional, because a body that was not given and one that is given but empty are
        // different inputs. The POST rows cover both and expect the same "0" for them.
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<QByteArray>("contentLength"); // "" : no such header

        // A method that carries content states an empty one: a proxy answering 411 to a POST
        // without a length would make the caller retry for ever.
        QTest::newRow("POST without a body")
            << QByteArray("POST") << std::optional<QByteArray>() << QByteArray("0");
        QTest::newRow("PUT without a body")
            << QByteArray("PUT") << std::optional<QByteArray>() << QByteArray("0");
        QTest::newRow("PATCH without a body")
            << QByteArray("PATCH") << std::optional<QByteArray>() << QByteArray("0");
        QTest::newRow("POST with an empty body")
            << QByteArray("POST") << std::optional<QByteArray>(QByteArray()) << QByteArray("0");
        QTest::newRow("POST with a body")
            << QByteArray("POST") << std::optional<QByteArray>(QByteArray("{}")) << QByteArray("2");
        // A GET without a body states no length at all, in contrast to the other methods here.
        QTest::newRow("GET") << QByteArray("GET") << std::optional<QByteArray>() << QByteArray();
        // A DELETE goes out once too, so it carries an empty body that cannot be sent again.
        QTest::newRow("DELETE") << QByteArray("DELETE") << std::optional<QByteArray>() << QByteArray("0");
    }

    void bodilessRequestsStateTheirLength()
    {
        QFETCH(QByteArray, method);
        QFETCH(std::optional<QByteArray>, body);
        QFETCH(QByteArray, contentLength);
        FakeHttpServer server;
        server.enqueue(method, QStringLiteral("/ws.ticket"), Reply::json(200, R"({"ticket":"t"})"));
        ImNetworkTransport transport;

        const ImHttpResponse response =
            awaitTask(transport.send(method, server.url(QStringLiteral("/ws.ticket")), kHeaders, body, 15s));

        QCOMPARE(response.status, 200);
        const FakeHttpServer::Request request = server.lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.hasHeader("Content-Length"), !contentLength.isEmpty());
        // Counts the values as well, so a length written twice, once by the transport and once by
        // Qt, would be caught.
        QCOMPARE(request.headerValues("Content-Length").size(), contentLength.isEmpty() ? 0 : 1);
        QCOMPARE(request.header("Content-Length"), contentLength);
        // An absent body and an empty one look the same to the server, so both are compared with
        // empty bytes.
        QCOMPARE(request.body, body.value_or(QByteArray()));
        // No type is invented for content that was never given.
        QCOMPARE(request.hasHeader("Content-Type"), false);
    }

    void errorStatusIsAnAnswer_data()
    {
        // Qt reports each of these statuses as a different network error (400 as a protocol
        // error, 407 as a proxy one, 409 as a content one, 503 as a server one); every one
        // carries a status and is an answer, never a transport failure.
        QTest::addColumn<int>("status");
        for (int status : {400, 401, 403, 404, 405, 407, 409, 413, 418, 429, 500, 501, 503})
            QTest::addRow("%d", status) << status;
    }

    // If the transport took Qt's error for a failure, awaitTask would throw here and no status
    // could be compared. The body must come through too, since callers may need the server's
    // explanation.
    void errorStatusIsAnAnswer()
    {
        QFETCH(int, status);
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/x"), Reply::json(status, R"({"error":"nope"})"));
        ImNetworkTransport transport;

        const ImHttpResponse response =
            awaitTask(transport.send("GET", server.url(QStringLiteral("/x")), kHeaders, std::nullopt, 15s));

        QCOMPARE(response.status, status);
        QCOMPARE(response.body, QStringLiteral(R"({"error":"nope"})"));
    }

    void redirectIsNotFollowed()
    {
        FakeHttpServer server;
        // Nothing is queued for /y. The test relies on the count of one request below to show that
        // the client never went there.
        server.enqueue(
            "GET", QStringLiteral("/x"),
            Reply::empty(302).withHeader("Location", server.url(QStringLiteral("/y")).toEncoded()));
        ImNetworkTransport transport;

        const ImHttpResponse response =
            awaitTask(transport.send("GET", server.url(QStringLiteral("/x")), kHeaders, std::nullopt, 15s));

        QCOMPARE(response.status, 302);
        QCOMPARE(server.requestCount(), 1);
    }

    // Both replies carry status 200, so the failure has to come from the body: having received a
    // status does not by itself make an exchange a success.
    void failures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("failure");

        // In UTF-8 the byte C3 opens a two-byte character and needs a second byte from 80 to BF.
        // 28 is a plain "(", so the text cannot be decoded and must not be patched up with
        // replacement characters.
        QTest::newRow("malformed utf-8")
            << Reply::text(200, QByteArray("{\"a\":\"\xC3\x28\"}")) << QStringLiteral("FormatException");
        // The body is 18 bytes long and the connection ends after 4 of them. The partial text must
        // not be handed over as if it were complete.
        QTest::newRow("truncated body") << Reply::json(200, R"({"a":"0123456789"})").truncatedAfter(4)
                                        << QStringLiteral("RemoteHostClosedError");
    }

    void failures()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, failure);
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/x"), reply);
        ImNetworkTransport transport;

        QCOMPARE(
            failureOf(transport.send("GET", server.url(QStringLiteral("/x")), kHeaders, std::nullopt, 15s)),
            failure);
    }

    // The undecoded exchange hands over the body exactly as it came, whatever it holds: its
    // decoding (and the failure of a body that is not UTF-8) is the caller's, off the UI thread.
    void bodyBytesComeAsSent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("chinese json") << 200 << QByteArray("{\"title\":\"杭州织里童装\"}");
        // The same bytes make send() fail with FormatException in the test above; here they have
        // to pass untouched.
        QTest::newRow("malformed utf-8") << 200 << QByteArray("{\"a\":\"\xC3\x28\"}");
        // The mark is three bytes that a text decoder may swallow, so keeping them shows that no
        // decoding took place.
        QTest::newRow("byte order mark") << 200 << QByteArray("\xEF\xBB\xBF{}");
        QTest::newRow("empty") << 204 << QByteArray();
        QTest::newRow("error status") << 500 << QByteArray(R"({"error":"nope"})");
    }

    void bodyBytesComeAsSent()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/x"), Reply::text(status, body));
        ImNetworkTransport transport;

        const ImHttpByteResponse response = awaitTask(
            transport.sendForBytes("GET", server.url(QStringLiteral("/x")), kHeaders, std::nullopt, 15s));

        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
    }

    // Uses the same cut-off reply as the failures test and expects the same name. Skipping the
    // decoding must not change how a broken connection is reported.
    void undecodedExchangeFailsAsSendDoes()
    {
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/x"),
                       Reply::json(200, R"({"a":"0123456789"})").truncatedAfter(4));
        ImNetworkTransport transport;

        QCOMPARE(failureOf(transport.sendForBytes("GET", server.url(QStringLiteral("/x")), kHeaders,
                                                  std::nullopt, 15s)),
                 QStringLiteral("RemoteHostClosedError"));
    }

    void resetConnectionFails()
    {
        FakeHttpServer server;
        // Qt resends an idempotent request once on a fresh connection; both are reset.
        server.setFallback("GET", QStringLiteral("/x"), Reply::reset());
        ImNetworkTransport transport;

        const QString failure =
            failureOf(transport.send("GET", server.url(QStringLiteral("/x")), kHeaders, std::nullopt, 15s));
        // Only the ending is checked, not the exact error. A task that succeeded would give "<no
        // failure>", which does not end in "Error" and so fails here too.
        QVERIFY2(failure.endsWith(QLatin1String("Error")), qPrintable(failure));
    }

    void deadlineAbortsTheExchange()
    {
        FakeClock clock;
        // Installed before the transport and the request exist, so the 15s deadline is measured on
        // the fake clock from the start.
        ScopedClock scoped(clock);
        FakeHttpServer server;
        server.enqueue("GET", QStringLiteral("/slow"), Reply::hang());
        ImNetworkTransport transport;

        // A QCoro task starts running when it is called, not when it is awaited. The request is
        // therefore on its way while the test still holds the task and can move the clock.
        QCoro::Task<ImHttpResponse> task =
            transport.send("GET", server.url(QStringLiteral("/slow")), kHeaders, std::nullopt, 15s);
        QVERIFY(server.waitForRequests(1));
        QCOMPARE(server.openConnectionCount(), 1);

        // Stops one millisecond short of the deadline: 14999 ms plus the 1 ms below make exactly
        // 15 s. Draining the events gives a timer that fires too early the chance to show itself
        // before the task is checked.
        clock.advance(14999ms);
        drainEvents();
        QVERIFY(!task.isReady());
        QCOMPARE(server.openConnectionCount(), 1);
        clock.advance(1ms);

        QCOMPARE(failureOf(std::move(task)), QStringLiteral("TimeoutException"));
        // Aborted, not merely abandoned: the connection goes away at once.
        QVERIFY(waitFor([&] { return server.openConnectionCount() == 0; }));
    }

    void droppingTheTransportKeepsARunningExchange()
    {
        FakeHttpServer server;
        // The delay keeps the reply outstanding while the transport is destroyed below; an
        // immediate one might be finished already and prove nothing.
        server.enqueue("GET", QStringLiteral("/x"), Reply::json(200, R"({"a":1})").withInitialDelay(50ms));
        auto transport = std::make_unique<ImNetworkTransport>();

        QCoro::Task<ImHttpResponse> task =
            transport->send("GET", server.url(QStringLiteral("/x")), kHeaders, std::nullopt, 15s);
        // The running exchange must not depend on the transport object: it has to own or share
        // whatever it still needs until its reply is in.
        transport.reset();

        QCOMPARE(awaitTask(std::move(task)).status, 200);
    }

    void putBytesSendsTheStreamWithItsLength()
    {
        FakeHttpServer server;
        server.enqueue("PUT", QStringLiteral("/blob"), Reply::json(201, R"({"stored":true})"));
        ImNetworkTransport transport;
        auto body = std::make_shared<QBuffer>();
        body->setData(QByteArray(100000, 'z'));
        // The data is set before this because QBuffer ignores setData() while it is open. The
        // stream is handed over open and positioned at its start.
        body->open(QIODevice::ReadOnly);

        // The length is passed separately from the stream and must match it: 100000 is also the
        // buffer's size, and the server has to see that number as Content-Length.
        const ImHttpResponse response = awaitTask(transport.putBytes(
            server.url(QStringLiteral("/blob")), {{"X-Room-Client", "vandrel"}}, body, 100000, 15s));

        QCOMPARE(response.status, 201);
        QCOMPARE(response.body, QStringLiteral(R"({"stored":true})"));
        const FakeHttpServer::Request request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.header("Content-Length"), QByteArray("100000"));
        QCOMPARE(request.body, QByteArray(100000, 'z'));
    }
};

QTEST_GUILESS_MAIN(TstImTransport)
#include "test_metatypes.h"
#include "tst_im_transport.moc"
