/*
 * Runs the assistant service against a local HTTPS server that plays back scripted replies, and
 * checks the request sent, the answer built from the event stream, the partial texts and how each
 * failure is classified. Each test makes a PellumServiceFixture, queues a reply, calls respond and
 * either awaits it or lets pellumCollectFailure run it in the background while the test acts.
 * Server and service share one fake clock, so gaps between pieces and time limits pass only when a
 * test advances it. Tests that abandon an answer also check that its connection is closed.
 */
#include "fake_clock.h"
#include "fake_https_server.h"
#include "records/assistant/pellum_ai_stream.h"
#include "state/assistant/pellum_ai_assistant_service.h"
#include "test_metatypes.h"
#include "test_source_dir.h"
#include "test_wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

using PellumReply = FakeHttpServer::Reply;

PellumBusinessSession pellumServiceSession()
{
    return PellumBusinessSession::create(QStringLiteral("sess-9"), QStringLiteral("u-7"),
                                         QStringLiteral("王"), 42, std::nullopt,
                                         {QStringLiteral("https://erp.example.com/pellum/")},
                                         QStringLiteral("https://erp.example.com/pellum/"));
}

// The default id is the one that the partial text and cancel tests expect to see again. The bytes
// sent for this request are compared with a golden file, so a change to these values can call for
// a change there.
AssistantRequest pellumServiceRequest(const QString& id = QStringLiteral("message-1-1"))
{
    return AssistantRequest{.clientMessageId = id,
                            .conversationId = QStringLiteral("c_Zm9vYmFy"),
                            .text = QStringLiteral("本月销量前三的客户？"),
                            .generateTitle = true,
                            .inputArtifactIds = {QStringLiteral("art_1"), QStringLiteral("art_2")}};
}

// Each piece is sent separately, with gap between one piece and the next. The gap is measured on
// the fake clock, so a gap of 600s keeps a stream open until the test ends it.
PellumReply pellumEventStream(QList<QByteArray> pieces, std::chrono::milliseconds gap = 0ms)
{
    return PellumReply::stream(std::move(pieces), gap).withHeader("Content-Type", "text/event-stream");
}

// The service against the fake over TLS, on a fake clock.
struct PellumServiceFixture {
    // Members are destroyed in reverse order: the service goes first, then the server, and the
    // clock that both use goes last.
    FakeClock clock;
    ScopedClock installed{clock};
    FakeHttpsServer server;
    std::unique_ptr<PellumAiAssistantService> service;

    PellumServiceFixture()
    {
        // Puts the server on the same clock as the service, so one advance moves the gaps between
        // pieces and the service's time limits together.
        server.useClock(clock);
        PellumAiAssistantService::Options options;
        // The port is only known once the server is running, so the endpoint is put together here.
        // The TLS settings also come from the server, so that the client accepts its certificate.
        options.chatEndpoint = QUrl(QStringLiteral("https://127.0.0.1:%1/api/chat").arg(server.port()));
        options.transport.tls = server.clientConfiguration();
        service = std::make_unique<PellumAiAssistantService>(pellumServiceSession(), options);
    }
    // Waits for the service to wind down while the server and clock still exist.
    // closeEndsAnswersAndRefusesNewOnes has already closed it by then, so close has to accept a
    // second call.
    ~PellumServiceFixture() { awaitTask(service->close()); }
};

// The failure of `respond`, or none when it answered.
std::optional<AssistantException> pellumFailureOf(QCoro::Task<AssistantReply> task)
{
    // Only AssistantException counts as a failure of the answer. Another exception passes through
    // and fails the test, and a successful reply is thrown away.
    try {
        awaitTask(std::move(task));
        return std::nullopt;
    } catch (const AssistantException& failure) {
        return failure;
    }
}

