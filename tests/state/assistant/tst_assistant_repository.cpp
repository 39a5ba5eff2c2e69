// Answering through the repository: leases, the checks on questions and replies, failures and
// time limits, cancelling, and closing the repository.
#include "assistant_repository_fixture.h"
#include "assistant_state_test_support.h"
#include "base/activity/activity_registry.h"
#include "fake_assistant_service.h"
#include "fake_clock.h"
#include "scoped_im_url_allow_lists.h"
#include "state/assistant/assistant_repository.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <memory>

using namespace vandrel;
using namespace vandrel::testing;
using namespace vandrel::testing::assistant;
using namespace std::chrono_literals;

namespace {

// Builds the one question the tests here ask. Everything but the id and the artifact ids is fixed,
// so two calls with the same arguments give equal requests. The first test relies on that when it
// compares what the provider received with a freshly built request. The default id, request-1-1,
// is also the one the tests pass to release or cancel a hanging question.
AssistantRequest repositoryRequest(const QString& id = QStringLiteral("request-1-1"),
                                   QStringList artifactIds = {})
{
    return AssistantRequest{.clientMessageId = id,
                            .conversationId = QStringLiteral("c_1"),
                            .text = QStringLiteral("本月销量多少？"),
                            .generateTitle = true,
                            .inputArtifactIds = std::move(artifactIds)};
}

AssistantDocFileV1 repositoryDocFile()
{
    return AssistantDocFileV1::create(
        QStringLiteral("doc_1"), QStringLiteral("报表.pdf"), QStringLiteral("application/pdf"), 10,
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        QUrl(QStringLiteral("https://dl.vdocs.test/d/1")));
}

// Only the id varies between calls. replyChecks passes a0, a1 and so on, so its artifacts are
// distinct from one another although they share a name, size and hash.
ArtifactDescriptorV1 repositoryArtifact(const QString& id)
{
    return ArtifactDescriptorV1::create(
        id, QStringLiteral("a.png"), QStringLiteral("image/png"), 1,
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        ArtifactRenderType::image, {ArtifactCapability::preview});
}

} // namespace

// QTest runs each private slot as a test of its own and feeds it the rows of the slot with the
// same name and a _data suffix. Every test builds its own RepositoryKit, so queued provider
// behaviour, leases and clock time do not carry over from one row to the next.
class TestAssistantRepository : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answerHoldsALeaseWhileInFlight();
    void refusedInputArtifactIds_data();
    void refusedInputArtifactIds();
    void replyChecks_data();
    void replyChecks();
    void failureMapping_data();
    void failureMapping();
    void timeoutFollowsTheConfiguredLimit_data();
    void timeoutFollowsTheConfiguredLimit();
    void cancelReachesTheProvider();
    void closedRepository();
    void closeTwiceClosesTheProviderOnce();
    void failingArtifactCloseStillCloses();

private:
    // A member and not a local, so it is in place before the first slot runs and stays until the
    // test object is destroyed. The document files built above carry a URL.
    ScopedImUrlAllowLists m_domains{assistantStateDocDomains()};
};

// Holds the provider in mid-answer so that the lease can be seen while it is open. The queued hang
// leaves the task suspended, the registry must then show exactly one lease and one blocking
// operation, and after the release the lease count must be back at 0.
void TestAssistantRepository::answerHoldsALeaseWhileInFlight()
{
    RepositoryKit kit;
    kit.service->enqueueHang();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest()));
    QVERIFY(!outcome->done);
    QCOMPARE(kit.registry.openLeaseCount(), 1);
    QCOMPARE(kit.registry.snapshot().blockingOperationCount, 1);
    // The hanging question is found by its client message id, so this must be the id that was
    // asked. The result is checked because a release that matched nothing would leave the later
    // checks waiting on an answer that never comes.
    QVERIFY(kit.service->releaseReply(QStringLiteral("request-1-1"),
                                      FakeAssistantService::echoReply(repositoryRequest())));
    // The outcome is read only after settling, so that the resumed tasks have had their turn to
    // run to the end.
    FakeClock::settle();
    QVERIFY(outcome->done);
    QVERIFY(!outcome->error);
    QCOMPARE(outcome->value->markdown, QStringLiteral("答复：本月销量多少？"));
    QCOMPARE(kit.registry.openLeaseCount(), 0);
    // Compares whole requests, so the text, the conversation and the title flag must all have
    // reached the provider unchanged, and only once.
    QCOMPARE(kit.service->requests(), (QList<AssistantRequest>{repositoryRequest()}));
}

