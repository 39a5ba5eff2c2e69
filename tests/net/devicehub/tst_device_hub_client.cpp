/*
 * Drives a HubClient against a fake WebSocket hub and checks how it greets the hub, backs off,
 * renews tickets, routes frames, matches command results and stops. HubClientRig joins a fake
 * clock, the server, a scripted ticket provider and lists that record what the client's callbacks
 * deliver. A test sets up the script, the gate or the device sets first, then calls start(), then
 * acts as the hub by sending frames or closing connections. Delays are crossed by advancing the
 * fake clock, while socket traffic is awaited in real time. Much of the client's inner state is
 * read from its log lines, so the wording of those lines is part of what is tested.
 */
#include "base/log/log.h"
#include "net/devicehub/device_hub_client.h"

#include "fakes/fake_clock.h"
#include "fakes/fake_websocket_server.h"
#include "fakes/test_wait.h"

#include <QTest>

#include <deque>
#include <memory>
#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// What the scripted ticket provider gives at each call, in order; "!" fails the call, "" gives
// no ticket, anything else a ticket of that token; the first `shortTickets` expire after
// `lifetime`, later ones after 10 minutes.
struct HubTicketScript {
    // Taken from the front, one per call. Once the script runs out, further calls behave like ""
    // and give no ticket.
    std::deque<QString> tokens;
    std::chrono::milliseconds lifetime = 10min;
    int shortTickets = 1;
    // Lets a test prove that the client asked again, or did not.
    int calls = 0;
};

// The script is taken by value, so the coroutine's own copy of the pointer keeps it alive however
// long the task lives.
QCoro::Task<std::optional<HubTicket>> scriptedHubTicket(std::shared_ptr<HubTicketScript> script)
{
    // Counted before the outcome is chosen, so a call that throws or gives no ticket counts too.
    ++script->calls;
    const QString next = script->tokens.empty() ? QString() : script->tokens.front();
    if (!script->tokens.empty())
        script->tokens.pop_front();
    if (next == QLatin1String("!"))
        throw std::runtime_error("exchange down");
    if (next.isEmpty())
        co_return std::nullopt;
    // The limit is on calls, not on tickets given, so a failing call uses one up as well. With
    // shortTickets = 3, calls 1 to 3 get `lifetime` and call 4 gets 10 minutes.
    const std::chrono::milliseconds lifetime =
        script->calls <= script->shortTickets ? script->lifetime : 10min;
    // The expiry is reckoned from the current Clock instance, and a negative lifetime makes a
    // ticket that has already expired.
    co_return HubTicket{next, Clock::instance().now().addMSecs(lifetime.count())};
}

// The provider and the test share one script, which is how a test can read `calls` while the
// client runs.
HubTicketProvider hubTicketsFrom(std::shared_ptr<HubTicketScript> script)
{
    // This lambda is not a coroutine itself: it passes its captured pointer on as an argument, so
    // a running task does not depend on the lambda still existing.
    return [script] { return scriptedHubTicket(script); };
}

// Matches a substring in the lines pending since the last reset. A line from an earlier step of
// the same test still matches, so reset the log before waiting for a text that has already
// occurred.
bool hubLogHas(const QString& text)
{
    const QStringList lines = Log::pendingLinesForTesting();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

// Needed where the same line is expected more than once, such as a repeated back-off delay,
// because hubLogHas() would be satisfied by the first.
int hubLogCount(const QString& text)
{
    const QStringList lines = Log::pendingLinesForTesting();
    return int(
        std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); }));
}

// The bound of a wait on a 16 MiB message (sent, refused or parsed), against a hanging test: a
// sanitized build under load takes seconds over it.
constexpr std::chrono::milliseconds kLargeMessageWait{60000};

// Throws on text that is not JSON, so use it on frames known to be well formed.
Json hubFrameJson(const QString& text) { return Json::parse(text.toStdString()); }

// A frame for the envelope listeners of exactly `bytes` bytes, its payload padded to the size.
// (Written out rather than dumped: a 16 MiB dump is slow in a sanitized build.)
QString hubFrameOfSize(qint64 bytes)
{
    // Head and tail are plain ASCII, so their QString lengths equal their byte lengths in UTF-8.
    // They take 55 and 3 bytes, which leaves `bytes` - 58 for the pad; `bytes` must not be smaller
    // than 58.
    const QString head = QStringLiteral(R"({"device_id":"dev-a","kind":"padded","payload":{"pad":")");
    const QString tail = QStringLiteral(R"("}})");
    return head + QString(bytes - head.size() - tail.size(), QLatin1Char('p')) + tail;
}

// A frame of about 700 KB whose pad is Chinese, shifted so that Qt's 512 KiB cut falls inside
// a character.
QString chineseHubFrame(const QString& pad)
{
    // The pad is a parameter so that chineseHubPad() can build the frame with an empty one and
    // measure where the pad starts. Changing the head moves that place, and the pad adapts to it.
    const QString head = QStringLiteral(R"({"device_id":"dev-a","kind":"padded","payload":{"pad":")");
    const QString tail = QStringLiteral(R"("}})");
    return head + pad + tail;
}

