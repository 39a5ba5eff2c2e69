/*
 * Runs a PraxenHubClient against a WebSocket server in the same process and checks both ends: the
 * outcome of each call and the texts, close codes and connection count the server saw. A test
 * starts a request without blocking, reads the command's corr_id from the received texts, and
 * sends an answer or a breach built around it. Heartbeats, renewals, pauses and ticket expiry run
 * on a fake clock that the test moves by hand, while socket traffic is real and has to be waited
 * for. So events must be drained or a condition awaited before the clock moves or a count is read.
 * The free helpers turn outcomes, frames and scripted tickets into values that can be compared.
 */
#include "base/errors.h"
#include "base/log/log.h"
#include "fake_clock.h"
#include "fake_websocket_server.h"
#include "net/praxen/praxen_hub_client.h"
#include "net/websocket/web_socket_client.h"
#include "records/json_input.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// The staff id every credential here is made with. The route "lumadeck:staff:7" and the staff_id
// "7" in hub answers and events are written out as literals, so a change here has to be made there
// too.
constexpr auto kPraxenStaff = "7";

// The bound of a wait on a 16 MiB message (sent, refused or parsed), against a hanging test: a
// sanitized build under load takes seconds over it.
constexpr std::chrono::milliseconds kLargeMessageWait{60000};

// Text that does not parse becomes a null Json instead of an error, so callers that may meet one
// test is_object() first, as praxenFramesOfKind does.
Json praxenFrameJson(const QString& text) { return parseOutsideJson(text.toUtf8()).value_or(Json()); }

// Keys come out in the order they were inserted, which the frame tests rely on when they compare
// the start of a text or a list of keys.
QString praxenText(const Json& json) { return QString::fromStdString(json.dump()); }

// A request started now whose outcome the test inspects later.
template <typename T> std::shared_ptr<detail::TaskOutcome<T>> startPraxen(QCoro::Task<T> task)
{
    // The collecting coroutine and the test share the outcome, so the test can poll `done` while
    // the task is suspended, and the task can still finish after the test has let go of its
    // pointer.
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collectOutcome(std::move(task), outcome);
    return outcome;
}

// Gives nullopt both for success and for an exception of another type. A comparison with an
// expected failure then fails as a normal test mismatch in either case, and no foreign exception
// escapes into the test.
template <typename T>
std::optional<PraxenHubClientFailure> praxenFailureOf(const detail::TaskOutcome<T>& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        // An exception_ptr has no readable type, so it is thrown again here and sorted by the
        // handlers below.
        std::rethrow_exception(outcome.error);
    } catch (const PraxenHubClientException& error) {
        return error.failure();
    } catch (...) {
        return std::nullopt;
    }
}

// Tickets handed out in order, each `secondsLeft` from the moment it is asked for (none for a
// negative entry); every call's forceRefresh flag is recorded.
struct PraxenTicketScript {
    // Consumed from the front, one entry per call; an empty list gives no ticket.
    QList<int> secondsLeft;
    // Gets an entry for calls that yield no ticket as well, so its length is the number of times
    // the client asked.
    QList<bool> forced;
    // Counts the tickets really handed out and numbers their tokens "t1", "t2" and so on, which
    // lets a test tell from the hello which ticket was used.
    int issued = 0;
};

// The script is taken by value so that the coroutine frame holds its own share of it.
QCoro::Task<std::optional<PraxenHubTicket>> scriptedPraxenTicket(std::shared_ptr<PraxenTicketScript> script,
                                                                 bool forceRefresh)
{
    script->forced.append(forceRefresh);
    if (script->secondsLeft.isEmpty())
        co_return std::nullopt;
    // A negative entry is used up like any other: with {200, -1} the first call yields t1 and the
    // second yields nothing.
    const int left = script->secondsLeft.takeFirst();
    if (left < 0)
        co_return std::nullopt;
    ++script->issued;
    // Expiry is measured on the installed clock at the moment of the call, so an entry of 300
    // asked for after 80 s of fake time expires at 380 s.
    co_return PraxenHubTicket{QStringLiteral("t%1").arg(script->issued),
                              Clock::instance().now().addSecs(left)};
}

// The real connector, counting the attempts it started and those that have ended.
struct PraxenConnectCount {
    // `started` minus `ended` is the number of attempts in progress, so `ended == attempt - 1` in
    // a test means the current attempt is still waiting.
    int started = 0;
    int ended = 0;
};

// Both parameters are by value because they are used after the coroutine may have been suspended,
// when a caller's temporaries are gone.
QCoro::Task<WebSocketClient*> countedPraxenConnect(std::shared_ptr<PraxenConnectCount> count, QUrl url)
{
    ++count->started;
    // The exception is kept aside so that `ended` goes up for failed and successful attempts
    // alike, and before the client learns of the result.
    std::exception_ptr failure;
    WebSocketClient* socket = nullptr;
    try {
        socket = co_await PraxenHubClient::openWebSocket(url);
    } catch (...) {
        failure = std::current_exception();
    }
    ++count->ended;
    if (failure)
        std::rethrow_exception(failure);
    co_return socket;
}

// The texts of one connection whose "kind" is `kind`.
QList<Json> praxenFramesOfKind(const QStringList& texts, const char* kind)
{
    QList<Json> frames;
    for (const QString& text : texts) {
        // Frames that are not objects, or have no "kind", are passed over. Selecting by kind lets
        // a test find a command even when heartbeats lie between it and the hello.
        const Json frame = praxenFrameJson(text);
        if (frame.is_object() && frame.value("kind", Json()) == Json(kind))
            frames.append(frame);
    }
    return frames;
}

