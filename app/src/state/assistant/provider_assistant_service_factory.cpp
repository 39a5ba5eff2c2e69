#include "state/assistant/provider_assistant_service_factory.h"

#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kSessionGuardLogTag = QStringLiteral("assistant");

} // namespace

// Named rather than anonymous: coroutine frames hold these types.
namespace session_guard_detail {

// What every guard of one binding shares with the calls it has in flight: a call may end after
// the repository dropped the guard, and must still be able to report.
struct SessionGuardCore {
    // Kept alive by the calls in flight through the core, even when the guard itself is gone.
    std::shared_ptr<AssistantService> wrapped;
    ProviderAssistantServiceFactory::SessionCheck sessionCheck;
    ProviderAssistantServiceFactory::SessionExpiryReport sessionExpiryReport;
    // Once set it stays set, so one binding reports at most one expiry, however many of its calls
    // are rejected.
    bool cleanupStarted = false;
};

// The report is taken by value, so the coroutine has its own copy for as long as the cleanup runs.
QCoro::Task<> runSessionCleanup(ProviderAssistantServiceFactory::SessionExpiryReport report,
                                AssistantErrorKind kind)
{
    try {
        co_await report(kind);
    } catch (...) {
        // The sign-out is the home page's business; a failure of it must not surface here.
        Log::w(kSessionGuardLogTag, QStringLiteral("session expiry report failed"));
    }
}

// Starts the one session cleanup of a guard when the provider rejected the identity of a
// session that is still current. A late failure of a replaced session reports nothing, so it
// cannot sign out the identity that came after it.
void noteGuardedFailure(SessionGuardCore& core, const AssistantException& failure)
{
    // Other kinds, such as a timeout, say nothing about the identity and must not sign anyone out.
    if (failure.kind() != AssistantErrorKind::unauthenticated
        && failure.kind() != AssistantErrorKind::forbidden)
        return;
    if (core.cleanupStarted)
        return;
    // A check that is missing or throws counts as not current: in doubt nobody is signed out.
    // cleanupStarted stays false then, so a later failure asks the check again.
    bool current = false;
    try {
        current = core.sessionCheck && core.sessionCheck();
    } catch (...) {
        current = false;
    }
    if (!current)
        return;
    // Set before the cleanup starts: a second failure in the same turn finds it set.
    core.cleanupStarted = true;
    Log::i(kSessionGuardLogTag,
           QStringLiteral("provider rejected the session: ") + assistantEnumNameText(failure.kind()));
    // Without a report the rejection is still marked and logged once, but nothing is started.
    if (!core.sessionExpiryReport)
        return;
    // Started and not awaited, so the caller gets its failure without waiting for the sign-out.
    guardedStart(runSessionCleanup(core.sessionExpiryReport, failure.kind()), "assistant-session-expiry");
}

// Runs one call of the wrapped service under the guard. The start function is a parameter of the
// coroutine, so what it captured, such as the request or an id, lives until the call has ended. It
// is also invoked inside the try block, so a failure thrown before any task exists is noted as
// well. Exceptions of other types pass through without a look at the session.
template <typename T>
QCoro::Task<T> guardedAssistantCall(std::shared_ptr<SessionGuardCore> core,
                                    std::function<QCoro::Task<T>()> start)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await start();
            co_return;
        } else {
            co_return co_await start();
        }
    } catch (const AssistantException& failure) {
        noteGuardedFailure(*core, failure);
        throw;
    }
}

// Null when the wrapped service lacks the interface. The subclasses below use the result
// unchecked, which holds only because guardService picks them after the same cast succeeded.
template <typename Interface> Interface* wrappedAs(const SessionGuardCore& core)
{
    return dynamic_cast<Interface*>(core.wrapped.get());
}

// The guard for a service without optional interfaces, and the base of the others. It is
// cancellable whatever it wraps, so cancelRequest has to test the wrapped service itself.
class SessionGuardedAssistantService : public CancellableAssistantService {
public:
    explicit SessionGuardedAssistantService(std::shared_ptr<SessionGuardCore> core)
        : m_core(std::move(core))
    {
    }