// Works out how many one-byte letters must precede the three-byte characters for the cut to split
// one of them, then fills up to the wanted size.
QString chineseHubPad()
{
    const qint64 cut = 512 * 1024;
    // The search text is 7 characters long, so this is the offset of the pad's first byte: 48 + 7
    // = 55. From there to the cut are 524233 bytes, which leaves 1 when divided by 3, so with the
    // present head no filler letter is needed.
    const qint64 padAt = chineseHubFrame({}).indexOf(QStringLiteral("\"pad\":\"")) + 7;
    QString pad;
    // The cut lands on the second byte of a character.
    while ((cut - padAt - pad.size()) % 3 != 1)
        pad += u'p';
    // The size is measured in UTF-8 bytes, since a QString counts each of these characters as one.
    // Each round adds 10 characters, or 30 bytes, and the result is over 512 KiB but under 1 MiB,
    // so the frame is cut exactly once.
    while (pad.toUtf8().size() < 700 * 1024)
        pad += QStringLiteral("会话记录已同步到设备");
    return pad;
}

// A client against the fake hub with recorded callbacks.
struct HubClientRig {
    // The order of declaration matters: `scoped` is built from `clock`, and members are destroyed
    // in reverse, so the client goes before the tickets, the server and the clock it works with.
    FakeClock clock;
    ScopedClock scoped{clock};
    FakeWebSocketServer server;
    // dev-a may be controlled and observed, dev-o only observed, and any other id neither. The
    // client asks through lambdas that read these sets at the time of the question, so a test can
    // change them.
    QSet<QString> controllable{QStringLiteral("dev-a")};
    QSet<QString> observable{QStringLiteral("dev-a"), QStringLiteral("dev-o")};
    // Stays null unless a test sets it or start(true) makes an empty script, whose calls give no
    // ticket.
    std::shared_ptr<HubTicketScript> tickets;
    std::unique_ptr<HubClient> client;
    int authRejectedCalls = 0;
    QStringList invalidTokens;
    QList<Envelope> snapshotFrames;
    QList<Envelope> listenerFrames;

    // Clears lines left by an earlier test, which could otherwise satisfy a log check in this one.
    HubClientRig() { Log::resetForTesting(); }

    // Builds the client and connects it at once, so the gate, the tickets and the device sets must
    // be ready before the call. The callbacks capture `this`, so the rig must stay where it is
    // afterwards.
    void start(bool withTickets)
    {
        if (withTickets && !tickets)
            tickets = std::make_shared<HubTicketScript>();
        const HubConfig config{.hubUrl = server.url(QStringLiteral("/ws")).toString(),
                               .clientId = QStringLiteral("client-1"),
                               .token = QStringLiteral("cfg-token"),
                               .userId = QStringLiteral("user-9")};
        // Without tickets the provider is an empty function, and the client falls back to the
        // token of the configuration.
        client = std::make_unique<HubClient>(
            config, [this](const QString& id) { return controllable.contains(id); },
            [this](const QString& id) { return observable.contains(id); },
            withTickets ? hubTicketsFrom(tickets) : HubTicketProvider());
        // Registered before connect() so that no early frame can be missed.
        client->addEnvelopeListener([this](const Envelope& envelope) { listenerFrames.append(envelope); });
        client->connect([this] { ++authRejectedCalls; },
                        [this](const Envelope& envelope) { snapshotFrames.append(envelope); },
                        [this](const QString& token) { invalidTokens.append(token); });
    }

    // The hello of a connection, once the client sent it.
    Json helloOn(int connection)
    {
        // A hello that does not come gives a null Json. Comparing its dump then fails, and reading
        // a token string from it throws, so the calling test does not pass by accident.
        if (!server.waitForTexts(1, connection))
            return Json();
        return hubFrameJson(server.receivedTexts(connection).first());
    }

