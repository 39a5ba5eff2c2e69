// The IM client as a whole: failures of well-formed replies that break an operation's own
// rules, push revocation without an identity, captured revokers, the constructors, and pages
// of history decoded off the UI thread.
#include "endpoint_test_support.h"
#include "net/im/im_http_transport.h"
#include "net/im/im_request_pipeline.h"
#include "ui_thread_watchdog.h"

using namespace vandrel::testing::endpoints;

namespace {

// The network transport, noting which of its two exchanges each request went through.
class NotingTransport final : public ImHttpTransport {
public:
    // Paths are kept in the order of the calls, one list for each of the two exchanges. putBytes()
    // passes its call on without noting it.
    QStringList decodedPaths;
    QStringList undecodedPaths;

    QCoro::Task<ImHttpResponse> send(QByteArray method, QUrl url, Headers headers,
                                     std::optional<QByteArray> body,
                                     std::chrono::milliseconds timeout) override
    {
        // Noted at the moment of the call, since this function is not a coroutine and merely
        // returns the inner task. It has to happen before url is moved into that task.
        decodedPaths.append(url.path());
        return m_network.send(std::move(method), std::move(url), std::move(headers), std::move(body),
                              timeout);
    }
    QCoro::Task<ImHttpByteResponse> sendForBytes(QByteArray method, QUrl url, Headers headers,
                                                 std::optional<QByteArray> body,
                                                 std::chrono::milliseconds timeout) override
    {
        undecodedPaths.append(url.path());
        return m_network.sendForBytes(std::move(method), std::move(url), std::move(headers), std::move(body),
                                      timeout);
    }
    QCoro::Task<ImHttpResponse> putBytes(QUrl url, Headers headers, std::shared_ptr<QIODevice> body,
                                         qint64 length, std::chrono::milliseconds timeout) override
    {
        return m_network.putBytes(std::move(url), std::move(headers), std::move(body), length, timeout);
    }

private:
    ImNetworkTransport m_network;
};

// "<rooms>" of a list that arrived, "ImErrorKind.<kind>/<status>" of a failure.
QString listOutcome(QCoro::Task<ImRoomListV2> task)
{
    // Exceptions other than ImApiException leave the function and cannot pass for an outcome. A
    // failure without an HTTP status ends in "-", as in "ImErrorKind.network/-".
    try {
        return QString::number(awaitTask(std::move(task)).rooms.size());
    } catch (const ImApiException& error) {
        return imErrorKindText(error.kind()) + QLatin1Char('/')
               + (error.status() ? QString::number(*error.status()) : QStringLiteral("-"));
    }
}

} // namespace

// Most tests queue replies on the loopback server of a Fixture and then make the call. Those about
// waiting or the age of a token install a FakeClock before they build the Fixture.
class TstImClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void operationFailures();
    void leaseRevocationNeedsNoIdentity();
    void leaseRevocationFailures();
    void leaseRevocationWaitsFiveSeconds();
    void capturedRevokerKeepsTheToken();
    void capturedRevokerNeedsAFreshEnoughToken();
    void constructors();
    void historyPagesDecodeOffTheUiThread();
    void largeRepliesTakeTheUndecodedExchange();
    void roomListBodiesReadAsBefore_data();
    void roomListBodiesReadAsBefore();
};

