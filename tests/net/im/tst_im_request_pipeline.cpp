/*
 * Sends requests through ImRequestPipeline to a fake HTTP server and checks the address, headers,
 * token handling, decoded reply, error and log lines. PipelineFixture ties together the server, a
 * token fetcher that counts its exchanges and the cache that a bearer pipeline draws from. A test
 * queues its replies first, sends the request, then looks at what the server recorded and what the
 * cache still holds. Failures are collected as ImApiException values, so kind, status and details
 * can be compared one by one. The log is shared by the whole process, so it is cleared around
 * every test.
 */
#include "base/errors.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "im_test_support.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

// These values come back in the header test: build 7, version 1.4.2 and one capability.
const RoomClientMetadata kPipelineMetadata =
    RoomClientMetadata::create(7, {QStringLiteral("managed-file-read-v2")}, QStringLiteral("1.4.2"));

// A bearer pipeline to a loopback IM service, with its own token cache.
struct PipelineFixture {
    FakeHttpServer server;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    // Built from fetcher, so it must be declared after it. A test can reset this pointer to see
    // how a pipeline behaves once its cache is gone.
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);

    // Every call builds a new pipeline, but all of them share the fixture's cache, so a token
    // fetched through one is reused by the next. The timeout keeps its default, which
    // transportFailureIsNetwork measures as 15 seconds.
    std::shared_ptr<const ImRequestPipeline> bearerPipeline(const QString& base = {})
    {
        ImRequestPipeline::Settings settings;
        settings.baseUrl = base.isEmpty() ? server.url(QStringLiteral("/im")).toString() : base;
        settings.usesTokenCache = true;
        // A plain pointer to the cache goes in, so the pipeline does not keep the cache alive.
        settings.tokens = cache.get();
        settings.audience = QStringLiteral("room-service");
        settings.metadata = kPipelineMetadata;
        settings.transport = std::make_shared<ImNetworkTransport>();
        return std::make_shared<const ImRequestPipeline>(std::move(settings));
    }

    // The token is a fixed string and no cache is set, so a rejected token cannot be replaced.
    // fixedTokenIsNotResent depends on that.
    std::shared_ptr<const ImRequestPipeline> fixedTokenPipeline()
    {
        ImRequestPipeline::Settings settings;
        settings.baseUrl = server.url(QStringLiteral("/im")).toString();
        settings.accessToken = QStringLiteral("captured");
        settings.metadata = kPipelineMetadata;
        settings.requestTimeout = 5s;
        settings.transport = std::make_shared<ImNetworkTransport>();
        return std::make_shared<const ImRequestPipeline>(std::move(settings));
    }

    // Looks at the cache without fetching: after two rejections it returns nothing and the
    // exchange count stays at 2. Tests can therefore call it before they check that count.
    std::optional<QString> cachedToken() const
    {
        const std::optional<ServiceToken> token = cache->currentToken(QStringLiteral("room-service"));
        return token ? std::optional<QString>(token->accessToken) : std::nullopt;
    }
};

// Waits for the reply and lets any exception escape, so it suits tests that expect success. Tests
// that expect a failure start the request themselves and hand the task to imFailureOf.
std::optional<Json> call(std::shared_ptr<const ImRequestPipeline> pipeline, QByteArray method,
                         const QString& path, std::optional<Json> body = std::nullopt,
                         ImRequestPipeline::Query query = {})
{
    return awaitTask(ImRequestPipeline::request(std::move(pipeline), std::move(method), path, std::move(body),
                                                std::move(query)));
}

// Keeps the headers the pipeline sets, in the order they arrived, and leaves out those the network
// library adds by itself, such as Host. The names are compared with case, so a change of spelling
// shows up as well.
QList<QByteArray> headerNames(const FakeHttpServer::Request& request)
{
    QList<QByteArray> names;
    for (const auto& [name, value] : request.headers) {
        if (name.startsWith("X-Room-") || name == "Accept" || name == "Content-Type"
            || name == "Authorization")
            names.append(name);
    }
    return names;
}

} // namespace

class TstImRequestPipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Log::resetForTesting(); }
    void cleanup()
    {
        // Pending events run before the second reset, so a line they log late is wiped and cannot
        // reach the next test's exact comparison.
        drainEvents();
        Log::resetForTesting();
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<ImRequestPipeline::Query>("query");
        QTest::addColumn<QString>("address");

        // Both trailing slashes must go, because the path brings its own leading slash; otherwise
        // the address would contain im///history.paginate.
        QTest::newRow("trimmed, trailing slashes gone")
            << QStringLiteral("  https://im.example.com/im//  ") << ImRequestPipeline::Query{}
            << QStringLiteral("https://im.example.com/im/history.paginate");
        // The query is a list of pairs and not a sorted map: room_id stays ahead of limit,
        // although limit sorts first.
        QTest::newRow("query in the given order")
            << QStringLiteral("https://im.example.com/im")
            << ImRequestPipeline::Query{{QStringLiteral("room_id"), QStringLiteral("r1")},
                                        {QStringLiteral("limit"), QStringLiteral("30")}}
            << QStringLiteral("https://im.example.com/im/history.paginate?room_id=r1&limit=30");
        // A bare & would start a new parameter, and many servers read a bare + as a space, so they
        // become %26 and %2B. The é is encoded as its two UTF-8 bytes, %C3%A9.
        QTest::newRow("reserved characters stay inside their value")
            << QStringLiteral("https://im.example.com/im")
            << ImRequestPipeline::Query{{QStringLiteral("room_id"), QStringLiteral("a&b=c+d e/é")}}
            << QStringLiteral(
                   "https://im.example.com/im/history.paginate?room_id=a%26b%3Dc%2Bd%20e%2F%C3%A9");
    }

    void addresses()
    {
        QFETCH(QString, base);
        QFETCH(ImRequestPipeline::Query, query);
        QFETCH(QString, address);

        // Building an address needs nothing but the base, so this test has no server, token or
        // transport.
        ImRequestPipeline::Settings settings;
        settings.baseUrl = base;
        const ImRequestPipeline pipeline(settings);
        // FullyEncoded matters: the default form of toString decodes some escapes, such as %20,
        // and would hide what is really sent.
        QCOMPARE(pipeline.uri(QStringLiteral("/history.paginate"), query).toString(QUrl::FullyEncoded),
                 address);
    }

    void bearerRequestCarriesHeadersInOrder()
    {
        PipelineFixture f;
        f.server.enqueue("POST", QStringLiteral("/im/room.read"), Reply::json(200, R"({"ok":1})"));
        f.server.enqueue("GET", QStringLiteral("/im/room.list.v2"), Reply::json(200, R"({"rooms":[]})"));

        QCOMPARE(call(f.bearerPipeline(), "POST", QStringLiteral("/room.read"),
                      Json{{"room_id", "r"}, {"seq", 4}}),
                 std::optional<Json>(Json{{"ok", 1}}));
        // This is a second pipeline object on the same cache, so the single exchange checked at
        // the end shows that the token lives in the cache and not in the pipeline.
        call(f.bearerPipeline(), "GET", QStringLiteral("/room.list.v2"));

        const QList<FakeHttpServer::Request> requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        const FakeHttpServer::Request& post = requests[0];
        // Compares the whole list, so an extra, lost or moved header among the kept names fails
        // here before the values are checked.
        QCOMPARE(headerNames(post), (QList<QByteArray>{"X-Room-Client", "X-Room-Version", "X-Room-Build",
                                                       "X-Room-Protocol-Version", "X-Room-Capabilities",
                                                       "Accept", "Content-Type", "Authorization"}));
        QCOMPARE(post.header("X-Room-Client"), QByteArray("vandrel"));
        QCOMPARE(post.header("X-Room-Version"), QByteArray("1.4.2"));
        QCOMPARE(post.header("X-Room-Build"), QByteArray("7"));
        QCOMPARE(post.header("X-Room-Protocol-Version"), QByteArray("2"));
        QCOMPARE(post.header("X-Room-Capabilities"), QByteArray("managed-file-read-v2"));
        QCOMPARE(post.header("Accept"), QByteArray("application/json"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(post.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(post.body, QByteArray(R"({"room_id":"r","seq":4})"));
        // Without a body there is no Content-Type; the cached token serves the second call.
        QVERIFY(!requests[1].hasHeader("Content-Type"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(f.fetcher->exchanges, 1);
    }

    void successfulReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("hasValue");
        QTest::addColumn<QString>("value");

        QTest::newRow("object") << Reply::json(200, R"({"a":1})") << true << QStringLiteral(R"({"a":1})");
        QTest::newRow("array") << Reply::json(201, "[1,2]") << true << QStringLiteral("[1,2]");
        // An empty body yields no value at all, which is different from a JSON null. A 200 and a
        // 204 are treated alike.
        QTest::newRow("empty body") << Reply::empty(200) << false << QString();
        QTest::newRow("204") << Reply::empty(204) << false << QString();
    }

    void successfulReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, hasValue);
        QFETCH(QString, value);
        PipelineFixture f;
        f.server.enqueue("GET", QStringLiteral("/im/x"), reply);

        const std::optional<Json> decoded = call(f.bearerPipeline(), "GET", QStringLiteral("/x"));

        QCOMPARE(decoded.has_value(), hasValue);
        // The value is read only when there is one, since dereferencing an empty optional is
        // undefined.
        if (hasValue)
            QCOMPARE(QString::fromStdString(decoded->dump()), value);
    }

    void unparsableSuccessIsUnknown()
    {
        PipelineFixture f;
        // Three spaces are not an empty body, so the reply goes to the parser and fails there,
        // where Reply::empty(200) would have given no value.
        f.server.enqueue("GET", QStringLiteral("/im/x"), Reply::text(200, "   "));

        const std::optional<ImApiException> failure = imFailureOf(
            ImRequestPipeline::request(f.bearerPipeline(), "GET", QStringLiteral("/x"), std::nullopt));

        QVERIFY(failure);
        // The failure keeps status 200, so a caller cannot take a 2xx status as proof of success.
        // There is no error text because nothing could be decoded, and the log names the request
        // without quoting the body.
        QCOMPARE(failure->kind(), ImErrorKind::unknown);
        QCOMPARE(failure->status(), std::optional<int>(200));
        QCOMPARE(failure->error(), std::nullopt);
        QCOMPARE(loggedLines(), QStringList{QStringLiteral("W [im] http GET /x 2xx with unparsable body")});
    }

    void errorReplyBecomesImApiException()
    {
        PipelineFixture f;
        // The wait time is given twice, 3 in the details and 9 in the Retry-After header, to show
        // which one is used.
        f.server.enqueue("POST", QStringLiteral("/im/message.forward.batch"),
                         Reply::json(409, R"({"message":"some refused","code":"REQUEST_PAYLOAD_CONFLICT",
                                              "details":{"retry_after_seconds":3,
                                                         "invalid_items":[{"source_msg_id":12,"reason_code":"recalled"}]}})")
                             .withHeader("Retry-After", "9"));

        const std::optional<ImApiException> failure = imFailureOf(ImRequestPipeline::request(
            f.bearerPipeline(), "POST", QStringLiteral("/message.forward.batch"), Json::object()));

        QVERIFY(failure);
        QCOMPARE(failure->kind(), ImErrorKind::requestPayloadConflict);
        QCOMPARE(failure->status(), std::optional<int>(409));
        // The text comes from the message field here; replies may also carry it as error.
        QCOMPARE(failure->error(), std::optional<QString>(QStringLiteral("some refused")));
        QCOMPARE(failure->code(), std::optional<QString>(QStringLiteral("REQUEST_PAYLOAD_CONFLICT")));
        QVERIFY(failure->details() && failure->details()->contains("invalid_items"));
        // The header's 9 wins over the 3 in the details.
        QCOMPARE(failure->retryAfterSeconds(), std::optional<qint64>(9));
        // The item is decoded from the details into a typed value: source_msg_id 12 with the
        // reason recalled.
        QCOMPARE(failure->invalidItems(),
                 (QList<ImForwardInvalidItem>{ImForwardInvalidItem{12, QStringLiteral("recalled")}}));
        QCOMPARE(loggedLines(),
                 QStringList{QStringLiteral("W [im] http POST /message.forward.batch failed status=409")});
    }

    void rejectedTokenIsRenewedAndSentOnce()
    {
        PipelineFixture f;
        // Replies are served in the order they were queued: the first attempt gets the 401 and the
        // resend gets the 200.
        f.server.enqueue("GET", QStringLiteral("/im/profile.get"),
                         Reply::json(401, R"({"error":"expired"})"));
        f.server.enqueue("GET", QStringLiteral("/im/profile.get"),
                         Reply::json(200, R"({"principal":"staff:1"})"));

        QCOMPARE(call(f.bearerPipeline(), "GET", QStringLiteral("/profile.get")),
                 std::optional<Json>(Json{{"principal", "staff:1"}}));

        const QList<FakeHttpServer::Request> requests = f.server.requests();
        QCOMPARE(requests.size(), 2);
        // The first token is dropped after the 401 and a second one fetched, and the caller sees
        // only the final answer. The new token stays cached for later requests.
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer tok-2"));
        QCOMPARE(f.cachedToken(), std::optional<QString>(QStringLiteral("tok-2")));
    }

    void twoRejectionsFailWithBothTokensDropped()
    {
        PipelineFixture f;
        // A fallback answers every such request with 401, so nothing on the server side ends the
        // retries. The count of 2 comes from the pipeline's own limit of one resend.
        f.server.setFallback("GET", QStringLiteral("/im/profile.get"), Reply::json(401, "{}"));

        const std::optional<ImApiException> failure = imFailureOf(ImRequestPipeline::request(
            f.bearerPipeline(), "GET", QStringLiteral("/profile.get"), std::nullopt));

        QVERIFY(failure);
        QCOMPARE(failure->kind(), ImErrorKind::sessionInvalid);
        QCOMPARE(f.server.requestCount(), 2);
        // The second token is dropped as well, so the next request starts with a fresh one, but no
        // third exchange is made on behalf of this request.
        QCOMPARE(f.cachedToken(), std::nullopt);
        QCOMPARE(f.fetcher->exchanges, 2);
    }

    void renewedTokenOfAnotherRequestIsKept()
    {
        PipelineFixture f;
        // The first request's token is rejected, but by then another caller holds a newer one.
        f.server.enqueue("GET", QStringLiteral("/im/a"), Reply::json(401, "{}").withInitialDelay(100ms));
        f.server.enqueue("GET", QStringLiteral("/im/a"), Reply::json(200, "{}"));
        // A QCoro task starts running when it is created, so the request goes out although nothing
        // awaits it yet.
        QCoro::Task<std::optional<Json>> first =
            ImRequestPipeline::request(f.bearerPipeline(), "GET", QStringLiteral("/a"), std::nullopt);
        // Once the server has the request, tok-1 is certain to have been sent. Changing the cache
        // earlier could let the request leave with tok-2, and the conflict would never arise.
        QVERIFY(f.server.waitForRequests(1));
        // Plays the other caller: it drops tok-1 and fetches tok-2, which is the second exchange.
        f.cache->invalidateIfCurrent(QStringLiteral("room-service"), QStringLiteral("tok-1"));
        QCOMPARE(awaitTask(f.cache->tokenFor(QStringLiteral("room-service"))).accessToken,
                 QStringLiteral("tok-2"));

        awaitTask(std::move(first));

        // The resend used the newer token, and it was not thrown away.
        QCOMPARE(f.server.requests()[1].header("Authorization"), QByteArray("Bearer tok-2"));
        QCOMPARE(f.cachedToken(), std::optional<QString>(QStringLiteral("tok-2")));
        // When the 401 arrives, the rejected token tok-1 is no longer the cached one, so nothing
        // is dropped. Throwing away whatever was cached would have cost a third exchange.
        QCOMPARE(f.fetcher->exchanges, 2);
    }

    void fixedTokenIsNotResent()
    {
        PipelineFixture f;
        // A fallback is used so that a resend would also be answered and counted; the expected
        // count is 1.
        f.server.setFallback("POST", QStringLiteral("/im/push.installation.revoke"), Reply::json(401, "{}"));

        const std::optional<ImApiException> failure = imFailureOf(ImRequestPipeline::request(
            f.fixedTokenPipeline(), "POST", QStringLiteral("/push.installation.revoke"), Json::object()));

        QVERIFY(failure);
        QCOMPARE(failure->kind(), ImErrorKind::sessionInvalid);
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer captured"));
    }

    void credentialHeadersNameTheSentToken()
    {
        PipelineFixture f;
        f.server.enqueue("POST", QStringLiteral("/im/artifact.resolve"), Reply::json(200, "{}"));

        // Returns the reply together with the credential it was sent with, so a caller can reuse
        // that credential without asking the cache, which may hold another token by then. The
        // X-Room headers are not part of it.
        const ImRequestPipeline::CredentialedReply reply = awaitTask(ImRequestPipeline::requestWithCredential(
            f.bearerPipeline(), "POST", QStringLiteral("/artifact.resolve"), Json::object()));

        QCOMPARE(reply.credentialHeaders, (ImRequestPipeline::Headers{{QStringLiteral("Authorization"),
                                                                       QStringLiteral("Bearer tok-1")}}));
    }

    void unavailableTokenSendsNothing()
    {
        PipelineFixture f;
        // Makes the token fetch fail, so the request stops before anything reaches the network.
        f.fetcher->failWith = true;

        const std::optional<ImApiException> failure = imFailureOf(ImRequestPipeline::request(
            f.bearerPipeline(), "GET", QStringLiteral("/room.list.v2"), std::nullopt));

        QVERIFY(failure);
        QCOMPARE(failure->kind(), ImErrorKind::authUnavailable);
        // No HTTP reply was received, so there is no status. The failure is marked retriable,
        // since a later token fetch may succeed.
        QCOMPARE(failure->status(), std::nullopt);
        QVERIFY(failure->isRetriable());
        QCOMPARE(f.server.requestCount(), 0);
        // The log gives the type of the exception, runtime_error, and not its message.
        QCOMPARE(loggedLines(),
                 QStringList{QStringLiteral("W [im] service token unavailable: runtime_error")});
    }

    void goneTokenCacheIsAuthUnavailable()
    {
        PipelineFixture f;
        // The pipeline has to be built first, while the cache still exists; the reset then removes
        // the cache under a live pipeline. The request must notice this and report it like any
        // unavailable token.
        const std::shared_ptr<const ImRequestPipeline> pipeline = f.bearerPipeline();
        f.cache.reset();

        const std::optional<ImApiException> failure = imFailureOf(
            ImRequestPipeline::request(pipeline, "GET", QStringLiteral("/room.list.v2"), std::nullopt));

        QVERIFY(failure);
        QCOMPARE(failure->kind(), ImErrorKind::authUnavailable);
        QCOMPARE(f.server.requestCount(), 0);
    }

    void pipelineWithoutCredentialsRefuses()
    {
        PipelineFixture f;
        // Neither a token cache nor a fixed token is set. That is a mistake in setting up the
        // pipeline and not a failed request, so it surfaces as StateError instead of
        // ImApiException.
        ImRequestPipeline::Settings settings;
        settings.baseUrl = f.server.url().toString();
        settings.transport = std::make_shared<ImNetworkTransport>();
        auto pipeline = std::make_shared<const ImRequestPipeline>(std::move(settings));

        QVERIFY_THROWS_EXCEPTION(StateError, awaitTask(ImRequestPipeline::request(
                                                 pipeline, "GET", QStringLiteral("/x"), std::nullopt)));
        QCOMPARE(f.server.requestCount(), 0);
    }

    void transportFailureIsNetwork()
    {
        FakeClock clock;
        // The fake clock is installed before the fixture and so outlives it, which keeps it in
        // place while the server and cache are torn down.
        ScopedClock scoped(clock);
        PipelineFixture f;
        // The server accepts the request but never answers, so only the timeout can end it.
        f.server.enqueue("GET", QStringLiteral("/im/room.list.v2"), Reply::hang());

        QCoro::Task<std::optional<Json>> task = ImRequestPipeline::request(
            f.bearerPipeline(), "GET", QStringLiteral("/room.list.v2"), std::nullopt);
        // The request must have arrived before the clock moves, so that the silence of the server
        // is what times out.
        QVERIFY(f.server.waitForRequests(1));
        // One millisecond short of the limit: 14999 ms leaves the task pending and the connection
        // open, and the next 1 ms completes the 15000 ms that end it.
        clock.advance(14999ms);
        drainEvents();
        QVERIFY(!task.isReady());
        QCOMPARE(f.server.openConnectionCount(), 1);
        clock.advance(1ms);

        const std::optional<ImApiException> failure = imFailureOf(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ImErrorKind::network);
        QCOMPARE(failure->status(), std::nullopt);
        // The server notices the closed connection a little later, so the test polls for it. A
        // timeout has to abort the request, not just stop waiting for it.
        QVERIFY(waitFor([&] { return f.server.openConnectionCount() == 0; }));
        QCOMPARE(loggedLines(), QStringList{QStringLiteral(
                                    "W [im] http GET /room.list.v2 transport failed: TimeoutException")});
    }

    void logLinesCarryNoTokenOrBody()
    {
        PipelineFixture f;
        // Three marked texts are planted: tok-1, which is also the token sent, and secret-detail
        // in the error body, and private in the query. None of them may turn up in any logged
        // line.
        f.server.enqueue("GET", QStringLiteral("/im/x"),
                         Reply::json(500, R"({"error":"secret-detail tok-1"})"));

        imFailureOf(ImRequestPipeline::request(f.bearerPipeline(), "GET", QStringLiteral("/x"), std::nullopt,
                                               {{QStringLiteral("room_id"), QStringLiteral("private")}}));

        const QString all = loggedLines().join(QLatin1Char('\n'));
        QVERIFY(!all.contains(QLatin1String("tok-1")));
        QVERIFY(!all.contains(QLatin1String("secret-detail")));
        QVERIFY(!all.contains(QLatin1String("private")));
    }
};

// Runs on QCoreApplication, which supplies the event loop that sockets and tasks need without
// requiring a display.
QTEST_GUILESS_MAIN(TstImRequestPipeline)
#include "test_metatypes.h"
#include "tst_im_request_pipeline.moc"