    // Sends a frame the listeners see and waits for it.
    bool ping(int connection = -1)
    {
        // The count is taken before sending, and any new listener frame ends the wait. Besides
        // proving that the link carries frames, tests use this as a barrier: frames sent earlier
        // on the same connection have been handled once it returns.
        const int before = listenerFrames.size();
        server.sendText(QStringLiteral(R"({"device_id":"dev-a","kind":"ping"})"), connection);
        return waitFor([&] { return listenerFrames.size() > before; });
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the one it is named after. Each test that needs a connection builds its own rig, so no state
// passes between rows.
class TestDeviceHubClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helloCarriesTheConfigurationOrTheTicket_data()
    {
        QTest::addColumn<bool>("withTickets");
        QTest::addColumn<QString>("token");
        QTest::newRow("configuration token") << false << QStringLiteral("cfg-token");
        QTest::newRow("ticket") << true << QStringLiteral("tk-1");
    }

    // Compares the whole hello, so an added, missing or reordered field fails. In both rows the
    // user id comes from the configuration; only the token changes.
    void helloCarriesTheConfigurationOrTheTicket()
    {
        QFETCH(bool, withTickets);
        QFETCH(QString, token);
        HubClientRig rig;
        // Set in both rows, but start(false) does not hand the script to the client.
        rig.tickets = std::make_shared<HubTicketScript>(HubTicketScript{.tokens = {QStringLiteral("tk-1")}});
        rig.start(withTickets);
        QVERIFY(rig.server.waitForConnections(1));
        const Json hello = rig.helloOn(0);
        Json expected = Json::object();
        expected["device_id"] = "client-1";
        expected["kind"] = "hello";
        expected["seq"] = 0;
        // The hello carries milliseconds, unlike command frames, whose `ts` is in seconds. The
        // clock has not moved since the start, so the value can be compared exactly.
        expected["ts"] = rig.clock.nowMs();
        expected["payload"] = Json::object();
        expected["payload"]["role"] = "client";
        expected["payload"]["token"] = token.toStdString();
        expected["payload"]["user_id"] = "user-9";
        QCOMPARE(QString::fromStdString(hello.dump()), QString::fromStdString(expected.dump()));
        // An open socket with the hello sent does not yet count as connected; the first frame from
        // the hub makes it so.
        QVERIFY(!rig.client->isConnected());
        QVERIFY(rig.ping());
        QVERIFY(rig.client->isConnected());
    }

    // Refuses each handshake until the delay has reached its ceiling, then lets one through to
    // show that a received frame starts the series over.
    void backoffDoublesToThirtyAndResetsOnAFrame()
    {
        HubClientRig rig;
        bool refusing = true;
        // The gate holds `refusing` by reference, so flipping the variable later changes the
        // answer to the next handshake.
        rig.server.setGate(
            [&](const FakeWebSocketServer::Handshake&) -> std::optional<FakeWebSocketServer::Refusal> {
                if (refusing)
                    return FakeWebSocketServer::Refusal{.status = 503};
                return std::nullopt;
            });
        rig.start(false);
        // Doubling 16 would give 32, which is capped at 30. The second 30 shows that the delay
        // stays there.
        const QList<int> delays{1, 2, 4, 8, 16, 30, 30};
        for (int i = 0; i < delays.size(); ++i) {
            const QString line = QStringLiteral("reconnect in %1s").arg(delays[i]);
            // Counts how often this delay came up earlier in the list, so that the wait is for a
            // new line. For the last entry `seen` is 1, and the loop waits for the second
            // "reconnect in 30s".
            const int seen = delays.mid(0, i).count(delays[i]);
            QVERIFY2(waitFor([&] { return hubLogCount(line) > seen; }), qPrintable(line));
            // One handshake from the start plus one for each delay already served. Stepping to 1
            // ms before the delay and then over it pins the moment exactly.
            QCOMPARE(rig.server.handshakes().size(), i + 1);
            rig.clock.advance(std::chrono::seconds(delays[i]) - 1ms);
            QCOMPARE(rig.server.handshakes().size(), i + 1);
            rig.clock.advance(1ms);
            QVERIFY(rig.server.waitForHandshakes(i + 2));
        }
        // The next attempt goes through; one frame brings the delay back to 1 s.
        QVERIFY(waitFor([&] { return hubLogCount(QStringLiteral("reconnect in 30s")) >= 3; }));
        // Flipped only after the third 30 s line, which means the eighth handshake has already
        // been refused and the next one is the first to be accepted.
        refusing = false;
        rig.clock.advance(30s);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        // The very first failure also logged "reconnect in 1s", so without this reset the check
        // below would pass on the old line.
        Log::resetForTesting();
        rig.server.close(-1, QWebSocketProtocol::CloseCodeGoingAway);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 1s")); }));
    }

    // The ping gives the link a last sign of life, after which the hub stays silent.
    void watchdogDropsASilentLinkAfterTwoMinutes()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        // Exactly 120 s of silence is still tolerated. The drop has to come after that and by 135
        // s; the test does not fix it more closely.
        rig.clock.advance(120s);
        QVERIFY(!hubLogHas(QStringLiteral("watchdog stale")));
        rig.clock.advance(15s);
        QVERIFY(hubLogHas(QStringLiteral("watchdog stale >120s → force reconnect")));
        // Reopened at once, not after a back-off.
        QVERIFY(rig.server.waitForConnections(2));
        QVERIFY(!hubLogHas(QStringLiteral("reconnect in")));
    }

    // The moment of renewal is the lifetime less 60 s: 61 - 60 = 1 and 600 - 60 = 540.
    void ticketIsRenewedAMinuteBeforeItExpires_data()
    {
        QTest::addColumn<int>("lifetimeSeconds");
        QTest::addColumn<int>("renewAfterSeconds");
        QTest::newRow("61 s left: after 1 s") << 61 << 1;
        QTest::newRow("10 min left: after 9 min") << 600 << 540;
    }