void TstImClient::operationFailures()
{
    Fixture f;
    // Replies queued here have status 200, so the failures that follow come from what the body
    // says.
    const auto answer = [&f](const char* path, const char* body) {
        f.server.enqueue("POST", QString::fromLatin1(path),
                         Reply::json(200, QByteArray::fromStdString(body)));
    };

    // The exchange itself succeeded, so the failure carries a text of the client's own and no
    // status.
    answer("/im/group.create", R"({"room_id":"g1","phase":"pending"})");
    std::optional<ImApiException> failure =
        imFailureOf(f.client->roomCreateHumanGroup(q("q"), {q("staff:1")}, q("t")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::unknown);
    QCOMPARE(failure->status(), std::nullopt);
    QCOMPARE(failure->error(), std::optional<QString>(q("unexpected group phase")));

    answer("/im/message.transcript", R"({"text":"no status"})");
    failure = imFailureOf(f.client->voiceTranscript(3));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::unknown);
    QCOMPARE(failure->error(), std::optional<QString>(q("invalid voice transcript response")));

    // A missing signature and one of the wrong type both end in ImFormatError. That is not an
    // ImApiException, so imFailureOf() could not return it and the tests catch it directly.
    answer("/im/profile.signature.set", "{}");
    QVERIFY_THROWS_EXCEPTION(ImFormatError, awaitTask(f.client->profileSignatureSet(q("x"))));
    answer("/im/profile.signature.set", R"({"signature":5})");
    // Written out as try and catch because the message is compared as well as the type.
    try {
        awaitTask(f.client->profileSignatureSet(q("x")));
        QFAIL("accepted a numeric signature");
    } catch (const ImFormatError& error) {
        QCOMPARE(error.message(), q("profile.signature.set invalid signature"));
    }

    // The id 0.9 is cut to 0, which is no valid installation, so the reply is treated as having no
    // id at all.
    answer("/im/push.installation.upsert", R"({"installation_id":0.9,"provider_ready":true})");
    try {
        awaitTask(f.client->upsertPushInstallation(sampleUpsert()));
        QFAIL("accepted installation 0");
    } catch (const ImFormatError& error) {
        QCOMPARE(error.message(), q("push installation_id is missing"));
    }

    // Decoders' type errors pass through unchanged.
    f.server.enqueue("GET", q("/im/room.list.v2"),
                     Reply::json(200, R"({"rooms":[{"room_id":"a","last_seq":"12"}]})"));
    // A number in quotes is not converted: last_seq "12" is a type error and not 12.
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, awaitTask(f.client->roomListV2()));
    answer("/im/agent.room.add", R"({"join_seq":"x"})");
    QVERIFY_THROWS_EXCEPTION(ImWireTypeError, awaitTask(f.client->agentRoomAdd(q("a"), q("q"), q("r"))));

    // Server refusals arrive as the pipeline made them.
    f.server.enqueue("POST", q("/im/message.recall"),
                     Reply::json(409, R"({"code":"message_not_recallable"})"));
    // The code in the body sets the kind of this 409, and repeating the recall is not suggested to
    // the caller.
    failure = imFailureOf(f.client->recallMessage(1, q("q"), q("r")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::messageNotRecallable);
    QVERIFY(!failure->isRetriable());
}

void TstImClient::leaseRevocationNeedsNoIdentity()
{
    // Set up without Fixture because leaseOnly() takes just an address and metadata, with no
    // source of tokens.
    FakeHttpServer server;
    Log::resetForTesting();
    server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::json(200, R"({"revoked":true})"));
    const std::shared_ptr<ImClient> client = ImClient::leaseOnly(server.url(q("/im")).toString(), kMetadata);

    QVERIFY(awaitTask(client->revokePushInstallationWithLease(q(" app-1 "), q(" lease "))));

    const FakeHttpServer::Request request = server.lastRequest();
    // The padding of both arguments is gone from the body.
    QCOMPARE(QString::fromUtf8(request.body), q(R"({"app_instance_id":"app-1","revoke_lease":"lease"})"));
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("X-Room-Protocol-Version"), QByteArray("2"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The ordinary pipeline is not open to a client without credentials.
    QVERIFY_THROWS_EXCEPTION(StateError, awaitTask(client->roomListV2()));
    // Still the one revocation: roomListV2() failed before it sent anything.
    QCOMPARE(server.requestCount(), 1);
    // Queued events could still write log lines, so they run before the log is found empty.
    drainEvents();
    QVERIFY(loggedLines().isEmpty());
}

