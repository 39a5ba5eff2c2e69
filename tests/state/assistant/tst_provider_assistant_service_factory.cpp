/*
 * Checks how a choice of provider becomes a binding: which makers run, which optional interfaces
 * the guard around the provider offers, and when a failed call is reported as an expired session.
 * The makers hand out fake providers with different sets of interfaces and log each run, so a test
 * can compare the log with what it was given. A shared probe backs both the session check and the
 * expiry report; tests set its flags and later read the kinds it recorded. The event queue is
 * drained before reports are counted, so that a late or repeated one would show.
 */
#include "state/assistant/provider_assistant_service_factory.h"

#include "fake_assistant_service.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QCoroSignal>

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace vandrel;
using vandrel::testing::awaitTask;
using vandrel::testing::drainEvents;
using vandrel::testing::FakeAssistantService;

namespace {

// A provider without any optional interface, not even cancelling: its answers fail as queued.
class FactoryPlainService final : public AssistantService {
public:
    // Stays set after a call, so several calls in a row all fail with the same exception.
    std::optional<AssistantException> failure;
    int closeCount = 0;

    // As this is a coroutine, the exception is kept in the returned task and reaches whoever
    // awaits it, not the code that merely calls respond().
    QCoro::Task<AssistantReply> respond(AssistantRequest request) override
    {
        if (failure)
            throw *failure;
        co_return FakeAssistantService::echoReply(request);
    }
    QCoro::Task<> close() override
    {
        ++closeCount;
        co_return;
    }
};

// The CRM shape: cancellable, titles and server history, no server mutations.
class FactoryHistoryTitleService final : public FakeAssistantService,
                                         public AssistantTitleUpdateSource,
                                         public AssistantRemoteHistorySource {
public:
    // While set, every listConversations() fails with it; answers to respond() are not affected.
    std::optional<AssistantException> listFailure;

    // Hands out a pointer to a member, which is valid only as long as this service lives.
    AssistantTitleUpdates* titleUpdates() override { return &m_factoryTitles; }
    QCoro::Task<QList<AssistantConversation>> listConversations() override
    {
        if (listFailure)
            throw *listFailure;
        co_return QList<AssistantConversation>{};
    }
    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString) override
    {
        co_return QList<AssistantMessage>{};
    }

private:
    AssistantTitleUpdates m_factoryTitles;
};

// The Dovetta shape: cancellable, server history and server mutations, no titles.
class FactoryHistoryMutationService final : public FakeAssistantService,
                                            public AssistantRemoteHistorySource,
                                            public AssistantRemoteConversationMutationSource {
public:
    // One entry for each call, in call order: the operation's name, then its arguments, such as
    // {"archive", "c_2"}.
    QList<QStringList> mutations;

    QCoro::Task<QList<AssistantConversation>> listConversations() override
    {
        co_return QList<AssistantConversation>{};
    }
    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString) override
    {
        co_return QList<AssistantMessage>{};
    }
    QCoro::Task<> renameRemoteConversation(QString conversationId, QString title) override
    {
        mutations.append({QStringLiteral("rename"), conversationId, title});
        co_return;
    }
    QCoro::Task<> archiveRemoteConversation(QString conversationId) override
    {
        mutations.append({QStringLiteral("archive"), conversationId});
        co_return;
    }
};

// A provider that only sends titles.
class FactoryTitleOnlyService final : public FakeAssistantService, public AssistantTitleUpdateSource {
public:
    // Returns the same address each time, so a test can tell whether a guard passes on this very
    // stream.
    AssistantTitleUpdates* titleUpdates() override { return &m_factoryOnlyTitles; }

private:
    AssistantTitleUpdates m_factoryOnlyTitles;
};