    // Approaches the renewal to within 1 ms, checks that nothing has happened, then crosses it.
    // Only the first ticket has the short lifetime, so the second does not come up for renewal at
    // once.
    void ticketIsRenewedAMinuteBeforeItExpires()
    {
        QFETCH(int, lifetimeSeconds);
        QFETCH(int, renewAfterSeconds);
        HubClientRig rig;
        rig.tickets = std::make_shared<HubTicketScript>(
            HubTicketScript{.tokens = {QStringLiteral("tk-1"), QStringLiteral("tk-2")},
                            .lifetime = std::chrono::seconds(lifetimeSeconds)});
        rig.start(true);
        QVERIFY(rig.server.waitForConnections(1));
        // Keep the link alive in steps shorter than the watchdog's limit.
        int elapsed = 0;
        // Stops early enough to leave a remainder for the exact step below. For 540 it takes 8
        // steps to 480 s and leaves 60; for 1 it takes none and leaves 1.
        while (elapsed + 60 <= renewAfterSeconds - 1) {
            QVERIFY(rig.ping());
            rig.clock.advance(60s);
            elapsed += 60;
        }
        QVERIFY(rig.ping());
        const int rest = renewAfterSeconds - elapsed;
        if (rest > 0)
            rig.clock.advance(std::chrono::seconds(rest) - 1ms);
        QVERIFY(!hubLogHas(QStringLiteral("ticket nearing expiry")));
        QCOMPARE(rig.tickets->calls, 1);
        rig.clock.advance(1ms);
        QVERIFY(hubLogHas(QStringLiteral("ticket nearing expiry → smooth reconnect")));
        QVERIFY(rig.server.waitForConnections(2));
        // The new ticket was fetched with a second call, and the hello on the second connection
        // must carry it rather than the old one.
        QCOMPARE(rig.tickets->calls, 2);
        QCOMPARE(QString::fromStdString(rig.helloOn(1)["payload"]["token"].get<std::string>()),
                 QStringLiteral("tk-2"));
    }

    // A ticket with no more than the renewal lead left is not used: the link backs off and asks
    // again, rather than opening, renewing at once and asking again without pause.
    void ticketsThatCannotOutlastTheLeadAreRefused_data()
    {
        QTest::addColumn<int>("lifetimeSeconds");
        // Exactly 60 s is refused too, while the renewal test above shows that 61 s is accepted.
        QTest::newRow("60 s left") << 60;
        QTest::newRow("45 s left") << 45;
        QTest::newRow("expired") << -5;
    }

    // The first three calls give tickets too short to use, and the fourth gives one of 10 minutes.
    void ticketsThatCannotOutlastTheLeadAreRefused()
    {
        QFETCH(int, lifetimeSeconds);
        HubClientRig rig;
        rig.tickets = std::make_shared<HubTicketScript>(
            HubTicketScript{.tokens = {QStringLiteral("tk-1"), QStringLiteral("tk-2"), QStringLiteral("tk-3"),
                                       QStringLiteral("tk-4")},
                            .lifetime = std::chrono::seconds(lifetimeSeconds),
                            .shortTickets = 3});
        rig.start(true);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 1s")); }));
        QVERIFY(hubLogHas(QStringLiteral("ticket expires within 60s → back off")));
        // A small step and a run of the event loop would bring out an immediate second request.
        // There must be none, and no socket may have been opened for the refused ticket.
        rig.clock.advance(1ms);
        drainEvents();
        QCOMPARE(rig.tickets->calls, 1);
        QCOMPARE(rig.server.handshakes().size(), 0);

        // Completes the first second, of which 1 ms has already passed. Refused tickets lengthen
        // the delay like failed connections: 1, 2, then 4 s.
        rig.clock.advance(1s - 1ms);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 2s")); }));
        QCOMPARE(rig.tickets->calls, 2);
        rig.clock.advance(2s);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 4s")); }));
        QCOMPARE(rig.tickets->calls, 3);
        QCOMPARE(hubLogCount(QStringLiteral("ticket expires within 60s")), 3);
        QCOMPARE(rig.server.handshakes().size(), 0);

        // A ticket with time to spare opens the link.
        rig.clock.advance(4s);
        QVERIFY(rig.server.waitForConnections(1));
        QCOMPARE(rig.tickets->calls, 4);
        QCOMPARE(QString::fromStdString(rig.helloOn(0)["payload"]["token"].get<std::string>()),
                 QStringLiteral("tk-4"));
        QVERIFY(rig.ping());
        // One minute later neither the renewal, due after 9 minutes, nor the watchdog may disturb
        // the link.
        rig.clock.advance(60s);
        drainEvents();
        QCOMPARE(rig.tickets->calls, 4);
        QCOMPARE(rig.server.connectionCount(), 1);
    }

    // How the fake hub cuts a message: whole in one frame, or in small fragments.
    void messageOverTheBoundClosesWith1009AndBacksOff_data()
    {
        QTest::addColumn<quint64>("frameBytes");
        // The single frame breaks a limit by itself. In fragments of 1 MiB no frame is too large:
        // 16 of them fill the bound exactly, and the last one, of 1 byte, takes the total over it.
        QTest::newRow("one frame") << quint64(HubClient::kMaxIncomingMessageBytes + 1);
        QTest::newRow("1 MiB fragments") << quint64(1024 * 1024);
    }