void TstImClient::leaseRevocationFailures()
{
    Fixture f;
    // An empty body is a failure even under status 200, and the failure keeps that status.
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::empty(200));
    std::optional<ImApiException> failure =
        imFailureOf(f.client->revokePushInstallationWithLease(q("a"), q("l")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::unknown);
    QCOMPARE(failure->status(), std::optional<int>(200));

    // Valid JSON that is not an object counts as "not revoked" and raises nothing, unlike the
    // empty body above.
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::json(200, "[true]"));
    QCOMPARE(awaitTask(f.client->revokePushInstallationWithLease(q("a"), q("l"))), false);

    // The refusal keeps what the reply offers: its error text, and the 4 seconds of Retry-After.
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"),
                     Reply::json(401, R"({"error":"lease expired"})").withHeader("Retry-After", "4"));
    failure = imFailureOf(f.client->revokePushInstallationWithLease(q("a"), q("l")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::sessionInvalid);
    QCOMPARE(failure->error(), std::optional<QString>(q("lease expired")));
    QCOMPARE(failure->retryAfterSeconds(), std::optional<qint64>(4));

    // Never authorised, never resent, never logged; the identity's tokens are not touched.
    QCOMPARE(f.server.requestCount(), 3);
    QCOMPARE(f.fetcher->exchanges, 0);
    QVERIFY(loggedLines().isEmpty());
}

void TstImClient::leaseRevocationWaitsFiveSeconds()
{
    // The clock is declared before the Fixture, so it is in place when the client is built and
    // outlives it when the test ends.
    FakeClock clock;
    ScopedClock scoped(clock);
    Fixture f;
    f.server.enqueue("POST", q("/im/push.installation.revoke.lease"), Reply::hang());

    // A bearer client waits 15 s for its own calls, but this one gives up after 5 s.
    QCoro::Task<bool> task = f.client->revokePushInstallationWithLease(q("a"), q("l"));
    // Fake time may move only once the request has arrived; otherwise the test would not be
    // measuring the wait for a reply.
    QVERIFY(f.server.waitForRequests(1));
    // One millisecond short of the limit. Draining the events gives a timeout that is too early
    // the chance to show, and the next millisecond completes the 5000.
    clock.advance(4999ms);
    drainEvents();
    QVERIFY(!task.isReady());
    clock.advance(1ms);

    const std::optional<ImApiException> failure = imFailureOf(std::move(task));
    QVERIFY(failure);
    // Giving up is reported as a network failure, as no reply arrived to set another kind.
    QCOMPARE(failure->kind(), ImErrorKind::network);
    // The abandoned request must also close its connection, which the hanging reply would
    // otherwise keep open.
    QVERIFY(waitFor([&] { return f.server.openConnectionCount() == 0; }));
}

void TstImClient::capturedRevokerKeepsTheToken()
{
    Fixture f;
    // Nothing cached yet: nothing to capture, and nothing is sent to find out.
    QCOMPARE(f.client->capturePushRevoker(), nullptr);
    QCOMPARE(f.fetcher->exchanges, 0);

    // An ordinary call makes the cache obtain tok-1. Only then is there a token to capture.
    f.server.enqueue("GET", q("/im/profile.get"), Reply::json(200, "{}"));
    awaitTask(f.client->profileGet());
    const std::shared_ptr<PushInstallationRevoker> revoker = f.client->capturePushRevoker();
    QVERIFY(revoker);

    // Sign-out clears the identity's tokens; the captured token still revokes.
    f.cache->clear();
    f.server.enqueue("POST", q("/im/push.installation.revoke"), Reply::json(200, R"({"revoked":true})"));
    QVERIFY(awaitTask(revoker->revokePushInstallation(q("app-1"))));
    // The cache is empty by now, so a revoker that asked it again would have sent tok-2.
    QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer tok-1"));

    // A rejected captured token is not renewed.
    f.server.setFallback("POST", q("/im/push.installation.revoke"), Reply::json(401, "{}"));
    const std::optional<ImApiException> failure = imFailureOf(revoker->revokePushInstallation(q("app-1")));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), ImErrorKind::sessionInvalid);
    QCOMPARE(f.server.requestCount(), 3);
}

void TstImClient::capturedRevokerNeedsAFreshEnoughToken()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    Fixture f;
    f.server.setFallback("GET", q("/im/profile.get"), Reply::json(200, "{}"));
    awaitTask(f.client->profileGet()); // tok-1, valid for 3600 s

    // With 3600 - 3593 = 7 seconds left the token can still be captured. One second later 6 remain
    // and the result is null, so the shortest accepted remainder lies between the two.
    clock.advance(3593s);
    QVERIFY(f.client->capturePushRevoker() != nullptr);
    clock.advance(1s);
    QCOMPARE(f.client->capturePushRevoker(), nullptr);
}

