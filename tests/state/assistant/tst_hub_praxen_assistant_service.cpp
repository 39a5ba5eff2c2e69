/*
 * Drives the assistant service against an in-process WebSocket hub and a fake clock, checking both
 * the commands it sends and the results it gives back. A test starts a service task without
 * awaiting it, plays the hub with answerNext for each command in turn, pushes chat event frames
 * where the answer needs them, and then waits for the collected outcome. The event frames must
 * carry the corr_id of the subscription command, so that command has to be answered and read
 * first. Time moves only when a test advances the clock, which lets a test hold a transport load
 * open.
 */
#include "fake_clock.h"
#include "fake_websocket_server.h"
#include "records/json_input.h"
#include "state/assistant/hub_praxen_assistant_service.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// A chat event of staff 7 on the subscription of `subscription`.
QString hubPraxenEventFrame(const QString& subscription, const QString& event, const QString& conversation,
                            const QString& turn, const Json& data)
{
    // The sequence number and timestamp are the same in every frame, and event_id depends only on
    // the event name, so two message_delta frames both carry "e-message_delta". The tests expect
    // such frames to be handled separately, so a service that dropped repeats by event_id or seq
    // would fail here.
    Json frame = Json::object();
    frame["kind"] = "praxen_chat_event";
    frame["node_id"] = "n1";
    frame["epoch"] = 1;
    frame["routing_key"] = "lumadeck:staff:7";
    frame["corr_id"] = subscription.toStdString();
    frame["seq"] = 1;
    frame["ts"] = 1;
    frame["payload"] = Json{{"staff_id", "7"},
                            {"event_id", "e-" + event.toStdString()},
                            {"event", event.toStdString()},
                            {"conversation_id", conversation.toStdString()},
                            {"turn_id", turn.toStdString()},
                            {"data", data}};
    return QString::fromStdString(frame.dump());
}

// Rethrows the stored error to get its concrete type back, and gives nullopt for an exception of
// another type. The pointer must not be null, because std::rethrow_exception requires a real
// exception; call it only after an outcome that is expected to have failed.
std::optional<AssistantException> hubPraxenFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AssistantException& failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// The number of conversations, or of the messages of conversation "c9".
QCoro::Task<int> countHubPraxenRows(HubPraxenAssistantService& service, bool history)
{
    // Both branches narrow to int so that a list and a history can be collected in the same
    // TaskOutcome<int>, although their element types differ.
    if (history)
        co_return int((co_await service.loadConversationMessages(QStringLiteral("c9"))).size());
    co_return int((co_await service.listConversations()).size());
}

} // namespace

class TestHubPraxenAssistantService : public QObject {
    Q_OBJECT

    FakeClock* m_clock = nullptr;
    // Holds a reference to *m_clock, so it has to be created after the clock and released before
    // it is deleted.
    std::unique_ptr<ScopedClock> m_scope;
    std::unique_ptr<FakeWebSocketServer> m_hub;
    int m_answered = 0;

    // The lambda is not a coroutine itself; it passes the captured url by value to one. The
    // coroutine frame then has its own copy and does not depend on how long the lambda object
    // lives. The bool argument is ignored, so each call builds a new transport.
    PraxenHubTransportLoader loader()
    {
        const QString url = m_hub->url(QStringLiteral("/ws")).toString();
        return [url](bool) -> QCoro::Task<PraxenHubTransportHandle> { return makeHubPraxenTransport(url); };
    }

    // The staff id "7" given to the credential is the same one that the frames of this test use in
    // their routing_key and staff_id.
    static QCoro::Task<PraxenHubTransportHandle> makeHubPraxenTransport(QString url)
    {
        co_return adoptPraxenHubTransport(new PraxenHubClient(
            PraxenHubCredential::create(url, QStringLiteral("vandrel-staff-7"), QStringLiteral("tok"),
                                        QStringLiteral("inst"), QStringLiteral("7"))));
    }