// The rows sit on both sides of each limit: three ids pass and four do not, an id of 64 characters
// passes and one of 65 does not. A repeated id, an empty one and one with a point are refused even
// though there are few enough of them.
void TestAssistantRepository::refusedInputArtifactIds_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<bool>("refused");

    QTest::newRow("three") << QStringList{"a", "b", "c"} << false;
    QTest::newRow("four") << QStringList{"a", "b", "c", "d"} << true;
    QTest::newRow("repeated") << QStringList{"a", "a"} << true;
    QTest::newRow("65 characters") << QStringList{QString(65, u'x')} << true;
    QTest::newRow("64 characters") << QStringList{QString(64, u'x')} << false;
    QTest::newRow("with a point") << QStringList{"a.b"} << true;
    QTest::newRow("empty") << QStringList{""} << true;
}

void TestAssistantRepository::refusedInputArtifactIds()
{
    QFETCH(QStringList, ids);
    QFETCH(bool, refused);
    RepositoryKit kit;
    // The lease count is 0 both before and after the call, so it cannot show that a lease ever
    // existed. The revision can: it has to be higher afterwards, for refused questions too, which
    // means that the ids are checked while the lease is held.
    const qint64 revisionBefore = kit.registry.revision();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest(QStringLiteral("r"), ids)));
    QVERIFY(outcome->done);
    QCOMPARE(kit.registry.openLeaseCount(), 0);
    QVERIFY(kit.registry.revision() > revisionBefore); // a lease was taken and released
    // A faulty question fails with the same kind as a faulty reply, badResponse and not retriable,
    // and the provider is never called. For accepted ids nothing was queued, so the fake answers
    // by its own default.
    if (refused) {
        QCOMPARE(repositoryFailureOf(*outcome),
                 std::optional(AssistantException(AssistantErrorKind::badResponse, false)));
        QVERIFY(kit.service->requests().isEmpty());
    } else {
        QVERIFY(!outcome->error);
        QCOMPARE(kit.service->requests().size(), 1);
    }
}

// A reply must carry the id of the question, request-1-1 here. Blank text is allowed as long as an
// artifact or a document comes with it. The last row has good text and four distinct artifacts, a0
// to a3, so their number is what gets it refused.
void TestAssistantRepository::replyChecks_data()
{
    QTest::addColumn<QString>("clientMessageId");
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("artifacts");
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("answer to the question") << "request-1-1"
                                            << "答" << 0 << 0 << true;
    QTest::newRow("answer to another question") << "request-1-2"
                                                << "答" << 0 << 0 << false;
    QTest::newRow("blank, nothing else") << "request-1-1"
                                         << " \n"
                                         << 0 << 0 << false;
    QTest::newRow("blank with an artifact") << "request-1-1"
                                            << "" << 1 << 0 << true;
    QTest::newRow("blank with a document only") << "request-1-1"
                                                << "" << 0 << 1 << true;
    QTest::newRow("four artifacts") << "request-1-1"
                                    << "答" << 4 << 0 << false;
}

void TestAssistantRepository::replyChecks()
{
    QFETCH(QString, clientMessageId);
    QFETCH(QString, markdown);
    QFETCH(int, artifacts);
    QFETCH(int, files);
    QFETCH(bool, accepted);
    RepositoryKit kit;
    // Built with braces: a provider that breaks the reply's own rule is what is being checked.
    AssistantReply reply{.clientMessageId = clientMessageId, .markdown = markdown};
    for (int i = 0; i < artifacts; ++i)
        reply.artifacts.append(repositoryArtifact(QStringLiteral("a%1").arg(i)));
    for (int i = 0; i < files; ++i)
        reply.assistantFiles.append(repositoryDocFile());
    kit.service->enqueueReply(reply);
    auto outcome = kit.start(kit.repository.respond(repositoryRequest()));
    QVERIFY(outcome->done);
    QCOMPARE(kit.registry.openLeaseCount(), 0);
    // An accepted reply comes out equal to the one the provider gave. In the two rows with blank
    // text the markdown stays empty and is not filled in.
    if (accepted) {
        QVERIFY(!outcome->error);
        QCOMPARE(*outcome->value, reply);
    } else {
        QCOMPARE(repositoryFailureOf(*outcome),
                 std::optional(AssistantException(AssistantErrorKind::badResponse, false)));
    }
}

