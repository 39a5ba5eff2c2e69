// The Praxen chat feed: which hub events it takes, how replies of one turn merge, and the
// thinking, error and unread state.
#include "state/devicehub/praxen_chat_controller.h"

#include <QSignalSpy>
#include <QTest>

using namespace vandrel;

namespace {

// Stands in for the hub client's listener set.
struct ChatFeedListeners {
    // Keyed by id in an ordered map, so deliveries reach the listeners in the order they were
    // added.
    std::map<EnvelopeListenerId, EnvelopeListener> listeners;
    EnvelopeListenerId next = 1;
    // Counts calls of the remover, not entries erased, so a second call for an id already gone
    // still shows.
    int removals = 0;

    // The function handed out captures this hub by pointer, so the hub must outlive the controller
    // that holds it. The tests declare the hub before the feed, which destroys the feed first.
    PraxenChatController::AddListener adder()
    {
        return [this](EnvelopeListener listener) {
            // The listener is stored under the current value and the same value is then returned,
            // so the id the controller holds is the map key. Ids only grow and are not reused
            // after a removal.
            listeners.emplace(next, std::move(listener));
            return next++;
        };
    }
    PraxenChatController::RemoveListener remover()
    {
        return [this](EnvelopeListenerId id) {
            ++removals;
            listeners.erase(id);
        };
    }
    // The payload is JSON text and must parse. The kind defaults to the one the feed takes;
    // foreignEventsChangeNothing passes another.
    void deliver(const QString& deviceId, const QString& payload,
                 const QString& kind = QStringLiteral("praxen_event"))
    {
        const Envelope envelope{
            .deviceId = deviceId, .kind = kind, .payload = Json::parse(payload.toStdString())};
        // Iterates over a copy, so a listener that adds or removes handlers while it runs cannot
        // invalidate the loop.
        const auto copy = listeners;
        for (const auto& [id, listener] : copy)
            listener(envelope);
    }
};

std::unique_ptr<PraxenChatController> chatFeedFor(ChatFeedListeners& hub)
{
    // The feed belongs to device host-1 and staff 42, the values the event helpers put in by
    // default. The command sender is default constructed because these tests only receive.
    return std::make_unique<PraxenChatController>(hub.adder(), QStringLiteral("host-1"), hub.remover(),
                                                  PraxenChatController::CommandSender(),
                                                  QStringLiteral("42"));
}

QString chatFeedEvent(const QString& event, const QString& extra = QString())
{
    // `extra` is raw JSON members without a leading comma, which is added here only when there is
    // something to append. Both values go into one arg() call, so a percent sign followed by a
    // digit inside `extra` is not taken for a placeholder.
    return QStringLiteral(R"({"staff_id":"42","conversation_id":"lumadeck:direct:42","event":"%1"%2})")
        .arg(event, extra.isEmpty() ? QString() : QStringLiteral(",") + extra);
}

// One reply of `chars` characters, all the letter of `index`, for turn `turn` (none when empty).
void deliverChatFeedReply(ChatFeedListeners& hub, int index, int chars, const QString& turn)
{
    // Built as a JSON object instead of text, since replies here can be as large as the whole text
    // bound. It carries no conversation_id, and the feed takes it all the same.
    Json payload = Json::object();
    payload["staff_id"] = "42";
    payload["event"] = "message";
    // The key is left out, not sent empty: a reply without a turn is never merged with another.
    if (!turn.isEmpty())
        payload["turn_id"] = turn.toStdString();
    // Index 0 gives a run of 'a' and index 27 a run of 'b', so the bounds test can read the index
    // back modulo 26 from the first letter.
    payload["data"] = Json{{"message", std::string(size_t(chars), char('a' + index % 26))}};
    const Envelope envelope{
        .deviceId = QStringLiteral("host-1"), .kind = QStringLiteral("praxen_event"), .payload = payload};
    const auto copy = hub.listeners;
    for (const auto& [id, listener] : copy)
        listener(envelope);
}

QStringList chatFeedTexts(const PraxenChatController& feed)
{
    QStringList texts;
    for (const PraxenMessage& message : feed.messages())
        texts << message.text;
    return texts;
}

} // namespace

