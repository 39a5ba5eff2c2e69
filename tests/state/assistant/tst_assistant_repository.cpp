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

namespace {

// An artifact access that only counts its closes (and can fail them).
class RecordingArtifactAccess final : public ArtifactAccess {
public:
    int closeCount = 0;
    bool failClose = false;

    ArtifactContractSnapshot contract() const override { return ArtifactContractSnapshot::empty(); }
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override
    {
        return UnavailableArtifactAccess::instance()->resolve(std::move(request));
    }
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override
    {
        return UnavailableArtifactAccess::instance()->prepareUpload(std::move(request));
    }
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override
    {
        return UnavailableArtifactAccess::instance()->uploadBytes(std::move(request));
    }
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override
    {
        return UnavailableArtifactAccess::instance()->finalizeUpload(std::move(request));
    }
    QCoro::Task<void> discardDraftUpload() override
    {
        return UnavailableArtifactAccess::instance()->discardDraftUpload();
    }
    QCoro::Task<void> close() override
    {
        ++closeCount;
        if (failClose)
            throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
        return readyVoidArtifactTask();
    }

private:
    static QCoro::Task<void> readyVoidArtifactTask() { co_return; }
};

// A repository over a fake provider, a real history store in a scratch folder and a registry
// whose open leases the tests read.
struct RepositoryKit {
    explicit RepositoryKit(
        std::shared_ptr<FakeAssistantService> provider = std::make_shared<FakeAssistantService>(),
        std::chrono::milliseconds timeout = 180s, AssistantRepository::RemoteHistorySync sync = {})
        : service(std::move(provider))
        , store(std::make_shared<JsonAssistantHistoryStore>(assistantTestNamespace()))
        , artifacts(std::make_shared<RecordingArtifactAccess>())
        , repository(service, registry, store, timeout, artifacts, std::move(sync))
    {
    }

    // Closes the repository, as its owner does, so no provider call outlives the test.
    ~RepositoryKit()
    {
        try {
            awaitTask(repository.close());
            FakeClock::settle();
        } catch (...) {
            qWarning("repository did not close");
        }
    }

    // Starts `task` and lets everything that can run now run.
    template <typename T> std::shared_ptr<vandrel::testing::detail::TaskOutcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<vandrel::testing::detail::TaskOutcome<T>>();
        vandrel::testing::detail::collectOutcome(std::move(task), outcome);
        FakeClock::settle();
        return outcome;
    }

    FakeClock clock;
    ScopedClock clockScope{clock};
    AssistantScratchRoot root;
    ActivityRegistry registry;
    std::shared_ptr<FakeAssistantService> service;
    std::shared_ptr<JsonAssistantHistoryStore> store;
    std::shared_ptr<RecordingArtifactAccess> artifacts;
    AssistantRepository repository;
};

AssistantRequest repositoryRequest(const QString& id = QStringLiteral("request-1-1"),
                                   QStringList artifactIds = {})
{
    return AssistantRequest{.clientMessageId = id,
                            .conversationId = QStringLiteral("c_1"),
                            .text = QStringLiteral("本月销量多少？"),
                            .generateTitle = true,
                            .inputArtifactIds = std::move(artifactIds)};
}

// The failure a finished outcome holds, or none.
template <typename T>
std::optional<AssistantException> repositoryFailureOf(const vandrel::testing::detail::TaskOutcome<T>& outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AssistantException& e) {
        return e;
    } catch (...) {
    }
    return AssistantException(AssistantErrorKind::unknown, true); // stands out: never thrown as such here
}

AssistantDocFileV1 repositoryDocFile()
{
    return AssistantDocFileV1::create(
        QStringLiteral("doc_1"), QStringLiteral("报表.pdf"), QStringLiteral("application/pdf"), 10,
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        QUrl(QStringLiteral("https://dl.vdocs.test/d/1")));
}

ArtifactDescriptorV1 repositoryArtifact(const QString& id)
{
    return ArtifactDescriptorV1::create(
        id, QStringLiteral("a.png"), QStringLiteral("image/png"), 1,
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"),
        ArtifactRenderType::image, {ArtifactCapability::preview});
}

} // namespace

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

