/*
 * Checks a scripted HTTP server by talking to it over real loopback sockets and comparing what the
 * client received with what the server recorded. A case scripts replies by queue, fallback or
 * handler, sends requests with QNetworkAccessManager, and lets finish() wait for the reply and
 * gather its outcome. Where the request must be pipelined, chunked or malformed, a plain socket
 * writes the bytes instead. Delays run either in short real time or on a FakeClock that the case
 * moves by hand.
 */
#include "fake_clock.h"
#include "fake_http_server.h"
#include "wait_bounds.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
using Framing = FakeHttpServer::Framing;

namespace {

// What a client saw of one exchange.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no HTTP answer arrived, since a missing status attribute converts to 0.
    int status = 0;
    QByteArray body;
    // Kept so that a case can still read headers after finish() has returned. Declare an Outcome
    // after its access manager: the manager is the reply's parent, and the reply has to be deleted
    // first.
    std::unique_ptr<QNetworkReply> reply;
};

// Takes ownership of `raw`, waits until it has finished and copies out error, status and remaining
// body. An outcome used as a temporary deletes its reply at the end of the statement.
Outcome finish(QNetworkReply* raw)
{
    Outcome outcome;
    outcome.reply.reset(raw);
    if (!waitFor([raw] { return raw->isFinished(); })) {
        raw->abort();
        // Marks a wait that ran out. It differs from OperationCanceledError, which the client's
        // own timeout gives, so a case expecting that timeout cannot pass because of this bound.
        outcome.error = QNetworkReply::UnknownNetworkError;
        return outcome;
    }
    outcome.error = raw->error();
    outcome.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed already, and reading a closed device yields only a warning.
    if (raw->isOpen())
        outcome.body = raw->readAll();
    return outcome;
}

// A raw client for what QNetworkAccessManager will not send (chunked uploads, pipelining,
// malformed requests): writes bytes and reads until the server closes or `until` is seen.
QByteArray rawExchange(quint16 port, const QByteArray& bytes, const QByteArray& until = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Blocks without running an event loop. That is enough, because the system completes the
    // connection from the listen queue before the server gets to accept it.
    if (!socket.waitForConnected(scaledMs(30000)))
        return {};
    socket.write(bytes);
    QByteArray received;
    // Polls with two ways to end: the server closed the connection, or the marker was seen. With
    // an empty `until` only the close counts, so a request that leaves the connection open needs a
    // marker.
    const bool done = waitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState
                   || (!until.isEmpty() && received.contains(until));
        },
        std::chrono::seconds(5));
    if (!done)
        qWarning("raw exchange did not end");
    // Also reached after a wait that ran out, so the caller's failure message can show everything
    // that did arrive.
    received += socket.readAll();
    return received;
}

} // namespace

// Qt Test runs these slots in the order of their declaration and feeds each `_data` slot's rows to
// the slot of the same name. Every case builds its own server, so queues, request counts and
// connection numbers start afresh and no case relies on an earlier one.
class TestFakeHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scriptedRepliesReachTheClient_data();
    void scriptedRepliesReachTheClient();
    void routesUseQueueThenFallbackThenHandler();
    void unmatchedRequestGetsJson404();
    void handlerThatThrowsAnswers500();
    void requestsAreRecorded_data();
    void requestsAreRecorded();
    void formBodiesDecode();
    void bodiesArriveWhole_data();
    void bodiesArriveWhole();
    void piecesArriveOneByOneAsTheClockMoves_data();
    void piecesArriveOneByOneAsTheClockMoves();
    void brokenDeliveriesGiveNetworkErrors_data();
    void brokenDeliveriesGiveNetworkErrors();
    void slowServerLetsClientTimeOut_data();
    void slowServerLetsClientTimeOut();
    void keepAliveReusesTheConnectionUntilClosed();
    void rawChunkedPipelinedAndMalformedRequests();
    void headAndNoContentRepliesCarryNoBody();
    void serverCanGoAwayMidReply();
    void rangeRepliesFollowTheRangeHeader_data();
    void rangeRepliesFollowTheRangeHeader();
    void liveBodyWritesPiecesAsTheyCome();
};