    // The same transport, handed over only once the clock has moved on by 10 ms.
    static QCoro::Task<PraxenHubTransportHandle> makeSlowHubPraxenTransport(QString url)
    {
        // The sleep runs on the clock that init() put in place, so the load stays pending until a
        // test calls advance(10ms).
        co_await Clock::instance().sleep(10ms);
        co_return co_await makeHubPraxenTransport(url);
    }

    // Waits for the next command and answers it; gives the command.
    Json answerNext(bool ok, const Json& data = nullptr)
    {
        // Command n is found at text index n. For the first command m_answered is 0, so the index
        // is 1 and two texts must have arrived; for the second the index is 2 and three texts are
        // needed.
        const int index = m_answered + 1; // the hello comes first
        // When no command arrives in time the result is a null Json and m_answered stays as it
        // was, so a later call would wait for the same command again.
        if (!m_hub->waitForTexts(index + 1))
            return Json();
        ++m_answered;
        const Json command = parseOutsideJson(m_hub->receivedTexts().at(index).toUtf8()).value_or(Json());
        Json reply = Json::object();
        reply["kind"] = "command_result";
        // The answer repeats the command's corr_id, which is what ties it to the waiting call. The
        // op in the payload repeats the command's kind in the same way.
        reply["corr_id"] = command["corr_id"];
        reply["routing_key"] = "lumadeck:staff:7";
        reply["seq"] = 1;
        reply["ts"] = 1;
        reply["payload"] = Json{{"op", command["kind"]}, {"ok", ok}, {"data", data}};
        m_hub->sendText(QString::fromStdString(reply.dump()));
        return command;
    }

private Q_SLOTS:
    void init()
    {
        // The clock comes first because the scope refers to it, and both are in place before the
        // hub and before the service that a test creates. The counter restarts along with the hub,
        // since it indexes the texts of that one server.
        m_clock = new FakeClock();
        m_scope = std::make_unique<ScopedClock>(*m_clock);
        m_hub = std::make_unique<FakeWebSocketServer>();
        m_answered = 0;
    }

    void cleanup()
    {
        // Teardown runs in a fixed order: the hub goes first, the events left over by it are
        // drained while the fake clock is still installed, and only then are the scope and the
        // clock released. The service is a local of the test, so it is already gone here, even
        // after a failed check.
        m_hub.reset();
        drainEvents();
        m_scope.reset();
        delete m_clock;
    }

    void answerIsTheEventOfItsOwnTurn_data()
    {
        QTest::addColumn<QString>("finalEvent");
        QTest::addColumn<std::optional<AssistantErrorKind>>("failure");
        QTest::addColumn<bool>("retriable");
        // An empty failure means that a reply is expected; the retriable column is not read for
        // this row.
        QTest::newRow("message") << QStringLiteral("message") << std::optional<AssistantErrorKind>() << false;
        QTest::newRow("error") << QStringLiteral("error") << std::optional(AssistantErrorKind::unavailable)
                               << true;
        // A turn that ends with "done" without a usable message before it counts as a bad
        // response. The earlier message events do not help, as they belong to another conversation
        // or turn, or are blank.
        QTest::newRow("done") << QStringLiteral("done") << std::optional(AssistantErrorKind::badResponse)
                              << false;
    }

