// The conversation history the repository keeps: lazily loaded messages, renames and archives
// on the server, the server's list over the file, and the remote sync.
#include "assistant_repository_fixture.h"
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "scoped_im_url_allow_lists.h"
#include "state/assistant/assistant_repository.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

// The tests run against two kinds of provider: a plain one that has no server history, and a
// remote one whose lists, messages and mutations can be scripted to answer, fail or hang. The
// kit's store plays the part of the local file.
class TestAssistantRepositoryHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageLoads_data();
    void messageLoads();
    void serverMutations_data();
    void serverMutations();
    void serverHistoryIsAuthoritative();
    void failingServerListFallsBackToTheFile();
    void historySync_data();
    void historySync();

private:
    ScopedImUrlAllowLists m_domains{assistantStateDocDomains()};
};

// An empty kind means that the messages are expected to arrive, and the retriable column is then
// not looked at. Unlike a question, a load that breaks with a plain error counts as retriable.
void TestAssistantRepositoryHistory::messageLoads_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<std::optional<AssistantErrorKind>>("kind");
    QTest::addColumn<bool>("retriable");

    QTest::newRow("answered") << "answer" << std::optional<AssistantErrorKind>() << false;
    QTest::newRow("no server history") << "local" << std::optional(AssistantErrorKind::unavailable) << false;
    QTest::newRow("assistant failure passes")
        << "missing" << std::optional(AssistantErrorKind::unavailable) << true;
    QTest::newRow("plain error") << "plain" << std::optional(AssistantErrorKind::unknown) << true;
    QTest::newRow("no answer in time") << "hang" << std::optional(AssistantErrorKind::timeout) << true;
}

void TestAssistantRepositoryHistory::messageLoads()
{
    QFETCH(QString, setup);
    QFETCH(std::optional<AssistantErrorKind>, kind);
    QFETCH(bool, retriable);
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    const QList<AssistantMessage> messages =
        assistantStateConversation(QStringLiteral("c"), assistantStateTime()).messages;
    // The row named missing sets none of these switches. Nothing is stored for the conversation,
    // so the fake fails by itself, and that failure must come through with its kind and flag
    // unchanged.
    if (setup == QLatin1String("answer"))
        remote->serverMessages.insert(QStringLiteral("c"), messages);
    remote->messagesThrowPlain = setup == QLatin1String("plain");
    remote->messagesHang = setup == QLatin1String("hang");
    RepositoryKit kit(setup == QLatin1String("local") ? std::make_shared<FakeAssistantService>() : remote,
                      120s);
    auto outcome = kit.start(kit.repository.loadConversationMessages(QStringLiteral("c")));
    // Matches the limit given to the kit above, so the hanging load has just run out of time. The
    // other rows do not depend on the step.
    kit.clock.advance(120s);
    QVERIFY(outcome->done);
    if (kind)
        QCOMPARE(repositoryFailureOf(*outcome), std::optional(AssistantException(*kind, retriable)));
    else
        QCOMPARE(*outcome->value, messages);
}

// The calls column counts the rename and the archive together, so 2 means one of each. A provider
// without a server side counts as success with no call at all, while a refusal and a silence both
// end in failure.
void TestAssistantRepositoryHistory::serverMutations_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("calls");

    QTest::newRow("local only") << "local" << true << 0;
    QTest::newRow("server accepts") << "accept" << true << 2;
    QTest::newRow("server refuses") << "fail" << false << 2;
    QTest::newRow("server silent") << "hang" << false << 2;
}

void TestAssistantRepositoryHistory::serverMutations()
{
    QFETCH(QString, setup);
    QFETCH(bool, ok);
    QFETCH(int, calls);
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    remote->mutationsFail = setup == QLatin1String("fail");
    remote->mutationsHang = setup == QLatin1String("hang");
    RepositoryKit kit(setup == QLatin1String("local") ? std::make_shared<FakeAssistantService>() : remote,
                      120s);
    auto rename =
        kit.start(kit.repository.renameRemoteConversation(QStringLiteral("c"), QStringLiteral("新标题")));
    auto archive = kit.start(kit.repository.archiveRemoteConversation(QStringLiteral("c")));
    // One step of 120 s has to end both calls in the silent row. They were started together and
    // each has its own limit, so the archive does not wait for the rename to give up.
    kit.clock.advance(120s);
    QVERIFY(rename->done && archive->done);
    const AssistantStoreResult expected =
        ok ? AssistantStoreResult::success()
           : AssistantStoreResult::failure(AssistantStoreFailureKind::unknown);
    QCOMPARE(*rename->value, expected);
    QCOMPARE(*archive->value, expected);
    // In the local row the kit never gets the remote fake, and its record of mutations must stay
    // empty.
    QCOMPARE(remote->mutations.size(), setup == QLatin1String("local") ? 0 : calls);
    if (calls)
        QCOMPARE(remote->mutations.constFirst(), (QStringList{"rename", "c", QString::fromUtf8("新标题")}));
}