    QCoro::Task<AssistantReply> respond(AssistantRequest request) override
    {
        // The lambda holds the wrapped service and the request. The captured request is const
        // there, so respond receives a copy of it.
        return guardedAssistantCall<AssistantReply>(
            m_core, [wrapped = m_core->wrapped, request = std::move(request)]() {
                return wrapped->respond(request);
            });
    }

    void cancelRequest(const QString& clientMessageId) override
    {
        if (auto* cancellable = wrappedAs<CancellableAssistantService>(*m_core))
            cancellable->cancelRequest(clientMessageId);
    }

    // Passed straight through: a failure while closing does not count as a rejected session.
    QCoro::Task<> close() override { return m_core->wrapped->close(); }

    AssistantPartialReplies* partialReplies() override { return m_core->wrapped->partialReplies(); }

protected:
    std::shared_ptr<SessionGuardCore> m_core;
};

// Each supported combination of optional interfaces has its own class, so a dynamic_cast on the
// guard finds title updates only where the wrapped service has them. One class with every
// interface would promise features that are not there.
class SessionGuardedTitleService : public SessionGuardedAssistantService, public AssistantTitleUpdateSource {
public:
    using SessionGuardedAssistantService::SessionGuardedAssistantService;

    AssistantTitleUpdates* titleUpdates() override
    {
        return wrappedAs<AssistantTitleUpdateSource>(*m_core)->titleUpdates();
    }
};

// Both history calls are guarded through the same core as respond, so a session rejected while
// listing and again while answering still starts one cleanup.
class SessionGuardedRemoteHistoryService : public SessionGuardedAssistantService,
                                           public AssistantRemoteHistorySource {
public:
    using SessionGuardedAssistantService::SessionGuardedAssistantService;

    QCoro::Task<QList<AssistantConversation>> listConversations() override
    {
        return guardedAssistantCall<QList<AssistantConversation>>(m_core, [core = m_core]() {
            return wrappedAs<AssistantRemoteHistorySource>(*core)->listConversations();
        });
    }

    QCoro::Task<QList<AssistantMessage>> loadConversationMessages(QString conversationId) override
    {
        return guardedAssistantCall<QList<AssistantMessage>>(
            m_core, [core = m_core, conversationId = std::move(conversationId)]() {
                return wrappedAs<AssistantRemoteHistorySource>(*core)->loadConversationMessages(
                    conversationId);
            });
    }
};

// Title updates are added here and not in the history guard, since a service can have a history
// without them.
class SessionGuardedRemoteHistoryTitleService : public SessionGuardedRemoteHistoryService,
                                                public AssistantTitleUpdateSource {
public:
    using SessionGuardedRemoteHistoryService::SessionGuardedRemoteHistoryService;

    AssistantTitleUpdates* titleUpdates() override
    {
        return wrappedAs<AssistantTitleUpdateSource>(*m_core)->titleUpdates();
    }
};

// Extends the history guard, so renaming and archiving are offered only together with a remote
// history. Both are guarded: a rejected rename starts the cleanup just as a rejected question
// does.
class SessionGuardedRemoteHistoryMutationService : public SessionGuardedRemoteHistoryService,
                                                   public AssistantRemoteConversationMutationSource {
public:
    using SessionGuardedRemoteHistoryService::SessionGuardedRemoteHistoryService;

    QCoro::Task<> renameRemoteConversation(QString conversationId, QString title) override
    {
        return guardedAssistantCall<void>(
            m_core, [core = m_core, conversationId = std::move(conversationId), title = std::move(title)]() {
                return wrappedAs<AssistantRemoteConversationMutationSource>(*core)->renameRemoteConversation(
                    conversationId, title);
            });
    }

    QCoro::Task<> archiveRemoteConversation(QString conversationId) override
    {
        return guardedAssistantCall<void>(
            m_core, [core = m_core, conversationId = std::move(conversationId)]() {
                return wrappedAs<AssistantRemoteConversationMutationSource>(*core)->archiveRemoteConversation(
                    conversationId);
            });
    }
};