// Each row pairs a complete scripted reply with the status, content type and body the client must
// see. Error statuses are among them, because their bodies have to arrive just as those of a
// success do.
void TestFakeHttpServer::scriptedRepliesReachTheClient_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("json ok") << Reply::json(200, R"({"ok":true})") << 200
                             << QByteArray("application/json; charset=utf-8") << QByteArray(R"({"ok":true})");
    QTest::newRow("json from value") << Reply::json(201, vandrel::Json{{"id", 7}, {"名", "张"}}) << 201
                                     << QByteArray("application/json; charset=utf-8")
                                     << QByteArray(R"({"id":7,"名":"张"})");
    QTest::newRow("text error") << Reply::text(503, "busy") << 503 << QByteArray("text/plain; charset=utf-8")
                                << QByteArray("busy");
    // The extra header is compared through the reply's own header list in the test function, so it
    // needs no column.
    QTest::newRow("custom header and reason")
        << Reply::text(418, "teapot", "text/x-tea").withHeader("X-Trace", "abc") << 418
        << QByteArray("text/x-tea") << QByteArray("teapot");
    QTest::newRow("json 401") << Reply::json(401, R"({"code":"expired"})") << 401
                              << QByteArray("application/json; charset=utf-8")
                              << QByteArray(R"({"code":"expired"})");
}

void TestFakeHttpServer::scriptedRepliesReachTheClient()
{
    QFETCH(Reply, reply);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);

    FakeHttpServer server;
    QVERIFY(server.isListening());
    // The port is read back from the server instead of being fixed, so programs running side by
    // side do not collide.
    QCOMPARE(server.url("/x").toString(), QStringLiteral("http://127.0.0.1:%1/x").arg(server.port()));
    server.enqueue("GET", "/x", reply);

    QNetworkAccessManager nam;
    const Outcome outcome = finish(nam.get(QNetworkRequest(server.url("/x"))));
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, body);
    QCOMPARE(outcome.reply->rawHeader("Content-Type"), contentType);
    // Only headers the row's reply carries are looked for; those that Qt or the server add by
    // themselves are not judged here.
    for (const auto& [name, value] : reply.headers)
        QCOMPARE(outcome.reply->rawHeader(name), value);
}

// Follows the order in which a reply is chosen. Four GETs to /items give "first", "second",
// "fallback", "fallback": queued replies are used up one by one, while the fallback can be given
// again and again. The handler gets what no route answers.
void TestFakeHttpServer::routesUseQueueThenFallbackThenHandler()
{
    FakeHttpServer server;
    server.enqueue("GET", "/items", Reply::text(200, "first"));
    server.enqueue("GET", "/items", Reply::text(200, "second"));
    server.setFallback("GET", "/items", Reply::text(200, "fallback"));
    // "*" as the method matches any verb, which the DELETE below shows; being queued, this reply
    // serves a single request.
    server.enqueue("*", "/any", Reply::text(200, "any method"));
    server.setHandler([](const FakeHttpServer::Request& request) {
        return Reply::text(202, "handled " + request.method + ' ' + request.path.toUtf8());
    });
    QCOMPARE(server.pendingReplies("GET", "/items"), 2);

    QNetworkAccessManager nam;
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/items")))).body, QByteArray("first"));
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/items")))).body, QByteArray("second"));
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/items")))).body, QByteArray("fallback"));
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/items")))).body, QByteArray("fallback"));
    QCOMPARE(server.pendingReplies("GET", "/items"), 0);
    QCOMPARE(finish(nam.deleteResource(QNetworkRequest(server.url("/any")))).body, QByteArray("any method"));

    QNetworkRequest post(server.url("/items"));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    // The path has both a queue and a fallback, but for GET only, so this POST falls through to
    // the handler.
    const Outcome handled = finish(nam.post(post, QByteArray("x")));
    QCOMPARE(handled.status, 202);
    QCOMPARE(handled.body, QByteArray("handled POST /items"));
    // The "*" route was used up: the handler answers it now.
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/any")))).body, QByteArray("handled GET /any"));
    // The POST to the same path is not counted here, while "*" in the next check takes in both the
    // DELETE and the GET to /any.
    QCOMPARE(server.requestsTo("GET", "/items").size(), 4);
    QCOMPARE(server.requestsTo("*", "/any").size(), 2);
}

