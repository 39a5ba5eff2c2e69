/*
 * Checks the service that posts questions over HTTP and receives the answers on a separate event
 * stream, by running it against a local fake server and a fake clock. A test scripts the server's
 * replies first, then asks, then waits for the network and moves the clock by hand where a time
 * limit is involved. An answer on the stream is tied to its question by the message id that the
 * POST returned, so stream and POST replies have to be scripted as a pair. Questions go one at a
 * time, and a second one waits until the first has ended. The remaining tests cover the plain
 * requests for lists, history, renames and archives, and how their failures are reported.
 */
#include "state/assistant/dovetta_sse_assistant_service.h"
#include "test_source_dir.h"

#include "base/log/log.h"

#include "fake_clock.h"
#include "fake_http_server.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QFile>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

using DovettaReply = FakeHttpServer::Reply;
using DovettaOutcome = vandrel::testing::detail::TaskOutcome<AssistantReply>;

// Gives an empty array when the file cannot be opened, so a missing golden file shows up as a
// failed comparison with the request body.
QByteArray dovettaGolden(const char* name)
{
    QFile file(VANDREL_TEST_SOURCE_DIR + QStringLiteral("/data/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray dovettaEvent(const char* name, const Json& data)
{
    return DovettaReply::sseEvent(QByteArray::fromStdString(data.dump()), name);
}

QByteArray dovettaConnected() { return dovettaEvent("connected", Json::object()); }

// The contextToken carries the link to the question: the token ctx:m1 answers the question whose
// POST returned the messageId m1. The time is fixed so that dataAsOf can be compared exactly.
QByteArray dovettaAnswer(const char* messageId, const char* text, const char* conversation = "c_abc")
{
    return dovettaEvent("message", Json{{"conversationId", conversation},
                                        {"text", text},
                                        {"contextToken", std::string("ctx:") + messageId},
                                        {"at", "2026-03-14T02:00:00Z"}});
}

// A stream that sends `head` at once, then each later piece after the given gap, then stays
// open and silent.
DovettaReply dovettaStream(QByteArray head,
                           QList<std::pair<std::chrono::milliseconds, QByteArray>> later = {})
{
    DovettaReply reply = DovettaReply::sse({std::move(head)});
    for (auto& [gap, piece] : later)
        reply.pieces.append(FakeHttpServer::Piece{gap, std::move(piece)});
    // The last piece is due a day later, which no test reaches, and until then the connection
    // stays open. It begins with a colon, which makes it a comment in an event stream and not an
    // event.
    reply.pieces.append(FakeHttpServer::Piece{24h, ": end\n"});
    return reply;
}

// A code of 0 marks success. The REST table further down has a reply with code 1, which is refused
// although its HTTP status is 200.
DovettaReply dovettaEnvelope(const Json& data)
{
    return DovettaReply::json(200, Json{{"code", 0}, {"data", data}});
}

// An envelope whose head and first bytes go out, and then nothing for a day.
DovettaReply dovettaStalledEnvelope()
{
    // Together the two pieces make a valid envelope, so the delay is the only thing wrong with it.
    // With the content length announced, the client can tell that the body is not complete after
    // the first piece.
    DovettaReply reply = DovettaReply::stream({QByteArray(R"({"code":0,)"), QByteArray(R"("data":{}})")}, 24h,
                                              FakeHttpServer::Framing::ContentLength);
    reply.withHeader("Content-Type", "application/json");
    return reply;
}

// The fields are given by position, so the order of the struct's members matters here. The text
// has blanks around it and one artifact is attached; the whole request is compared with a golden
// file in the first test.
AssistantRequest dovettaQuestion(const char* clientId = "message-1", const char* conversation = "c_abc")
{
    return AssistantRequest{QString::fromLatin1(clientId),
                            QString::fromLatin1(conversation),
                            QStringLiteral(" 今天卖了多少？ "),
                            false,
                            {QStringLiteral("art-1")}};
}

// Gives nullopt when the question did not fail. The retriable flag is written only when an
// AssistantException is caught, so the tests set it beforehand to the opposite of what they
// expect. An exception of another type passes through to the caller.
std::optional<AssistantErrorKind> dovettaFailureOf(const std::shared_ptr<DovettaOutcome>& outcome,
                                                   bool* retriable = nullptr)
{
    try {
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    } catch (const AssistantException& error) {
        if (retriable)
            *retriable = error.retriable();
        return error.kind();
    }
    return std::nullopt;
}

// The order of the members matters. They are destroyed in reverse, so the service goes first,
// while the server it talks to and the clock it waits on are still there.
struct DovettaServiceFixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeHttpServer server;
    std::unique_ptr<DovettaSseAssistantService> service;

    DovettaServiceFixture()
    {
        server.useClock(clock);
        // The path and query of the address must be dropped, as the requests arrive under /api/sse
        // and not under /ignored. The session values contain a plus and an ampersand, which would
        // change the meaning of a query if they were not percent-encoded.
        service = std::make_unique<DovettaSseAssistantService>(DovettaBusinessSession::create(
            QStringLiteral("shop-1"), server.url(QStringLiteral("/ignored?x=1")).toString(),
            QStringLiteral("https://erp.example.com"), QStringLiteral("s+1"), QStringLiteral("sim&2")));
    }

    // Starts the question and returns without waiting for it. The outcome is shared with the
    // running task, so a test can ask several questions and look at each of them later.
    std::shared_ptr<DovettaOutcome> ask(AssistantRequest request = dovettaQuestion())
    {
        auto outcome = std::make_shared<DovettaOutcome>();
        vandrel::testing::detail::collectOutcome(service->respond(std::move(request)), outcome);
        return outcome;
    }

    // Waits for the network only and does not move the fake clock, so a question that can end only
    // by a time limit needs an advance first.
    bool settle(const std::shared_ptr<DovettaOutcome>& outcome)
    {
        return waitFor([&outcome] { return outcome->done; });
    }

    // Time may only move once the question's POST has been answered: moving it while the
    // answer is still on its way would run out the POST's own limit instead of the stream's.
    bool waitUntilWaitingOnTheStream()
    {
        // Counts the questions that have been posted and now wait for the stream. One that is
        // still queued is not included, so the count is 1 even when two have been asked.
        return waitFor([this] { return service->waitingReplyCount() == 1; });
    }

    int streamsOpened() const
    {
        return int(server.requestsTo("GET", QStringLiteral("/api/sse/stream")).size());
    }
};

} // namespace

class TestDovettaSseAssistantService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The answer sits in the stream's first bytes and can arrive before the POST has said which id
    // to look for. The service has to keep it until the id is known. The id comes back as " m1 "
    // and must be trimmed to match ctx:m1, and the blanks around the answer's text go as well.
    void answersAReplyThatArrivedBeforeThePostAnswer()
    {
        DovettaServiceFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/sse/stream"),
                         dovettaStream(dovettaConnected() + dovettaAnswer("m1", " 共 12 单 ")));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"),
                         dovettaEnvelope(Json{{"messageId", " m1 "}}));
        const auto outcome = f.ask();
        QVERIFY(f.settle(outcome));
        QVERIFY(!outcome->error);
        const AssistantReply& reply = *outcome->value;
        QCOMPARE(reply.clientMessageId, QStringLiteral("message-1"));
        QCOMPARE(reply.markdown, QStringLiteral("共 12 单"));
        QCOMPARE(reply.sourceLabels, QStringList{QStringLiteral("Dovetta ERP")});
        // Times are kept in microseconds, hence the factor: 02:00 on that day is 1773453600000 ms
        // and becomes 1773453600000000.
        QCOMPARE(reply.dataAsOf,
                 QDateTime(QDate(2026, 3, 14), QTime(2, 0), Qt::UTC).toMSecsSinceEpoch() * 1000);

        const FakeHttpServer::Request stream =
            f.server.requestsTo("GET", QStringLiteral("/api/sse/stream")).first();
        // The session travels in the stream's query, where s+1 turns into s%2B1 and sim&2 into
        // sim%262. The POST has no query at all, so what it has to say is in its body.
        QCOMPARE(stream.target,
                 QByteArray("/api/sse/stream?baseUrl=https%3A%2F%2Ferp.example.com&sessionId=s%2B1"
                            "&simSessionId=sim%262"));
        QCOMPARE(stream.header("accept"), QByteArray("text/event-stream"));
        const FakeHttpServer::Request post =
            f.server.requestsTo("POST", QStringLiteral("/api/sse/messages")).first();
        QCOMPARE(post.body, dovettaGolden("dovetta_question.golden.json"));
        QVERIFY(!post.target.contains('?'));
    }

    void terminalStreamEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::newRow("superseded") << QByteArray("connection_superseded") << AssistantErrorKind::unavailable;
        QTest::newRow("session invalid")
            << QByteArray("session_invalid") << AssistantErrorKind::unauthenticated;
    }

    // Both end the service for good: the waiting question and every later one fail, not
    // retriable, and no later question reaches the network.
    void terminalStreamEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(AssistantErrorKind, kind);
        DovettaServiceFixture f;
        // The ending event is due 1000 ms after the connected one. That leaves time for the
        // question to be posted and to wait on the stream before the connection is ended under it.
        f.server.enqueue(
            "GET", QStringLiteral("/api/sse/stream"),
            dovettaStream(dovettaConnected(), {{1000ms, dovettaEvent(event.constData(), Json::object())}}));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"),
                         dovettaEnvelope(Json{{"messageId", "m1"}}));
        const auto waiting = f.ask();
        QVERIFY(f.waitUntilWaitingOnTheStream());
        f.clock.advance(1000ms);
        QVERIFY(f.settle(waiting));
        bool retriable = true;
        QCOMPARE(dovettaFailureOf(waiting, &retriable), kind);
        QVERIFY(!retriable);

        // Taken after the first failure, so that the later question can be shown to add neither a
        // stream nor a POST.
        const int requests = f.server.requestCount();
        const auto later = f.ask(dovettaQuestion("message-2"));
        QVERIFY(f.settle(later));
        QCOMPARE(dovettaFailureOf(later, &retriable), kind);
        QVERIFY(!retriable);
        QCOMPARE(f.server.requestCount(), requests);
    }

    // A question whose post stalls after its head ends, by the transport's limit or at once by
    // a cancel, and the question queued behind it goes ahead.
    void aStalledQuestionPostEndsAndFreesTheQueue_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::newRow("the transport's limit") << false << AssistantErrorKind::timeout;
        QTest::newRow("a cancel") << true << AssistantErrorKind::interrupted;
    }

    void aStalledQuestionPostEndsAndFreesTheQueue()
    {
        QFETCH(bool, cancel);
        QFETCH(AssistantErrorKind, kind);
        DovettaServiceFixture f;
        // The stream offers only the answer to m2, and only the second POST returns that id. So
        // the queued question can be answered only if it was really posted after the stalled one
        // ended.
        f.server.enqueue("GET", QStringLiteral("/api/sse/stream"),
                         dovettaStream(dovettaConnected() + dovettaAnswer("m2", "第二个问题的回答")));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"), dovettaStalledEnvelope());
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"),
                         dovettaEnvelope(Json{{"messageId", "m2"}}));
        const auto stalled = f.ask();
        const auto queued = f.ask(dovettaQuestion("message-2"));
        // The two requests are the stream and the first POST. The queued question has sent nothing
        // yet, since the one ahead of it is still open.
        QVERIFY(f.server.waitForRequests(2));
        // At 19 s neither question may have ended. The loop further down then adds up to 40 steps
        // of 500 ms, 20 s in all, which takes the clock to 39 s and past the POST's whole limit.
        f.clock.advance(19s);
        drainEvents();
        QVERIFY(!stalled->done);
        QVERIFY(!queued->done);

        if (cancel)
            f.service->cancelRequest(QStringLiteral("message-1"));
        // The silence counts from the stalled head, which may reach the client after the clock
        // moved; the post's whole limit of 30 s ends it in any case.
        for (int step = 0; step < 40 && !waitFor([&stalled] { return stalled->done; }, 200ms); ++step)
            f.clock.advance(500ms);
        QVERIFY(stalled->done);
        bool retriable = false;
        // The kind shows which way it ended. A cancel that did nothing would still let the POST
        // run out of time in the loop, but as a timeout and not as interrupted.
        QCOMPARE(dovettaFailureOf(stalled, &retriable), kind);
        QVERIFY(retriable);

        QVERIFY(f.settle(queued));
        QVERIFY(!queued->error);
        QCOMPARE(queued->value->markdown, QStringLiteral("第二个问题的回答"));
        // Two POSTs in total, one for each question, so the stalled one was not sent again.
        QCOMPARE(f.server.requestsTo("POST", QStringLiteral("/api/sse/messages")).size(), 2);
    }

    // A plain request is under the same silence limit as the question's POST. It needs no event
    // stream, so a single request is all the server sees.
    void aStalledConversationListEnds()
    {
        DovettaServiceFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/sse/conversations"), dovettaStalledEnvelope());
        // The fixture's ask and its outcome type are made for replies. A list needs an outcome of
        // its own type, collected in the same way.
        auto listed = std::make_shared<vandrel::testing::detail::TaskOutcome<QList<AssistantConversation>>>();
        vandrel::testing::detail::collectOutcome(f.service->listConversations(), listed);
        QVERIFY(f.server.waitForRequests(1));
        f.clock.advance(19s);
        drainEvents();
        QVERIFY(!listed->done);
        for (int step = 0; step < 40 && !waitFor([&listed] { return listed->done; }, 200ms); ++step)
            f.clock.advance(500ms);
        QVERIFY(listed->done);
        QVERIFY(listed->error);
        try {
            std::rethrow_exception(listed->error);
        } catch (const AssistantException& error) {
            QCOMPARE(error.kind(), AssistantErrorKind::timeout);
        }
    }

    void silenceFailsTheWaitingQuestionAtTheNextCheck()
    {
        DovettaServiceFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/sse/stream"), dovettaStream(dovettaConnected()));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"),
                         dovettaEnvelope(Json{{"messageId", "m1"}}));
        const auto waiting = f.ask();
        QVERIFY(f.waitUntilWaitingOnTheStream());
        // After 45 s without an event the question is still waiting. Another 5 s, which makes 50
        // s, brings the check that notices the silence, fails the question as retriable and gives
        // the connection up.
        f.clock.advance(45000ms);
        drainEvents();
        QVERIFY(!waiting->done);
        f.clock.advance(5000ms);
        QVERIFY(f.settle(waiting));
        bool retriable = false;
        QCOMPARE(dovettaFailureOf(waiting, &retriable), AssistantErrorKind::unavailable);
        QVERIFY(retriable);
        QVERIFY(!f.service->isConnected());
    }

    // A close cancels every question: the waiting one and the one queued behind it end as
    // interrupted; every later call is refused for good without touching the network.
    void closeEndsWaitingAndQueuedQuestions()
    {
        DovettaServiceFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/sse/stream"), dovettaStream(dovettaConnected()));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"),
                         dovettaEnvelope(Json{{"messageId", "m1"}}));
        const auto waiting = f.ask();
        const auto queued = f.ask(dovettaQuestion("message-2"));
        QVERIFY(f.waitUntilWaitingOnTheStream());
        // The second question has to be pending here, or the test would not show what a close does
        // to a queue.
        QVERIFY(!queued->done);
        const int requests = f.server.requestCount();

        awaitTask(f.service->close());
        QVERIFY(f.settle(waiting));
        QVERIFY(f.settle(queued));
        QCOMPARE(dovettaFailureOf(waiting), AssistantErrorKind::interrupted);
        QCOMPARE(dovettaFailureOf(queued), AssistantErrorKind::interrupted);
        const auto later = f.ask(dovettaQuestion("message-3"));
        QVERIFY(f.settle(later));
        bool retriable = true;
        // Questions asked before the close end as interrupted. One asked afterwards gets
        // unavailable and not retriable, since asking this service again can never succeed.
        QCOMPARE(dovettaFailureOf(later, &retriable), AssistantErrorKind::unavailable);
        QVERIFY(!retriable);
        QVERIFY_THROWS_EXCEPTION(AssistantException, awaitTask(f.service->listConversations()));
        QCOMPARE(f.server.requestCount(), requests);
    }

    // A 400 on a question is taken as a sign that the connection is no longer good, so the failure
    // is retriable and the next question opens a new stream. On the plain requests the same status
    // means badResponse and not retriable.
    void http400OnAQuestionForcesAReconnect()
    {
        DovettaServiceFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/sse/stream"), dovettaStream(dovettaConnected()));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"), DovettaReply::json(400, "{}"));
        const auto first = f.ask();
        QVERIFY(f.settle(first));
        bool retriable = false;
        QCOMPARE(dovettaFailureOf(first, &retriable), AssistantErrorKind::unavailable);
        QVERIFY(retriable);
        // Nothing has reconnected by the time the first question fails. The second question brings
        // the count to 2.
        QCOMPARE(f.streamsOpened(), 1);

        f.server.enqueue("GET", QStringLiteral("/api/sse/stream"),
                         dovettaStream(dovettaConnected() + dovettaAnswer("m2", "好")));
        f.server.enqueue("POST", QStringLiteral("/api/sse/messages"),
                         dovettaEnvelope(Json{{"messageId", "m2"}}));
        const auto second = f.ask(dovettaQuestion("message-2"));
        QVERIFY(f.settle(second));
        QVERIFY(!second->error);
        QCOMPARE(second->value->markdown, QStringLiteral("好"));
        QCOMPARE(f.streamsOpened(), 2);
    }

    // A silentMs of 0 means that the failure comes without moving the clock. Only the server that
    // never answers needs time, 20000 ms, to reach the connect limit. The last row is a good JSON
    // envelope with status 200, which is still refused because it is not an event stream.
    void streamOpenFailures_data()
    {
        QTest::addColumn<DovettaReply>("reply");
        QTest::addColumn<int>("silentMs");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        // A fallback, not a queued reply: Qt resends a GET once when the connection is reset
        // before any answer, and the resend must meet the same fault.
        QTest::newRow("reset") << DovettaReply::reset() << 0 << AssistantErrorKind::unavailable << true;
        QTest::newRow("no answer within the connect limit")
            << DovettaReply::hang() << 20000 << AssistantErrorKind::timeout << true;
        QTest::newRow("503") << DovettaReply::json(503, "{}") << 0 << AssistantErrorKind::unavailable << true;
        QTest::newRow("not an event stream")
            << dovettaEnvelope(Json::object()) << 0 << AssistantErrorKind::badResponse << false;
    }

    void streamOpenFailures()
    {
        QFETCH(DovettaReply, reply);
        QFETCH(int, silentMs);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        DovettaServiceFixture f;
        f.server.setFallback("GET", QStringLiteral("/api/sse/stream"), reply);
        const auto outcome = f.ask();
        if (silentMs > 0) {
            // The request has to reach the server before the clock moves, so that the limit being
            // tested is already running.
            QVERIFY(f.server.waitForRequests(1));
            QVERIFY(!outcome->done);
            f.clock.advance(std::chrono::milliseconds(silentMs));
        }
        QVERIFY(f.settle(outcome));
        // Starts out as the wrong value, so the comparison below passes only if the flag was
        // really taken from the exception.
        bool wasRetriable = !retriable;
        QCOMPARE(dovettaFailureOf(outcome, &wasRetriable), kind);
        QCOMPARE(wasRetriable, retriable);
        // A question is posted only once the stream is open, so a stream that fails to open leaves
        // no POST behind.
        QCOMPARE(f.server.requestsTo("POST", QStringLiteral("/api/sse/messages")).size(), 0);
    }

    // The URLs carry the session ids in their queries: failures are logged by operation and
    // kind only.
    void failuresAreLoggedWithoutUrlsOrSessionIds()
    {
        // Drops lines left by earlier tests, so that every line looked at below comes from the two
        // failures provoked here. The reset at the end does the same for the tests that follow.
        Log::resetForTesting();
        DovettaServiceFixture f;
        f.server.setFallback("GET", QStringLiteral("/api/sse/stream"), DovettaReply::reset());
        f.server.setFallback("GET", QStringLiteral("/api/sse/history"), DovettaReply::json(503, "{}"));
        QVERIFY(f.settle(f.ask()));
        QVERIFY_THROWS_EXCEPTION(AssistantException,
                                 awaitTask(f.service->loadConversationMessages(QStringLiteral("c_1"))));

        const QStringList lines = Log::pendingLinesForTesting();
        // Makes sure that both failures were logged at all. Without these two checks the loop
        // below would pass on an empty list.
        QVERIFY(!lines.filter(QStringLiteral("stream open failed")).isEmpty());
        QVERIFY(!lines.filter(QStringLiteral("HTTP 503")).isEmpty());
        for (const QString& line : lines) {
            // The session values are looked for both as they are and percent-encoded, because a
            // logged URL would contain the second form.
            for (const char* secret : {"s+1", "s%2B1", "sim&2", "sim%262", "erp.example.com", "/api/sse/",
                                       "127.0.0.1", "sessionId"})
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
        }
        Log::resetForTesting();
    }

    // Blank text is refused here because no artifact comes with it. The other two rows have good
    // text and fail on the conversation id alone.
    void refusedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("text");
        QTest::newRow("33 characters") << QString(33, u'a') << QStringLiteral("hi");
        QTest::newRow("bad character") << QStringLiteral("c/1") << QStringLiteral("hi");
        QTest::newRow("blank text, no artifacts") << QStringLiteral("c_abc") << QStringLiteral("  ");
    }

    void refusedBeforeAnyRequest()
    {
        QFETCH(QString, conversation);
        QFETCH(QString, text);
        DovettaServiceFixture f;
        const auto outcome =
            f.ask(AssistantRequest{QStringLiteral("message-1"), conversation, text, false, {}});
        QVERIFY(f.settle(outcome));
        QCOMPARE(dovettaFailureOf(outcome), AssistantErrorKind::badResponse);
        // Not even the stream is opened, so the checks on the question come before any connection
        // is made.
        QCOMPARE(f.server.requestCount(), 0);
    }

    // Each field of the entry has a twist. The id and title are trimmed, and 3 turns count as 6
    // messages, a question and an answer each. The two times, one in milliseconds and one as text
    // with a blank instead of the T, are the same instant and give the same microseconds.
    void listsConversations()
    {
        DovettaServiceFixture f;
        f.server.enqueue(
            "GET", QStringLiteral("/api/sse/conversations"),
            dovettaEnvelope(Json{{"conversations", Json::array({Json{{"id", " c_1 "},
                                                                     {"turnCount", 3},
                                                                     {"title", " 周报 "},
                                                                     {"createdAt", 1773453600000},
                                                                     {"lastActiveAt", "2026-03-14 02:00:00Z"},
                                                                     {"history_revision", 0},
                                                                     {"historyRevision", 5}}})}}));
        const QList<AssistantConversation> list = awaitTask(f.service->listConversations());
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].id, QStringLiteral("c_1"));
        QCOMPARE(list[0].title, QStringLiteral("周报"));
        QCOMPARE(list[0].messageCount, 6);
        QVERIFY(!list[0].messagesLoaded);
        // The entry has history_revision 0 and historyRevision 5. The result is no revision, so
        // the 0 is not passed over in favour of the 5 and is not stored as a revision either.
        QCOMPARE(list[0].historyRevision, std::nullopt);
        QCOMPARE(list[0].createdAt, qint64(1773453600000) * 1000);
        QCOMPARE(list[0].updatedAt, qint64(1773453600000) * 1000);
        QCOMPARE(f.server.lastRequest().queryValue(QStringLiteral("sessionId")), QStringLiteral("s+1"));
    }

    // One bad message fails the whole load and is not skipped: in the second row the good user
    // message is lost along with the one of unknown role.
    void loadsHistory_data()
    {
        QTest::addColumn<Json>("messages");
        QTest::addColumn<bool>("refused");
        const Json user{
            {"id", "u1"}, {"role", "user"}, {"text", "问"}, {"createdAt", "2026-03-14T02:00:00Z"}};
        const Json answer{{"id", "a1"}, {"role", "assistant"}, {"text", "答"}, {"createdAt", 1773453600000}};
        Json stranger = answer;
        stranger["role"] = "system";
        Json empty = answer;
        empty["text"] = " ";
        QTest::newRow("both roles") << Json::array({user, answer}) << false;
        QTest::newRow("unknown role fails all") << Json::array({user, stranger}) << true;
        QTest::newRow("empty message fails all") << Json::array({empty}) << true;
    }

    void loadsHistory()
    {
        QFETCH(Json, messages);
        QFETCH(bool, refused);
        DovettaServiceFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/sse/history"),
                         dovettaEnvelope(Json{{"messages", messages}}));
        try {
            // The id is given with blanks around it. Both the loaded messages and the request's
            // query must carry it trimmed, as c_1.
            const QList<AssistantMessage> loaded =
                awaitTask(f.service->loadConversationMessages(QStringLiteral(" c_1 ")));
            QVERIFY(!refused);
            QCOMPARE(loaded.size(), 2);
            QCOMPARE(loaded[0].conversationId, QStringLiteral("c_1"));
            // Only an answer has reply data. A user message has none, while the assistant's gets
            // the source label and takes its own creation time as dataAsOf.
            QVERIFY(!loaded[0].replyMeta);
            QCOMPARE(loaded[1].replyMeta->sourceLabels, QStringList{QStringLiteral("Dovetta ERP")});
            QCOMPARE(loaded[1].replyMeta->dataAsOf, loaded[1].createdAt);
        } catch (const AssistantException& error) {
            QVERIFY(refused);
            QCOMPARE(error.kind(), AssistantErrorKind::badResponse);
        }
        // Checked for refused rows too: the request is the same whether or not its reply is
        // accepted, with the conversation and a limit of 50 after the session values.
        const FakeHttpServer::Request request = f.server.lastRequest();
        QCOMPARE(request.target,
                 QByteArray("/api/sse/history?baseUrl=https%3A%2F%2Ferp.example.com&sessionId=s%2B1"
                            "&simSessionId=sim%262&conversationId=c_1&limit=50"));
    }

    // Both operations post to the same address and differ only in the body, so the order of the
    // two recorded requests tells which golden file each must match.
    void renamesAndArchives()
    {
        DovettaServiceFixture f;
        f.server.enqueue("POST", QStringLiteral("/api/sse/conversations/c_1"),
                         dovettaEnvelope(Json::object()));
        f.server.enqueue("POST", QStringLiteral("/api/sse/conversations/c_1"),
                         dovettaEnvelope(Json::object()));
        awaitTask(f.service->renameRemoteConversation(QStringLiteral("c_1"), QStringLiteral(" 新标题 ")));
        awaitTask(f.service->archiveRemoteConversation(QStringLiteral("c_1")));
        const auto posts = f.server.requestsTo("POST", QStringLiteral("/api/sse/conversations/c_1"));
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].body, dovettaGolden("dovetta_rename.golden.json"));
        QCOMPARE(posts[1].body, dovettaGolden("dovetta_archive.golden.json"));

        QVERIFY_THROWS_EXCEPTION(AssistantException, awaitTask(f.service->renameRemoteConversation(
                                                         QStringLiteral("c_1"), QStringLiteral("  "))));
        // Still 2, so the blank title was refused before anything was sent.
        QCOMPARE(f.server.requestCount(), 2);
    }

    // These rules hold for the plain requests. Failures that may pass, such as 429, 503 and a
    // reset connection, are retriable. A reply that makes no sense, or a rejected session, is not.
    void restStatusesAndEnvelopes_data()
    {
        QTest::addColumn<DovettaReply>("reply");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        QTest::newRow("401") << DovettaReply::json(401, "{}") << AssistantErrorKind::unauthenticated << false;
        QTest::newRow("429") << DovettaReply::json(429, "{}") << AssistantErrorKind::unavailable << true;
        QTest::newRow("400 is bad here")
            << DovettaReply::json(400, "{}") << AssistantErrorKind::badResponse << false;
        QTest::newRow("503") << DovettaReply::json(503, "{}") << AssistantErrorKind::unavailable << true;
        QTest::newRow("code not 0") << DovettaReply::json(200, R"({"code":1,"data":{}})")
                                    << AssistantErrorKind::badResponse << false;
        QTest::newRow("not json") << DovettaReply::text(200, "oops") << AssistantErrorKind::badResponse
                                  << false;
        QTest::newRow("reset") << DovettaReply::reset() << AssistantErrorKind::unavailable << true;
    }

    void restStatusesAndEnvelopes()
    {
        QFETCH(DovettaReply, reply);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        DovettaServiceFixture f;
        // A fallback, so that Qt's one resend of a reset GET meets the same reply.
        f.server.setFallback("GET", QStringLiteral("/api/sse/conversations"), reply);
        try {
            awaitTask(f.service->listConversations());
            // Reached only when no exception was thrown. Without it a reply accepted by mistake
            // would let the row pass with nothing checked.
            QFAIL("the list was accepted");
        } catch (const AssistantException& error) {
            QCOMPARE(error.kind(), kind);
            QCOMPARE(error.retriable(), retriable);
        }
    }
};

// Runs under a QCoreApplication: the network and the timers need an event loop, but nothing here
// needs a GUI. The moc output is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDovettaSseAssistantService)
#include "tst_dovetta_sse_assistant_service.moc"