class TestPraxenChatController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers merging by turn, the unread count and the number of change signals in one sequence,
    // so each expected count includes what the deliveries before it did.
    void repliesOfOneTurnReplaceEachOther()
    {
        ChatFeedListeners hub;
        auto feed = chatFeedFor(hub);
        // This must equal the conversation_id fixed in chatFeedEvent, otherwise its events would
        // be dropped as belonging to another conversation.
        QCOMPARE(feed->conversationId(), QStringLiteral("lumadeck:direct:42"));
        QSignalSpy changed(feed.get(), &PraxenChatController::changed);
        hub.deliver(QStringLiteral("host-1"), chatFeedEvent(QStringLiteral("thinking")));
        QVERIFY(feed->isThinking());
        hub.deliver(
            QStringLiteral("host-1"),
            chatFeedEvent(QStringLiteral("message"),
                          R"("turn_id":"t1","data":{"message":"a"},"created_at":"2026-03-14T10:00:00Z")"));
        // Same turn, longer text, no created_at: the text is replaced in place, while the time
        // from the first delivery stays, as the createdAt check below shows.
        hub.deliver(QStringLiteral("host-1"),
                    chatFeedEvent(QStringLiteral("message"), R"("turn_id":"t1","data":{"message":"ab"})"));
        QCOMPARE(chatFeedTexts(*feed), QStringList{QStringLiteral("ab")});
        // Two deliveries of one turn are one unread reply.
        QCOMPARE(feed->unreadCount(), 1);
        QVERIFY(!feed->isThinking());
        QCOMPARE(feed->messages().first().createdAt,
                 std::optional<QDateTime>(QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC)));
        QVERIFY(feed->messages().first().isOutbound());
        QCOMPARE(feed->messages().first().state, PraxenMsgState::sent);
        // One signal for each delivery so far: thinking, "a", and "ab" replacing it.
        QCOMPARE(changed.count(), 3);
        // Without a turn_id nothing ties two replies together, so equal texts stay two messages.
        hub.deliver(QStringLiteral("host-1"),
                    chatFeedEvent(QStringLiteral("message"), R"("data":{"message":"x"})"));
        hub.deliver(QStringLiteral("host-1"),
                    chatFeedEvent(QStringLiteral("message"), R"("data":{"message":"x"})"));
        QCOMPARE(chatFeedTexts(*feed),
                 (QStringList{QStringLiteral("ab"), QStringLiteral("x"), QStringLiteral("x")}));
        feed->setVisible(true);
        hub.deliver(QStringLiteral("host-1"),
                    chatFeedEvent(QStringLiteral("message"), R"("data":{"content":"seen"})"));
        // The count was already 3, one for turn t1 and two for the "x" replies. Showing the feed
        // does not clear it, and a reply that arrives while the feed is visible does not add to
        // it.
        QCOMPARE(feed->unreadCount(), 3);
    }

    // Each row gives the raw JSON of `data` and the text expected from it. An empty text means the
    // event must be ignored altogether.
    void replyTextComesFromItsShapes_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("message text") << QStringLiteral(R"({"message":"m"})") << QStringLiteral("m");
        QTest::newRow("message object text")
            << QStringLiteral(R"({"message":{"text":"x"}})") << QStringLiteral("x");
        // When a message object has both members, `content` wins over `text`.
        QTest::newRow("message object content first")
            << QStringLiteral(R"({"message":{"content":"c","text":"x"}})") << QStringLiteral("c");
        QTest::newRow("content") << QStringLiteral(R"({"content":"y"})") << QStringLiteral("y");
        QTest::newRow("empty message") << QStringLiteral(R"({"message":""})") << QString();
        // A number is not converted to "5"; it counts as no text.
        QTest::newRow("number") << QStringLiteral(R"({"message":{"content":5}})") << QString();
        QTest::newRow("nothing") << QStringLiteral(R"({})") << QString();
        QTest::newRow("data not an object") << QStringLiteral(R"("m")") << QString();
    }

    void replyTextComesFromItsShapes()
    {
        QFETCH(QString, data);
        QFETCH(QString, text);
        ChatFeedListeners hub;
        auto feed = chatFeedFor(hub);
        // Thinking is switched on before the spy exists, so it adds no signal to the count and its
        // state afterwards tells whether the reply was taken.
        hub.deliver(QStringLiteral("host-1"), chatFeedEvent(QStringLiteral("thinking")));
        QSignalSpy changed(feed.get(), &PraxenChatController::changed);
        hub.deliver(QStringLiteral("host-1"),
                    chatFeedEvent(QStringLiteral("message"), QStringLiteral(R"("data":)") + data));
        // A reply with text adds one message, signals once and ends thinking. One without text
        // does none of these, so the feed goes on showing that an answer is awaited.
        QCOMPARE(chatFeedTexts(*feed), text.isEmpty() ? QStringList() : QStringList{text});
        QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
        QCOMPARE(feed->isThinking(), text.isEmpty());
    }

    // Replies go in as (turn, characters); the feed keeps the newest within both bounds. A kept
    // reply is named by its index and length, since its text is that index's letter repeated.
    void feedKeepsTheNewestWithinItsBounds_data()
    {
        // `turns` and `sizes` run in parallel, one entry for each reply. `kept` holds
        // "index:length" names, oldest first.
        QTest::addColumn<QStringList>("turns");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("unread");

        constexpr int kCap = int(PraxenChatController::kMaxMessages);
        // Characters are held as two bytes each; three thirds leave room for two more.
        constexpr int kCapChars = int(PraxenChatController::kMaxTextBytes / 2);
        constexpr int kThird = kCapChars / 3;
        QStringList many;
        QList<int> ones;
        QStringList newest;
        // Sends kCap + 1 replies of one character and expects indexes 1 to kCap, with only index 0
        // dropped.
        for (int i = 0; i < kCap + 1; ++i) {
            many << QString();
            ones << 1;
            if (i > 0)
                newest << QStringLiteral("%1:1").arg(i);
        }
        // The unread count is kCap and not kCap + 1: a reply pushed out of the feed stops counting
        // as unread.
        QTest::newRow("count: one past the bound drops the oldest") << many << ones << newest << kCap;
        QTest::newRow("text: three thirds fit")
            << QStringList{QString(), QString(), QString()} << QList<int>{kThird, kThird, kThird}
            << QStringList{QStringLiteral("0:%1").arg(kThird), QStringLiteral("1:%1").arg(kThird),
                           QStringLiteral("2:%1").arg(kThird)}
            << 3;
        // The fourth reply is one character longer than the room the three thirds leave, so
        // exactly one old reply has to go.
        QTest::newRow("text: a fourth pushes the first out")
            << QStringList{QString(), QString(), QString(), QString()}
            << QList<int>{kThird, kThird, kThird, kCapChars - 3 * kThird + 1}
            << QStringList{QStringLiteral("1:%1").arg(kThird), QStringLiteral("2:%1").arg(kThird),
                           QStringLiteral("3:%1").arg(kCapChars - 3 * kThird + 1)}
            << 3;
        // The newest reply is kept even when it alone exceeds the text bound, so pruning must stop
        // at one message and textBytes() can be above kMaxTextBytes.
        QTest::newRow("text: one reply past the bound stays alone")
            << QStringList{QString(), QString()} << QList<int>{1, kCapChars + 1}
            << QStringList{QStringLiteral("1:%1").arg(kCapChars + 1)} << 1;
        // The third reply, of turn t1, replaces the second and grows it past what the bound leaves.
        QTest::newRow("text: a growing turn pushes older replies out")
            << QStringList{QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("t1")}
            << QList<int>{kThird, kThird, kCapChars - kThird + 1}
            << QStringList{QStringLiteral("2:%1").arg(kCapChars - kThird + 1)} << 1;
    }

    void feedKeepsTheNewestWithinItsBounds()
    {
        QFETCH(QStringList, turns);
        QFETCH(QList<int>, sizes);
        QFETCH(QStringList, kept);
        QFETCH(int, unread);
        ChatFeedListeners hub;
        auto feed = chatFeedFor(hub);
        for (int i = 0; i < sizes.size(); ++i)
            deliverChatFeedReply(hub, i, sizes[i], turns[i]);

        QStringList names;
        qint64 bytes = 0;
        for (const PraxenMessage& message : feed->messages()) {
            // Reading the first character needs a text that is not empty, so no row may use a size
            // of 0.
            const int index = message.text.at(0).unicode() - 'a';
            names << QStringLiteral("%1:%2").arg(index).arg(message.text.size());
            bytes += message.text.size() * 2;
        }
        // Letters repeat after 26 replies: the expected indexes are compared modulo 26.
        QStringList expected;
        // Turns "27:1" into "1:1", the name that the letter 'b' yields above.
        for (const QString& name : kept) {
            const int colon = int(name.indexOf(QLatin1Char(':')));
            expected << QStringLiteral("%1:%2").arg(name.left(colon).toInt() % 26).arg(name.mid(colon + 1));
        }
        QCOMPARE(names, expected);
        // Only the message count is checked against its bound, because a single oversized reply
        // may rightly exceed the one for text.
        QVERIFY(feed->messages().size() <= PraxenChatController::kMaxMessages);
        // The feed's byte total has to follow drops and replacements, so it is compared with a sum
        // over what is really left.
        QCOMPARE(feed->textBytes(), bytes);
        QCOMPARE(feed->unreadCount(), unread);
    }

    void errorsAndDone()
    {
        ChatFeedListeners hub;
        auto feed = chatFeedFor(hub);
        hub.deliver(QStringLiteral("host-1"), chatFeedEvent(QStringLiteral("thinking")));
        // An error event without data still ends thinking and sets a fixed fallback text; the next
        // one brings its own message, which is used instead.
        hub.deliver(QStringLiteral("host-1"), chatFeedEvent(QStringLiteral("error")));
        QCOMPARE(feed->lastError(), std::optional<QString>(QStringLiteral("出错了")));
        QVERIFY(!feed->isThinking());
        hub.deliver(QStringLiteral("host-1"),
                    chatFeedEvent(QStringLiteral("error"), R"("data":{"message":"busy"})"));
        QCOMPARE(feed->lastError(), std::optional<QString>(QStringLiteral("busy")));
        hub.deliver(QStringLiteral("host-1"), chatFeedEvent(QStringLiteral("thinking")));
        hub.deliver(QStringLiteral("host-1"), chatFeedEvent(QStringLiteral("done")));
        QVERIFY(!feed->isThinking());
        // Neither a new thinking event nor done clears the last error.
        QCOMPARE(feed->lastError(), std::optional<QString>(QStringLiteral("busy")));
    }

    // Each row has one thing wrong. The missing conversation_id in most of them is not it, since
    // the feed takes events without one.
    void foreignEventsChangeNothing_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("payload");
        QTest::newRow("another staff") << QStringLiteral("host-1") << QStringLiteral("praxen_event")
                                       << QStringLiteral(R"({"staff_id":"7","event":"thinking"})");
        QTest::newRow("another conversation")
            << QStringLiteral("host-1") << QStringLiteral("praxen_event")
            << QStringLiteral(
                   R"({"staff_id":"42","conversation_id":"lumadeck:direct:7","event":"thinking"})");
        QTest::newRow("another device") << QStringLiteral("host-2") << QStringLiteral("praxen_event")
                                        << QStringLiteral(R"({"staff_id":"42","event":"thinking"})");
        QTest::newRow("another kind") << QStringLiteral("host-1") << QStringLiteral("command_result")
                                      << QStringLiteral(R"({"staff_id":"42","event":"thinking"})");
        QTest::newRow("unknown event") << QStringLiteral("host-1") << QStringLiteral("praxen_event")
                                       << QStringLiteral(R"({"staff_id":"42","event":"typing"})");
        QTest::newRow("event not text") << QStringLiteral("host-1") << QStringLiteral("praxen_event")
                                        << QStringLiteral(R"({"staff_id":"42","event":1})");
        // A turn_id of the wrong type rejects the whole event; it is not treated as a reply
        // without a turn.
        QTest::newRow("turn not text")
            << QStringLiteral("host-1") << QStringLiteral("praxen_event")
            << QStringLiteral(R"({"staff_id":"42","event":"message","turn_id":3,"data":{"message":"m"}})");
    }

    void foreignEventsChangeNothing()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, kind);
        QFETCH(QString, payload);
        ChatFeedListeners hub;
        auto feed = chatFeedFor(hub);
        QSignalSpy changed(feed.get(), &PraxenChatController::changed);
        hub.deliver(deviceId, payload, kind);
        QCOMPARE(changed.count(), 0);
        // Four rows carry a thinking event, which would show here if taken; the row with the bad
        // turn_id would show in the messages.
        QVERIFY(!feed->isThinking());
        QVERIFY(feed->messages().isEmpty());
    }

    void disposeRemovesTheHandlerOnce()
    {
        ChatFeedListeners hub;
        auto feed = chatFeedFor(hub);
        // The constructor registers exactly one listener.
        QCOMPARE(hub.listeners.size(), size_t(1));
        feed->dispose();
        feed->dispose();
        QCOMPARE(hub.removals, 1);
        QVERIFY(hub.listeners.empty());
        // Destroying a disposed feed must not call the remover again either.
        feed.reset();
        QCOMPARE(hub.removals, 1);
    }
};

QTEST_MAIN(TestPraxenChatController)
#include "tst_praxen_chat_controller.moc"