// The first column is a token that failureMapping turns into a queued behaviour. A new token needs
// a branch there, since one that matches nothing falls into the last else and hangs, and the row
// would then report a timeout.
void TestAssistantRepository::failureMapping_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<AssistantErrorKind>("kind");
    QTest::addColumn<bool>("retriable");

    QTest::newRow("assistant failure passes") << "forbidden" << AssistantErrorKind::forbidden << false;
    QTest::newRow("retriable flag kept")
        << "unavailable-retriable" << AssistantErrorKind::unavailable << true;
    // An exception that is not an AssistantException becomes unknown and not retriable, whether it
    // is thrown inside the task or before a task exists. Loading messages differs: there a plain
    // error is reported as retriable.
    QTest::newRow("plain error") << "plain" << AssistantErrorKind::unknown << false;
    QTest::newRow("throws before its task") << "immediate" << AssistantErrorKind::unknown << false;
    QTest::newRow("no answer in time") << "hang" << AssistantErrorKind::timeout << true;
}

void TestAssistantRepository::failureMapping()
{
    QFETCH(QString, provider);
    QFETCH(AssistantErrorKind, kind);
    QFETCH(bool, retriable);
    RepositoryKit kit;
    if (provider == QLatin1String("forbidden"))
        kit.service->enqueueFailure(AssistantException(AssistantErrorKind::forbidden, false));
    else if (provider == QLatin1String("unavailable-retriable"))
        kit.service->enqueueFailure(AssistantException(AssistantErrorKind::unavailable, true));
    else if (provider == QLatin1String("plain"))
        kit.service->enqueuePlainError();
    else if (provider == QLatin1String("immediate"))
        kit.service->enqueueImmediateThrow();
    else
        kit.service->enqueueHang();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest()));
    // Only the hanging row needs this step, which takes it to its time limit. The other rows have
    // a failure queued, and moving the clock for them as well lets one body serve the whole table.
    kit.clock.advance(180s);
    QVERIFY(outcome->done);
    QCOMPARE(repositoryFailureOf(*outcome), std::optional(AssistantException(kind, retriable)));
    QCOMPARE(kit.registry.openLeaseCount(), 0);
}

void TestAssistantRepository::timeoutFollowsTheConfiguredLimit_data()
{
    QTest::addColumn<int>("limitSeconds");
    QTest::newRow("dovetta 120 s") << 120;
    QTest::newRow("pellum and crm 180 s") << 180;
}

void TestAssistantRepository::timeoutFollowsTheConfiguredLimit()
{
    QFETCH(int, limitSeconds);
    RepositoryKit kit(std::make_shared<FakeAssistantService>(), std::chrono::seconds(limitSeconds));
    kit.service->enqueueHang();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest()));
    // Pins the limit to the millisecond. With 120 s the question is still open at 119,999 ms and
    // has failed at 120,000 ms, so the limit itself already counts as too late.
    kit.clock.advance(std::chrono::seconds(limitSeconds) - 1ms);
    QVERIFY(!outcome->done);
    kit.clock.advance(1ms);
    QVERIFY(outcome->done);
    QCOMPARE(repositoryFailureOf(*outcome),
             std::optional(AssistantException(AssistantErrorKind::timeout, true)));
    // The provider's own work is not stopped by the repository's limit; a late answer is dropped.
    QCOMPARE(kit.service->hangingCount(), 1);
    // The release must still find the question, as the provider goes on holding it after the
    // repository gave up. The lease count is then checked at 0, so the late answer neither opens a
    // lease nor upsets the one already released.
    QVERIFY(kit.service->releaseReply(QStringLiteral("request-1-1"),
                                      FakeAssistantService::echoReply(repositoryRequest())));
    FakeClock::settle();
    QCOMPARE(kit.registry.openLeaseCount(), 0);
}

void TestAssistantRepository::cancelReachesTheProvider()
{
    RepositoryKit kit;
    kit.service->enqueueHang();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest()));
    // An id nobody asked with is still passed on to the provider, as the list of cancelled ids
    // below shows, but it must leave the pending question alone.
    kit.repository.cancelRequest(QStringLiteral("nobody"));
    FakeClock::settle();
    QVERIFY(!outcome->done);
    kit.repository.cancelRequest(QStringLiteral("request-1-1"));
    FakeClock::settle();
    QVERIFY(outcome->done);
    // A cancelled question ends as interrupted and retriable, so it can be told from a timeout by
    // its kind and not by the flag.
    QCOMPARE(repositoryFailureOf(*outcome),
             std::optional(AssistantException(AssistantErrorKind::interrupted, true)));
    QCOMPARE(kit.service->cancelledIds(), (QStringList{"nobody", "request-1-1"}));
    QCOMPARE(kit.registry.openLeaseCount(), 0);
}