    void messageOverTheBoundClosesWith1009AndBacksOff()
    {
        QFETCH(quint64, frameBytes);
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        // The ping's frame is already in the list, so the final check is that this number has not
        // grown.
        const int heard = rig.listenerFrames.size();

        rig.server.sendTextInFrames(hubFrameOfSize(HubClient::kMaxIncomingMessageBytes + 1), frameBytes, 0);
        QVERIFY(rig.server.waitForDisconnected(0, kLargeMessageWait));
        // The code the server received, which shows that the client closed the link itself and
        // gave the reason.
        QCOMPARE(rig.server.peerCloseCode(0), QWebSocketProtocol::CloseCodeTooMuchData);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 1s")); }, kLargeMessageWait));
        QVERIFY(hubLogHas(QStringLiteral("ws closed code=1009 ")));
        QVERIFY(hubLogHas(QStringLiteral("message over 16777216 bytes → reconnect")));
        QVERIFY(!rig.client->isConnected());

        rig.clock.advance(1s - 1ms);
        drainEvents();
        QCOMPARE(rig.server.connectionCount(), 1);
        rig.clock.advance(1ms);
        // No ping is sent on this connection on purpose, since an accepted frame would put the
        // delay back to 1 s and hide what the next step checks.
        QVERIFY(rig.server.waitForConnections(2));
        // The refused message reset nothing: the next one waits twice as long.
        rig.server.sendTextInFrames(hubFrameOfSize(HubClient::kMaxIncomingMessageBytes + 1), frameBytes, 1);
        QVERIFY(rig.server.waitForDisconnected(1, kLargeMessageWait));
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 2s")); }, kLargeMessageWait));
        QCOMPARE(rig.listenerFrames.size(), heard);
        QCOMPARE(rig.authRejectedCalls, 0);
    }