// A request that matches no route gets a 404 whose JSON body names the method and the path without
// its query, which tells a failing test what it forgot to script.
void TestFakeHttpServer::unmatchedRequestGetsJson404()
{
    FakeHttpServer server;
    server.enqueue("POST", "/only-post", Reply::empty(200));

    QNetworkAccessManager nam;
    const Outcome outcome = finish(nam.get(QNetworkRequest(server.url("/only-post?x=1"))));
    QCOMPARE(outcome.status, 404);
    QCOMPARE(outcome.error, QNetworkReply::ContentNotFoundError);
    const auto body = vandrel::Json::parse(outcome.body.toStdString());
    QCOMPARE(body.at("method").get<std::string>(), std::string("GET"));
    QCOMPARE(body.at("path").get<std::string>(), std::string("/only-post"));
    // The wrong verb must not use up the reply queued for POST on that path.
    QCOMPARE(server.pendingReplies("POST", "/only-post"), 1);
}

// An exception inside the handler must turn into a 500 for the client instead of leaving the
// server.
void TestFakeHttpServer::handlerThatThrowsAnswers500()
{
    FakeHttpServer server;
    server.setHandler([](const FakeHttpServer::Request& request) -> Reply {
        return Reply::json(200, vandrel::Json{{"name", request.json().at("name")}});
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/echo"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");

    const Outcome good = finish(nam.post(request, QByteArray(R"({"name":"李"})")));
    QCOMPARE(good.status, 200);
    QCOMPARE(good.body, QByteArray(R"({"name":"李"})"));
    // Has to be set before the request that causes the warning. It is a check as well: Qt Test
    // fails the case when an expected message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("handler threw"));
    const Outcome broken = finish(nam.post(request, QByteArray("{not json")));
    QCOMPARE(broken.status, 500);
    // The request whose handler threw is recorded like the good one.
    QCOMPARE(server.requestCount(), 2);
}

void TestFakeHttpServer::requestsAreRecorded_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("queryKey");
    QTest::addColumn<QString>("queryValue");

    // Decoding has to come after the query is split at '&'. The %26 inside the value then becomes
    // part of it, giving "张&x", and does not start a new parameter.
    QTest::newRow("get with query") << QByteArray("GET")
                                    << QStringLiteral("/rooms/a%20b?page=2&q=%E5%BC%A0%26x") << QByteArray()
                                    << QByteArray() << QStringLiteral("/rooms/a b") << QStringLiteral("q")
                                    << QStringLiteral("张&x");
    QTest::newRow("post json") << QByteArray("POST") << QStringLiteral("/api/send?rid=9")
                               << QByteArray("application/json") << QByteArray(R"({"text":"你好"})")
                               << QStringLiteral("/api/send") << QStringLiteral("rid") << QStringLiteral("9");
    // The length is passed because the data holds NUL bytes: 8 bytes of text and control
    // characters and 3 NULs make 11. Without it the array would end at the first NUL.
    QTest::newRow("put binary") << QByteArray("PUT") << QStringLiteral("/upload") << QByteArray("image/png")
                                << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << QStringLiteral("/upload")
                                << QString() << QString();
}

// Compares the server's record of one request with what was sent, field by field, and checks that
// the signal delivered the same request once.
void TestFakeHttpServer::requestsAreRecorded()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, pathAndQuery);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, path);
    QFETCH(QString, queryKey);
    QFETCH(QString, queryValue);

    FakeHttpServer server;
    server.setHandler([](const FakeHttpServer::Request&) { return Reply::empty(204); });
    QList<FakeHttpServer::Request> signalled;
    connect(&server, &FakeHttpServer::requestReceived, this,
            [&](const FakeHttpServer::Request& request) { signalled.append(request); });

    QNetworkAccessManager nam;
    // Parsed from the row's text, so escapes such as %26 go out as they are written there.
    QNetworkRequest request(QUrl(server.url().toString() + pathAndQuery));
    request.setRawHeader("Authorization", "Bearer t0k");
    request.setRawHeader("X-Client-Id", "desk");
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // sendCustomRequest() takes any verb together with a body, so one call serves all rows. The
    // outcome is dropped, as only the server's side matters here.
    finish(nam.sendCustomRequest(request, verb, body));

    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(signalled.size(), 1);
    const FakeHttpServer::Request seen = server.lastRequest();
    QCOMPARE(seen.method, verb);
    QCOMPARE(seen.path, path);
    QCOMPARE(seen.version, QByteArray("HTTP/1.1"));
    QCOMPARE(seen.queryValue(queryKey), queryValue);
    QCOMPARE(seen.body, body);
    // Connections are numbered from 1 in the order they were opened.
    QCOMPARE(seen.connection, 1);
    // Header names match whatever their case.
    QCOMPARE(seen.header("authorization"), QByteArray("Bearer t0k"));
    QCOMPARE(seen.header("X-CLIENT-ID"), QByteArray("desk"));
    QCOMPARE(seen.header("content-type"), contentType);
    QVERIFY(!seen.hasHeader("X-Absent"));
    // The client adds the port to Host because it is not the default one for http.
    QCOMPARE(seen.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    QCOMPARE(signalled.first().body, body);
}