    void answerIsTheEventOfItsOwnTurn()
    {
        QFETCH(QString, finalEvent);
        QFETCH(std::optional<AssistantErrorKind>, failure);
        QFETCH(bool, retriable);
        HubPraxenAssistantService service(loader());
        QSignalSpy titles(service.titleUpdates(), &AssistantTitleUpdates::titleUpdated);
        auto outcome = std::make_shared<testing::detail::TaskOutcome<AssistantReply>>();
        // The task is collected and not awaited, because the test must itself answer the commands
        // that the request is waiting for.
        testing::detail::collectOutcome(
            service.respond(AssistantRequest{
                QStringLiteral("a:b:c"), QStringLiteral("c1"), QStringLiteral("hi"), false, {}}),
            outcome);
        // The event subscription goes out before the question, so that the service is already
        // listening when the events of the turn arrive.
        const Json sub = answerNext(true);
        QVERIFY(sub["kind"] == Json("praxen_chat_events_sub"));
        const Json send = answerNext(true);
        // The exact list shows that generate_title is left out when the request does not ask for
        // it, not sent as false. The order is compared too and is not alphabetical, so Json has to
        // keep the order of insertion.
        std::vector<std::string> keys;
        for (const auto& item : send["payload"].items())
            keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"conversation_id", "text", "content_format",
                                                 "client_message_id"}));

        const QString subscription = QString::fromStdString(sub["corr_id"].get<std::string>());
        // The reply to the send carried no data, so the service has to derive the turn id from the
        // message id: "a:b:c" gets the prefix and its colons become underscores.
        const QString turn = QStringLiteral("turn_lumadeck_a_b_c");
        const Json answer{{"message", "答案"}};
        // Right turn, wrong conversation: this must not end the answer.
        m_hub->sendText(
            hubPraxenEventFrame(subscription, QStringLiteral("message"), QStringLiteral("c2"), turn, answer));
        // Right conversation, wrong turn: matching on the conversation alone would accept this
        // one.
        m_hub->sendText(hubPraxenEventFrame(subscription, QStringLiteral("message"), QStringLiteral("c1"),
                                            QStringLiteral("turn_other"), answer));
        m_hub->sendText(hubPraxenEventFrame(subscription, QStringLiteral("title"), QStringLiteral("c1"), turn,
                                            Json{{"title", std::string(30, 'x')}}));
        // A message of spaces only is passed over and leaves the answer waiting; otherwise the
        // event that follows could not decide the outcome.
        m_hub->sendText(hubPraxenEventFrame(subscription, QStringLiteral("message"), QStringLiteral("c1"),
                                            turn, Json{{"message", "   "}}));
        m_hub->sendText(hubPraxenEventFrame(subscription, finalEvent, QStringLiteral("c1"), turn, answer));
        QVERIFY(waitFor([&] { return outcome->done; }));
        QCOMPARE(titles.size(), 1);
        // The 30 characters are cut to 23 plus an ellipsis, 24 in all.
        QCOMPARE(titles.at(0).at(0).value<AssistantTitleUpdate>().title, QString(23, u'x') + QChar(0x2026));
        if (failure) {
            const std::optional<AssistantException> error = hubPraxenFailure(outcome->error);
            QVERIFY(error);
            QCOMPARE(error->kind(), *failure);
            QCOMPARE(error->retriable(), retriable);
        } else {
            QVERIFY(!outcome->error);
            QCOMPARE(outcome->value->markdown, QStringLiteral("答案"));
            // The reply carries the message id as the caller gave it, with its colons, and not the
            // derived turn id.
            QCOMPARE(outcome->value->clientMessageId, QStringLiteral("a:b:c"));
            QCOMPARE(outcome->value->sourceLabels, QStringList{QStringLiteral("Personal Praxen")});
        }
        awaitTask(service.close());
    }

    void partialTextStreamsInOrderWithinItsBound()
    {
        HubPraxenAssistantService service(loader());
        QSignalSpy partials(service.partialReplies(), &AssistantPartialReplies::partialText);
        auto outcome = std::make_shared<testing::detail::TaskOutcome<AssistantReply>>();
        testing::detail::collectOutcome(
            service.respond(AssistantRequest{
                QStringLiteral("a:b:c"), QStringLiteral("c1"), QStringLiteral("hi"), false, {}}),
            outcome);
        const Json sub = answerNext(true);
        answerNext(true);
        const QString subscription = QString::fromStdString(sub["corr_id"].get<std::string>());
        const QString turn = QStringLiteral("turn_lumadeck_a_b_c");
        const auto delta = [&](const QString& conversation, const QString& turnId, const Json& data) {
            m_hub->sendText(hubPraxenEventFrame(subscription, QStringLiteral("message_delta"), conversation,
                                                turnId, data));
        };
        // The pieces are not added up: each reported text replaces the one before. Of the eight
        // sent before the answer, this one, the nested one and the overlong one are reported, in
        // that order.
        delta(QStringLiteral("c1"), turn, Json{{"content", "本周"}});
        delta(QStringLiteral("c2"), turn, Json{{"content", "别的对话"}});
        delta(QStringLiteral("c1"), QStringLiteral("turn_other"), Json{{"content", "别的回答"}});
        // The same text as the last one reported raises no second signal.
        delta(QStringLiteral("c1"), turn, Json{{"content", "本周"}});
        delta(QStringLiteral("c1"), turn, Json{{"content", "   "}});
        // A content that is not a string is skipped without failing the request.
        delta(QStringLiteral("c1"), turn, Json{{"content", 7}});
        // The text may also sit one level deeper, under message. Its trailing space is kept, since
        // a later piece may go on from there.
        delta(QStringLiteral("c1"), turn, Json{{"message", Json{{"content", "本周销售 "}}}});
        // Nine characters over the limit, so the report must be cut to exactly
        // kAssistantMaxPartialTextChars.
        const std::string runaway(size_t(kAssistantMaxPartialTextChars) + 9, 'x');
        delta(QStringLiteral("c1"), turn, Json{{"content", runaway}});
        // The final text differs from each partial one, which shows that the reply is taken from
        // the message event and not from the streamed pieces.
        m_hub->sendText(hubPraxenEventFrame(subscription, QStringLiteral("message"), QStringLiteral("c1"),
                                            turn, Json{{"message", "本周销售额上升"}}));
        QVERIFY(waitFor([&] { return outcome->done; }));
        // After the answer ended its turn's pieces are no longer told.
        delta(QStringLiteral("c1"), turn, Json{{"content", "迟到"}});
        // Gives the late piece time to arrive; without this the count below could pass only
        // because the frame was still on its way.
        drainEvents();

        QCOMPARE(partials.size(), 3);
        for (const QList<QVariant>& report : std::as_const(partials))
            QCOMPARE(report.at(0).toString(), QStringLiteral("a:b:c"));
        QCOMPARE(partials.at(0).at(1).toString(), QStringLiteral("本周"));
        QCOMPARE(partials.at(1).at(1).toString(), QStringLiteral("本周销售 "));
        QCOMPARE(partials.at(2).at(1).toString(), QString(kAssistantMaxPartialTextChars, u'x'));
        QVERIFY(!outcome->error);
        QCOMPARE(outcome->value->markdown, QStringLiteral("本周销售额上升"));
        awaitTask(service.close());
    }

    void cancelAndCloseEndAWaitingAnswer_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        // A cancel is the caller's own choice and may be retried, while closing the service leaves
        // nothing to retry on.
        QTest::newRow("cancel") << true << AssistantErrorKind::interrupted << true;
        QTest::newRow("close") << false << AssistantErrorKind::unavailable << false;
    }

    void cancelAndCloseEndAWaitingAnswer()
    {
        QFETCH(bool, cancel);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        HubPraxenAssistantService service(loader());
        auto outcome = std::make_shared<testing::detail::TaskOutcome<AssistantReply>>();
        testing::detail::collectOutcome(
            service.respond(
                AssistantRequest{QStringLiteral("m1"), QStringLiteral("c1"), QStringLiteral("hi"), true, {}}),
            outcome);
        answerNext(true);
        const Json send = answerNext(true);
        QVERIFY(send["payload"]["generate_title"] == Json(true));
        // Both commands are accepted by now. The drain shows that this alone does not finish the
        // answer, which still needs an event of its turn.
        drainEvents();
        QVERIFY(!outcome->done);
        if (cancel)
            service.cancelRequest(QStringLiteral("m1"));
        else
            awaitTask(service.close());
        QVERIFY(waitFor([&] { return outcome->done; }));
        const std::optional<AssistantException> error = hubPraxenFailure(outcome->error);
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->retriable(), retriable);
        // In the "close" row this is the second close of the same service, so closing must be
        // repeatable.
        awaitTask(service.close());
    }

    // A stop (or a close) before the question could be sent: while the transport still loads,
    // or while the hub has not yet answered the event subscription. The answer ends at once,
    // and the question never reaches the hub.
    void stopBeforeTheFirstConnectEndsNeverSends_data()
    {
        QTest::addColumn<bool>("whileLoading");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("retriable");
        // The expected error depends on how the request was ended, not on the stage it had
        // reached: a stop gives interrupted and a close gives unavailable in both stages.
        QTest::newRow("stop while loading") << true << true << AssistantErrorKind::interrupted << true;
        QTest::newRow("stop while subscribing") << false << true << AssistantErrorKind::interrupted << true;
        QTest::newRow("close while loading") << true << false << AssistantErrorKind::unavailable << false;
        QTest::newRow("close while subscribing")
            << false << false << AssistantErrorKind::unavailable << false;
    }

    void stopBeforeTheFirstConnectEndsNeverSends()
    {
        QFETCH(bool, whileLoading);
        QFETCH(bool, cancel);
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, retriable);
        const QString url = m_hub->url(QStringLiteral("/ws")).toString();
        HubPraxenAssistantService service(
            [url](bool) -> QCoro::Task<PraxenHubTransportHandle> { return makeSlowHubPraxenTransport(url); });
        auto outcome = std::make_shared<testing::detail::TaskOutcome<AssistantReply>>();
        testing::detail::collectOutcome(
            service.respond(AssistantRequest{
                QStringLiteral("m1"), QStringLiteral("c1"), QStringLiteral("hi"), false, {}}),
            outcome);
        // Ending the sleep lets the connect go on until the hello and the subscription have
        // arrived. The subscription is deliberately left unanswered. In the loading rows the clock
        // stands still and there is no connection yet.
        if (!whileLoading) {
            m_clock->advance(10ms);
            QVERIFY(m_hub->waitForTexts(2));
        }
        drainEvents();
        QVERIFY(!outcome->done);

        // The close is collected and not awaited, because the clock is advanced only further down;
        // a close that waits for the pending load would block the test here.
        auto closed = std::make_shared<testing::detail::TaskOutcome<void>>();
        if (cancel)
            service.cancelRequest(QStringLiteral("m1"));
        else
            testing::detail::collectOutcome(service.close(), closed);
        // The answer has to end before the clock moves or the hub replies, so it must not wait for
        // the load or the subscription.
        QVERIFY(waitFor([&] { return outcome->done; }));
        const std::optional<AssistantException> error = hubPraxenFailure(outcome->error);
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->retriable(), retriable);

        // The connect goes on to its end; the hub sees the subscription, and after it nothing
        // but what is asked later.
        if (whileLoading)
            m_clock->advance(10ms);
        if (cancel) {
            const Json sub = answerNext(true);
            QVERIFY(sub["kind"] == Json("praxen_chat_events_sub"));
            // Leaves time for a wrongly sent question to reach the hub. It would then be the next
            // command, and the kind check on the list below would fail. The list also shows that
            // the connection is still usable after a stop.
            drainEvents();
            auto listed = std::make_shared<testing::detail::TaskOutcome<QList<AssistantConversation>>>();
            testing::detail::collectOutcome(service.listConversations(), listed);
            const Json list = answerNext(true, Json{{"conversations", Json::array()}});
            QVERIFY(list["kind"] == Json("praxen_chat_conversation_list"));
            QVERIFY(waitFor([&] { return listed->done; }));
            awaitTask(service.close());
        } else {
            QVERIFY(waitFor([&] { return closed->done; }));
            drainEvents();
        }
        for (const QString& text : m_hub->receivedTexts(-1)) {
            const Json frame = parseOutsideJson(text.toUtf8()).value_or(Json());
            QVERIFY2(frame.value("kind", Json()) != Json("praxen_chat_send"), qPrintable(text));
        }
        // A close during the load means that the transport arriving later is never connected,
        // giving 0 connections; the other three rows have exactly one.
        QCOMPARE(m_hub->connectionCount(), whileLoading && !cancel ? 0 : 1);
    }

    void conversationsAndMessagesList()
    {
        HubPraxenAssistantService service(loader());
        auto listed = std::make_shared<testing::detail::TaskOutcome<QList<AssistantConversation>>>();
        testing::detail::collectOutcome(service.listConversations(), listed);
        // Only the first entry survives. The second has no messageCount, and the third is not an
        // object. A missing title would not be a reason to drop one, as the conversation "c9" in
        // the later test shows. A list goes out without an event subscription before it.
        const Json list = answerNext(
            true,
            Json{{"conversations",
                  Json::array({Json{{"conversationId", "c1"},
                                    {"lastOccurredAt", "2026-03-14T10:00:00Z"},
                                    {"messageCount", -3},
                                    {"title", "  "}},
                               Json{{"conversationId", "c2"}, {"updatedAt", "2026-03-14T10:00:00Z"}}, 5})}});
        QVERIFY(list["payload"] == (Json{{"limit", 50}}));
        QVERIFY(waitFor([&] { return listed->done; }));
        QVERIFY(!listed->error);
        QCOMPARE(listed->value->size(), 1);
        const AssistantConversation conversation = listed->value->at(0);
        QCOMPARE(conversation.id, QStringLiteral("c1"));
        // Unusable values are replaced and do not cost the entry its place: a count of -3 becomes
        // 0, the single timestamp serves as both created and updated, and the blank title becomes
        // the default one.
        QCOMPARE(conversation.messageCount, 0);
        QCOMPARE(conversation.createdAt, conversation.updatedAt);
        QCOMPARE(conversation.title, QStringLiteral("新对话"));
        QVERIFY(!conversation.messagesLoaded);

        auto loaded = std::make_shared<testing::detail::TaskOutcome<QList<AssistantMessage>>>();
        // The spaces around the id are trimmed before it is sent, as the payload check below
        // shows.
        testing::detail::collectOutcome(service.loadConversationMessages(QStringLiteral(" c1 ")), loaded);
        const Json history =
            answerNext(true, Json{{"messages", Json::array({Json{{"id", 42},
                                                                 {"content", "问"},
                                                                 {"occurredAt", "2026-03-14T10:00:00Z"},
                                                                 {"direction", "inbound"}},
                                                            Json{{"id", "a1"},
                                                                 {"content", "答"},
                                                                 {"sourceCreatedAt", "2026-03-14T10:01:00Z"},
                                                                 {"direction", "outbound"},
                                                                 {"turnId", "t1"}},
                                                            Json{{"id", "empty"},
                                                                 {"content", " "},
                                                                 {"occurredAt", "2026-03-14T10:02:00Z"},
                                                                 {"direction", "outbound"}}})}});
        QVERIFY(history["payload"] == (Json{{"conversation_id", "c1"}, {"limit", 100}}));
        QVERIFY(waitFor([&] { return loaded->done; }));
        QVERIFY(!loaded->error);
        // The blank third message is dropped. The time of a message may come from occurredAt or
        // from sourceCreatedAt.
        QCOMPARE(loaded->value->size(), 2);
        // A numeric id is accepted as well: 42 becomes "praxen-42".
        QCOMPARE(loaded->value->at(0).id, QStringLiteral("praxen-42"));
        QCOMPARE(loaded->value->at(0).role, AssistantMessageRole::user);
        // Reply details belong to the assistant's messages only; an inbound message is the user's
        // and has none.
        QVERIFY(!loaded->value->at(0).replyMeta);
        QCOMPARE(loaded->value->at(1).role, AssistantMessageRole::assistant);
        QCOMPARE(loaded->value->at(1).requestId, std::optional(QStringLiteral("t1")));
        QVERIFY(loaded->value->at(1).replyMeta);

        awaitTask(service.close());
    }

    // Every command on one connection reaches the hub and is matched to its own answer, however
    // many went before it; a refusal of a list or history is a retriable unavailable.
    void thirdCommandOnOneConnectionIsAnswered_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<bool>("ok");
        QTest::newRow("list answered") << false << true;
        QTest::newRow("list refused") << false << false;
        QTest::newRow("history answered") << true << true;
        QTest::newRow("history refused") << true << false;
    }

    void thirdCommandOnOneConnectionIsAnswered()
    {
        QFETCH(bool, history);
        QFETCH(bool, ok);
        HubPraxenAssistantService service(loader());
        const Json conversations{{"conversations", Json::array({Json{{"conversationId", "c9"},
                                                                     {"updatedAt", "2026-03-14T10:00:00Z"},
                                                                     {"messageCount", 2}}})}};
        const Json messages{{"messages", Json::array({Json{{"id", "m9"},
                                                           {"content", "答"},
                                                           {"occurredAt", "2026-03-14T10:00:00Z"},
                                                           {"direction", "outbound"}}})}};
        // Two answered lists come first, so the command under test is the third on the connection,
        // after the hello and two complete exchanges.
        for (int round = 0; round < 2; ++round) {
            auto listed = std::make_shared<testing::detail::TaskOutcome<QList<AssistantConversation>>>();
            testing::detail::collectOutcome(service.listConversations(), listed);
            const Json command = answerNext(true, conversations);
            QVERIFY(command.is_object());
            QVERIFY(command["kind"] == Json("praxen_chat_conversation_list"));
            QVERIFY(waitFor([&] { return listed->done; }));
            QVERIFY(!listed->error);
        }

        auto third = std::make_shared<testing::detail::TaskOutcome<int>>();
        testing::detail::collectOutcome(countHubPraxenRows(service, history), third);
        // The refused rows still carry full data, so the service must go by the ok flag and not by
        // the presence of rows.
        const Json command = answerNext(ok, history ? messages : conversations);
        QVERIFY(command.is_object());
        QVERIFY(command["kind"] == Json(history ? "praxen_chat_history" : "praxen_chat_conversation_list"));
        QVERIFY(waitFor([&] { return third->done; }));
        QCOMPARE(m_hub->connectionCount(), 1);
        if (ok) {
            QVERIFY(!third->error);
            QCOMPARE(*third->value, 1);
        } else {
            const std::optional<AssistantException> error = hubPraxenFailure(third->error);
            QVERIFY(error);
            QCOMPARE(error->kind(), AssistantErrorKind::unavailable);
            QVERIFY(error->retriable());
        }
        awaitTask(service.close());
    }

    // Callers that arrive while the first transport is loading share that load and its transport.
    void callersJoiningOneLoadShareItsTransport()
    {
        const QString url = m_hub->url(QStringLiteral("/ws")).toString();
        HubPraxenAssistantService service(
            [url](bool) -> QCoro::Task<PraxenHubTransportHandle> { return makeSlowHubPraxenTransport(url); });
        auto first = std::make_shared<testing::detail::TaskOutcome<int>>();
        auto second = std::make_shared<testing::detail::TaskOutcome<int>>();
        // Both calls start before the clock moves, so the second finds the first load still
        // pending. Their commands then reach the hub in the order of the calls, which the two
        // answers below rely on.
        testing::detail::collectOutcome(countHubPraxenRows(service, false), first);
        testing::detail::collectOutcome(countHubPraxenRows(service, true), second);
        m_clock->advance(10ms);
        const Json list = answerNext(true, Json{{"conversations", Json::array()}});
        const Json history = answerNext(true, Json{{"messages", Json::array()}});
        QVERIFY(list.is_object() && history.is_object());
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QVERIFY(!first->error);
        QVERIFY(!second->error);
        // Two separate loads would show up here as two connections. The empty arrays in the
        // answers count as success with zero rows.
        QCOMPARE(m_hub->connectionCount(), 1);
        awaitTask(service.close());
    }
};

// Runs the tests on a QCoreApplication, without a GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestHubPraxenAssistantService)
#include "tst_hub_praxen_assistant_service.moc"