// Saves three conversations and lets the server list two. The server has revision 3 of the first
// against 2 in the file, so its messages are dropped and left to be loaded later. The second has
// revision 5 on both sides and keeps the messages from the file. The third is not on the server's
// list and disappears from the result.
void TestAssistantRepositoryHistory::serverHistoryIsAuthoritative()
{
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    RepositoryKit kit(remote);
    AssistantConversation revised =
        assistantStateConversation(QStringLiteral("revised"), assistantStateTime(3));
    revised.historyRevision = 2;
    AssistantConversation unchanged =
        assistantStateConversation(QStringLiteral("unchanged"), assistantStateTime(2));
    unchanged.historyRevision = 5;
    unchanged.archivedAt = assistantStateTime(1);
    const AssistantConversation gone =
        assistantStateConversation(QStringLiteral("gone"), assistantStateTime(1));
    QVERIFY(awaitTask(kit.store->save({revised, unchanged, gone})).ok);

    // Makes the server's view of a conversation, which comes without messages. The parameter is a
    // copy, so the originals keep their messages for the comparison further down.
    const auto summary = [](AssistantConversation c, qint64 revision) {
        c.messages.clear();
        c.messagesLoaded = false;
        c.historyRevision = revision;
        return c;
    };
    remote->serverConversations = {summary(revised, 3), summary(unchanged, 5)};
    const AssistantLoadResult result = awaitTask(kit.repository.loadHistory());
    QVERIFY(result.ok);
    QCOMPARE(result.conversations.size(), 2);
    QCOMPARE(result.conversations[0].id, QStringLiteral("revised"));
    QVERIFY(!result.conversations[0].messagesLoaded);
    QVERIFY(result.conversations[0].messages.isEmpty());
    QCOMPARE(result.conversations[1].messages, unchanged.messages);
    QCOMPARE(result.conversations[1].archivedAt, unchanged.archivedAt);
    QCOMPARE(remote->listCount, 1);
}

// A failing list does not surface as an error. The load still succeeds and gives back exactly what
// the file holds, although the remote provider's failure is known to the repository.
void TestAssistantRepositoryHistory::failingServerListFallsBackToTheFile()
{
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    remote->listFailure = AssistantException(AssistantErrorKind::unavailable, true);
    RepositoryKit kit(remote);
    const AssistantConversation saved = assistantStateConversation(QStringLiteral("c"), assistantStateTime());
    QVERIFY(awaitTask(kit.store->save({saved})).ok);
    QCOMPARE(awaitTask(kit.repository.loadHistory()), AssistantLoadResult::success({saved}));
}

// Only a newer copy changes the result. The other four rows must all give the local conversation
// back untouched, and the load is successful in each of them.
void TestAssistantRepositoryHistory::historySync_data()
{
    QTest::addColumn<QString>("sync");
    QTest::addColumn<bool>("merged");

    QTest::newRow("answers a newer copy") << "newer" << true;
    QTest::newRow("answers nothing") << "none" << false;
    QTest::newRow("answers an empty list") << "empty" << false;
    QTest::newRow("fails") << "fail" << false;
    QTest::newRow("silent past 20 s") << "hang" << false;
}

namespace {

// Plays the remote sync. The parameters are taken by value because a coroutine keeps copies of
// those in its frame, where references could dangle once it is suspended. The identities are
// recorded before any mode is looked at, so the test can see that the sync has started even when
// it fails or hangs.
QCoro::Task<std::optional<QList<AssistantConversation>>>
repositorySyncAnswer(QString mode, QHash<QString, AssistantHistoryIdentity> identities,
                     std::shared_ptr<QHash<QString, AssistantHistoryIdentity>> seen,
                     QList<AssistantConversation> newer)
{
    *seen = identities;
    if (mode == QLatin1String("fail"))
        throw std::runtime_error("sync broke");
    // After the hour this mode falls through to the last line and answers with the newer copy. By
    // then the load has long ended, so a late answer is what this row offers.
    if (mode == QLatin1String("hang"))
        co_await Clock::instance().sleep(std::chrono::hours(1));
    if (mode == QLatin1String("none"))
        co_return std::nullopt;
    if (mode == QLatin1String("empty"))
        co_return QList<AssistantConversation>();
    co_return newer;
}

} // namespace

void TestAssistantRepositoryHistory::historySync()
{
    QFETCH(QString, sync);
    QFETCH(bool, merged);
    const AssistantConversation local = assistantStateConversation(QStringLiteral("c"), assistantStateTime());
    // Differs from the local copy in more than its time: it has one message fewer, so a merge can
    // be recognised by its messages as well as by updatedAt.
    AssistantConversation newer = assistantStateConversation(QStringLiteral("c"), assistantStateTime(50));
    newer.messages.removeLast();
    newer.messageCount = 1;
    auto seen = std::make_shared<QHash<QString, AssistantHistoryIdentity>>();
    RepositoryKit kit(std::make_shared<FakeAssistantService>(), 180s,
                      [sync, seen, newer](QHash<QString, AssistantHistoryIdentity> identities) {
                          return repositorySyncAnswer(sync, std::move(identities), seen, {newer});
                      });
    QVERIFY(awaitTask(kit.store->save({local})).ok);
    auto outcome = kit.start(kit.repository.loadHistory());
    // The sync starts once the file is read (on the thread pool).
    QVERIFY(waitFor([&seen] { return seen->contains(QStringLiteral("c")); }));
    // Moved only after the sync has been seen to start. A limit that began after this step would
    // still be running, and the silent row would not be done.
    kit.clock.advance(AssistantRepository::kRemoteSyncLimit);
    QVERIFY(outcome->done);
    const AssistantLoadResult& result = *outcome->value;
    QVERIFY(result.ok);
    // The sync is told about the conversation by its id, with the time of the file's copy and no
    // second value, as the saved conversation has no history revision.
    QCOMPARE(seen->value(QStringLiteral("c")),
             (AssistantHistoryIdentity{assistantStateTime(), std::nullopt}));
    QCOMPARE(result.conversations.size(), 1);
    if (merged) {
        QCOMPARE(result.conversations[0].messages, newer.messages);
        QCOMPARE(result.conversations[0].updatedAt, newer.updatedAt);
        QCOMPARE(result.conversations[0].title, local.title);
    } else {
        QCOMPARE(result.conversations[0], local);
    }
    kit.clock.advance(std::chrono::hours(1)); // lets a silent sync end before the clock goes
}

QTEST_MAIN(TestAssistantRepositoryHistory)
#include "tst_assistant_repository_history.moc"