void TestFakeHttpServer::formBodiesDecode()
{
    FakeHttpServer server;
    server.enqueue("POST", "/login", Reply::json(200, R"({"token":"t"})"));
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/login"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // '+' is a space in a form; a literal plus travels as %2B.
    const QByteArray encoded = "phone=13800000000&code=12%2634%3D5&name=%E5%BC%A0+%E4%B8%89%2B";
    QCOMPARE(finish(nam.post(request, encoded)).status, 200);

    const FakeHttpServer::Request seen = server.lastRequest();
    // The recorded body stays encoded; decoding happens only when a form value is asked for.
    QCOMPARE(seen.body, encoded);
    QCOMPARE(seen.formValue("phone"), QStringLiteral("13800000000"));
    // Pairs are split before they are decoded: "code=12%2634%3D5" is cut at its first plain '=',
    // and only then do %26 and %3D turn into '&' and '='.
    QCOMPARE(seen.formValue("code"), QStringLiteral("12&34=5"));
    QCOMPARE(seen.formValue("name"), QStringLiteral("张 三+"));
    QCOMPARE(seen.formValue("absent"), QString());
}

// The same 16 bytes travel in every row, in three pieces under each framing or as one delayed
// text, so the test function needs a single expected body.
void TestFakeHttpServer::bodiesArriveWhole_data()
{
    QTest::addColumn<Reply>("reply");

    const QList<QByteArray> pieces{"alpha-", "beta-", "gamma"};
    QTest::newRow("chunked") << Reply::stream(pieces, 20ms, Framing::Chunked);
    QTest::newRow("content-length") << Reply::stream(pieces, 20ms, Framing::ContentLength);
    QTest::newRow("until close") << Reply::stream(pieces, 20ms, Framing::UntilClose);
    QTest::newRow("delayed start") << Reply::text(200, "alpha-beta-gamma").withInitialDelay(30ms);
}

// No FakeClock is installed, so the delays of 20 and 30 ms pass without anyone moving a clock.
void TestFakeHttpServer::bodiesArriveWhole()
{
    QFETCH(Reply, reply);
    FakeHttpServer server;
    server.enqueue("GET", "/s", reply);

    QNetworkAccessManager nam;
    const Outcome outcome = finish(nam.get(QNetworkRequest(server.url("/s"))));
    QCOMPARE(outcome.error, QNetworkReply::NoError);
    QCOMPARE(outcome.body, QByteArray("alpha-beta-gamma"));
    // The header must be present for chunked replies and absent for the others; otherwise a server
    // that chunked everything would pass unnoticed.
    QCOMPARE(outcome.reply->hasRawHeader("Transfer-Encoding"), reply.framing == Framing::Chunked);
}

void TestFakeHttpServer::piecesArriveOneByOneAsTheClockMoves_data()
{
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<bool>("asSse");
    QTest::newRow("chunked") << Framing::Chunked << false;
    QTest::newRow("content-length") << Framing::ContentLength << false;
    QTest::newRow("until close") << Framing::UntilClose << false;
    // The framing matters only to the stream rows: Reply::sse() is given the pieces and the pause
    // and nothing else.
    QTest::newRow("sse") << Framing::Chunked << true;
}