// Answers a constant contract; used as "the CRM artifact access the maker built".
class FactoryMarkerArtifactAccess final : public ArtifactAccess {
public:
    // The revision 7 is the mark by which a test recognises that its question reached this object.
    ArtifactContractSnapshot contract() const override { return ArtifactContractSnapshot::create(7, 1000); }
    // This and the calls below answer with empty values at once; the tests use only the contract
    // and the identity of the object.
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1) override { co_return ResolveResultV1{}; }
    QCoro::Task<ArtifactUploadPrepareResponseV1> prepareUpload(ArtifactUploadPrepareRequestV1) override
    {
        co_return ArtifactUploadPrepareResponseV1{};
    }
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest) override { co_return; }
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1) override
    {
        co_return ArtifactDescriptorV1{};
    }
    QCoro::Task<void> discardDraftUpload() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
};

enum class FactoryServiceShape { unavailable, crm, pellum, dovetta };

// The makers record which of them ran; each builds a provider of its real counterpart's shape.
struct FactoryMakerLog {
    // Holds the makers' names in the order they ran. Those that take a session add an id from it,
    // as in "pellum:u-9", which proves that the right session was passed on.
    QStringList calls;
    // The providers are built together with the log and not inside the makers, so a test can
    // compare addresses whether or not a maker ran.
    std::shared_ptr<AssistantService> crmService = std::make_shared<FactoryHistoryTitleService>();
    // The bare fake fits here, since this shape offers cancelling but no titles, server history or
    // mutations.
    std::shared_ptr<AssistantService> pellumService = std::make_shared<FakeAssistantService>();
    std::shared_ptr<AssistantService> dovettaService = std::make_shared<FactoryHistoryMutationService>();
    std::shared_ptr<ArtifactAccess> crmAccess = std::make_shared<FactoryMarkerArtifactAccess>();
};

// The makers capture the log's shared pointer by value. They stay valid after this function
// returns, and a copy of the factory writes to the same log.
ProviderAssistantServiceFactory factoryWithMakers(const VandrelProviderBuildConfig& config,
                                                  const std::shared_ptr<FactoryMakerLog>& log,
                                                  bool withAccessMaker)
{
    // Stays an empty function unless an access maker is wanted; the factory has to treat that as
    // having no CRM artifact access.
    ProviderAssistantServiceFactory::ArtifactAccessMaker accessMaker;
    if (withAccessMaker) {
        accessMaker = [log]() {
            log->calls << QStringLiteral("crmAccess");
            return log->crmAccess;
        };
    }
    return ProviderAssistantServiceFactory(
        config,
        [log]() {
            log->calls << QStringLiteral("crm");
            return log->crmService;
        },
        [log](const PellumBusinessSession& session) {
            log->calls << QStringLiteral("pellum:") + session.userId();
            return log->pellumService;
        },
        [log](const DovettaBusinessSession& session) {
            log->calls << QStringLiteral("dovetta:") + session.account;
            return log->dovettaService;
        },
        accessMaker);
}

// The user id "u-9" is what the maker log shows when this session is used.
PellumBusinessSession factoryPellumSession()
{
    return PellumBusinessSession::create(
        QStringLiteral("sid-1"), QStringLiteral("u-9"), QStringLiteral("店长"), 3, std::nullopt,
        {QStringLiteral("https://pellum.test/")}, QStringLiteral("https://pellum.test/"));
}

// The account "shop-7" is what the maker log shows when this session is used.
DovettaBusinessSession factoryDovettaSession()
{
    return DovettaBusinessSession::create(QStringLiteral("shop-7"), QStringLiteral("https://diary.test"),
                                          QStringLiteral("https://erp.test"), QStringLiteral("sess-1"),
                                          QStringLiteral("sim-1"));
}

// The fake services echo the client message id, so a test picks its own id and looks for it in the
// reply.
AssistantRequest factoryRequest(const QString& id)
{
    return AssistantRequest{
        .clientMessageId = id, .conversationId = QStringLiteral("c_1"), .text = QStringLiteral("库存")};
}