void TstImClient::constructors()
{
    Fixture f;
    QCOMPARE(f.client->requestTimeout(), 15s);
    QCOMPARE(f.client->baseUrl(), f.server.url(q("/im")).toString());
    // Surrounding spaces and both trailing slashes are removed from the address.
    QCOMPARE(ImClient::leaseOnly(q(" https://im.example.com/im// "), kMetadata)->baseUrl(),
             q("https://im.example.com/im"));
    // For a lease-only client 5 seconds is the general request timeout. A bearer client reports 15
    // and shortens the wait for the lease call alone.
    QCOMPARE(ImClient::leaseOnly(q("https://im.example.com/im"), kMetadata)->requestTimeout(), 5s);
    // Getting a client back at all is the failure here; the refusal has to be a StateError with
    // this exact text.
    try {
        ImClient::devSession(q("https://im.example.com/im"), kMetadata);
        QFAIL("a development session was built");
    } catch (const StateError& error) {
        QCOMPARE(error.message(), q("legacy IM session auth is disabled in release builds"));
    }
}

// The room list and history pages leave their bodies undecoded to the pool; the small replies
// keep the decoded exchange.
void TstImClient::largeRepliesTakeTheUndecodedExchange()
{
    FakeHttpServer server;
    server.enqueue("GET", q("/im/room.list.v2"), Reply::json(200, R"({"rooms":[{"room_id":"r1"}]})"));
    server.enqueue("GET", q("/im/history.paginate"), Reply::json(200, R"({"messages":[],"has_more":false})"));
    server.enqueue("GET", q("/im/member.list"), Reply::json(200, "[]"));
    auto transport = std::make_shared<NotingTransport>();
    // The client is put together from pipeline settings so that the noting transport can be placed
    // inside it. A fixed access token takes the place of a token cache.
    ImRequestPipeline::Settings settings;
    settings.baseUrl = server.url(q("/im")).toString();
    settings.accessToken = q("token");
    settings.transport = transport;
    ImClient client(std::make_shared<const ImRequestPipeline>(settings));

    QCOMPARE(awaitTask(client.roomListV2()).rooms.size(), 1);
    QCOMPARE(awaitTask(client.historyPaginate(q("r1"), 20)).messages.size(), 0);
    QCOMPARE(awaitTask(client.memberList(q("r1"))).size(), 0);

    // The replies above are only a few dozen bytes long, so it is the operation and not the size
    // of its reply that picks the exchange. The lists also confirm the order of the calls.
    QCOMPARE(transport->undecodedPaths, QStringList({q("/im/room.list.v2"), q("/im/history.paginate")}));
    QCOMPARE(transport->decodedPaths, QStringList({q("/im/member.list")}));
}

// Read on the pool, a list body fails and succeeds exactly as it did read on the UI thread.
void TstImClient::roomListBodiesReadAsBefore_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("outcome");

    const QByteArray oneRoom = R"({"rooms":[{"room_id":"r1","title":"杭州织里童装"}]})";
    QTest::newRow("chinese titles") << Reply::json(200, oneRoom) << q("1");
    // The three bytes of the mark are skipped, and the list behind them reads as usual.
    QTest::newRow("byte order mark") << Reply::json(200, "\xEF\xBB\xBF" + oneRoom) << q("1");
    // A body without content reads as a list of no rooms, also when the mark is all it holds.
    QTest::newRow("empty body") << Reply::text(200, QByteArray()) << q("0");
    QTest::newRow("byte order mark alone") << Reply::text(200, QByteArray("\xEF\xBB\xBF")) << q("0");
    // 0xC3 opens a two-byte character that 0x28 cannot continue. Broken text ends as a network
    // failure without a status, whereas sound text that is not JSON, as in the next row, ends as
    // unknown and keeps its 200.
    QTest::newRow("not utf-8") << Reply::json(200, QByteArray("{\"rooms\":[{\"room_id\":\"\xC3\x28\"}]}"))
                               << q("ImErrorKind.network/-");
    QTest::newRow("not json") << Reply::text(200, "rooms") << q("ImErrorKind.unknown/200");
    QTest::newRow("error body") << Reply::json(503, R"({"error":"busy","code":"DEPENDENCY_UNAVAILABLE"})")
                                << q("ImErrorKind.dependencyUnavailable/503");
    // The broken encoding outweighs the status: the outcome shows neither the 500 nor a kind
    // derived from it.
    QTest::newRow("error body not utf-8")
        << Reply::text(500, QByteArray("\xFF\xFE")) << q("ImErrorKind.network/-");
    // A short reply is read where it arrived, a long one on the pool: both read alike.
    QByteArray longRooms = R"({"rooms":[)";
    // Builds rooms r0 to r99, with a comma before each one except the first.
    for (int i = 0; i < 100; ++i)
        longRooms += QByteArray(i ? "," : "") + R"({"room_id":"r)" + QByteArray::number(i)
                     + R"(","title":"杭州织里童装"})";
    longRooms += "]}";
    // Guards the long rows: if the threshold rose above this size, they would silently repeat the
    // short ones and no longer reach the pool.
    QVERIFY(longRooms.size() > ImRequestPipeline::kDecodedInPlaceBytes);
    QTest::newRow("long list") << Reply::json(200, longRooms) << q("100");
    // The id r99 occurs once, in the last room, so the bad bytes sit near the end of an otherwise
    // valid body. One such place makes the whole list fail.
    QTest::newRow("long list not utf-8")
        << Reply::json(200, QByteArray(longRooms).replace("r99", "\xC3\x28")) << q("ImErrorKind.network/-");
    QTest::newRow("long body not json")
        << Reply::text(200, QByteArray(4096, 'x')) << q("ImErrorKind.unknown/200");
}