void TestAssistantRepository::answerHoldsALeaseWhileInFlight()
{
    RepositoryKit kit;
    kit.service->enqueueHang();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest()));
    QVERIFY(!outcome->done);
    QCOMPARE(kit.registry.openLeaseCount(), 1);
    QCOMPARE(kit.registry.snapshot().blockingOperationCount, 1);
    QVERIFY(kit.service->releaseReply(QStringLiteral("request-1-1"),
                                      FakeAssistantService::echoReply(repositoryRequest())));
    FakeClock::settle();
    QVERIFY(outcome->done);
    QVERIFY(!outcome->error);
    QCOMPARE(outcome->value->markdown, QStringLiteral("答复：本月销量多少？"));
    QCOMPARE(kit.registry.openLeaseCount(), 0);
    QCOMPARE(kit.service->requests(), (QList<AssistantRequest>{repositoryRequest()}));
}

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
    const qint64 revisionBefore = kit.registry.revision();
    auto outcome = kit.start(kit.repository.respond(repositoryRequest(QStringLiteral("r"), ids)));
    QVERIFY(outcome->done);
    QCOMPARE(kit.registry.openLeaseCount(), 0);
    QVERIFY(kit.registry.revision() > revisionBefore); // a lease was taken and released
    if (refused) {
        QCOMPARE(repositoryFailureOf(*outcome),
                 std::optional(AssistantException(AssistantErrorKind::badResponse, false)));
        QVERIFY(kit.service->requests().isEmpty());
    } else {
        QVERIFY(!outcome->error);
        QCOMPARE(kit.service->requests().size(), 1);
    }
}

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
    if (accepted) {
        QVERIFY(!outcome->error);
        QCOMPARE(*outcome->value, reply);
    } else {
        QCOMPARE(repositoryFailureOf(*outcome),
                 std::optional(AssistantException(AssistantErrorKind::badResponse, false)));
    }
}

void TestAssistantRepository::failureMapping_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<AssistantErrorKind>("kind");
    QTest::addColumn<bool>("retriable");

    QTest::newRow("assistant failure passes") << "forbidden" << AssistantErrorKind::forbidden << false;
    QTest::newRow("retriable flag kept")
        << "unavailable-retriable" << AssistantErrorKind::unavailable << true;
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
    kit.clock.advance(std::chrono::seconds(limitSeconds) - 1ms);
    QVERIFY(!outcome->done);
    kit.clock.advance(1ms);
    QVERIFY(outcome->done);
    QCOMPARE(repositoryFailureOf(*outcome),
             std::optional(AssistantException(AssistantErrorKind::timeout, true)));
    // The provider's own work is not stopped by the repository's limit; a late answer is dropped.
    QCOMPARE(kit.service->hangingCount(), 1);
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
    kit.repository.cancelRequest(QStringLiteral("nobody"));
    FakeClock::settle();
    QVERIFY(!outcome->done);
    kit.repository.cancelRequest(QStringLiteral("request-1-1"));
    FakeClock::settle();
    QVERIFY(outcome->done);
    QCOMPARE(repositoryFailureOf(*outcome),
             std::optional(AssistantException(AssistantErrorKind::interrupted, true)));
    QCOMPARE(kit.service->cancelledIds(), (QStringList{"nobody", "request-1-1"}));
    QCOMPARE(kit.registry.openLeaseCount(), 0);
}

void TestAssistantRepository::closedRepository()
{
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    RepositoryKit kit(remote);
    awaitTask(kit.repository.close());
    QVERIFY(!kit.repository.isOpen());
    const qint64 revisionBefore = kit.registry.revision();
    auto answer = kit.start(kit.repository.respond(repositoryRequest()));
    QCOMPARE(repositoryFailureOf(*answer),
             std::optional(AssistantException(AssistantErrorKind::unavailable, false)));
    QCOMPARE(kit.registry.revision(), revisionBefore); // no lease taken
    auto messages = kit.start(kit.repository.loadConversationMessages(QStringLiteral("c")));
    QCOMPARE(repositoryFailureOf(*messages),
             std::optional(AssistantException(AssistantErrorKind::unavailable, false)));
    const auto retired = AssistantStoreResult::failure(AssistantStoreFailureKind::retired);
    QCOMPARE(awaitTask(kit.repository.saveHistory({assistantStateConversation(QStringLiteral("c"), 1)})),
             retired);
    QCOMPARE(awaitTask(kit.repository.loadHistory()),
             AssistantLoadResult::failure(AssistantStoreFailureKind::retired));
    QCOMPARE(awaitTask(kit.repository.renameRemoteConversation(QStringLiteral("c"), QStringLiteral("t"))),
             retired);
    QCOMPARE(awaitTask(kit.repository.archiveRemoteConversation(QStringLiteral("c"))), retired);
    kit.repository.cancelRequest(QStringLiteral("request-1-1"));
    QVERIFY(remote->cancelledIds().isEmpty());
    QVERIFY(remote->mutations.isEmpty());
    QVERIFY(!QFileInfo::exists(kit.store->filePath()));
}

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
    awaitTask(kit.repository.close());
    QCOMPARE(kit.artifacts->closeCount, 1);
    QVERIFY(kit.service->isClosed());
    // Without an access of its own the repository holds the unavailable one.
    ActivityRegistry registry;
    AssistantRepository bare(std::make_shared<FakeAssistantService>(), registry, kit.store, 1s, nullptr);
    QCOMPARE(bare.artifactAccess()->contract(), ArtifactContractSnapshot::empty());
    awaitTask(bare.close());
}