// The guard for a service with all three optional interfaces.
class SessionGuardedRemoteHistoryMutationTitleService : public SessionGuardedRemoteHistoryMutationService,
                                                        public AssistantTitleUpdateSource {
public:
    using SessionGuardedRemoteHistoryMutationService::SessionGuardedRemoteHistoryMutationService;

    AssistantTitleUpdates* titleUpdates() override
    {
        return wrappedAs<AssistantTitleUpdateSource>(*m_core)->titleUpdates();
    }
};

} // namespace session_guard_detail

using namespace session_guard_detail;

// --- the unavailable stand-in ------------------------------------------------------------------

std::shared_ptr<ProviderUnavailableAssistantService> ProviderUnavailableAssistantService::instance()
{
    // Created at first use and then shared by every binding that needs it; it holds no session, so
    // sharing mixes nothing up.
    static const std::shared_ptr<ProviderUnavailableAssistantService> shared =
        std::make_shared<ProviderUnavailableAssistantService>();
    return shared;
}

QCoro::Task<AssistantReply> ProviderUnavailableAssistantService::respond(AssistantRequest)
{
    throw AssistantException(AssistantErrorKind::unavailable, false);
    // Never reached, but it makes the function a coroutine: the failure is then stored in the task
    // and appears when the caller awaits it, not at the call itself.
    co_return AssistantReply{};
}

// Has nothing to release, so one owner closing the shared instance does not affect the others.
QCoro::Task<> ProviderUnavailableAssistantService::close() { co_return; }

// --- the factory ---------------------------------------------------------------------------------

ProviderAssistantServiceFactory::ProviderAssistantServiceFactory(VandrelProviderBuildConfig buildConfig,
                                                                 CrmServiceMaker crmServiceMaker,
                                                                 PellumServiceMaker pellumServiceMaker,
                                                                 DovettaServiceMaker dovettaServiceMaker,
                                                                 ArtifactAccessMaker crmArtifactAccessMaker)
    : m_buildConfig(std::move(buildConfig))
    , m_crmServiceMaker(std::move(crmServiceMaker))
    , m_pellumServiceMaker(std::move(pellumServiceMaker))
    , m_dovettaServiceMaker(std::move(dovettaServiceMaker))
    , m_crmArtifactAccessMaker(std::move(crmArtifactAccessMaker))
{
}

// Works on a copy: this factory stays as it was, and the build configuration and the other
// providers' makers are carried over.
ProviderAssistantServiceFactory
ProviderAssistantServiceFactory::withCrmMakers(CrmServiceMaker crmServiceMaker,
                                               ArtifactAccessMaker crmArtifactAccessMaker) const
{
    ProviderAssistantServiceFactory copy = *this;
    copy.m_crmServiceMaker = std::move(crmServiceMaker);
    copy.m_crmArtifactAccessMaker = std::move(crmArtifactAccessMaker);
    return copy;
}

bool ProviderAssistantServiceFactory::buildServes(BusinessProviderCode provider) const
{
    return m_buildConfig.isProviderAllowed(provider);
}