// Shows that a paused stream really reaches the client in steps. A fake clock replaces the
// waiting, so each one-second pause is checked to the millisecond without lasting a second.
void TestFakeHttpServer::piecesArriveOneByOneAsTheClockMoves()
{
    QFETCH(Framing, framing);
    QFETCH(bool, asSse);

    const QList<QByteArray> pieces =
        asSse ? QList<QByteArray>{Reply::sseEvent("一"), Reply::sseEvent("a\nb", "x"),
                                  Reply::sseEvent("[DONE]")}
              : QList<QByteArray>{"one|", "two|", "three"};
    // A line break inside the data becomes a second "data:" line, the event name comes first and
    // an empty line ends the event. A raw line break would cut the data short for an SSE reader.
    QCOMPARE(Reply::sseEvent("a\nb", "x"), QByteArray("event: x\ndata: a\ndata: b\n\n"));
    // Declared before the server that uses it, so that it is destroyed after it.
    FakeClock clock;
    FakeHttpServer server;
    server.useClock(clock);
    server.enqueue("GET", "/stream",
                   asSse ? Reply::sse(pieces, 1000ms) : Reply::stream(pieces, 1000ms, framing));

    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(server.url("/stream"))));
    QByteArray received;
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });

    // Each piece waits for its second on the server's clock, so the client sees exactly one
    // more piece per step and never the next one early.
    QByteArray expected;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // The first piece comes without any clock step. Before the second, 999 ms still leave
        // "one|" alone, and the last 1 ms completes the 1000 ms pause and brings "two|".
        if (i > 0) {
            // Gives real time to the event loop, in which a piece sent too early would arrive and
            // be caught. The fake clock stands still meanwhile.
            QTest::qWait(20);
            QCOMPARE(received, expected);
            clock.advance(999ms);
            QTest::qWait(20);
            QCOMPARE(received, expected);
            clock.advance(1ms);
        }
        expected += pieces[i];
        QVERIFY2(waitFor([&] { return received == expected; }), received.constData());
    }
    // The clock is not moved again: the reply has to end with its last piece, with no further
    // pause.
    QVERIFY(waitFor([&] { return reply->isFinished(); }));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    if (asSse)
        QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("text/event-stream"));
}

// Each row breaks off a reply at another point, counted in body bytes, and states what still
// arrives. A body that runs until the connection closes has no row, since there a close is the
// regular end and a cut cannot be told from it.
void TestFakeHttpServer::brokenDeliveriesGiveNetworkErrors_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("partialBody");
    QTest::addColumn<int>("attempts");

    // The header promises 10 bytes and 4 are sent, so the client can tell that 6 are missing.
    QTest::newRow("content-length truncated")
        << Reply::text(200, "0123456789").truncatedAfter(4) << QNetworkReply::RemoteHostClosedError
        << QByteArray("0123") << 1;
    // Seven bytes are the whole first chunk and two of the five in the second, so the cut falls
    // inside a chunk.
    QTest::newRow("chunk cut mid-way") << Reply::stream({"01234", "56789"}, 0ms).truncatedAfter(7)
                                       << QNetworkReply::RemoteHostClosedError << QByteArray("0123456") << 1;
    // All 10 body bytes arrive, yet the closing zero-size chunk does not, and without it the body
    // counts as incomplete.
    QTest::newRow("chunked without last chunk")
        << Reply::stream({"01234", "56789"}, 10ms).truncatedAfter(10) << QNetworkReply::RemoteHostClosedError
        << QByteArray("0123456789") << 1;
    QTest::newRow("truncated after head") << Reply::text(200, "0123456789").truncatedAfter(0)
                                          << QNetworkReply::RemoteHostClosedError << QByteArray() << 1;
    // Qt resends a request once when its connection dies before any answer came back.
    QTest::newRow("reset") << Reply::reset() << QNetworkReply::RemoteHostClosedError << QByteArray() << 2;
}

// Collects the body as it comes and then checks the error, the part that got through and how often
// the client asked.
void TestFakeHttpServer::brokenDeliveriesGiveNetworkErrors()
{
    QFETCH(Reply, reply);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, partialBody);
    QFETCH(int, attempts);

    FakeHttpServer server;
    // A fallback, not a queued reply: the reset row is asked twice, and a queue of one would
    // answer the second request with a 404.
    server.setFallback("GET", "/broken", reply);
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> pending(nam.get(QNetworkRequest(server.url("/broken"))));
    QByteArray received;
    // Read on arrival, because a reply that fails later may be closed by the time it has finished.
    connect(pending.get(), &QNetworkReply::readyRead, this, [&] { received += pending->readAll(); });
    QVERIFY(waitFor([&] { return pending->isFinished(); }));
    if (pending->isOpen())
        received += pending->readAll();
    QCOMPARE(pending->error(), error);
    QCOMPARE(received, partialBody);
    QCOMPARE(server.requestCount(), attempts);
}