void TestAssistantRepository::messageLoads_data()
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

void TestAssistantRepository::messageLoads()
{
    QFETCH(QString, setup);
    QFETCH(std::optional<AssistantErrorKind>, kind);
    QFETCH(bool, retriable);
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    const QList<AssistantMessage> messages =
        assistantStateConversation(QStringLiteral("c"), assistantStateTime()).messages;
    if (setup == QLatin1String("answer"))
        remote->serverMessages.insert(QStringLiteral("c"), messages);
    remote->messagesThrowPlain = setup == QLatin1String("plain");
    remote->messagesHang = setup == QLatin1String("hang");
    RepositoryKit kit(setup == QLatin1String("local") ? std::make_shared<FakeAssistantService>() : remote,
                      120s);
    auto outcome = kit.start(kit.repository.loadConversationMessages(QStringLiteral("c")));
    kit.clock.advance(120s);
    QVERIFY(outcome->done);
    if (kind)
        QCOMPARE(repositoryFailureOf(*outcome), std::optional(AssistantException(*kind, retriable)));
    else
        QCOMPARE(*outcome->value, messages);
}

void TestAssistantRepository::serverMutations_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("calls");

    QTest::newRow("local only") << "local" << true << 0;
    QTest::newRow("server accepts") << "accept" << true << 2;
    QTest::newRow("server refuses") << "fail" << false << 2;
    QTest::newRow("server silent") << "hang" << false << 2;
}

void TestAssistantRepository::serverMutations()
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
    kit.clock.advance(120s);
    QVERIFY(rename->done && archive->done);
    const AssistantStoreResult expected =
        ok ? AssistantStoreResult::success()
           : AssistantStoreResult::failure(AssistantStoreFailureKind::unknown);
    QCOMPARE(*rename->value, expected);
    QCOMPARE(*archive->value, expected);
    QCOMPARE(remote->mutations.size(), setup == QLatin1String("local") ? 0 : calls);
    if (calls)
        QCOMPARE(remote->mutations.constFirst(), (QStringList{"rename", "c", QString::fromUtf8("新标题")}));
}

void TestAssistantRepository::serverHistoryIsAuthoritative()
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

void TestAssistantRepository::failingServerListFallsBackToTheFile()
{
    auto remote = std::make_shared<FakeRemoteAssistantService>();
    remote->listFailure = AssistantException(AssistantErrorKind::unavailable, true);
    RepositoryKit kit(remote);
    const AssistantConversation saved = assistantStateConversation(QStringLiteral("c"), assistantStateTime());
    QVERIFY(awaitTask(kit.store->save({saved})).ok);
    QCOMPARE(awaitTask(kit.repository.loadHistory()), AssistantLoadResult::success({saved}));
}

void TestAssistantRepository::historySync_data()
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

QCoro::Task<std::optional<QList<AssistantConversation>>>
repositorySyncAnswer(QString mode, QHash<QString, AssistantHistoryIdentity> identities,
                     std::shared_ptr<QHash<QString, AssistantHistoryIdentity>> seen,
                     QList<AssistantConversation> newer)
{
    *seen = identities;
    if (mode == QLatin1String("fail"))
        throw std::runtime_error("sync broke");
    if (mode == QLatin1String("hang"))
        co_await Clock::instance().sleep(std::chrono::hours(1));
    if (mode == QLatin1String("none"))
        co_return std::nullopt;
    if (mode == QLatin1String("empty"))
        co_return QList<AssistantConversation>();
    co_return newer;
}

} // namespace

void TestAssistantRepository::historySync()
{
    QFETCH(QString, sync);
    QFETCH(bool, merged);
    const AssistantConversation local = assistantStateConversation(QStringLiteral("c"), assistantStateTime());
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
    kit.clock.advance(AssistantRepository::kRemoteSyncLimit);
    QVERIFY(outcome->done);
    const AssistantLoadResult& result = *outcome->value;
    QVERIFY(result.ok);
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

QTEST_MAIN(TestAssistantRepository)
#include "tst_assistant_repository.moc"