// Uses the remote provider on purpose. A local one has no server history and takes renames and
// archives without a call, so only with a remote provider do these refusals follow from the close.
void TestAssistantRepository::closedRepository()
{
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    RepositoryKit kit(remote);
    awaitTask(kit.repository.close());
    QVERIFY(!kit.repository.isOpen());
    // Read after the close, so that whatever the close did to the registry is not counted against
    // the question that follows.
    const qint64 revisionBefore = kit.registry.revision();
    auto answer = kit.start(kit.repository.respond(repositoryRequest()));
    QCOMPARE(repositoryFailureOf(*answer),
             std::optional(AssistantException(AssistantErrorKind::unavailable, false)));
    QCOMPARE(kit.registry.revision(), revisionBefore); // no lease taken
    auto messages = kit.start(kit.repository.loadConversationMessages(QStringLiteral("c")));
    QCOMPARE(repositoryFailureOf(*messages),
             std::optional(AssistantException(AssistantErrorKind::unavailable, false)));
    // After the close there are two ways to be refused. Questions and message loads throw
    // unavailable, not retriable, while the calls on stored conversations return a result that
    // says retired and throw nothing.
    const auto retired = AssistantStoreResult::failure(AssistantStoreFailureKind::retired);
    QCOMPARE(awaitTask(kit.repository.saveHistory({assistantStateConversation(QStringLiteral("c"), 1)})),
             retired);
    QCOMPARE(awaitTask(kit.repository.loadHistory()),
             AssistantLoadResult::failure(AssistantStoreFailureKind::retired));
    QCOMPARE(awaitTask(kit.repository.renameRemoteConversation(QStringLiteral("c"), QStringLiteral("t"))),
             retired);
    QCOMPARE(awaitTask(kit.repository.archiveRemoteConversation(QStringLiteral("c"))), retired);
    // On an open repository any id is passed on to the provider. Here it must not be, and the list
    // of cancelled ids stays empty.
    kit.repository.cancelRequest(QStringLiteral("request-1-1"));
    QVERIFY(remote->cancelledIds().isEmpty());
    QVERIFY(remote->mutations.isEmpty());
    // Nothing was saved before the close in this kit, so a file at this path could only come from
    // the refused save.
    QVERIFY(!QFileInfo::exists(kit.store->filePath()));
}

// Closes three times: twice in a row with a question still in flight, and once more after both
// have finished. The provider and the artifact access must each be closed exactly once, and every
// close must end without an error.
void TestAssistantRepository::closeTwiceClosesTheProviderOnce()
{
    RepositoryKit kit;
    kit.service->enqueueHang();
    auto pending = kit.start(kit.repository.respond(repositoryRequest()));
    auto first = kit.start(kit.repository.close());
    auto second = kit.start(kit.repository.close());
    QVERIFY(first->done && second->done);
    QVERIFY(!first->error && !second->error);
    QCOMPARE(kit.service->closeCount(), 1);
    QCOMPARE(kit.artifacts->closeCount, 1);
    // Closing does not swap the artifact access for another. The repository still hands out the
    // same object, though it has been closed.
    QCOMPARE(kit.repository.artifactAccess(), std::shared_ptr<ArtifactAccess>(kit.artifacts));
    // Closing the provider ends what it still had in flight.
    QCOMPARE(repositoryFailureOf(*pending),
             std::optional(AssistantException(AssistantErrorKind::interrupted, true)));
    awaitTask(kit.repository.close());
    QCOMPARE(kit.service->closeCount(), 1);
    QCOMPARE(kit.artifacts->closeCount, 1);
}

void TestAssistantRepository::failingArtifactCloseStillCloses()
{
    RepositoryKit kit;
    kit.artifacts->failClose = true;
    // An exception from the artifact access must not come out of close, or awaitTask would fail
    // the test here. The count of 1 shows that its close was tried, and the provider must end up
    // closed all the same.
    awaitTask(kit.repository.close());
    QCOMPARE(kit.artifacts->closeCount, 1);
    QVERIFY(kit.service->isClosed());
    // Without an access of its own the repository holds the unavailable one.
    ActivityRegistry registry;
    // The registry is declared before the repository built on it and is therefore destroyed after
    // it. Passing nullptr for the access must still leave an object to call, whose contract is the
    // empty one, and the close below has to work with it too.
    AssistantRepository bare(std::make_shared<FakeAssistantService>(), registry, kit.store, 1s, nullptr);
    QCOMPARE(bare.artifactAccess()->contract(), ArtifactContractSnapshot::empty());
    awaitTask(bare.close());
}

QTEST_MAIN(TestAssistantRepository)
#include "tst_assistant_repository.moc"