// Works like praxenFailureOf, but reads the stage, which tells a missing ticket from a failed
// connect where the failure is `unavailable` in both cases.
template <typename T>
std::optional<PraxenHubClientFailureStage> praxenStageOf(const detail::TaskOutcome<T>& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const PraxenHubClientException& error) {
        return error.stage();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// Lets the enum be a column of a data-driven test; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vandrel::PraxenHubClientFailure)

class TestPraxenHubClient : public QObject {
    Q_OBJECT

    FakeClock* m_clock = nullptr;
    // Refers to *m_clock, so it must be created after the clock and destroyed before it.
    std::unique_ptr<ScopedClock> m_scope;
    std::unique_ptr<FakeWebSocketServer> m_hub;

    // No ticket provider is given, so the hello carries the token of the credential itself.
    std::unique_ptr<PraxenHubClient> makeClient()
    {
        return std::make_unique<PraxenHubClient>(PraxenHubCredential::create(
            m_hub->url(QStringLiteral("/ws")).toString(), QStringLiteral("vandrel-staff-7"),
            QStringLiteral("secret-token"), QStringLiteral("inst-1"), QString::fromLatin1(kPraxenStaff)));
    }

    // A client whose tickets come from `script` and whose connects are counted in `count`.
    std::unique_ptr<PraxenHubClient> makeTicketClient(std::shared_ptr<PraxenTicketScript> script,
                                                      std::shared_ptr<PraxenConnectCount> count)
    {
        // The lambdas hold shares of `script` and `count`, so both stay alive as long as the
        // client can call them, while the test reads the same objects.
        return std::make_unique<PraxenHubClient>(
            PraxenHubCredential::create(m_hub->url(QStringLiteral("/ws")).toString(),
                                        QStringLiteral("vandrel-staff-7"), QStringLiteral("secret-token"),
                                        QStringLiteral("inst-1"), QString::fromLatin1(kPraxenStaff)),
            [script](bool forceRefresh) { return scriptedPraxenTicket(script, forceRefresh); },
            [count](QUrl url) { return countedPraxenConnect(count, std::move(url)); });
    }

    // The corr_id copied from the command ties the answer to its waiter, and `op` repeats the
    // command's kind. Sending the same answer twice gives the client a late duplicate.
    Json resultFor(const Json& command, bool ok, const QString& routingKey)
    {
        Json reply = Json::object();
        reply["kind"] = "command_result";
        reply["corr_id"] = command["corr_id"];
        reply["routing_key"] = routingKey.toStdString();
        reply["seq"] = 1;
        reply["ts"] = 1;
        reply["payload"] =
            Json{{"op", command["kind"]}, {"ok", ok}, {"error_code", nullptr}, {"data", {{"n", 1}}}};
        return reply;
    }

    // The hub's answer to `command`, padded to exactly `bytes` bytes. The padding is spliced into
    // the text: a 16 MiB dump is slow in a sanitized build.
    QString resultOfSize(const Json& command, qint64 bytes)
    {
        // The marker is looked up from the start of the text, so it must not occur in what
        // precedes the data; the corr_id consists of lower-case letters, digits and hyphens.
        Json reply = resultFor(command, true, QStringLiteral("lumadeck:staff:7"));
        reply["payload"]["data"] = Json{{"pad", "@"}};
        const QString bare = praxenText(reply);
        const qsizetype at = bare.indexOf(QLatin1Char('@'));
        // One marker character goes and `bytes - bare.size() + 1` characters come in. With a bare
        // text of 200 bytes and a target of 1000, that is 801 letters: 199 + 801 = 1000. The count
        // holds because the text is ASCII, one byte per character.
        return bare.left(at) + QString(bytes - bare.size() + 1, QLatin1Char('p')) + bare.mid(at + 1);
    }

    // The hub's answer to `command` with `pad` as its data, and the pad for it: Chinese after a
    // few ASCII letters, so many that the message takes more than one `frameBytes` frame, and
    // shifted so that the first cut falls after byte `cutAfter` (1 or 2) of a character.
    QString resultWithPad(const Json& command, const QString& pad)
    {
        // The pad is inserted as it is, without JSON escaping, so it must contain no quote,
        // backslash or control character.
        Json reply = resultFor(command, true, QStringLiteral("lumadeck:staff:7"));
        reply["payload"]["data"] = Json{{"pad", "@"}};
        const QString bare = praxenText(reply);
        const qsizetype at = bare.indexOf(QLatin1Char('@'));
        return bare.left(at) + pad + bare.mid(at + 1);
    }

    // Returns a pad whose first Chinese character starts at an offset that leaves `cutAfter` bytes
    // of a character before byte `frameBytes` of the whole answer. The answer must be built from
    // the same command, since the length of the corr_id moves the start of the pad.
    QString chinesePadCutAt(const Json& command, qint64 frameBytes, int cutAfter)
    {
        // The answer's text before the pad is ASCII, so its length is its byte count.
        const qint64 padAt = resultWithPad(command, QString()).indexOf(QStringLiteral("\"pad\":\"")) + 7;
        // The 7 added above is the length of `"pad":"`, so padAt is the offset of the first byte
        // of the pad.
        QString pad;
        // The remainder is the number of bytes of a split character that fall before the cut. With
        // frames of 1000 bytes, padAt 200 and cutAfter 1, 800 % 3 is 2, so one letter is added;
        // 799 % 3 is 1 and the loop ends. At most two letters are needed, provided that frameBytes
        // lies well beyond padAt: a negative remainder would never match.
        while ((frameBytes - padAt - pad.size()) % 3 != cutAfter)
            pad += u'p';
        // Each pass adds 11 characters of three bytes, 33 bytes in all, so the alignment set above
        // is kept. The lower bound is 700 KiB, or 1 KiB more than one frame if that is larger, so
        // the answer always spans at least two frames.
        while (pad.toUtf8().size() < std::max<qint64>(700 * 1024, frameBytes + 1024))
            pad += QStringLiteral("会话记录已同步到客户端");
        return pad;
    }

    // Matches part of a line, so level or time stamps around the message do not matter. A test
    // that expects a line should reset the log first, or a line from an earlier test could satisfy
    // it.
    bool praxenLogHas(const QString& text)
    {
        const QStringList lines = Log::pendingLinesForTesting();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    }

private Q_SLOTS:
    // The fake clock is installed before the hub, and before any test creates a client, so that no
    // timer of theirs starts on another clock.
    void init()
    {
        m_clock = new FakeClock();
        m_scope = std::make_unique<ScopedClock>(*m_clock);
        m_hub = std::make_unique<FakeWebSocketServer>();
    }

    void cleanup()
    {
        // The order matters: the hub goes first, then the events its end leaves behind run while
        // the fake clock is still installed. After that the scope is removed, and last the clock
        // it refers to.
        m_hub.reset();
        drainEvents();
        m_scope.reset();
        delete m_clock;
    }

    // Follows the sequence number over one connection: hello 0, command 1, heartbeat 2. The test
    // sends nothing in reply to the hello, so the command must follow it unprompted.
    void firstCommandSendsHelloThenCommandAndHeartbeats()
    {
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json{{"limit", 1}}));
        QVERIFY(m_hub->waitForTexts(2));
        const Json hello = praxenFrameJson(m_hub->receivedTexts().at(0));
        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        // The 29 characters end just before the timestamp, the first part that varies. They fix
        // the key order and show that no corr_id comes between kind and seq.
        QCOMPARE(QString::fromStdString(hello.dump()).left(29),
                 QStringLiteral("{\"kind\":\"hello\",\"seq\":0,\"ts\":"));
        QVERIFY(hello["payload"]["token"] == Json("secret-token"));
        QCOMPARE(hello["payload"]["capabilities"].size(), size_t(6));
        QVERIFY(command["seq"] == Json(1));
        // The final 0 is the number of the client's first command; of the middle part only the
        // character set is checked.
        QVERIFY(QRegularExpression(QStringLiteral("^vandrel-[0-9a-z]+-0$"))
                    .match(QString::fromStdString(command["corr_id"].get<std::string>()))
                    .hasMatch());
        std::vector<std::string> keys;
        for (const auto& item : command.items())
            keys.push_back(item.key());
        // The inner parentheses keep the commas within the braces from being read as separators of
        // macro arguments. The same goes for the other braced values in these checks.
        QCOMPARE(keys, (std::vector<std::string>{"kind", "corr_id", "seq", "ts", "payload"}));

        m_hub->sendText(praxenText(resultFor(command, true, QStringLiteral("lumadeck:staff:7"))));
        QVERIFY(waitFor([&] { return call->done; }));
        QVERIFY(!call->error);
        QVERIFY(call->value->data == (Json{{"n", 1}}));

        // A late answer to a command nobody waits for any more leaves the connection as it is.
        m_hub->sendText(praxenText(resultFor(command, true, QStringLiteral("lumadeck:staff:7"))));
        // Moves the clock by one whole heartbeat interval. The third text being a heartbeat also
        // shows that the repeated answer made the client send nothing.
        m_clock->advance(30s);
        QVERIFY(m_hub->waitForTexts(3));
        const Json heartbeat = praxenFrameJson(m_hub->receivedTexts().at(2));
        QVERIFY(heartbeat["kind"] == Json("heartbeat"));
        QVERIFY(heartbeat["seq"] == Json(2));
        QVERIFY(m_hub->isConnected());
    }

    // `argument` is the parameter name the ArgumentError must carry: a known kind with a staff_id
    // in its payload is refused for its payload, an unknown kind for the kind itself.
    void refusedCommandsNeverConnect_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<QString>("argument");
        QTest::newRow("self-asserted staff")
            << QStringLiteral("praxen_chat_send") << Json{{"staff_id", "9"}} << QStringLiteral("payload");
        QTest::newRow("unknown kind")
            << QStringLiteral("praxen_admin") << Json::object() << QStringLiteral("kind");
    }

    void refusedCommandsNeverConnect()
    {
        QFETCH(QString, kind);
        QFETCH(Json, payload);
        QFETCH(QString, argument);
        auto client = makeClient();
        try {
            // The error surfaces when the task is awaited; if none is thrown, QFAIL ends the test.
            awaitTask(client->request(kind, payload));
            QFAIL("the command was sent");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), argument);
        }
        // A connection started despite the refusal would only reach the hub through the event
        // loop, so events are drained before the handshakes are counted.
        drainEvents();
        QCOMPARE(m_hub->handshakes().size(), 0);
    }

    // Rows may contain {CORR} and {SUB}, which the test replaces with ids known only at run time.
    void protocolBreachClosesWith1002_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::newRow("extra key") << QStringLiteral(
            "{\"kind\":\"heartbeat\",\"seq\":1,\"ts\":1,\"payload\":{},\"extra\":1}");
        QTest::newRow("seq as text") << QStringLiteral(
            "{\"kind\":\"heartbeat\",\"seq\":\"1\",\"ts\":1,\"payload\":{}}");
        QTest::newRow("unknown kind")
            << QStringLiteral("{\"kind\":\"ping\",\"seq\":1,\"ts\":1,\"payload\":{}}");
        QTest::newRow("not json") << QStringLiteral("{kind");
        // The corr_id and the op match the waiting command, but the route names staff 8 while the
        // client is staff 7. An answer is therefore not accepted on its corr_id alone.
        QTest::newRow("ok result on another route")
            << QStringLiteral("{\"kind\":\"command_result\",\"corr_id\":\"{CORR}\",\"routing_key\":"
                              "\"lumadeck:staff:8\",\"seq\":1,"
                              "\"ts\":1,\"payload\":{\"op\":\"praxen_chat_history\",\"ok\":true}}");
        // Route and staff are right here and the epoch is 0; the subscription test below sends an
        // event with epoch 3, which is accepted.
        QTest::newRow("event epoch 0") << QStringLiteral(
            "{\"kind\":\"praxen_chat_event\",\"node_id\":\"n\",\"epoch\":0,\"routing_key\":"
            "\"lumadeck:staff:7\",\"corr_id\":\"{SUB}\",\"seq\":1,\"ts\":1,\"payload\":{\"staff_id\":"
            "\"7\",\"event_id\":\"e1\",\"event\":\"message\"}}");
        // The route names staff 7 and the payload staff 8, so the check of the payload is separate
        // from that of the route.
        QTest::newRow("event of another staff") << QStringLiteral(
            "{\"kind\":\"praxen_chat_event\",\"node_id\":\"n\",\"epoch\":1,\"routing_key\":"
            "\"lumadeck:staff:7\",\"corr_id\":\"{SUB}\",\"seq\":1,\"ts\":1,\"payload\":{\"staff_id\":"
            "\"8\",\"event_id\":\"e1\",\"event\":\"message\"}}");
    }

    // The waiting command fails with badResponse even when the offending frame is not addressed to
    // it, because the breach ends the whole connection.
    void protocolBreachClosesWith1002()
    {
        QFETCH(QString, frame);
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(2));
        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        frame.replace(QStringLiteral("{CORR}"),
                      QString::fromStdString(command["corr_id"].get<std::string>()));
        // The subscription id exists before any subscription has been made, so an event can be
        // addressed to it here. In rows without a placeholder both replacements change nothing.
        frame.replace(QStringLiteral("{SUB}"), client->subscriptionCorrelationId());
        m_hub->sendText(frame);
        QVERIFY(waitFor([&] { return call->done; }));
        QCOMPARE(praxenFailureOf(*call), std::optional(PraxenHubClientFailure::badResponse));
        // The close code is read only after the hub has seen the disconnect, since the client's
        // outcome may be settled earlier.
        QVERIFY(m_hub->waitForDisconnected());
        QCOMPARE(m_hub->peerCloseCode(), QWebSocketProtocol::CloseCodeProtocolError);
    }

    // Both rows use the same close code, so the reason text alone decides. The last column is the
    // total number of connections after a second request: 1 means the client stayed away, 2 that
    // it connected again.
    void policyCloseDecidesWhetherTheClientMayGoOn_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<PraxenHubClientFailure>("failure");
        QTest::addColumn<int>("connectionsAfterNextCall");
        QTest::newRow("unauthorized")
            << QStringLiteral("unauthorized") << PraxenHubClientFailure::authRejected << 1;
        QTest::newRow("other reason")
            << QStringLiteral("too many") << PraxenHubClientFailure::unavailable << 2;
    }

    void policyCloseDecidesWhetherTheClientMayGoOn()
    {
        QFETCH(QString, reason);
        QFETCH(PraxenHubClientFailure, failure);
        QFETCH(int, connectionsAfterNextCall);
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(2));
        m_hub->close(-1, QWebSocketProtocol::CloseCodePolicyViolated, reason);
        QVERIFY(waitFor([&] { return call->done; }));
        QCOMPARE(praxenFailureOf(*call), std::optional(failure));

        auto next = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        // After "unauthorized" the next request fails by itself, with nothing sent by the hub.
        // After any other reason it opens a second connection, on which a new hello and the
        // command make two texts.
        if (failure == PraxenHubClientFailure::authRejected) {
            QVERIFY(waitFor([&] { return next->done; }));
            QCOMPARE(praxenFailureOf(*next), std::optional(PraxenHubClientFailure::authRejected));
        } else {
            QVERIFY(m_hub->waitForConnections(2));
            QVERIFY(m_hub->waitForTexts(2));
        }
        // Gives an unwanted extra connection the chance to show up before the count is compared.
        drainEvents();
        QCOMPARE(m_hub->connectionCount(), connectionsAfterNextCall);
        awaitTask(client->close());
    }

    // Takes one subscription through its life: request, confirmation, an event that moves the last
    // event id, loss of the connection, and a renewal that resumes from that id.
    void subscriptionIsRenewedWithTheLastEventAfterADrop()
    {
        auto client = makeClient();
        // Attached before the subscription is requested, so that no event can be missed.
        QSignalSpy events(client.get(), &PraxenHubTransport::eventReceived);
        auto subscribed = startPraxen(client->ensureEventSubscription());
        QVERIFY(m_hub->waitForTexts(2));
        const Json sub = praxenFrameJson(m_hub->receivedTexts().at(1));
        // Compares the whole payload, so the first subscription must not carry a last_event_id.
        QVERIFY(sub["payload"] == (Json{{"lease_seconds", 90}}));
        QCOMPARE(QString::fromStdString(sub["corr_id"].get<std::string>()),
                 client->subscriptionCorrelationId());
        m_hub->sendText(praxenText(resultFor(sub, true, QStringLiteral("lumadeck:staff:7"))));
        QVERIFY(waitFor([&] { return subscribed->done; }));
        QVERIFY(!subscribed->error);

        Json event = Json::object();
        event["kind"] = "praxen_chat_event";
        event["node_id"] = "n1";
        event["epoch"] = 3;
        event["routing_key"] = "lumadeck:staff:7";
        event["corr_id"] = client->subscriptionCorrelationId().toStdString();
        event["seq"] = 4;
        event["ts"] = 5;
        event["payload"] =
            Json{{"staff_id", "7"},         {"event_id", "ev-9"}, {"event", "message"},
                 {"conversation_id", "c1"}, {"turn_id", nullptr}, {"data", {{"message", "hi"}}}};
        // The null turn_id in this event is acceptable, and its event_id becomes the client's last
        // event id.
        m_hub->sendText(praxenText(event));
        QVERIFY(waitFor([&] { return events.size() == 1; }));
        QCOMPARE(client->lastEventId(), std::optional(QStringLiteral("ev-9")));

        m_hub->drop();
        QVERIFY(m_hub->waitForDisconnected());
        // The client has to notice the loss before the clock moves; then the 30 s step is what
        // brings the renewal. No command is issued, so the renewal alone reopens the connection.
        drainEvents();
        m_clock->advance(30s);
        QVERIFY(m_hub->waitForConnections(2));
        QVERIFY(m_hub->waitForTexts(2));
        // Texts are counted anew on the second connection: index 0 is its hello and index 1 the
        // renewal.
        const Json renewal = praxenFrameJson(m_hub->receivedTexts().at(1));
        QVERIFY(renewal["kind"] == Json("praxen_chat_events_sub"));
        QVERIFY(renewal["payload"] == (Json{{"last_event_id", "ev-9"}, {"lease_seconds", 90}}));
        awaitTask(client->close());
    }

    // How the fake hub cuts a message: whole in one frame, or in small fragments.
    void messageOverTheBoundClosesWith1009_data()
    {
        // Both rows send one byte more than the bound. In the first a single frame is too large;
        // in the second 16 frames of 1 MiB and one of a single byte each stay under the bound, so
        // the client must add up the message as it arrives.
        QTest::addColumn<quint64>("frameBytes");
        QTest::newRow("one frame") << quint64(PraxenHubClient::kMaxIncomingMessageBytes + 1);
        QTest::newRow("1 MiB fragments") << quint64(1024 * 1024);
    }

    void messageOverTheBoundClosesWith1009()
    {
        QFETCH(quint64, frameBytes);
        // Drops earlier log lines, so that the one looked for below must come from this test.
        Log::resetForTesting();
        auto client = makeClient();
        // The subscription is what later reopens the connection. The third text is then the
        // command, after the hello and the subscription.
        auto subscribed = startPraxen(client->ensureEventSubscription());
        QVERIFY(m_hub->waitForTexts(2));
        m_hub->sendText(praxenText(resultFor(praxenFrameJson(m_hub->receivedTexts().at(1)), true,
                                             QStringLiteral("lumadeck:staff:7"))));
        QVERIFY(waitFor([&] { return subscribed->done; }));
        QVERIFY(!subscribed->error);
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(3));

        const Json command = praxenFrameJson(m_hub->receivedTexts().at(2));
        m_hub->sendTextInFrames(resultOfSize(command, PraxenHubClient::kMaxIncomingMessageBytes + 1),
                                frameBytes, 0);
        QVERIFY(waitFor([&] { return call->done; }, kLargeMessageWait));
        // An oversized message counts as a lost connection, not as a bad answer, so the failure is
        // `unavailable` and the close code differs from that of a protocol breach.
        QCOMPARE(praxenFailureOf(*call), std::optional(PraxenHubClientFailure::unavailable));
        QVERIFY(m_hub->waitForDisconnected(0, kLargeMessageWait));
        QCOMPARE(m_hub->peerCloseCode(0), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(praxenLogHas(QStringLiteral("Praxen Hub message over 16777216 bytes: connection closed")));

        // Like any other drop: the lease renewal opens the connection again on its next tick.
        m_clock->advance(30s - 1ms);
        drainEvents();
        QCOMPARE(m_hub->connectionCount(), 1);
        // The clock has not moved before in this test, so the two steps add up to exactly 30 s:
        // one millisecond earlier there is still one connection, and this step brings the second.
        m_clock->advance(1ms);
        QVERIFY(m_hub->waitForConnections(2));
        // Two texts on connection index 1, the hello and the renewal; the next check makes sure
        // the renewal was sent once.
        QVERIFY(m_hub->waitForTexts(2, 1));
        QCOMPARE(praxenFramesOfKind(m_hub->receivedTexts(1), "praxen_chat_events_sub").size(), 1);
        awaitTask(client->close());
    }

    // One frame of exactly the bound meets both limits, the frame's and the message's (a
    // 16 MiB parse is slow in a sanitized build, so there is no second row in fragments).
    void messageAtTheBoundIsAnswered()
    {
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(2));

        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        const QString reply = resultOfSize(command, PraxenHubClient::kMaxIncomingMessageBytes);
        // Confirms the fixture itself: a byte more or less would no longer test the limit.
        QCOMPARE(reply.toUtf8().size(), PraxenHubClient::kMaxIncomingMessageBytes);
        m_hub->sendTextInFrames(reply, quint64(PraxenHubClient::kMaxIncomingMessageBytes), 0);
        QVERIFY(waitFor([&] { return call->done; }, kLargeMessageWait));
        QVERIFY(!call->error);
        QVERIFY(call->value->ok);
        // The envelope around the pad takes fewer than 300 bytes, so a pad longer than the bound
        // minus 300 cannot have been cut short. The string is read by reference, without copying
        // 16 MiB.
        QVERIFY(call->value->data["pad"].get_ref<const std::string&>().size()
                > size_t(PraxenHubClient::kMaxIncomingMessageBytes - 300));
        QVERIFY(m_hub->isConnected(0));
        QCOMPARE(m_hub->connectionCount(), 1);
        awaitTask(client->close());
    }

    // The hub cuts a long answer into frames (Qt's servers at 512 KiB) wherever the cut falls,
    // also inside a character; the answer still arrives whole and exact, on the same connection.
    void chineseAnswerCutInsideACharacterArrivesWhole_data()
    {
        // The 512 KiB rows make two frames, with one cut each. In the 1000-byte row there are over
        // 700 frames, and as 1000 is 3 * 333 + 1, each cut falls one byte later within a character
        // than the one before, so all positions occur.
        QTest::addColumn<qint64>("frameBytes");
        QTest::addColumn<int>("cutAfter");
        QTest::newRow("512 KiB frames, cut after a character's first byte") << qint64(512 * 1024) << 1;
        QTest::newRow("512 KiB frames, cut after its second byte") << qint64(512 * 1024) << 2;
        QTest::newRow("1000-byte fragments") << qint64(1000) << 1;
    }

    void chineseAnswerCutInsideACharacterArrivesWhole()
    {
        QFETCH(qint64, frameBytes);
        QFETCH(int, cutAfter);
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(2));

        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        const QString pad = chinesePadCutAt(command, frameBytes, cutAfter);
        const QString reply = resultWithPad(command, pad);
        const QByteArray bytes = reply.toUtf8();
        QVERIFY(bytes.size() > frameBytes);
        // The fixture does what it claims: the first cut falls inside a three-byte character.
        QCOMPARE(quint8(bytes.at(frameBytes)) & 0xC0, 0x80);
        // A byte of the form 10xxxxxx right after the cut continues a character, and one of the
        // form 1110xxxx `cutAfter` bytes before the cut starts a character of three bytes.
        // Together they prove that the cut splits one character after exactly that many bytes.
        QCOMPARE(quint8(bytes.at(frameBytes - cutAfter)) & 0xF0, 0xE0);
        m_hub->sendTextInFrames(reply, quint64(frameBytes), 0);
        QVERIFY(waitFor([&] { return call->done; }, kLargeMessageWait));
        QVERIFY(!call->error);
        QVERIFY(call->value->ok);
        QVERIFY(call->value->data["pad"].is_string());
        // Compares the decoded text in full, so a replacement character at any cut would fail
        // here.
        QVERIFY(QString::fromStdString(call->value->data["pad"].get<std::string>()) == pad);
        QVERIFY(m_hub->isConnected(0));
        QCOMPARE(m_hub->connectionCount(), 1);
        awaitTask(client->close());
    }

    // A server that takes the connection but never answers the upgrade holds no caller past
    // the handshake bound: each attempt is aborted there, and after the third the command fails.
    void unansweredUpgradeEndsAtTheHandshakeBound()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The sockets belong to the server that accepted them. The list keeps them at hand to see
        // whether an upgrade request has come in.
        QList<QTcpSocket*> accepted;
        connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                accepted.append(socket);
        });
        auto count = std::make_shared<PraxenConnectCount>();
        // Built by hand because the helpers aim at m_hub. The empty ticket provider leaves the
        // credential's token in use, and the port is the one the system gave the silent server.
        auto client = std::make_unique<PraxenHubClient>(
            PraxenHubCredential::create(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort()),
                                        QStringLiteral("vandrel-staff-7"), QStringLiteral("secret-token"),
                                        QStringLiteral("inst-1"), QString::fromLatin1(kPraxenStaff)),
            PraxenHubTicketProvider(),
            [count](QUrl url) { return countedPraxenConnect(count, std::move(url)); });
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));

        // The pauses after the first and second attempt; the third entry is zero because no
        // attempt follows it. One entry is needed for each of the kConnectAttempts rounds.
        const std::chrono::milliseconds pauses[] = {250ms, 500ms, 0ms};
        for (int attempt = 1; attempt <= PraxenHubClient::kConnectAttempts; ++attempt) {
            // The upgrade request has reached the server, which keeps quiet.
            QVERIFY(
                waitFor([&] { return accepted.size() == attempt && accepted.last()->bytesAvailable() > 0; }));
            // One millisecond short of the bound the attempt must still be running, so `ended`
            // counts the earlier ones only; the next millisecond ends it.
            m_clock->advance(PraxenHubClient::kHandshakeBound - 1ms);
            drainEvents();
            QCOMPARE(count->ended, attempt - 1);
            m_clock->advance(1ms);
            QVERIFY(waitFor([&] { return count->ended == attempt; }));
            // Lets the client take in the failure and begin its pause before the clock moves.
            // Advancing earlier would spend the time before the pause had started, and the next
            // attempt would not come.
            drainEvents();
            m_clock->advance(pauses[attempt - 1]);
        }
        QVERIFY(waitFor([&] { return call->done; }));
        QCOMPARE(praxenFailureOf(*call), std::optional(PraxenHubClientFailure::unavailable));
        QCOMPARE(praxenStageOf(*call), std::optional(PraxenHubClientFailureStage::connect));
        QCOMPARE(count->started, PraxenHubClient::kConnectAttempts);
        awaitTask(client->close());
    }

    // How a connection is opened: the ticket (refreshed inside the 210 s margin, refused with
    // 30 s or less left) and up to three connects, 250 ms and then 500 ms apart.
    void ticketAndConnectAttemptsOpenTheSocket_data()
    {
        // `ticketSeconds` feeds the script, `forced` lists the expected forceRefresh flags in
        // order, and `outcome` is "ok" or the stage at which the call fails. `helloToken` stays
        // empty where no hello is sent.
        QTest::addColumn<QList<int>>("ticketSeconds");
        QTest::addColumn<int>("refusedConnects");
        QTest::addColumn<QList<bool>>("forced");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("helloToken");
        QTest::newRow("fresh ticket")
            << QList<int>{3600} << 0 << QList<bool>{false} << QStringLiteral("ok") << QStringLiteral("t1");
        QTest::newRow("200 s left: refreshed") << QList<int>{200, 3600} << 0 << QList<bool>{false, true}
                                               << QStringLiteral("ok") << QStringLiteral("t2");
        // With the next row this fixes the edge: 210 s left still counts as inside the margin, 211
        // s does not.
        QTest::newRow("exactly 210 s left: refreshed")
            << QList<int>{210, 3600} << 0 << QList<bool>{false, true} << QStringLiteral("ok")
            << QStringLiteral("t2");
        QTest::newRow("211 s left: used")
            << QList<int>{211} << 0 << QList<bool>{false} << QStringLiteral("ok") << QStringLiteral("t1");
        // A refreshed ticket is held only to the 30 s limit: 31 s is accepted although it lies
        // inside the margin, and there is no third request for a ticket.
        QTest::newRow("refreshed with 31 s left: used")
            << QList<int>{200, 31} << 0 << QList<bool>{false, true} << QStringLiteral("ok")
            << QStringLiteral("t2");
        QTest::newRow("refreshed with 20 s left: refused")
            << QList<int>{200, 20} << 0 << QList<bool>{false, true} << QStringLiteral("ticket") << QString();
        QTest::newRow("refreshed with 30 s left: refused")
            << QList<int>{200, 30} << 0 << QList<bool>{false, true} << QStringLiteral("ticket") << QString();
        // When the first call yields nothing, the client gives up without a forced second call.
        QTest::newRow("no ticket") << QList<int>{-1} << 0 << QList<bool>{false} << QStringLiteral("ticket")
                                   << QString();
        QTest::newRow("no refreshed ticket")
            << QList<int>{200, -1} << 0 << QList<bool>{false, true} << QStringLiteral("ticket") << QString();
        // A single entry in `forced` for three connects shows that the ticket is fetched once and
        // reused across the attempts.
        QTest::newRow("two refused connects")
            << QList<int>{3600} << 2 << QList<bool>{false} << QStringLiteral("ok") << QStringLiteral("t1");
        QTest::newRow("three refused connects")
            << QList<int>{3600} << 3 << QList<bool>{false} << QStringLiteral("connect") << QString();
    }

    void ticketAndConnectAttemptsOpenTheSocket()
    {
        QFETCH(QList<int>, ticketSeconds);
        QFETCH(int, refusedConnects);
        QFETCH(QList<bool>, forced);
        QFETCH(QString, outcome);
        QFETCH(QString, helloToken);
        auto script = std::make_shared<PraxenTicketScript>();
        script->secondsLeft = ticketSeconds;
        auto count = std::make_shared<PraxenConnectCount>();
        // Queues one refusal per expected failed connect before the client starts.
        for (int i = 0; i < refusedConnects; ++i)
            m_hub->refuseNext(503);
        auto client = makeTicketClient(script, count);
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));

        const std::chrono::milliseconds pauses[] = {250ms, 500ms};
        // There are two pauses at most, since nothing follows a third failure. With three refusals
        // the loop still runs twice and the last failure is seen in the outcome below.
        for (int attempt = 1; attempt <= std::min(refusedConnects, 2); ++attempt) {
            QVERIFY(waitFor([&] { return count->ended == attempt; }));
            drainEvents();
            m_clock->advance(pauses[attempt - 1] - 1ms);
            drainEvents();
            QCOMPARE(count->started, attempt);
            m_clock->advance(1ms);
            // Checked without waiting: the next connect starts while the clock is being advanced.
            QCOMPARE(count->started, attempt + 1);
        }
        if (outcome == QLatin1String("ok")) {
            QVERIFY(m_hub->waitForTexts(2));
            const Json hello = praxenFrameJson(m_hub->receivedTexts().at(0));
            QCOMPARE(QString::fromStdString(hello["payload"]["token"].get<std::string>()), helloToken);
            // The hub has not answered the command, so a finished call here would mean it had
            // failed or been settled without an answer.
            QVERIFY(!call->done);
        } else {
            QVERIFY(waitFor([&] { return call->done; }));
            QCOMPARE(praxenFailureOf(*call), std::optional(PraxenHubClientFailure::unavailable));
            const auto stage = outcome == QLatin1String("ticket") ? PraxenHubClientFailureStage::ticket
                                                                  : PraxenHubClientFailureStage::connect;
            QCOMPARE(praxenStageOf(*call), std::optional(stage));
        }
        QCOMPARE(script->forced, forced);
        // No connect without a usable ticket, and never a fourth attempt.
        QCOMPARE(count->started, outcome == QLatin1String("ticket") ? 0 : std::min(refusedConnects + 1, 3));
        // The expected number of connects is 1 for no refusals, 3 for two and still 3 for three.
        // Refused handshakes are recorded as well, so the hub's list must be as long as the
        // client's count.
        QCOMPARE(m_hub->handshakes().size(), count->started);
        awaitTask(client->close());
    }

    // A ticket inside its last 210 s retires an idle connection before the next command; a
    // connection with a command in flight stays in use.
    void ticketRotationWaitsForAnIdleConnection_data()
    {
        // Seconds are counted from the opening with a ticket of 300 s: after 89 s there are 211
        // left, outside the margin, and after 90 s there are 210, inside it.
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("one second before the margin, idle") << 89 << false << false;
        QTest::newRow("at the margin, idle") << 90 << false << true;
        QTest::newRow("at the margin, command pending") << 90 << true << false;
    }

    void ticketRotationWaitsForAnIdleConnection()
    {
        QFETCH(int, secondsLater);
        QFETCH(bool, pending);
        QFETCH(bool, rotated);
        auto script = std::make_shared<PraxenTicketScript>();
        script->secondsLeft = {300, 3600};
        auto count = std::make_shared<PraxenConnectCount>();
        auto client = makeTicketClient(script, count);
        auto first = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(2));
        m_hub->sendText(praxenText(resultFor(praxenFrameJson(m_hub->receivedTexts().at(1)), true,
                                             QStringLiteral("lumadeck:staff:7"))));
        QVERIFY(waitFor([&] { return first->done; }));

        // After 80 s the ticket has 220 s left, so the command started next does not itself
        // trigger a rotation.
        m_clock->advance(80s);
        std::shared_ptr<detail::TaskOutcome<PraxenHubCommandResult>> inFlight;
        if (pending) {
            inFlight =
                startPraxen(client->request(QStringLiteral("praxen_chat_conversation_list"), Json::object()));
            // Waits until the command is on the wire, so that it is truly in flight when the
            // margin is reached. It is sought by kind because heartbeats have gone out in the
            // meantime. The test never answers it.
            QVERIFY(waitFor([&] {
                return !praxenFramesOfKind(m_hub->receivedTexts(0), "praxen_chat_conversation_list")
                            .isEmpty();
            }));
        }
        // Moves the remaining 9 or 10 s, which brings the total to `secondsLater`.
        m_clock->advance(std::chrono::seconds(secondsLater - 80));
        auto next = startPraxen(client->request(QStringLiteral("praxen_chat_send"), Json::object()));
        if (rotated) {
            // The old connection is closed normally and the command goes out once, on the new one.
            QVERIFY(m_hub->waitForDisconnected(0));
            QCOMPARE(m_hub->peerCloseCode(0), QWebSocketProtocol::CloseCodeNormal);
            QVERIFY(m_hub->waitForConnections(2));
            QVERIFY(m_hub->waitForTexts(2, 1));
            const Json hello = praxenFrameJson(m_hub->receivedTexts(1).at(0));
            QVERIFY(hello["payload"]["token"] == Json("t2"));
            QCOMPARE(praxenFramesOfKind(m_hub->receivedTexts(1), "praxen_chat_send").size(), 1);
            // Both tickets were asked for without force: the second has 3600 s left, so it needs
            // no refresh.
            QCOMPARE(script->forced, (QList<bool>{false, false}));
        } else {
            QVERIFY(waitFor(
                [&] { return !praxenFramesOfKind(m_hub->receivedTexts(0), "praxen_chat_send").isEmpty(); }));
            QVERIFY(m_hub->isConnected(0));
            QCOMPARE(m_hub->connectionCount(), 1);
            QCOMPARE(script->forced, QList<bool>{false});
        }
        QCOMPARE(count->started, rotated ? 2 : 1);
        awaitTask(client->close());
    }

    // The hub's answers to a status request: the contracts list is checked before the answer
    // is handed over, and a status answer to any other command breaks the protocol.
    void statusResponsesAreCheckedBeforeTheyAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<bool>("accepted");
        // The ids are in ascending order; the "out of order" row swaps these same two entries.
        const Json two = Json::array({Json{{"id", "artifact_contract_v1"}, {"revision", 3}},
                                      Json{{"id", "contract_negotiation_v1"}, {"revision", 1}}});
        Json seventeen = Json::array();
        // The ids run from c10 to c26. Starting at 10 keeps them all at two digits, so their text
        // order is also their numeric order and the length of the list is the fault under test.
        for (int i = 0; i < 17; ++i)
            seventeen.push_back(Json{{"id", "c" + std::to_string(10 + i)}, {"revision", 1}});
        // Removing the entry at index 16 leaves c10 to c25, the longest list that is accepted.
        Json sixteen = seventeen;
        sixteen.erase(sixteen.size() - 1);
        const QString status = QStringLiteral("status_request");
        QTest::newRow("null contracts") << status << Json{{"contracts", nullptr}} << true;
        QTest::newRow("no contracts, other keys") << status << Json{{"node", "n1"}} << true;
        QTest::newRow("two in order, other keys")
            << status << Json{{"contracts", two}, {"node", "n1"}} << true;
        QTest::newRow("sixteen") << status << Json{{"contracts", sixteen}} << true;
        QTest::newRow("seventeen") << status << Json{{"contracts", seventeen}} << false;
        QTest::newRow("not a list") << status << Json{{"contracts", Json::object()}} << false;
        QTest::newRow("out of order")
            << status << Json{{"contracts", Json::array({two[1], two[0]})}} << false;
        // The order must be strictly ascending, so equal neighbours are refused too.
        QTest::newRow("same id twice")
            << status << Json{{"contracts", Json::array({two[0], two[0]})}} << false;
        QTest::newRow("third key") << status
                                   << Json{{"contracts",
                                            Json::array({Json{{"id", "a"}, {"revision", 1}, {"extra", 1}}})}}
                                   << false;
        QTest::newRow("upper-case id")
            << status << Json{{"contracts", Json::array({Json{{"id", "Artifact"}, {"revision", 1}}})}}
            << false;
        QTest::newRow("revision 0") << status
                                    << Json{{"contracts", Json::array({Json{{"id", "a"}, {"revision", 0}}})}}
                                    << false;
        // The same payload is accepted for a status request in the first row, so here the refusal
        // comes from the kind of the waiting command.
        QTest::newRow("answer to another command")
            << QStringLiteral("praxen_chat_history") << Json{{"contracts", nullptr}} << false;
    }

    void statusResponsesAreCheckedBeforeTheyAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(Json, payload);
        QFETCH(bool, accepted);
        auto client = makeClient();
        auto call = startPraxen(client->request(kind, Json::object()));
        QVERIFY(m_hub->waitForTexts(2));
        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        // A status answer has a shape of its own: no routing_key, and a payload without op or ok.
        Json reply = Json::object();
        reply["kind"] = "status_response";
        reply["corr_id"] = command["corr_id"];
        reply["seq"] = 2;
        reply["ts"] = 2;
        reply["payload"] = payload;
        m_hub->sendText(praxenText(reply));
        QVERIFY(waitFor([&] { return call->done; }));
        if (accepted) {
            QVERIFY(!call->error);
            // The client fills in op, ok and errorCode itself and hands the payload over whole as
            // data, including keys it does not check.
            QCOMPARE(call->value->op, QStringLiteral("status_request"));
            QVERIFY(call->value->ok);
            QVERIFY(!call->value->errorCode);
            QVERIFY(call->value->data == payload);
            QVERIFY(m_hub->isConnected());
        } else {
            QCOMPARE(praxenFailureOf(*call), std::optional(PraxenHubClientFailure::badResponse));
            QVERIFY(m_hub->waitForDisconnected());
            QCOMPARE(m_hub->peerCloseCode(), QWebSocketProtocol::CloseCodeProtocolError);
        }
        awaitTask(client->close());
    }

    // Every waiter of one outcome sees the whole result, not just the first.
    void everyWaiterOfAnOutcomeSeesTheResult()
    {
        // Two waiters are suspended before the result is set and a third comes after it. The
        // result must therefore be kept and given out as a copy or shared: moving it out for the
        // first waiter would leave the others empty data.
        auto shot = std::make_shared<PraxenHubOneShot>();
        auto first = startPraxen(PraxenHubOneShot::outcome(shot));
        auto second = startPraxen(PraxenHubOneShot::outcome(shot));
        shot->succeed(
            PraxenHubCommandResult{QStringLiteral("status_request"), true, std::nullopt, Json{{"n", 1}}});
        QVERIFY(waitFor([&] { return first->done && second->done; }));
        QVERIFY(first->value->data == (Json{{"n", 1}}));
        QVERIFY(second->value->data == (Json{{"n", 1}}));
        auto late = startPraxen(PraxenHubOneShot::outcome(shot));
        QVERIFY(waitFor([&] { return late->done; }));
        QVERIFY(late->value->data == (Json{{"n", 1}}));
    }
};

// Provides an event loop without a GUI, which the sockets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPraxenHubClient)
#include "tst_praxen_hub_client.moc"