// Sets the server's delay against the client's timeout with a wide gap, such as 30 ms against 5000
// or 3000 ms against 50, so that a slow machine does not change which of the two comes first.
void TestFakeHttpServer::slowServerLetsClientTimeOut_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("clientTimeoutMs");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    QTest::newRow("slow start, patient client")
        << Reply::text(200, "late").withInitialDelay(30ms) << 5000 << QNetworkReply::NoError;
    QTest::newRow("slow start, impatient client")
        << Reply::text(200, "late").withInitialDelay(3000ms) << 50 << QNetworkReply::OperationCanceledError;
    QTest::newRow("never answers") << Reply::hang() << 50 << QNetworkReply::OperationCanceledError;
    // The first piece goes out at once and the pause follows. The timeout has to strike although
    // the answer has begun, since it limits the time without any transfer.
    QTest::newRow("stalls mid-body") << Reply::stream({"a", "b"}, 3000ms) << 50
                                     << QNetworkReply::OperationCanceledError;
}

void TestFakeHttpServer::slowServerLetsClientTimeOut()
{
    QFETCH(Reply, reply);
    QFETCH(int, clientTimeoutMs);
    QFETCH(QNetworkReply::NetworkError, error);

    FakeHttpServer server;
    server.enqueue("GET", "/slow", reply);
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/slow"));
    request.setTransferTimeout(clientTimeoutMs);
    const Outcome outcome = finish(nam.get(request));
    QCOMPARE(outcome.error, error);
    // A request the client gave up on is not sent again, unlike one whose connection was reset.
    QCOMPARE(server.requestCount(), 1);
}

// Two requests share a connection until a reply closes it, and the third opens a new one. They run
// strictly one after another, because the client would open more connections for requests made in
// parallel.
void TestFakeHttpServer::keepAliveReusesTheConnectionUntilClosed()
{
    FakeHttpServer server;
    server.enqueue("GET", "/a", Reply::text(200, "1"));
    server.enqueue("GET", "/a", Reply::text(200, "2").closingConnection());
    server.enqueue("GET", "/a", Reply::text(200, "3"));

    QNetworkAccessManager nam;
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/a")))).body, QByteArray("1"));
    const Outcome closing = finish(nam.get(QNetworkRequest(server.url("/a"))));
    QCOMPARE(closing.body, QByteArray("2"));
    QCOMPARE(closing.reply->rawHeader("Connection"), QByteArray("close"));
    QCOMPARE(server.connectionCount(), 1);
    // Waits for the server to see the connection gone before the next request, which might
    // otherwise be sent on a connection that is just closing.
    QVERIFY(waitFor([&] { return server.openConnectionCount() == 0; }));

    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/a")))).body, QByteArray("3"));
    const QList<FakeHttpServer::Request> seen = server.requests();
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].connection, 1);
    QCOMPARE(seen[1].connection, 1);
    QCOMPARE(seen[2].connection, 2);

    // The third reply did not close its connection, so one is still open here for the server to
    // drop.
    server.closeAllConnections();
    QVERIFY(waitFor([&] { return server.openConnectionCount() == 0; }));
}