AssistantProviderBinding ProviderAssistantServiceFactory::createBinding(
    SessionCheck sessionCheck, SessionExpiryReport sessionExpiryReport, BusinessProviderCode provider,
    const std::optional<PellumBusinessSession>& pellumSession,
    const std::optional<DovettaBusinessSession>& dovettaSession) const
{
    // The session check is copied here because the artifact access needs it too; moving it at this
    // point would leave the access with an empty check.
    std::shared_ptr<AssistantService> service = guardService(
        makeService(provider, pellumSession, dovettaSession), sessionCheck, std::move(sessionExpiryReport));

    std::shared_ptr<ArtifactAccess> access;
    // Only this provider has a maker for artifact access. If it is not served by the build, has no
    // maker, or the maker gives nothing, the unavailable access is used, so the guard always wraps
    // a real object.
    if (buildServes(provider) && provider == BusinessProviderCode::crm && m_crmArtifactAccessMaker)
        access = m_crmArtifactAccessMaker();
    if (!access)
        access = UnavailableArtifactAccess::instance();

    return AssistantProviderBinding{
        .service = std::move(service),
        .artifactAccess =
            std::make_shared<SessionGuardedArtifactAccess>(std::move(access), std::move(sessionCheck)),
    };
}

std::shared_ptr<AssistantService> ProviderAssistantServiceFactory::makeService(
    BusinessProviderCode provider, const std::optional<PellumBusinessSession>& pellumSession,
    const std::optional<DovettaBusinessSession>& dovettaSession) const
{
    // Tested before any maker runs, so a provider the build excludes is not even constructed.
    if (!buildServes(provider))
        return ProviderUnavailableAssistantService::instance();
    std::shared_ptr<AssistantService> made;
    switch (provider) {
    case BusinessProviderCode::crm:
        if (m_crmServiceMaker)
            made = m_crmServiceMaker();
        break;
    case BusinessProviderCode::pellum:
        // Needs both the session and the maker. Without a session the maker is not called, and the
        // provider counts as unavailable.
        if (pellumSession && m_pellumServiceMaker)
            made = m_pellumServiceMaker(*pellumSession);
        break;
    case BusinessProviderCode::dovetta:
        if (dovettaSession && m_dovettaServiceMaker)
            made = m_dovettaServiceMaker(*dovettaSession);
        break;
    }
    // A maker without a service to give counts as a provider that cannot answer.
    if (!made)
        return ProviderUnavailableAssistantService::instance();
    return made;
}

std::shared_ptr<AssistantService>
ProviderAssistantServiceFactory::guardService(std::shared_ptr<AssistantService> service,
                                              SessionCheck sessionCheck,
                                              SessionExpiryReport sessionExpiryReport)
{
    if (!service || dynamic_cast<ProviderUnavailableAssistantService*>(service.get()))
        return service ? service : ProviderUnavailableAssistantService::instance();

    // The interfaces are looked up before the service moves into the core; afterwards this pointer
    // is empty.
    const bool titles = dynamic_cast<AssistantTitleUpdateSource*>(service.get()) != nullptr;
    const bool history = dynamic_cast<AssistantRemoteHistorySource*>(service.get()) != nullptr;
    const bool mutations = dynamic_cast<AssistantRemoteConversationMutationSource*>(service.get()) != nullptr;

    auto core = std::make_shared<SessionGuardCore>(SessionGuardCore{
        .wrapped = std::move(service),
        .sessionCheck = std::move(sessionCheck),
        .sessionExpiryReport = std::move(sessionExpiryReport),
    });
    // The fullest combination is tested first, since a service with all three interfaces would
    // also match the history test alone and lose the rest. With history and titles but no
    // mutations, the first two tests fail and the third one matches.
    if (history && mutations && titles)
        return std::make_shared<SessionGuardedRemoteHistoryMutationTitleService>(std::move(core));
    if (history && mutations)
        return std::make_shared<SessionGuardedRemoteHistoryMutationService>(std::move(core));
    if (history && titles)
        return std::make_shared<SessionGuardedRemoteHistoryTitleService>(std::move(core));
    if (history)
        return std::make_shared<SessionGuardedRemoteHistoryService>(std::move(core));
    // Mutations without a history have no guard class, so such a service ends here or at the plain
    // guard, and its mutations are not offered.
    if (titles)
        return std::make_shared<SessionGuardedTitleService>(std::move(core));
    return std::make_shared<SessionGuardedAssistantService>(std::move(core));
}

} // namespace vandrel