// Runs an answer in the background, keeping its failure.
QCoro::Task<> pellumCollectFailure(QCoro::Task<AssistantReply> task,
                                   std::shared_ptr<std::optional<AssistantException>> out,
                                   std::shared_ptr<bool> done)
{
    // Callers drop the returned task, and the coroutine runs on without them, so it holds out and
    // done by shared pointer: they stay valid even if a failed check ends the test early. done is
    // set last, so once it is true the outcome is final.
    try {
        co_await std::move(task);
    } catch (const AssistantException& failure) {
        *out = failure;
    }
    *done = true;
}

} // namespace

class TestPellumAiAssistantService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answerWithTableAndGoldenBody()
    {
        PellumServiceFixture f;
        // The column format decides how a cell is shown: 12.5 in the money column becomes 12.50,
        // while the other column is copied as it is. The header row uses the display names, not
        // the field names n and m.
        const QByteArray table =
            R"({"type":"tool_result","data":{"type":"query_result","data":{"columns":[)"
            R"({"field":"n","display":"客户"},{"field":"m","display":"金额","format":"money"}],)"
            R"("rows":[{"n":"甲","m":12.5}]}}})";
        f.server.enqueue("POST", QStringLiteral("/api/chat"),
                         pellumEventStream({"data: {\"type\":\"text_delta\",\"content\":\"前三如下\"}\r\n",
                                            "data: " + table + "\r\n", "data: {\"type\":\"done\"}\r\n"}));
        const AssistantReply reply = awaitTask(f.service->respond(pellumServiceRequest()));
        // The table follows the text after a blank line, which Markdown needs to tell it from the
        // paragraph before it.
        QCOMPARE(reply.markdown,
                 QStringLiteral("前三如下\n\n| 客户 | 金额 |\n| --- | --- |\n| 甲 | 12.50 |"));
        QCOMPARE(reply.resultState, AssistantResultState::success);
        QCOMPARE(reply.clientMessageId, QStringLiteral("message-1-1"));
        // The clock counts milliseconds and dataAsOf microseconds, hence the factor of 1000. The
        // match is exact because the fake clock doesn't move during the answer.
        QCOMPARE(reply.dataAsOf, f.clock.nowMs() * 1000);

        const FakeHttpServer::Request sent = f.server.lastRequest();
        QFile golden(VANDREL_TEST_SOURCE_DIR + QStringLiteral("/data/pellum_chat_request.golden.json"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // Compared byte for byte, so the order of keys and the spacing in the body are pinned too,
        // and a newline at the end of the golden file would count as a difference.
        QCOMPARE(sent.body, golden.readAll());
        QCOMPARE(sent.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(sent.header("accept"), QByteArray("text/event-stream"));
        QCOMPARE(f.service->answersInFlight(), 0);
    }

    void partialTextIsToldAsItArrives()
    {
        PellumServiceFixture f;
        QSignalSpy partials(f.service->partialReplies(), &AssistantPartialReplies::partialText);
        f.server.enqueue("POST", QStringLiteral("/api/chat"),
                         pellumEventStream({"data: {\"type\":\"text_delta\",\"content\":\"本周\"}\n",
                                            "data: {\"type\":\"text_delta\",\"content\":\"销售\"}\n"
                                            "data: {\"type\":\"text_delta\",\"content\":\"上升\"}\n",
                                            "data: {\"type\":\"meta\"}\ndata: {\"type\":\"done\"}\n"},
                                           1s));
        auto outcome = std::make_shared<std::optional<AssistantException>>();
        auto finished = std::make_shared<bool>(false);
        pellumCollectFailure(f.service->respond(pellumServiceRequest()), outcome, finished);
        // The first piece needs no advance of the clock; the gap of 1s applies only between
        // pieces. Waiting for it here makes sure that the next advance releases the second piece.
        QVERIFY(waitFor([&partials] { return partials.size() == 1; }));
        QCOMPARE(partials.at(0).at(0).toString(), QStringLiteral("message-1-1"));
        QCOMPARE(partials.at(0).at(1).toString(), QStringLiteral("本周"));
        // Two deltas in one piece of the connection are told once, together.
        f.clock.advance(1s);
        QVERIFY(waitFor([&partials] { return partials.size() == 2; }));
        // Each signal carries the whole text so far, not just the new part, so a receiver can
        // replace what it shows instead of appending to it.
        QCOMPARE(partials.at(1).at(1).toString(), QStringLiteral("本周销售上升"));
        // Events without text tell nothing.
        f.clock.advance(1s);
        QVERIFY(waitFor([&finished] { return *finished; }));
        QVERIFY(!*outcome);
        QCOMPARE(partials.size(), 2);
    }

    void failures_data()
    {
        QTest::addColumn<PellumReply>("reply");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        // A stream that delivers text and then ends in good order without a done event. The row
        // "ends without done" uses it: text alone doesn't make a complete answer.
        const PellumReply done = pellumEventStream({"data: {\"type\":\"text_delta\",\"content\":\"x\"}\n"});
        QTest::newRow("401") << PellumReply::json(401, "{}") << AssistantErrorKind::unauthenticated << false;
        // The kind alone doesn't say whether a retry makes sense: 402 and 503 are both
        // unavailable, but only 503 may be tried again.
        QTest::newRow("402") << PellumReply::json(402, "{}") << AssistantErrorKind::unavailable << false;
        QTest::newRow("403") << PellumReply::json(403, "{}") << AssistantErrorKind::forbidden << false;
        QTest::newRow("408") << PellumReply::json(408, "{}") << AssistantErrorKind::timeout << true;
        QTest::newRow("503") << PellumReply::json(503, "{}") << AssistantErrorKind::unavailable << true;
        QTest::newRow("504") << PellumReply::json(504, "{}") << AssistantErrorKind::timeout << true;
        // The body would be a valid event stream; the content type alone gets it refused. A reply
        // with no content type at all is read, as withoutContentTypeIsRead shows.
        QTest::newRow("json content type") << PellumReply::json(200, "data: {\"type\":\"done\"}\n")
                                           << AssistantErrorKind::badResponse << false;
        QTest::newRow("ends without done") << done << AssistantErrorKind::badResponse << false;
        // The byte 0xFF never occurs in UTF-8. The answer fails as a whole instead of going on
        // with a replacement character in its text.
        QTest::newRow("malformed utf-8") << pellumEventStream(
            {"data: {\"type\":\"text_delta\",\"content\":\"\xff\"}\ndata: {\"type\":\"done\"}\n"})
                                         << AssistantErrorKind::badResponse << false;
        // Here the HTTP status is fine and the error comes inside the stream. Its code 401 leads
        // to the same kind as an HTTP 401.
        QTest::newRow("error event, session") << pellumEventStream(
            {"data: {\"type\":\"error\",\"error\":{\"code\":401,\"message\":\"Session Expired\"}}\n"})
                                              << AssistantErrorKind::unauthenticated << false;
        QTest::newRow("connection reset") << PellumReply::reset() << AssistantErrorKind::unavailable << true;
        // Cut after 10 bytes, in the middle of the first event. A broken connection may be
        // retried, unlike a stream that ends properly but lacks its done event.
        QTest::newRow("stream cut mid-way")
            << pellumEventStream({"data: {\"type\":\"text_delta\",\"content\":\"x\"}\n"}).truncatedAfter(10)
            << AssistantErrorKind::unavailable << true;
    }
    void failures()
    {
        QFETCH(PellumReply, reply);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        PellumServiceFixture f;
        // Every attempt gets the same reply: the network stack resends a request whose
        // connection closed before any answer.
        f.server.setFallback("POST", QStringLiteral("/api/chat"), reply);
        const std::optional<AssistantException> failure =
            pellumFailureOf(f.service->respond(pellumServiceRequest()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), kind);
        QCOMPARE(failure->retriable(), retriable);
    }

    void withoutContentTypeIsRead()
    {
        PellumServiceFixture f;
        // The first line has no space after "data:" and the second has one; both forms have to be
        // read.
        f.server.enqueue(
            "POST", QStringLiteral("/api/chat"),
            PellumReply::stream(
                {"data:{\"type\":\"text_delta\",\"content\":\"ok\"}\n", "data: {\"type\":\"done\"}\n"}, 0ms));
        QCOMPARE(awaitTask(f.service->respond(pellumServiceRequest())).markdown, QStringLiteral("ok"));
    }

    // A cancelled or timed-out answer fails at once and its connection is closed, not left
    // streaming in the background.
    void abandonedAnswerClosesItsConnection_data()
    {
        QTest::addColumn<bool>("byCancel");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::newRow("cancel") << true << AssistantErrorKind::interrupted;
        QTest::newRow("reply limit") << false << AssistantErrorKind::timeout;
    }
    void abandonedAnswerClosesItsConnection()
    {
        QFETCH(bool, byCancel);
        QFETCH(AssistantErrorKind, kind);
        PellumServiceFixture f;
        // The second piece is 600s away, far beyond the 180s the test advances, so neither row can
        // finish by receiving done.
        f.server.enqueue("POST", QStringLiteral("/api/chat"),
                         pellumEventStream({"data: {\"type\":\"text_delta\",\"content\":\"先\"}\n",
                                            "data: {\"type\":\"done\"}\n"},
                                           600s));
        auto outcome = std::make_shared<std::optional<AssistantException>>();
        auto finished = std::make_shared<bool>(false);
        pellumCollectFailure(f.service->respond(pellumServiceRequest()), outcome, finished);
        QVERIFY(f.server.waitForRequests(1));
        // The connection has to be seen open first. Otherwise the later check for zero connections
        // could pass before one was ever made.
        QVERIFY(waitFor([&f] { return f.server.openConnectionCount() == 1; }));
        QVERIFY(!*finished);
        if (byCancel)
            f.service->cancelRequest(QStringLiteral("message-1-1"));
        else
            f.clock.advance(180s);
        // In the cancel row the clock is never advanced, so the answer has to end through the
        // cancel itself and not through a time limit.
        QVERIFY(waitFor([&finished] { return *finished; }));
        QVERIFY(*outcome);
        QCOMPARE((*outcome)->kind(), kind);
        QVERIFY((*outcome)->retriable());
        QVERIFY(waitFor([&f] { return f.server.openConnectionCount() == 0; }));
        QCOMPARE(f.service->answersInFlight(), 0);
    }

    // An answer that passes what a reply may hold fails as that part arrives, while its server
    // still streams, and its connection is closed.
    void answerPastItsLimitsFailsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("events");
        const auto line = [](const Json& event) {
            return "data: " + QByteArray::fromStdString(event.dump()) + "\n";
        };
        // Each line holds 64 KiB of text and 41 bytes around it, 65577 bytes in all.
        const QByteArray delta = line(Json{{"type", "text_delta"}, {"content", std::string(64 * 1024, 'x')}});
        QByteArray text;
        // Goes on until the bytes exceed the limit by more than one whole line. The margin makes
        // up for the 41 bytes per line that are not text, so the text alone is past the limit as
        // well.
        while (text.size() <= PellumStreamAnswer::kMaxTextBytes + delta.size())
            text += delta;
        QTest::newRow("text past its byte limit") << text;
        QByteArray artifacts;
        // Four events with one artifact each, so the limit has to be counted over the whole
        // answer: no single event holds more than one. The ids differ, so none of them repeats an
        // earlier one.
        for (const char* id : {"a1", "a2", "a3", "a4"}) {
            const Json artifact{
                {"schema_version", 1},
                {"artifact_id", id},
                {"name", "chart.png"},
                {"mime", "image/png"},
                {"size", 2048},
                {"sha256", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
                {"render_type", "image"},
                {"capabilities", Json::array({"download", "preview"})}};
            artifacts += line(Json{{"type", "meta"}, {"artifacts", Json::array({artifact})}});
        }
        QTest::newRow("a fourth artifact") << artifacts;
    }
    void answerPastItsLimitsFailsAtOnce()
    {
        QFETCH(QByteArray, events);
        PellumServiceFixture f;
        // All the events come in the first piece, and the clock is never advanced. The failure
        // therefore has to come from the content itself, not from the done event or a time limit.
        f.server.enqueue("POST", QStringLiteral("/api/chat"),
                         pellumEventStream({events, "data: {\"type\":\"done\"}\n"}, 600s));
        auto outcome = std::make_shared<std::optional<AssistantException>>();
        auto finished = std::make_shared<bool>(false);
        pellumCollectFailure(f.service->respond(pellumServiceRequest()), outcome, finished);
        QVERIFY(waitFor([&finished] { return *finished; }));
        QVERIFY(*outcome);
        QCOMPARE((*outcome)->kind(), AssistantErrorKind::badResponse);
        // Not retriable, in contrast to a timeout or a cancel.
        QVERIFY(!(*outcome)->retriable());
        QVERIFY(waitFor([&f] { return f.server.openConnectionCount() == 0; }));
        QCOMPARE(f.service->answersInFlight(), 0);
    }

    void connectTimeoutAbortsBeforeFirstBytes()
    {
        PellumServiceFixture f;
        // The server takes the request but sends nothing back, so only the limit on the wait for a
        // first answer can end it.
        f.server.enqueue("POST", QStringLiteral("/api/chat"), PellumReply::hang());
        auto outcome = std::make_shared<std::optional<AssistantException>>();
        auto finished = std::make_shared<bool>(false);
        pellumCollectFailure(f.service->respond(pellumServiceRequest()), outcome, finished);
        QVERIFY(f.server.waitForRequests(1));
        f.clock.advance(19s);
        // Lets work that is already due run before the check, so a limit that fired too early
        // would show here. The limit thus lies after 19s and is reached at 20s.
        FakeClock::settle();
        QVERIFY(!*finished);
        f.clock.advance(1s);
        QVERIFY(waitFor([&finished] { return *finished; }));
        QCOMPARE((*outcome)->kind(), AssistantErrorKind::timeout);
        QVERIFY(waitFor([&f] { return f.server.openConnectionCount() == 0; }));
    }

    void closeEndsAnswersAndRefusesNewOnes()
    {
        PellumServiceFixture f;
        // The second piece is never due, because the clock stands still; the answer is still in
        // flight when close is called.
        f.server.enqueue(
            "POST", QStringLiteral("/api/chat"),
            pellumEventStream({"data: {\"type\":\"text_delta\",\"content\":\"先\"}\n", "late"}, 600s));
        auto outcome = std::make_shared<std::optional<AssistantException>>();
        auto finished = std::make_shared<bool>(false);
        pellumCollectFailure(f.service->respond(pellumServiceRequest()), outcome, finished);
        QVERIFY(f.server.waitForRequests(1));
        // The running answer isn't waited for to its natural end: it fails as interrupted and its
        // connection is dropped.
        awaitTask(f.service->close());
        QVERIFY(waitFor([&finished] { return *finished; }));
        QCOMPARE((*outcome)->kind(), AssistantErrorKind::interrupted);
        QVERIFY(waitFor([&f] { return f.server.openConnectionCount() == 0; }));
        const std::optional<AssistantException> refused =
            pellumFailureOf(f.service->respond(pellumServiceRequest()));
        // A closed service stays closed, so this failure is not retriable, while the kind tells it
        // apart from the interrupted answer above.
        QCOMPARE(*refused, AssistantException(AssistantErrorKind::unavailable, false));
        // Still the one request from before, so the second call was refused without reaching the
        // server.
        QCOMPARE(f.server.requestCount(), 1);
    }
};

QTEST_MAIN(TestPellumAiAssistantService)
#include "tst_pellum_ai_assistant_service.moc"