// The session-expiry reports one guard made, and the knobs of its session check.
struct FactoryExpiryProbe {
    // Read anew at each session check, so a test can end the session after the guard has been
    // built.
    bool sessionCurrent = true;
    // A kind is added before the report can fail, so failed reports are counted too.
    QList<AssistantErrorKind> reports;
    // Makes the report throw before it has returned a task.
    bool reportThrowsAtOnce = false;
    // Makes the report return a task that fails once the gate below is open.
    bool reportFailsLater = false;
    // The sign-out finishes when the test opens this gate.
    std::shared_ptr<AssistantCancellationSignal> signOutGate =
        std::make_shared<AssistantCancellationSignal>();
};

// Takes the shared pointer by value, so the probe and its gate stay alive while the coroutine is
// suspended.
QCoro::Task<> factoryReportLater(std::shared_ptr<FactoryExpiryProbe> probe)
{
    // An open gate is checked first, because waiting for a signal that has already been sent would
    // not end.
    if (probe->reportFailsLater && !probe->signOutGate->isCancelled())
        co_await qCoro(probe->signOutGate.get(), &AssistantCancellationSignal::cancelled);
    if (probe->reportFailsLater)
        throw std::runtime_error("sign-out failed");
}

// The lambda contains no co_await or co_return, so it is an ordinary function and its exception
// leaves the call itself. An exception from factoryReportLater instead travels inside the task,
// and the guard has to cope with both.
ProviderAssistantServiceFactory::SessionExpiryReport
factoryReportTo(const std::shared_ptr<FactoryExpiryProbe>& probe)
{
    return [probe](AssistantErrorKind kind) -> QCoro::Task<> {
        probe->reports << kind;
        if (probe->reportThrowsAtOnce)
            throw std::runtime_error("no sign-out");
        return factoryReportLater(probe);
    };
}

// The lambda looks at the probe each time it is called and does not keep the value from when it
// was made.
ProviderAssistantServiceFactory::SessionCheck factoryCheckOf(const std::shared_ptr<FactoryExpiryProbe>& probe)
{
    return [probe]() { return probe->sessionCurrent; };
}

