/*
 * Runs the remote history sync against a local fake HTTPS server and checks which conversations it
 * fetches, in what batches and in what form they come back. The selection rule is tested by
 * itself; the other tests use a fixture that points a real client at the fake server's port.
 * Replies are queued or a handler is installed before the sync starts; afterwards a test reads the
 * returned conversations, the server's request log, or both. A failed sync is expected to end in
 * an empty result, not an exception.
 */
#include "fake_clock.h"
#include "fake_https_server.h"
#include "records/assistant/assistant_history_file.h"
#include "state/assistant/pellum_assistant_remote_history.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// The space and the ampersand in the session id make the request checks prove its encoding: it has
// to arrive as sess%201%26x. The list of bases must not be empty, because its first entry is
// passed again as the last argument.
PellumBusinessSession pellumHistoryServiceSession(const QStringList& bases)
{
    return PellumBusinessSession::create(QStringLiteral("sess 1&x"), QStringLiteral("u-7"),
                                         QStringLiteral("王"), 42, std::nullopt, bases, bases.first());
}

// A host name, unlike the address literals in allIpBasesSkipHistoryButNotTemplates, for which no
// history request goes out.
const QStringList kPellumDomainBases{QStringLiteral("https://erp.example.com/pellum/")};

// The server's list: conversations c0..c{count-1}, each at revision 2.
Json pellumServerList(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(Json{{"conversation_id", "c" + std::to_string(i)},
                            {"title", "t"},
                            {"created_at", "2026-03-01T00:00:00Z"},
                            {"updated_at", "2026-03-02T00:00:00Z"},
                            {"history_revision", 2}});
    return Json{{"conversations", list}};
}

// Puts the later answer before the earlier question, so a result that starts with the question
// shows that the server's order was not simply kept.
Json pellumServerMessages(const std::string& later, const std::string& earlier)
{
    return Json{
        {"messages",
         Json::array({Json{{"id", "a"}, {"role", "assistant"}, {"created_at", later}, {"content", "答"}},
                      Json{{"id", "q"}, {"role", "user"}, {"created_at", earlier}, {"content", "问"}}})}};
}

// The server is declared first, so it exists before the client needs its port and is destroyed
// after the history that talks to it.
struct PellumHistoryFixture {
    FakeHttpsServer server;
    std::optional<PellumAssistantRemoteHistory> history;

    // The bases go only into the session. The client connects to the fake server, so the example
    // host appears as a query parameter and is not contacted.
    explicit PellumHistoryFixture(const QStringList& bases = kPellumDomainBases)
    {
        history.emplace(pellumHistoryServiceSession(bases),
                        PellumAiV3ApiClient(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()),
                                            PellumAiV3ApiClient::kDefaultTimeout, {},
                                            server.clientConfiguration()));
    }
};

} // namespace

class TestPellumAssistantRemoteHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A known local copy has the update time 5 in each row. When the server sends a revision, that
    // alone decides; the times count only when it sends none.
    void selection_data()
    {
        QTest::addColumn<std::optional<qint64>>("serverRevision");
        QTest::addColumn<qint64>("serverUpdated");
        QTest::addColumn<bool>("known");
        QTest::addColumn<std::optional<qint64>>("localRevision");
        QTest::addColumn<bool>("selected");
        QTest::newRow("unknown") << std::optional<qint64>(1) << qint64(5) << false << std::optional<qint64>()
                                 << true;
        // Revision 2 equals revision 2, so the later time 9 against 5 does not select it.
        QTest::newRow("same revision, later update")
            << std::optional<qint64>(2) << qint64(9) << true << std::optional<qint64>(2) << false;
        // Revision 3 differs from 2, which selects it although the server's time 1 lies before the
        // local 5.
        QTest::newRow("other revision")
            << std::optional<qint64>(3) << qint64(1) << true << std::optional<qint64>(2) << true;
        // Without a server revision the times decide, and 6 is later than 5. The local revision 2
        // has nothing to be compared with.
        QTest::newRow("no revision, later")
            << std::optional<qint64>() << qint64(6) << true << std::optional<qint64>(2) << true;
        QTest::newRow("no revision, same time")
            << std::optional<qint64>() << qint64(5) << true << std::optional<qint64>() << false;
    }
    void selection()
    {
        QFETCH(std::optional<qint64>, serverRevision);
        QFETCH(qint64, serverUpdated);
        QFETCH(bool, known);
        QFETCH(std::optional<qint64>, localRevision);
        QFETCH(bool, selected);
        const PellumRemoteConversationSummary summary{QStringLiteral("c1"), QStringLiteral("t"), 1,
                                                      serverUpdated, serverRevision};
        // Left empty for the row that is not known, which stands for a conversation without a
        // local copy.
        QHash<QString, AssistantHistoryIdentity> identities;
        if (known)
            identities.insert(QStringLiteral("c1"), AssistantHistoryIdentity{5, localRevision});
        QCOMPARE(PellumAssistantRemoteHistory::selectChanged({summary}, identities).size(), selected ? 1 : 0);
    }

    // 25 changed conversations: the first 20 in server order, never more than 4 at a time.
    void syncFetchesTwentyInBatchesOfFour()
    {
        PellumHistoryFixture f;
        // This queued reply answers the list request; the handler set below answers the message
        // requests.
        f.server.enqueue("GET", QStringLiteral("/api/conversations"),
                         FakeHttpServer::Reply::json(200, pellumServerList(25)));
        QHash<QString, AssistantHistoryIdentity> identities;
        // The stored time 0 is older than the server's, so skipping c1 shows that the equal
        // revision 2 outweighs the time.
        identities.insert(QStringLiteral("c1"), AssistantHistoryIdentity{0, 2}); // unchanged
        f.server.setHandler([](const FakeHttpServer::Request& request) {
            if (request.path == QStringLiteral("/api/conversations/c3/messages"))
                return FakeHttpServer::Reply::json(200, R"({"messages":[]})");
            return FakeHttpServer::Reply::json(
                200, pellumServerMessages("2026-03-01T00:00:09Z", "2026-03-01T00:00:01Z"));
        });
        const auto conversations = awaitTask(f.history->syncByIdentity(identities));
        QVERIFY(conversations);
        const QList<FakeHttpServer::Request> requests = f.server.requests();
        // One list request and 20 message requests. Without the unchanged c1, 24 of the 25 remain,
        // and the first 20 of those are c0 and c2 to c20; c21 to c24 are not fetched.
        QCOMPARE(requests.size(), 21);
        const FakeHttpServer::Request& list = requests.first();
        QCOMPARE(list.target,
                 QByteArray("/api/conversations?pellum_session_id=sess%201%26x&pellum_base_url=https%3A%2F%2F"
                            "erp.example.com%2Fpellum%2F&page=1&page_size=50"));
        QCOMPARE(list.header("accept"), QByteArray("application/json"));
        QStringList fetched;
        // Starts at 1 to pass over the list request. Split at slashes,
        // "/api/conversations/c5/messages" has an empty field 0, so the id is field 3.
        for (qsizetype i = 1; i < requests.size(); ++i)
            fetched.append(requests.at(i).path.section(u'/', 3, 3));
        QStringList expected;
        for (int i = 0; i <= 20; ++i) {
            if (i != 1)
                expected.append(QStringLiteral("c%1").arg(i));
        }
        // Compared as sets because requests of one batch may arrive in any order. The loop that
        // follows checks just the batch number: c5 is at index 4 of the expected ids, 4 / 4 = 1,
        // so it must be among the fetched entries 4 to 7.
        QCOMPARE(QSet<QString>(fetched.cbegin(), fetched.cend()),
                 QSet<QString>(expected.cbegin(), expected.cend()));
        // Each batch of four is asked for only after the previous one answered in full.
        for (qsizetype i = 0; i < fetched.size(); ++i)
            QCOMPARE(expected.indexOf(fetched.at(i)) / 4, i / 4);
        // c3 answered no messages: left out.
        QCOMPARE(conversations->size(), 19);
        QCOMPARE(conversations->first().id, QStringLiteral("c0"));
        const AssistantConversation& first = conversations->first();
        // The revision comes from the list, since the message replies carry none.
        QCOMPARE(first.historyRevision, std::optional<qint64>(2));
        QCOMPARE(first.messageCount, 2);
        // The question comes first although the server sent it second, and its id "q" has gained a
        // prefix.
        QCOMPARE(first.messages.first().id, QStringLiteral("pellum-srv-q"));
        QVERIFY(first.messagesLoaded);
    }

    // The server lists c0 twice and answers two messages with the id 42 (a number and a text):
    // one fetch, one conversation, one message of that id, so the history file takes it.
    void repeatedServerIdsComeInOnce()
    {
        PellumHistoryFixture f;
        Json list = pellumServerList(1);
        list["conversations"].push_back(list["conversations"][0]);
        f.server.enqueue("GET", QStringLiteral("/api/conversations"), FakeHttpServer::Reply::json(200, list));
        const Json messages{{"messages", Json::array({Json{{"id", "42"},
                                                           {"role", "user"},
                                                           {"created_at", "2026-03-01T00:00:01Z"},
                                                           {"content", "问"}},
                                                      Json{{"id", "42"},
                                                           {"role", "assistant"},
                                                           {"created_at", "2026-03-01T00:00:02Z"},
                                                           {"content", "答"}},
                                                      Json{{"id", "43"},
                                                           {"role", "assistant"},
                                                           {"created_at", "2026-03-01T00:00:03Z"},
                                                           {"content", "再答"}}})}};
        // Gives the same messages for any request the queued list reply does not answer.
        f.server.setHandler([messages](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json(200, messages);
        });
        const auto conversations = awaitTask(f.history->syncByIdentity({}));
        QVERIFY(conversations);
        // One list request and one message request: the repeated c0 is not fetched a second time.
        QCOMPARE(f.server.requestCount(), 2);
        QCOMPARE(conversations->size(), 1);
        const AssistantConversation& conversation = conversations->first();
        QCOMPARE(conversation.messages.size(), 2);
        QCOMPARE(conversation.messages.at(0).id, QStringLiteral("pellum-srv-42"));
        // Of the two messages with id 42 the earlier one, the user's, is kept and the assistant's
        // is dropped.
        QCOMPARE(conversation.messages.at(0).markdown, QStringLiteral("问"));
        QCOMPARE(conversation.messages.at(1).id, QStringLiteral("pellum-srv-43"));
        QCOMPARE(conversation.messageCount, 2);
        validateAssistantConversation(conversation);
    }

    // Each row spoils the list request in another way: an error status, a body that is no JSON,
    // valid JSON with a number in place of the list, and a connection that breaks off.
    void failuresAnswerNone_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::newRow("http 500") << FakeHttpServer::Reply::json(500, "{}");
        QTest::newRow("not json") << FakeHttpServer::Reply::text(200, "<html>");
        QTest::newRow("wrong shape") << FakeHttpServer::Reply::json(200, R"({"conversations":3})");
        QTest::newRow("reset") << FakeHttpServer::Reply::reset();
    }
    void failuresAnswerNone()
    {
        QFETCH(FakeHttpServer::Reply, reply);
        PellumHistoryFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/conversations"), reply);
        QVERIFY(!awaitTask(f.history->syncByIdentity({})));
    }

    void listTimeoutAnswersNone()
    {
        FakeClock clock;
        // Installed before the fixture is built and the sync starts, so the timeout runs on the
        // fake clock and the test need not wait ten real seconds.
        ScopedClock installed(clock);
        PellumHistoryFixture f;
        f.server.enqueue("GET", QStringLiteral("/api/conversations"), FakeHttpServer::Reply::hang());
        auto task = f.history->syncByIdentity({});
        // The clock may move only once the request is under way; advanced earlier, the ten seconds
        // could pass before the timeout has begun to count.
        QVERIFY(f.server.waitForRequests(1));
        clock.advance(10s);
        QVERIFY(!awaitTask(std::move(task)));
        // The timed-out request must also give up its connection. The server notices that a little
        // later, hence the wait.
        QVERIFY(waitFor([&f] { return f.server.openConnectionCount() == 0; }));
    }

    void allIpBasesSkipHistoryButNotTemplates()
    {
        PellumHistoryFixture f(
            {QStringLiteral("https://10.1.2.3:8443/pellum/"), QStringLiteral("http://192.168.0.9/")});
        f.server.enqueue(
            "GET", QStringLiteral("/api/analysis/templates"),
            FakeHttpServer::Reply::json(200, R"({"templates":[{"id":"t","name":"n","questions":["q"]}]})"));
        // Both bases are address literals, so the sync ends without a result. The request count at
        // the end shows that it did not even ask for the list.
        QVERIFY(!awaitTask(f.history->syncByIdentity({})));
        // Built without the trailing slash that the fixture's address has; the request path below
        // must come out right all the same.
        const PellumAiV3ApiClient client(QStringLiteral("https://127.0.0.1:%1").arg(f.server.port()),
                                         PellumAiV3ApiClient::kDefaultTimeout, {},
                                         f.server.clientConfiguration());
        const PellumBusinessSession session =
            pellumHistoryServiceSession({QStringLiteral("https://10.1.2.3:8443/pellum/")});
        QVERIFY(!awaitTask(client.fetchConversationMessages(session, QStringLiteral("c1"))));
        const auto prompts = awaitTask(client.fetchTemplates(session));
        QVERIFY(prompts);
        QCOMPARE(prompts->size(), 1);
        // Three calls were made, but only the one for templates reached the server.
        QCOMPARE(f.server.requestCount(), 1);
        // The template request carries the session id but no base address, unlike the list
        // request.
        QCOMPARE(f.server.lastRequest().target,
                 QByteArray("/api/analysis/templates?pellum_session_id=sess%201%26x"));
    }
};

QTEST_MAIN(TestPellumAssistantRemoteHistory)
#include "tst_pellum_assistant_remote_history.moc"