    // One frame of exactly the bound meets both limits, the frame's and the message's (a
    // 16 MiB parse is slow in a sanitized build, so there is no second row in fragments).
    void messageAtTheBoundIsDelivered()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        const QString frame = hubFrameOfSize(HubClient::kMaxIncomingMessageBytes);
        // Guards the test itself: were the frame one byte short or over, the result would say
        // nothing about the bound.
        QCOMPARE(frame.toUtf8().size(), HubClient::kMaxIncomingMessageBytes);
        rig.server.sendTextInFrames(frame, quint64(HubClient::kMaxIncomingMessageBytes), 0);
        QVERIFY(waitFor([&] { return rig.listenerFrames.size() == 1; }, kLargeMessageWait));
        const Json* pad = rig.listenerFrames.first().payloadField("pad");
        QVERIFY(pad != nullptr && pad->is_string());
        // The JSON around the pad takes 58 bytes, so the pad falls short of the bound by less than
        // 100 if it arrived uncut.
        QVERIFY(pad->get_ref<const std::string&>().size()
                > size_t(HubClient::kMaxIncomingMessageBytes - 100));
        QVERIFY(rig.client->isConnected());
        QVERIFY(rig.server.isConnected(0));
        QCOMPARE(rig.server.connectionCount(), 1);
    }

    // The hub's server cuts a long message in 512 KiB frames, where a frame may end inside a
    // character; the message still arrives whole.
    void aChineseMessageCutInsideACharacterArrives()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        const QString pad = chineseHubPad();
        const QByteArray frame = chineseHubFrame(pad).toUtf8();
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Finding one at the start of the
        // second frame proves that the cut really splits a character; otherwise the test would
        // pass without testing it.
        QCOMPARE(quint8(frame.at(512 * 1024)) & 0xC0, 0x80);
        rig.server.sendTextInFrames(chineseHubFrame(pad), 512 * 1024, 0);
        QVERIFY(waitFor([&] { return rig.listenerFrames.size() == 1; }, kLargeMessageWait));
        const Json* received = rig.listenerFrames.first().payloadField("pad");
        QVERIFY(received != nullptr && received->is_string());
        QVERIFY(QString::fromStdString(received->get<std::string>()) == pad);
        QVERIFY(rig.client->isConnected());
        QCOMPARE(rig.server.connectionCount(), 1);
    }

    // The first close with 1008 "unauthorized" reports the token as invalid and fetches another
    // ticket at once, with no clock step. A second such close, before the new connection has
    // received a frame, ends the client.
    void unauthorizedCloseReexchangesOnceThenRejects()
    {
        HubClientRig rig;
        rig.tickets = std::make_shared<HubTicketScript>(HubTicketScript{
            .tokens = {QStringLiteral("tk-1"), QStringLiteral("tk-2"), QStringLiteral("tk-3")}});
        rig.start(true);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        rig.server.close(0, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
        QVERIFY(rig.server.waitForConnections(2));
        QCOMPARE(rig.invalidTokens, QStringList{QStringLiteral("tk-1")});
        QCOMPARE(QString::fromStdString(rig.helloOn(1)["payload"]["token"].get<std::string>()),
                 QStringLiteral("tk-2"));
        QCOMPARE(rig.authRejectedCalls, 0);

        rig.server.close(1, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
        QVERIFY(waitFor([&] { return rig.authRejectedCalls > 0; }));
        QCOMPARE(rig.invalidTokens, (QStringList{QStringLiteral("tk-1"), QStringLiteral("tk-2")}));
        QVERIFY(!rig.client->isEnabled());
        QVERIFY(hubLogHas(
            QStringLiteral("auth rejected (1008 unauthorized (no re-exchange left)) → stop reconnect")));
        // Far longer than the 30 s ceiling of the back-off, so a reconnect timer left running
        // would show up here. The third token stays unused, which the call count of 2 confirms.
        rig.clock.advance(300s);
        drainEvents();
        QCOMPARE(rig.authRejectedCalls, 1);
        QCOMPARE(rig.tickets->calls, 2);
        QCOMPARE(rig.server.connectionCount(), 2);
    }

    // Following an unauthorized close, a failed exchange ends the client just as a missing ticket
    // does, with the same reason. An exchange that fails at first connect backs off instead, as
    // ticketFailureBacksOffAndEmptyTicketRejects shows.
    void reexchangeEndsTheClientWhenItBringsNothingNew_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the rejected ticket again")
            << QStringLiteral("tk-1") << QStringLiteral("re-exchange returned the rejected ticket");
        QTest::newRow("no ticket") << QString()
                                   << QStringLiteral("post-1008 re-exchange produced no credential");
        QTest::newRow("exchange fails")
            << QStringLiteral("!") << QStringLiteral("post-1008 re-exchange produced no credential");
    }

    void reexchangeEndsTheClientWhenItBringsNothingNew()
    {
        QFETCH(QString, second);
        QFETCH(QString, reason);
        HubClientRig rig;
        // A null or "!" second entry plays the fruitless exchange, and repeating tk-1 plays a
        // provider that hands back what the hub has just refused.
        rig.tickets =
            std::make_shared<HubTicketScript>(HubTicketScript{.tokens = {QStringLiteral("tk-1"), second}});
        rig.start(true);
        QVERIFY(rig.server.waitForConnections(1));
        rig.server.close(0, QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
        QVERIFY(waitFor([&] { return rig.authRejectedCalls > 0; }));
        QVERIFY(hubLogHas(QStringLiteral("auth rejected (") + reason + QStringLiteral(")")));
        QCOMPARE(rig.server.connectionCount(), 1);
    }

    // Only code 1008 together with the reason "unauthorized" counts as a rejection. Either one
    // alone leads to an ordinary reconnect, and so does a link that ends without a close; code 0
    // marks that row.
    void otherClosesReconnectWithoutLimit_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::newRow("1008 other reason") << 1008 << QStringLiteral("policy");
        QTest::newRow("1011") << 1011 << QStringLiteral("unauthorized");
        QTest::newRow("abrupt end") << 0 << QString();
    }

    void otherClosesReconnectWithoutLimit()
    {
        QFETCH(int, code);
        QFETCH(QString, reason);
        HubClientRig rig;
        rig.tickets = std::make_shared<HubTicketScript>(
            HubTicketScript{.tokens = {QStringLiteral("tk-1"), QStringLiteral("tk-2")}});
        rig.start(true);
        QVERIFY(rig.server.waitForConnections(1));
        if (code == 0)
            rig.server.drop(0);
        else
            rig.server.close(0, QWebSocketProtocol::CloseCode(code), reason);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 1s")); }));
        // The token must not be reported as invalid, since these closes say nothing against it.
        QVERIFY(rig.invalidTokens.isEmpty());
        rig.clock.advance(1s);
        QVERIFY(rig.server.waitForConnections(2));
        QCOMPARE(rig.authRejectedCalls, 0);
    }

    // The two outcomes are kept apart: an exchange that throws may work later and is retried after
    // 1 s, while a provider that answers without a ticket ends the client at once.
    void ticketFailureBacksOffAndEmptyTicketRejects()
    {
        HubClientRig rig;
        rig.tickets =
            std::make_shared<HubTicketScript>(HubTicketScript{.tokens = {QStringLiteral("!"), QString()}});
        rig.start(true);
        QVERIFY(waitFor([&] { return hubLogHas(QStringLiteral("reconnect in 1s")); }));
        QVERIFY(hubLogHas(QStringLiteral("ticket exchange failed: ")));
        rig.clock.advance(1s);
        QVERIFY(waitFor([&] { return rig.authRejectedCalls == 1; }));
        QVERIFY(hubLogHas(QStringLiteral("auth rejected (ticket provider returned no credential)")));
        // No socket may be opened in either case, as there was no token to send.
        QCOMPARE(rig.server.connectionCount(), 0);
    }

    // Sends one frame for each routing rule and compares both lists in full, so a frame that
    // reaches the wrong consumer fails as surely as one that is lost.
    void framesGoToTheirOwnConsumers()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        // The projection frames and the snapshot go to the snapshot callback only. Transcript
        // chunks, and results of request_transcript, pass only for observable devices, so those of
        // dev-x vanish, while its result for "stop" still reaches the listeners.
        const QStringList frames{
            QStringLiteral(R"({"device_id":"","kind":"projection_begin","payload":{"projection_id":1}})"),
            QStringLiteral(R"({"device_id":"dev-a","kind":"full_snapshot","payload":{}})"),
            QStringLiteral(R"({"device_id":"","kind":"projection_end","payload":{"projection_id":1}})"),
            QStringLiteral(R"({"device_id":"host","kind":"praxen_event","payload":{}})"),
            QStringLiteral("not json"),
            QStringLiteral(R"({"device_id":"dev-x","kind":"transcript_chunk"})"),
            QStringLiteral(R"({"device_id":"dev-o","kind":"transcript_chunk"})"),
            QStringLiteral(
                R"({"device_id":"dev-x","kind":"command_result","payload":{"op":"request_transcript"}})"),
            QStringLiteral(R"({"device_id":"dev-x","kind":"command_result","payload":{"op":"stop"}})"),
        };
        for (const QString& frame : frames)
            rig.server.sendText(frame);
        // Messages on one connection arrive in order, so once this marker is heard the client has
        // dealt with the frames before it, including those it dropped without a trace.
        rig.server.sendText(QStringLiteral(R"({"device_id":"end","kind":"marker"})"));
        QVERIFY(waitFor(
            [&] { return !rig.listenerFrames.isEmpty() && rig.listenerFrames.last().deviceId == "end"; }));
        QStringList snapshotKinds;
        for (const Envelope& e : rig.snapshotFrames)
            snapshotKinds << e.kind;
        QCOMPARE(snapshotKinds,
                 (QStringList{QStringLiteral("projection_begin"), QStringLiteral("full_snapshot"),
                              QStringLiteral("projection_end")}));
        QStringList listened;
        for (const Envelope& e : rig.listenerFrames)
            listened << e.kind + QLatin1Char('@') + e.deviceId;
        QCOMPARE(listened,
                 (QStringList{QStringLiteral("praxen_event@host"), QStringLiteral("transcript_chunk@dev-o"),
                              QStringLiteral("command_result@dev-x"), QStringLiteral("marker@end")}));
        QVERIFY(hubLogHas(QStringLiteral("drop malformed frame")));
    }

    // A result completes a command only if both the correlation id and the device match.
    void commandsAreMatchedToTheirTargetsResult()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        Json payload = Json::object();
        payload["text"] = "hi";
        // collectOutcome() gathers the task's result here while the test goes on, since the test
        // itself has to play the hub's answer.
        auto outcome = std::make_shared<detail::TaskOutcome<std::optional<Envelope>>>();
        detail::collectOutcome(
            rig.client->sendCommandForResult(QStringLiteral("send_text"), payload, QStringLiteral("dev-a")),
            outcome);
        QVERIFY(rig.server.waitForTexts(2));
        // Index 0 is the hello, so the command is the second text.
        const Json command = hubFrameJson(rig.server.receivedTexts().at(1));
        const QString corr = QString::fromStdString(command["corr_id"].get<std::string>());
        QVERIFY(corr.startsWith(QStringLiteral("c-")));
        // The id ends in a counter that starts at 0 for the client's first command.
        QVERIFY(corr.endsWith(QStringLiteral("-0")));
        // The text is compared with its key order, and an unused session id is sent as an empty
        // string. The time is in whole seconds here.
        QCOMPARE(
            QString::fromStdString(command.dump()),
            QStringLiteral(
                R"({"device_id":"dev-a","kind":"send_text","seq":0,"ts":%1,"session_id":"","corr_id":"%2","payload":{"text":"hi"}})")
                .arg(rig.clock.nowMs() / 1000)
                .arg(corr));
        // A result under the right id from another device does not count.
        rig.server.sendText(
            QStringLiteral(
                R"({"device_id":"dev-b","kind":"command_result","corr_id":"%1","payload":{"op":"send_text"}})")
                .arg(corr));
        // The ping is the first frame, so the second is the foreign result. Waiting for it proves
        // that the client has handled it before the command is checked as still open; it reached
        // the listeners all the same.
        QVERIFY(waitFor([&] { return rig.listenerFrames.size() >= 2; }));
        QVERIFY(!outcome->done);
        rig.server.sendText(
            QStringLiteral(
                R"({"device_id":"dev-a","kind":"command_result","corr_id":"%1","payload":{"op":"send_text","ok":true}})")
                .arg(corr));
        QVERIFY(waitFor([&] { return outcome->done; }));
        // The outer value tells that the task returned one, the inner that it holds an envelope
        // rather than the empty result of a timeout.
        QVERIFY(outcome->value && *outcome->value);
        const Envelope& result = **outcome->value;
        QVERIFY(result.payloadField("ok") != nullptr && *result.payloadField("ok") == true);
    }

    void commandsTimeOutWithoutAResult_data()
    {
        QTest::addColumn<QString>("resultDevice");
        QTest::addColumn<QString>("op");
        // Here the right device answers with the right id, but the device is not observable, so
        // the transcript result is dropped and the command runs into its timeout.
        QTest::newRow("transcript of a device not observable")
            << QStringLiteral("dev-a") << QStringLiteral("request_transcript");
        QTest::newRow("no answer") << QString() << QString();
    }

    void commandsTimeOutWithoutAResult()
    {
        QFETCH(QString, resultDevice);
        QFETCH(QString, op);
        HubClientRig rig;
        // dev-a stays controllable, so the command is still sent; only its transcript is withheld.
        rig.observable.clear();
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        auto outcome = std::make_shared<detail::TaskOutcome<std::optional<Envelope>>>();
        detail::collectOutcome(rig.client->sendCommandForResult(op.isEmpty() ? QStringLiteral("stop") : op,
                                                                Json::object(), QStringLiteral("dev-a"),
                                                                QStringLiteral("s1"), 5s),
                               outcome);
        QVERIFY(rig.server.waitForTexts(2));
        if (!resultDevice.isEmpty()) {
            const Json command = hubFrameJson(rig.server.receivedTexts().at(1));
            rig.server.sendText(
                QStringLiteral(
                    R"({"device_id":"%1","kind":"command_result","corr_id":"%2","payload":{"op":"%3"}})")
                    .arg(resultDevice, QString::fromStdString(command["corr_id"].get<std::string>()), op));
            // Makes sure the result has been handled before time moves on. Pings still get
            // through, as this kind is not tied to the observable devices.
            QVERIFY(rig.ping());
        }
        rig.clock.advance(5s - 1ms);
        QVERIFY(!outcome->done);
        rig.clock.advance(1ms);
        QVERIFY(waitFor([&] { return outcome->done; }));
        // A timeout is a normal return with an empty optional, not an exception.
        QVERIFY(outcome->value && !*outcome->value);
        QVERIFY(hubLogHas(QStringLiteral("cmd timeout kind=")));
    }

    // A device that is only observable gets a failed command_result made by the client itself, so
    // callers handle it like an answer from the device.
    void readOnlyDevicesAreRefusedLocally()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        QVERIFY(rig.ping());
        const std::optional<Envelope> result = awaitTask(rig.client->sendCommandForResult(
            QStringLiteral("stop"), Json::object(), QStringLiteral("dev-o"), QStringLiteral("s1")));
        QVERIFY(result);
        QCOMPARE(
            result->toFrameText(),
            QStringLiteral(
                R"({"device_id":"dev-o","kind":"command_result","seq":0,"ts":%1,"session_id":"s1","payload":{"op":"stop","ok":false,"error":"只读设备不可操作"}})")
                .arg(rig.clock.nowMs() / 1000));
        // Runs the event loop for a round trip, so that a command sent by mistake could arrive.
        // The one text received is the hello.
        QVERIFY(rig.ping());
        QCOMPARE(rig.server.receivedTexts().size(), 1);
    }

    void suspensionIgnoresFramesAndResumeReopens()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        // Without a suspension before it, resuming must leave the running connection alone.
        rig.client->resumeAfterIdentityRefresh();
        QCOMPARE(rig.server.connectionCount(), 1);
        QVERIFY(rig.ping());
        rig.client->suspendForIdentityRefresh();
        QVERIFY(!rig.client->isEnabled());
        QVERIFY(!rig.client->isConnected());
        // Sent while the server may still see the socket as open, to show that frames arriving
        // after the suspension are ignored.
        rig.server.sendText(QStringLiteral(R"({"device_id":"dev-a","kind":"late"})"), 0);
        QVERIFY(rig.server.waitForDisconnected(0));
        drainEvents();
        // The one frame is the ping from before the suspension.
        QCOMPARE(rig.listenerFrames.size(), 1);
        rig.clock.advance(300s);
        QCOMPARE(rig.server.connectionCount(), 1);
        // Opens the second connection without any clock step, so resuming does not wait for a
        // back-off.
        rig.client->resumeAfterIdentityRefresh();
        QVERIFY(rig.client->isEnabled());
        QVERIFY(rig.server.waitForConnections(2));
    }

    // Encrypted wss may go to any host, plain ws only to the local machine by address or by name.
    // Other schemes and an empty URL are refused.
    void helloNeverGoesOutInTheClear_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("wss") << QStringLiteral("wss://hub.example.com/ws") << true;
        QTest::newRow("ws remote") << QStringLiteral("ws://hub.example.com/ws") << false;
        QTest::newRow("ws loopback v4") << QStringLiteral("ws://127.0.0.1:9/ws") << true;
        QTest::newRow("ws loopback v6") << QStringLiteral("ws://[::1]:9/ws") << true;
        QTest::newRow("ws localhost") << QStringLiteral("ws://localhost:9/ws") << true;
        QTest::newRow("https") << QStringLiteral("https://hub.example.com/ws") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void helloNeverGoesOutInTheClear()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // A static check on the URL alone, so no connection is tried and the hosts and ports need
        // not exist.
        QCOMPARE(HubClient::isHubUrlAllowed(QUrl(url)), allowed);
    }

    // Unlike a suspension, close() cannot be undone by a request to reconnect, and no timer may
    // bring the link back.
    void closeStopsForGood()
    {
        HubClientRig rig;
        rig.start(false);
        QVERIFY(rig.server.waitForConnections(1));
        rig.client->close();
        QVERIFY(rig.server.waitForDisconnected(0));
        rig.client->forceReconnect();
        rig.clock.advance(300s);
        drainEvents();
        QCOMPARE(rig.server.connectionCount(), 1);
        QVERIFY(!rig.client->isEnabled());
    }
};

// Supplies the main function with an application object, whose event loop the sockets need. The
// moc file has to be included below because the Q_OBJECT class is defined in a source file, not in
// a header.
QTEST_MAIN(TestDeviceHubClient)
#include "tst_device_hub_client.moc"