// The failure a task ends with, or none.
template <typename T> std::optional<AssistantException> factoryFailureOf(QCoro::Task<T> task)
{
    // Only an AssistantException counts as the expected failure. Anything else, such as the
    // runtime_error of a failing report, passes through and cannot be mistaken for the provider's
    // answer.
    try {
        awaitTask(std::move(task));
    } catch (const AssistantException& failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace

// These declarations let the types be used as test table columns. They must stand outside any
// namespace and before the first addColumn or QFETCH that names the type.
Q_DECLARE_METATYPE(vandrel::VandrelProviderBuildConfig)
Q_DECLARE_METATYPE(FactoryServiceShape)

class TestProviderAssistantServiceFactory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Several rows pass sessions or an access maker that the chosen provider has no use for, to
    // show that these do not change the result.
    void bindsProviderBehindItsGuard_data()
    {
        QTest::addColumn<VandrelProviderBuildConfig>("config");
        QTest::addColumn<BusinessProviderCode>("provider");
        QTest::addColumn<bool>("withPellumSession");
        QTest::addColumn<bool>("withDovettaSession");
        QTest::addColumn<bool>("withAccessMaker");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<FactoryServiceShape>("expectedShape");
        QTest::addColumn<bool>("expectRealAccess");

        const auto any = VandrelProviderBuildConfig::selectable();
        const auto dovettaOnly = VandrelProviderBuildConfig::fixed(BusinessProviderCode::dovetta);
        const auto crmOnly = VandrelProviderBuildConfig::fixed(BusinessProviderCode::crm);
        const QString crmAccess = QStringLiteral("crmAccess");

        // The service maker runs before the access maker, and the log is compared in that order.
        QTest::newRow("crm with an access maker")
            << any << BusinessProviderCode::crm << false << false << true << QStringList{"crm", crmAccess}
            << FactoryServiceShape::crm << true;
        // Without an access maker the CRM service is still bound; only its artifact access is the
        // unavailable kind.
        QTest::newRow("crm without an access maker")
            << any << BusinessProviderCode::crm << false << false << false << QStringList{"crm"}
            << FactoryServiceShape::crm << false;
        QTest::newRow("crm in a crm build")
            << crmOnly << BusinessProviderCode::crm << false << false << true << QStringList{"crm", crmAccess}
            << FactoryServiceShape::crm << true;
        // An access maker is present but does not run, because it belongs to the CRM provider
        // alone.
        QTest::newRow("pellum with its session")
            << any << BusinessProviderCode::pellum << true << true << true << QStringList{"pellum:u-9"}
            << FactoryServiceShape::pellum << false;
        // The other provider's session is there but is no substitute, so no maker runs.
        QTest::newRow("pellum without its session")
            << any << BusinessProviderCode::pellum << false << true << true << QStringList{}
            << FactoryServiceShape::unavailable << false;
        QTest::newRow("dovetta with its session")
            << any << BusinessProviderCode::dovetta << true << true << true << QStringList{"dovetta:shop-7"}
            << FactoryServiceShape::dovetta << false;
        QTest::newRow("dovetta without its session")
            << any << BusinessProviderCode::dovetta << true << false << true << QStringList{}
            << FactoryServiceShape::unavailable << false;
        // Both sessions and the access maker are present, yet a build fixed to another provider
        // rules CRM out before any maker runs.
        QTest::newRow("crm in a dovetta build")
            << dovettaOnly << BusinessProviderCode::crm << true << true << true << QStringList{}
            << FactoryServiceShape::unavailable << false;
        QTest::newRow("pellum in a crm build")
            << crmOnly << BusinessProviderCode::pellum << true << true << true << QStringList{}
            << FactoryServiceShape::unavailable << false;
    }

    void bindsProviderBehindItsGuard()
    {
        QFETCH(VandrelProviderBuildConfig, config);
        QFETCH(BusinessProviderCode, provider);
        QFETCH(bool, withPellumSession);
        QFETCH(bool, withDovettaSession);
        QFETCH(bool, withAccessMaker);
        QFETCH(QStringList, expectedCalls);
        QFETCH(FactoryServiceShape, expectedShape);
        QFETCH(bool, expectRealAccess);

        // Held by shared pointer because the makers inside the factory keep using it.
        auto log = std::make_shared<FactoryMakerLog>();
        auto probe = std::make_shared<FactoryExpiryProbe>();
        const ProviderAssistantServiceFactory factory = factoryWithMakers(config, log, withAccessMaker);
        const AssistantProviderBinding binding =
            factory.createBinding(factoryCheckOf(probe), factoryReportTo(probe), provider,
                                  withPellumSession ? std::optional(factoryPellumSession()) : std::nullopt,
                                  withDovettaSession ? std::optional(factoryDovettaSession()) : std::nullopt);

        // Checked straight after createBinding, so the makers must run during that call and not at
        // the first request.
        QCOMPARE(log->calls, expectedCalls);
        // Both parts are set even when the provider is unavailable, so users of a binding need no
        // null checks.
        QVERIFY(binding.service);
        QVERIFY(binding.artifactAccess);

        AssistantService* service = binding.service.get();
        const bool unavailable = dynamic_cast<ProviderUnavailableAssistantService*>(service) != nullptr;
        QCOMPARE(unavailable, expectedShape == FactoryServiceShape::unavailable);
        // The guard exposes exactly what its provider offers; the stand-in offers nothing.
        const bool cancellable = dynamic_cast<CancellableAssistantService*>(service) != nullptr;
        // The optional interfaces are not bases of AssistantService, so the casts find them only
        // if the guard's own class implements them. That is how the rest of the program can learn
        // what a provider offers.
        const bool titles = dynamic_cast<AssistantTitleUpdateSource*>(service) != nullptr;
        const bool history = dynamic_cast<AssistantRemoteHistorySource*>(service) != nullptr;
        const bool mutations = dynamic_cast<AssistantRemoteConversationMutationSource*>(service) != nullptr;
        QCOMPARE(cancellable, !unavailable);
        QCOMPARE(titles, expectedShape == FactoryServiceShape::crm);
        QCOMPARE(history,
                 expectedShape == FactoryServiceShape::crm || expectedShape == FactoryServiceShape::dovetta);
        QCOMPARE(mutations, expectedShape == FactoryServiceShape::dovetta);
        // A guard is never the provider itself.
        QVERIFY(service != log->crmService.get() && service != log->pellumService.get()
                && service != log->dovettaService.get());

        // The access is wrapped in every case; what differs is the object inside the wrapper.
        const std::shared_ptr<ArtifactAccess>& inner = binding.artifactAccess->inner();
        QCOMPARE(inner == log->crmAccess, expectRealAccess);
        QCOMPARE(dynamic_cast<UnavailableArtifactAccess*>(inner.get()) != nullptr, !expectRealAccess);

        if (unavailable) {
            const auto failure =
                factoryFailureOf(binding.service->respond(factoryRequest(QStringLiteral("m-1"))));
            QVERIFY(failure.has_value());
            QCOMPARE(*failure, AssistantException(AssistantErrorKind::unavailable, false));
            awaitTask(binding.service->close());
        }
    }

    void guardForwardsAnswersAndMutations()
    {
        auto log = std::make_shared<FactoryMakerLog>();
        auto probe = std::make_shared<FactoryExpiryProbe>();
        const auto factory = factoryWithMakers(VandrelProviderBuildConfig::selectable(), log, false);
        const auto binding =
            factory.createBinding(factoryCheckOf(probe), factoryReportTo(probe),
                                  BusinessProviderCode::dovetta, std::nullopt, factoryDovettaSession());
        // The cast is valid because the log creates this provider as a
        // FactoryHistoryMutationService.
        auto* remote = static_cast<FactoryHistoryMutationService*>(log->dovettaService.get());

        const AssistantReply reply =
            awaitTask(binding.service->respond(factoryRequest(QStringLiteral("m-7"))));
        QCOMPARE(reply.clientMessageId, QStringLiteral("m-7"));
        // Exactly one request reached the provider, so the guard neither answers by itself nor
        // asks twice.
        QCOMPARE(remote->requests().size(), 1);

        auto* mutation = dynamic_cast<AssistantRemoteConversationMutationSource*>(binding.service.get());
        QVERIFY(mutation);
        awaitTask(mutation->renameRemoteConversation(QStringLiteral("c_1"), QStringLiteral("新名字")));
        awaitTask(mutation->archiveRemoteConversation(QStringLiteral("c_2")));
        // Both calls arrive with their arguments unchanged and in the order they were made.
        QCOMPARE(remote->mutations, (QList<QStringList>{{"rename", "c_1", "新名字"}, {"archive", "c_2"}}));

        auto* cancellable = dynamic_cast<CancellableAssistantService*>(binding.service.get());
        // No request with the id m-9 was sent, yet the id must reach the provider: the guard
        // passes it on without judging it.
        cancellable->cancelRequest(QStringLiteral("m-9"));
        QCOMPARE(remote->cancelledIds(), QStringList{QStringLiteral("m-9")});

        awaitTask(binding.service->close());
        QCOMPARE(remote->closeCount(), 1);
        // Calls that succeed must not report an expired session.
        QVERIFY(probe->reports.isEmpty());
    }

    void guardOfTitleSourceHandsOutItsStream()
    {
        auto probe = std::make_shared<FactoryExpiryProbe>();
        auto titled = std::make_shared<FactoryTitleOnlyService>();
        // Wraps the provider directly, without a factory or makers in between.
        const auto guarded = ProviderAssistantServiceFactory::guardService(titled, factoryCheckOf(probe),
                                                                           factoryReportTo(probe));
        auto* source = dynamic_cast<AssistantTitleUpdateSource*>(guarded.get());
        QVERIFY(source);
        // Offering titles must not make the guard claim server history as well.
        QVERIFY(!dynamic_cast<AssistantRemoteHistorySource*>(guarded.get()));
        // The same object is expected, not a copy or a relay, so whoever listens at the guard
        // hears the provider's own stream.
        QCOMPARE(source->titleUpdates(), titled->titleUpdates());
    }

    // A provider's streamed text reaches the controller only through its guard.
    void guardHandsOutTheStreamedTextOfItsProvider()
    {
        auto probe = std::make_shared<FactoryExpiryProbe>();
        auto streaming = std::make_shared<FakeAssistantService>();
        const auto guarded = ProviderAssistantServiceFactory::guardService(streaming, factoryCheckOf(probe),
                                                                           factoryReportTo(probe));
        QVERIFY(guarded->partialReplies());
        // As with titles, the guard hands on the provider's own object.
        QCOMPARE(guarded->partialReplies(), streaming->partialReplies());
        auto plain = std::make_shared<FactoryPlainService>();
        const auto whole = ProviderAssistantServiceFactory::guardService(plain, factoryCheckOf(probe),
                                                                         factoryReportTo(probe));
        // This provider streams nothing, so the guard gives null. Callers have to test the pointer
        // before using it.
        QVERIFY(!whole->partialReplies());
    }

    void cancelOnUncancellableProviderDoesNothing()
    {
        auto probe = std::make_shared<FactoryExpiryProbe>();
        auto plain = std::make_shared<FactoryPlainService>();
        const auto guarded = ProviderAssistantServiceFactory::guardService(plain, factoryCheckOf(probe),
                                                                           factoryReportTo(probe));
        auto* cancellable = dynamic_cast<CancellableAssistantService*>(guarded.get());
        // The guard offers cancelling even when its provider does not, so the cast alone does not
        // tell whether a cancel will have any effect.
        QVERIFY(cancellable);
        cancellable->cancelRequest(QStringLiteral("m-1"));
        // Still answers, and closes the provider once.
        QCOMPARE(awaitTask(guarded->respond(factoryRequest(QStringLiteral("m-2")))).clientMessageId,
                 QStringLiteral("m-2"));
        awaitTask(guarded->close());
        // The earlier cancel must not have closed the provider, and closing the guard must close
        // it just once.
        QCOMPARE(plain->closeCount, 1);
    }

    // Only forbidden and unauthenticated lead to a report, and only while the session is current.
    // The last column is 1 or 0 however many calls fail.
    void reportsSessionExpiryOnce_data()
    {
        QTest::addColumn<AssistantErrorKind>("kind");
        QTest::addColumn<bool>("sessionCurrent");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("expectedReports");

        QTest::newRow("three forbidden") << AssistantErrorKind::forbidden << true << 3 << 1;
        QTest::newRow("two unauthenticated") << AssistantErrorKind::unauthenticated << true << 2 << 1;
        // The check says that the failing call's session is no longer the current one, so a report
        // would sign out the wrong session.
        QTest::newRow("unauthenticated after the lease was renewed")
            << AssistantErrorKind::unauthenticated << false << 2 << 0;
        QTest::newRow("forbidden after the lease was renewed")
            << AssistantErrorKind::forbidden << false << 1 << 0;
        // From here on the failures say nothing about the session, so none of them may cause a
        // report although it is current.
        QTest::newRow("timeout") << AssistantErrorKind::timeout << true << 2 << 0;
        QTest::newRow("unavailable") << AssistantErrorKind::unavailable << true << 1 << 0;
        QTest::newRow("bad response") << AssistantErrorKind::badResponse << true << 1 << 0;
        QTest::newRow("interrupted") << AssistantErrorKind::interrupted << true << 1 << 0;
    }

    void reportsSessionExpiryOnce()
    {
        QFETCH(AssistantErrorKind, kind);
        QFETCH(bool, sessionCurrent);
        QFETCH(int, failures);
        QFETCH(int, expectedReports);

        auto probe = std::make_shared<FactoryExpiryProbe>();
        probe->sessionCurrent = sessionCurrent;
        auto plain = std::make_shared<FactoryPlainService>();
        // The second argument is true in the timeout row alone, so the comparison below covers
        // failures with either value.
        const AssistantException failure(kind, kind == AssistantErrorKind::timeout);
        plain->failure = failure;
        const auto guarded = ProviderAssistantServiceFactory::guardService(plain, factoryCheckOf(probe),
                                                                           factoryReportTo(probe));

        // Started together, as two turns failing at the same time would be.
        std::vector<QCoro::Task<AssistantReply>> calls;
        // All calls are made before the first one is awaited, so the guard cannot rely on one
        // failure being fully handled before the next arrives.
        for (int i = 0; i < failures; ++i)
            calls.push_back(guarded->respond(factoryRequest(QStringLiteral("m-%1").arg(i))));
        for (auto& call : calls) {
            const auto seen = factoryFailureOf(std::move(call));
            QVERIFY(seen.has_value());
            // Each caller gets the provider's own failure, including those whose failure caused no
            // report.
            QCOMPARE(*seen, failure);
        }
        // Gives further reports the chance to run; without it, a second one still waiting in the
        // event queue would be missed.
        drainEvents();
        QCOMPARE(probe->reports.size(), expectedReports);
        for (AssistantErrorKind reported : std::as_const(probe->reports))
            QCOMPARE(reported, kind);
    }

    void reportsFromServerHistoryCalls()
    {
        auto probe = std::make_shared<FactoryExpiryProbe>();
        auto crm = std::make_shared<FactoryHistoryTitleService>();
        // Makes the history call fail, while respond() goes on working until a failure is queued
        // for it.
        crm->listFailure = AssistantException(AssistantErrorKind::unauthenticated, false);
        const auto guarded =
            ProviderAssistantServiceFactory::guardService(crm, factoryCheckOf(probe), factoryReportTo(probe));
        auto* history = dynamic_cast<AssistantRemoteHistorySource*>(guarded.get());
        QVERIFY(history);
        // The guard adds no server mutations, because this provider has none.
        QVERIFY(!dynamic_cast<AssistantRemoteConversationMutationSource*>(guarded.get()));

        const auto seen = factoryFailureOf(history->listConversations());
        QCOMPARE(seen, std::optional(AssistantException(AssistantErrorKind::unauthenticated, false)));
        // A later forbidden answer on the same guard reports nothing more.
        crm->enqueueFailure(AssistantException(AssistantErrorKind::forbidden, false));
        // In the table above, a forbidden answer in a current session does cause a report. Here it
        // does not, so the single report is shared by all methods of a guard and does not belong
        // to one method or one kind.
        QVERIFY(factoryFailureOf(guarded->respond(factoryRequest(QStringLiteral("m-1")))).has_value());
        drainEvents();
        // The kind on record is that of the first failure.
        QCOMPARE(probe->reports, QList<AssistantErrorKind>{AssistantErrorKind::unauthenticated});
    }

    // The two rows cover the two ways a report can fail: while it is being called, and later
    // inside the task it returned.
    void failingReportIsContained_data()
    {
        QTest::addColumn<bool>("throwsAtOnce");
        QTest::addColumn<bool>("failsLater");
        QTest::newRow("throws at once") << true << false;
        QTest::newRow("fails later") << false << true;
    }

    // A failing report must neither replace the answer the caller is waiting for nor be tried
    // again.
    void failingReportIsContained()
    {
        QFETCH(bool, throwsAtOnce);
        QFETCH(bool, failsLater);
        auto probe = std::make_shared<FactoryExpiryProbe>();
        probe->reportThrowsAtOnce = throwsAtOnce;
        probe->reportFailsLater = failsLater;
        auto plain = std::make_shared<FactoryPlainService>();
        plain->failure = AssistantException(AssistantErrorKind::forbidden, false);
        const auto guarded = ProviderAssistantServiceFactory::guardService(plain, factoryCheckOf(probe),
                                                                           factoryReportTo(probe));

        // The caller sees the provider's failure, never the report's.
        const auto seen = factoryFailureOf(guarded->respond(factoryRequest(QStringLiteral("m-1"))));
        QCOMPARE(seen, std::optional(AssistantException(AssistantErrorKind::forbidden, false)));
        drainEvents();
        // The count is 1 in both rows because the kind is recorded before anything fails. In the
        // "fails later" row the report is still waiting at the gate.
        QCOMPARE(probe->reports.size(), 1);
        // Opens the gate, so the waiting report resumes and throws after the caller already has
        // its answer. In the other row nothing waits here, and the call changes nothing.
        probe->signOutGate->cancel();
        drainEvents();
        // The late exception has neither escaped into the event loop nor led to a second report.
        QCOMPARE(probe->reports.size(), 1);
    }

    void bindingAccessFollowsTheSession()
    {
        auto log = std::make_shared<FactoryMakerLog>();
        auto probe = std::make_shared<FactoryExpiryProbe>();
        const auto factory = factoryWithMakers(VandrelProviderBuildConfig::selectable(), log, true);
        const auto binding = factory.createBinding(factoryCheckOf(probe), factoryReportTo(probe),
                                                   BusinessProviderCode::crm, std::nullopt, std::nullopt);
        // The 7 can only come from the marker access, so the wrapper passes the question through
        // while the session is current.
        QCOMPARE(binding.artifactAccess->contract().revision, std::optional<qint64>(7));
        // Changed on a binding that already exists: the access must ask for the session's state at
        // each call, not once when it is built.
        probe->sessionCurrent = false;
        try {
            (void)binding.artifactAccess->contract();
            // Reached only if the call above returns, that is, if the wrapper still passed the
            // question on.
            QFAIL("a stale session's access answered");
        } catch (const ArtifactAccessException& failure) {
            QCOMPARE(failure.kind(), ArtifactTransportErrorKind::unavailable);
            // Trying again is pointless, so the failure must not be marked as retriable.
            QVERIFY(!failure.retriable());
        }
    }

    void crmCopyUsesItsOwnMakers()
    {
        auto log = std::make_shared<FactoryMakerLog>();
        auto probe = std::make_shared<FactoryExpiryProbe>();
        // Has no access maker of its own, so real access in the copy can only come from
        // withCrmMakers.
        const auto base = factoryWithMakers(VandrelProviderBuildConfig::selectable(), log, false);
        auto identityService = std::make_shared<FactoryPlainService>();
        auto identityAccess = std::make_shared<FactoryMarkerArtifactAccess>();
        // The call returns a new factory. Its makers hold their objects by shared pointer, so
        // these live as long as the copy needs them.
        const auto copy = base.withCrmMakers([identityService]() { return identityService; },
                                             [identityAccess]() { return identityAccess; });
        const auto binding = copy.createBinding(factoryCheckOf(probe), factoryReportTo(probe),
                                                BusinessProviderCode::crm, std::nullopt, std::nullopt);
        // The wrapper contains the very object that the copy's access maker returned.
        QCOMPARE(binding.artifactAccess->inner(), std::shared_ptr<ArtifactAccess>(identityAccess));
        // The identity's service answers through the guard; the base factory's maker never ran.
        QCOMPARE(awaitTask(binding.service->respond(factoryRequest(QStringLiteral("m-3")))).clientMessageId,
                 QStringLiteral("m-3"));
        QVERIFY(log->calls.isEmpty());
        // The base factory is unchanged.
        const auto baseBinding = base.createBinding(factoryCheckOf(probe), factoryReportTo(probe),
                                                    BusinessProviderCode::crm, std::nullopt, std::nullopt);
        // Only now does the original maker run, which shows that making and using the copy did not
        // replace it.
        QCOMPARE(log->calls, QStringList{QStringLiteral("crm")});
        // The copy's access maker has not leaked into the base factory, which still binds
        // unavailable access.
        QVERIFY(dynamic_cast<UnavailableArtifactAccess*>(baseBinding.artifactAccess->inner().get()));
    }
};

// Supplies this test program's main function. The moc output is included after it because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestProviderAssistantServiceFactory)
#include "tst_provider_assistant_service_factory.moc"