// Sends what the access manager will not: a chunked upload with Expect, two pipelined requests and
// two broken ones. The handler echoes method and body, so each answer shows which request it
// belongs to.
void TestFakeHttpServer::rawChunkedPipelinedAndMalformedRequests()
{
    FakeHttpServer server;
    server.setHandler([](const FakeHttpServer::Request& request) {
        return Reply::text(200, request.method + ':' + request.body);
    });

    // A chunked upload announced with Expect: the server invites the body first.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(scaledMs(30000)));
    socket.write(
        "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n");
    QByteArray received;
    // The body is held back until the invitation has come; sending it at once would not show that
    // the server answers the head alone.
    QVERIFY(waitFor([&] { return (received += socket.readAll()).contains("100 Continue"); }));
    // The chunks hold 5 and 7 bytes, "hello" and ", world". The extension after the first size and
    // the trailer after the zero-size chunk must both be skipped and stay out of the body.
    socket.write("5;ext=1\r\nhello\r\n7\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n");
    // Two more requests in one write; answers come back in order on the same connection.
    socket.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\nPUT /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n"
                 "Connection: close\r\n\r\nxyz");
    // Ends because the last request asks for the connection to be closed, which the server does
    // after answering it.
    QVERIFY(waitFor([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    received += socket.readAll();
    const qsizetype first = received.indexOf("POST:hello, world");
    const qsizetype second = received.indexOf("GET:");
    const qsizetype third = received.indexOf("PUT:xyz");
    // The first answer cannot stand at position 0, as the interim response and a status line
    // precede it. The rising positions prove that the answers kept the order of the requests.
    QVERIFY2(first > 0 && second > first && third > second, received.constData());
    QCOMPARE(server.requestCount(), 3);
    QVERIFY(server.requests().at(0).chunked);
    QCOMPARE(server.requests().at(0).body, QByteArray("hello, world"));
    QCOMPARE(server.connectionCount(), 1);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed request"));
    // No marker is passed, so the exchange reads until the server closes the connection after its
    // 400.
    QVERIFY(rawExchange(server.port(), "NONSENSE\r\n\r\n").startsWith("HTTP/1.1 400 "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed request"));
    // The head is valid here; "zz" fails because a chunk size has to be hexadecimal.
    QVERIFY(rawExchange(server.port(), "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                .startsWith("HTTP/1.1 400 "));
    // Still the three from before: malformed requests are answered but not recorded.
    QCOMPARE(server.requestCount(), 3);
}

// A HEAD answer and a 204 end with their head. One stray body byte would be read as the start of
// the next answer, so three requests share a connection and the raw bytes are compared.
void TestFakeHttpServer::headAndNoContentRepliesCarryNoBody()
{
    FakeHttpServer server;
    server.enqueue("HEAD", "/file", Reply::text(200, "0123456789"));
    server.enqueue("GET", "/gone", Reply::empty(204));
    server.enqueue("GET", "/after", Reply::text(200, "still in step"));

    // The marker is the last body, since nothing here asks the server to close the connection.
    const QByteArray bytes = rawExchange(server.port(),
                                         "HEAD /file HTTP/1.1\r\nHost: x\r\n\r\n"
                                         "GET /gone HTTP/1.1\r\nHost: x\r\n\r\n"
                                         "GET /after HTTP/1.1\r\nHost: x\r\n\r\n",
                                         "still in step");
    QVERIFY2(bytes.startsWith("HTTP/1.1 200 OK\r\n"), bytes.constData());
    // HEAD announces the length that a GET would have, 10 bytes, while the body itself stays out.
    QVERIFY(bytes.contains("Content-Length: 10\r\n"));
    QVERIFY(!bytes.contains("0123456789"));
    // The 204 carries no header at all, not even a length, and the next status line follows its
    // empty line directly.
    QVERIFY(bytes.contains("HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK"));
    QVERIFY(bytes.endsWith("\r\n\r\nstill in step"));
}

// Destroys the server while one reply hangs and another waits out a 10 s pause; both clients must
// end with an error instead of waiting on.
void TestFakeHttpServer::serverCanGoAwayMidReply()
{
    auto server = std::make_unique<FakeHttpServer>();
    server->enqueue("GET", "/hang", Reply::hang());
    server->enqueue("GET", "/slow", Reply::stream({"a", "b"}, 10000ms));
    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> hanging(nam.get(QNetworkRequest(server->url("/hang"))));
    std::unique_ptr<QNetworkReply> slow(nam.get(QNetworkRequest(server->url("/slow"))));
    // Without this wait the server could be gone before the requests arrived, and the case would
    // test a refused connection instead of a broken reply.
    QVERIFY(server->waitForRequests(2));

    server.reset();
    QVERIFY(waitFor([&] { return hanging->isFinished() && slow->isFinished(); }));
    // Any error will do: the client may resend a request that had no answer yet, so its final
    // error can come from that second try.
    QVERIFY(hanging->error() != QNetworkReply::NoError);
    QVERIFY(slow->error() != QNetworkReply::NoError);
}

// The file has 10 bytes at positions 0 to 9, and both ends of a range are included, so 2-5 means
// four bytes. An empty `contentRange` stands for a reply without that header.
void TestFakeHttpServer::rangeRepliesFollowTheRangeHeader_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentRange");

    QTest::newRow("no range") << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
    QTest::newRow("closed") << QByteArray("bytes=2-5") << 206 << QByteArray("2345")
                            << QByteArray("bytes 2-5/10");
    QTest::newRow("open end") << QByteArray("bytes=7-") << 206 << QByteArray("789")
                              << QByteArray("bytes 7-9/10");
    // The last three bytes start at 10 - 3 = 7, which gives 7-9.
    QTest::newRow("suffix") << QByteArray("bytes=-3") << 206 << QByteArray("789")
                            << QByteArray("bytes 7-9/10");
    // An end beyond the file is cut to the last position, 9, and the reply is still a 206.
    QTest::newRow("end past size") << QByteArray("bytes=5-100") << 206 << QByteArray("56789")
                                   << QByteArray("bytes 5-9/10");
    // Position 10 is one past the last byte, so nothing can be served. The 416 names only the
    // size, which lets the client ask again correctly.
    QTest::newRow("start past size") << QByteArray("bytes=10-") << 416 << QByteArray()
                                     << QByteArray("bytes */10");
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << QByteArray()
                                  << QByteArray("bytes */10");
    // Several ranges, like an unknown unit in the next row, are ignored instead of refused: the
    // whole file comes with a 200.
    QTest::newRow("several ranges") << QByteArray("bytes=0-1,4-5") << 200 << QByteArray("0123456789")
                                    << QByteArray();
    QTest::newRow("other unit") << QByteArray("items=0-1") << 200 << QByteArray("0123456789") << QByteArray();
}

void TestFakeHttpServer::rangeRepliesFollowTheRangeHeader()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentRange);

    FakeHttpServer server;
    server.setHandler([](const FakeHttpServer::Request& request) {
        return Reply::forRange(request, "0123456789", "video/mp4");
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/file.mp4"));
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    const Outcome outcome = finish(nam.get(request));
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.body, body);
    QCOMPARE(outcome.reply->rawHeader("Content-Range"), contentRange);
    // The content type of a refused range is left open; whole and partial replies must both name
    // the file's type.
    if (status != 416)
        QCOMPARE(outcome.reply->rawHeader("Content-Type"), QByteArray("video/mp4"));
}

// A live body goes out after the scripted pieces, piece by piece as the server appends them,
// and the reply ends when the server ends it; the connection then serves the next request.
// A body whose client went away takes nothing more.
void TestFakeHttpServer::liveBodyWritesPiecesAsTheyCome()
{
    FakeHttpServer server;
    // Shared between the case and the reply, so pieces can be appended here while the server is
    // sending.
    auto live = std::make_shared<FakeHttpLiveBody>();
    Reply reply = Reply::sse({Reply::sseEvent("connected")});
    reply.live = live;
    server.enqueue("GET", "/events", reply);
    server.setFallback("GET", "/after", Reply::text(200, "after"));

    QNetworkAccessManager nam;
    std::unique_ptr<QNetworkReply> events(nam.get(QNetworkRequest(server.url("/events"))));
    QByteArray received;
    connect(events.get(), &QNetworkReply::readyRead, this, [&] { received += events->readAll(); });
    QVERIFY(waitFor([&] { return received == Reply::sseEvent("connected"); }));
    // All scripted pieces are out by now. The pause gives a reply that ends with them the time to
    // finish, which the next check would catch.
    QTest::qWait(50);
    QVERIFY(!events->isFinished());

    live->append(Reply::sseEvent("one"));
    QVERIFY(waitFor([&] { return received.endsWith(Reply::sseEvent("one")); }));
    // Appended and ended without a wait in between: a piece still waiting to go out must be sent
    // before the end takes effect.
    live->append(Reply::sseEvent("two"));
    live->end();
    QVERIFY(waitFor([&] { return events->isFinished(); }));
    QCOMPARE(events->error(), QNetworkReply::NoError);
    // Takes up bytes that were left unread when the reply finished; it adds nothing if the signal
    // handler had them all.
    received += events->readAll();
    QCOMPARE(received, Reply::sseEvent("connected") + Reply::sseEvent("one") + Reply::sseEvent("two"));
    QCOMPARE(finish(nam.get(QNetworkRequest(server.url("/after")))).body, QByteArray("after"));

    // The client goes away: the body learns it and drops what comes later.
    auto orphan = std::make_shared<FakeHttpLiveBody>();
    Reply open = Reply::sse({Reply::sseEvent("connected")});
    open.live = orphan;
    server.enqueue("GET", "/events", open);
    std::unique_ptr<QNetworkReply> abandoned(nam.get(QNetworkRequest(server.url("/events"))));
    // Nothing reads this reply, so its bytes stay available. Waiting for them makes sure the
    // server has begun the answer before the client leaves.
    QVERIFY(waitFor([&] { return abandoned->bytesAvailable() > 0; }));
    abandoned->abort();
    QVERIFY(waitFor([&] { return orphan->isDetached(); }));
}

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestFakeHttpServer)
#include "tst_fake_http_server.moc"