void TstImClient::roomListBodiesReadAsBefore()
{
    QFETCH(Reply, reply);
    QFETCH(QString, outcome);
    Fixture f;
    f.server.enqueue("GET", q("/im/room.list.v2"), reply);

    QCOMPARE(listOutcome(f.client->roomListV2()), outcome);
}

// The main function and the generated code need only the declarations in the class, so
// historyPagesDecodeOffTheUiThread() can be defined below them.
QTEST_GUILESS_MAIN(TstImClient)
#include "tst_im_client.moc"

void TstImClient::historyPagesDecodeOffTheUiThread()
{
    // A page of 50 long messages (about 1.3 MB): parsed and decoded where the window would wait,
    // it holds the UI thread several times the limit. Larger pages only add the copies the
    // loopback stand-in and the socket make on the UI thread, which a loaded machine stretches
    // past the limit though nothing is decoded there.
    Json messages = Json::array();
    // Each message repeats its sentence 250 times and carries its own number, so the last one can
    // be told from the others in the checks.
    for (qint64 seq = 1; seq <= 50; ++seq) {
        std::string content;
        for (int line = 0; line < 250; ++line)
            content += "第" + std::to_string(seq) + "条：面料到货、打样和交期都已确认，请大家按时跟进。";
        messages.push_back(Json{{"room_seq", seq},
                                {"msg_id", seq * 10},
                                {"room_id", "r1"},
                                {"sender_principal", "staff:2"},
                                {"sender_role", "team"},
                                {"msg_type", "text"},
                                {"content", content},
                                {"created_at", "2026-03-14T09:00:00Z"}});
    }
    // Encoded once and ahead of the measurement, as building this text on the UI thread would
    // otherwise count against the limit.
    const std::string body = Json{{"messages", messages}, {"has_more", true}}.dump();
    VERIFY_UI_THREAD_STAYS_FREE([&body](UiThreadWindow& window) {
        Fixture f;
        f.server.enqueue("GET", q("/im/history.paginate"), Reply::json(200, QByteArray::fromStdString(body)));
        // The server, the client and the queued reply exist before the window opens, and the
        // comparisons follow after it closes. What is measured is the request, the wait and the
        // delivery of the decoded page.
        window.open();
        const ImHistoryPage page = awaitTask(f.client->historyPaginate(q("r1"), 50));
        window.close();
        QCOMPARE(page.messages.size(), 50);
        QVERIFY(page.hasMore);
        // The last message has to carry number 50 and its own text, which shows that the page
        // arrived whole and in order.
        QCOMPARE(page.messages.last().roomSeq, 50);
        QVERIFY(page.messages.last().content.value_or(QString()).startsWith(q("第50条：面料到货")));
    });
}
