#include "base/errors.h"
#include "fake_clock.h"
#include "fake_websocket_server.h"
#include "net/praxen/praxen_hub_client.h"
#include "records/json_input.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kPraxenStaff = "7";

Json praxenFrameJson(const QString& text) { return parseOutsideJson(text.toUtf8()).value_or(Json()); }

QString praxenText(const Json& json) { return QString::fromStdString(json.dump()); }

// A request started now whose outcome the test inspects later.
template <typename T> std::shared_ptr<detail::TaskOutcome<T>> startPraxen(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<detail::TaskOutcome<T>>();
    detail::collectOutcome(std::move(task), outcome);
    return outcome;
}

template <typename T>
std::optional<PraxenHubClientFailure> praxenFailureOf(const detail::TaskOutcome<T>& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const PraxenHubClientException& error) {
        return error.failure();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

Q_DECLARE_METATYPE(vandrel::PraxenHubClientFailure)

class TestPraxenHubClient : public QObject {
    Q_OBJECT

    FakeClock* m_clock = nullptr;
    std::unique_ptr<ScopedClock> m_scope;
    std::unique_ptr<FakeWebSocketServer> m_hub;

    std::unique_ptr<PraxenHubClient> makeClient()
    {
        return std::make_unique<PraxenHubClient>(PraxenHubCredential::create(
            m_hub->url(QStringLiteral("/ws")).toString(), QStringLiteral("vandrel-staff-7"),
            QStringLiteral("secret-token"), QStringLiteral("inst-1"), QString::fromLatin1(kPraxenStaff)));
    }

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

private Q_SLOTS:
    void init()
    {
        m_clock = new FakeClock();
        m_scope = std::make_unique<ScopedClock>(*m_clock);
        m_hub = std::make_unique<FakeWebSocketServer>();
    }

    void cleanup()
    {
        m_hub.reset();
        drainEvents();
        m_scope.reset();
        delete m_clock;
    }

    void firstCommandSendsHelloThenCommandAndHeartbeats()
    {
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json{{"limit", 1}}));
        QVERIFY(m_hub->waitForTexts(2));
        const Json hello = praxenFrameJson(m_hub->receivedTexts().at(0));
        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        QCOMPARE(QString::fromStdString(hello.dump()).left(29),
                 QStringLiteral("{\"kind\":\"hello\",\"seq\":0,\"ts\":"));
        QVERIFY(hello["payload"]["token"] == Json("secret-token"));
        QCOMPARE(hello["payload"]["capabilities"].size(), size_t(6));
        QVERIFY(command["seq"] == Json(1));
        QVERIFY(QRegularExpression(QStringLiteral("^vandrel-[0-9a-z]+-0$"))
                    .match(QString::fromStdString(command["corr_id"].get<std::string>()))
                    .hasMatch());
        std::vector<std::string> keys;
        for (const auto& item : command.items())
            keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"kind", "corr_id", "seq", "ts", "payload"}));

        m_hub->sendText(praxenText(resultFor(command, true, QStringLiteral("lumadeck:staff:7"))));
        QVERIFY(waitFor([&] { return call->done; }));
        QVERIFY(!call->error);
        QVERIFY(call->value->data == (Json{{"n", 1}}));

        // A late answer to a command nobody waits for any more leaves the connection as it is.
        m_hub->sendText(praxenText(resultFor(command, true, QStringLiteral("lumadeck:staff:7"))));
        m_clock->advance(30s);
        QVERIFY(m_hub->waitForTexts(3));
        const Json heartbeat = praxenFrameJson(m_hub->receivedTexts().at(2));
        QVERIFY(heartbeat["kind"] == Json("heartbeat"));
        QVERIFY(heartbeat["seq"] == Json(2));
        QVERIFY(m_hub->isConnected());
    }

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
            awaitTask(client->request(kind, payload));
            QFAIL("the command was sent");
        } catch (const ArgumentError& error) {
            QCOMPARE(error.name(), argument);
        }
        drainEvents();
        QCOMPARE(m_hub->handshakes().size(), 0);
    }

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
        QTest::newRow("ok result on another route")
            << QStringLiteral("{\"kind\":\"command_result\",\"corr_id\":\"{CORR}\",\"routing_key\":"
                              "\"lumadeck:staff:8\",\"seq\":1,"
                              "\"ts\":1,\"payload\":{\"op\":\"praxen_chat_history\",\"ok\":true}}");
        QTest::newRow("event epoch 0") << QStringLiteral(
            "{\"kind\":\"praxen_chat_event\",\"node_id\":\"n\",\"epoch\":0,\"routing_key\":"
            "\"lumadeck:staff:7\",\"corr_id\":\"{SUB}\",\"seq\":1,\"ts\":1,\"payload\":{\"staff_id\":"
            "\"7\",\"event_id\":\"e1\",\"event\":\"message\"}}");
        QTest::newRow("event of another staff") << QStringLiteral(
            "{\"kind\":\"praxen_chat_event\",\"node_id\":\"n\",\"epoch\":1,\"routing_key\":"
            "\"lumadeck:staff:7\",\"corr_id\":\"{SUB}\",\"seq\":1,\"ts\":1,\"payload\":{\"staff_id\":"
            "\"8\",\"event_id\":\"e1\",\"event\":\"message\"}}");
    }

    void protocolBreachClosesWith1002()
    {
        QFETCH(QString, frame);
        auto client = makeClient();
        auto call = startPraxen(client->request(QStringLiteral("praxen_chat_history"), Json::object()));
        QVERIFY(m_hub->waitForTexts(2));
        const Json command = praxenFrameJson(m_hub->receivedTexts().at(1));
        frame.replace(QStringLiteral("{CORR}"),
                      QString::fromStdString(command["corr_id"].get<std::string>()));
        frame.replace(QStringLiteral("{SUB}"), client->subscriptionCorrelationId());
        m_hub->sendText(frame);
        QVERIFY(waitFor([&] { return call->done; }));
        QCOMPARE(praxenFailureOf(*call), std::optional(PraxenHubClientFailure::badResponse));
        QVERIFY(m_hub->waitForDisconnected());
        QCOMPARE(m_hub->peerCloseCode(), QWebSocketProtocol::CloseCodeProtocolError);
    }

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
        if (failure == PraxenHubClientFailure::authRejected) {
            QVERIFY(waitFor([&] { return next->done; }));
            QCOMPARE(praxenFailureOf(*next), std::optional(PraxenHubClientFailure::authRejected));
        } else {
            QVERIFY(m_hub->waitForConnections(2));
            QVERIFY(m_hub->waitForTexts(2));
        }
        drainEvents();
        QCOMPARE(m_hub->connectionCount(), connectionsAfterNextCall);
        awaitTask(client->close());
    }

    void subscriptionIsRenewedWithTheLastEventAfterADrop()
    {
        auto client = makeClient();
        QSignalSpy events(client.get(), &PraxenHubTransport::eventReceived);
        auto subscribed = startPraxen(client->ensureEventSubscription());
        QVERIFY(m_hub->waitForTexts(2));
        const Json sub = praxenFrameJson(m_hub->receivedTexts().at(1));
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
        m_hub->sendText(praxenText(event));
        QVERIFY(waitFor([&] { return events.size() == 1; }));
        QCOMPARE(client->lastEventId(), std::optional(QStringLiteral("ev-9")));

        m_hub->drop();
        QVERIFY(m_hub->waitForDisconnected());
        drainEvents();
        m_clock->advance(30s);
        QVERIFY(m_hub->waitForConnections(2));
        QVERIFY(m_hub->waitForTexts(2));
        const Json renewal = praxenFrameJson(m_hub->receivedTexts().at(1));
        QVERIFY(renewal["kind"] == Json("praxen_chat_events_sub"));
        QVERIFY(renewal["payload"] == (Json{{"last_event_id", "ev-9"}, {"lease_seconds", 90}}));
        awaitTask(client->close());
    }
};

QTEST_GUILESS_MAIN(TestPraxenHubClient)
#include "tst_praxen_hub_client.moc"
