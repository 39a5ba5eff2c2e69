// The operations every identity step of the home page shares: the currency tests, the started
// steps that later waits join, the reader-clear queue, and the small resets.

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/token/service_token_cache.h"
#include "state/home/home_assistant_wiring.h"
#include "state/home/home_identity_flow.h"

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kReaderClearLogTag = QStringLiteral("desktop_large_text_reader");

QCoro::Task<> runHomeStep(QCoro::Task<> work, HomeStepDone done)
{
    // The gate opens in a destructor, so it also opens when the work throws. Otherwise a step that
    // failed would leave everyone who joined it waiting for good.
    struct OpenOnExit {
        HomeStepDone gate;
        ~OpenOnExit() { gate->open(); }
    } const release{std::move(done)};
    co_await std::move(work);
}

} // namespace

// The coroutine and the caller share the gate, so the step goes on even if the returned handle is
// dropped. An open gate says that the step has ended, not that it succeeded.
HomeStepDone startHomeStep(QCoro::Task<> work)
{
    auto done = std::make_shared<SerialChainGate>();
    guardedStart(runHomeStep(std::move(work), done), "home.identity-step");
    return done;
}

// Stands for a step with nothing left to do: waitHomeStep() passes it at once.
HomeStepDone doneHomeStep()
{
    auto done = std::make_shared<SerialChainGate>();
    done->open();
    return done;
}

QCoro::Task<> waitHomeStep(HomeStepDone step)
{
    // The test comes first because the signal of an open gate has already been sent, and waiting
    // for it again would not end. A null step counts as done. The handle is taken by value, which
    // keeps the gate alive during the wait.
    if (step && !step->isOpen())
        co_await qCoro(step.get(), &SerialChainGate::opened);
}

bool HomeIdentityFlow::leaseCurrent(const ProviderRuntimeLease& lease) const
{
    return m_sources.leaseGuard && m_sources.leaseGuard->isCurrent(lease);
}

bool HomeIdentityFlow::stepCurrent(const ProviderRuntimeLease& lease, qint64 epoch) const
{
    return leaseCurrent(lease) && members().identityEpoch == epoch;
}

bool HomeIdentityFlow::mounted() const { return m_sources.mounted && m_sources.mounted(); }

void HomeIdentityFlow::rebuild()
{
    if (mounted() && m_sources.rebuild)
        m_sources.rebuild();
}

void HomeIdentityFlow::popPrincipalRoutes()
{
    if (mounted() && m_sources.popSignedInRoutes)
        m_sources.popSignedInRoutes();
}

void HomeIdentityFlow::resetServiceTokens() { members().resetServiceTokens(); }

// Makes the steps already on their way outdated. If the epoch goes from 4 to 5, a step holding 4
// fails stepCurrent() from here on, while push is told 5 and the caller gets 5 for its own step.
qint64 HomeIdentityFlow::advanceIdentityEpoch()
{
    const qint64 epoch = ++members().identityEpoch;
    if (m_sources.invalidatePushIdentity)
        m_sources.invalidatePushIdentity(epoch);
    return epoch;
}

namespace {

void logReaderClearFailure(const std::exception_ptr& error)
{
    Log::w(kReaderClearLogTag,
           QStringLiteral("platform=linux action=clear exception=") + exceptionTypeName(error));
}

// Both arguments are owned by the coroutine, so a queued clear does not depend on the flow that
// queued it. Exceptions end here as a log line.
QCoro::Task<> runReaderClear(HomeStepDone previous, std::function<QCoro::Task<bool>()> clear)
{
    // Clears run strictly in the order they were queued; one that failed does not stop the next.
    co_await waitHomeStep(std::move(previous));
    if (!clear)
        co_return;
    bool cleared = false;
    try {
        cleared = co_await clear();
    } catch (...) {
        logReaderClearFailure(std::current_exception());
        co_return;
    }
    // The clear can also report failure by returning false, which is logged apart from an
    // exception.
    if (!cleared)
        Log::w(kReaderClearLogTag, QStringLiteral("platform=linux action=clear result=false"));
}

} // namespace

HomeStepDone HomeIdentityFlow::queueReaderClear()
{
    // The argument is built before the assignment, so the new clear waits for the old end of the
    // chain and then becomes the end itself. With A queued before B, B waits for A's gate, which
    // opens even if A fails.
    m_readerClearChain = startHomeStep(runReaderClear(m_readerClearChain, m_sources.clearLargeTextReader));
    return m_readerClearChain;
}

// A purge needs the namespace whose data is meant; without one the hub is only suspended.
QCoro::Task<> HomeIdentityFlow::leaveDeviceHub(std::optional<PrincipalCacheNamespace> principalNamespace)
{
    if (principalNamespace) {
        if (m_sources.purgeHub)
            co_await m_sources.purgeHub(std::move(*principalNamespace));
    } else if (m_sources.suspendHub) {
        co_await m_sources.suspendHub();
    }
}

namespace {

// Turns the outcome into a flag and reports success too, so that the receiver hears of the end of
// a bind either way.
QCoro::Task<> watchAssistantBind(QCoro::Task<> bind, std::function<void(bool failed)> report)
{
    bool failed = false;
    try {
        co_await std::move(bind);
    } catch (...) {
        Log::w(QStringLiteral("home.identity"), QStringLiteral("assistant bind failed exception=")
                                                    + exceptionTypeName(std::current_exception()));
        failed = true;
    }
    report(failed);
}

} // namespace

void HomeIdentityFlow::bindAssistant(const ProviderRuntimeContext& context,
                                     const PrincipalCacheNamespace& principalNamespace)
{
    AssistantBindingCoordinator* binding =
        m_sources.assistantBinding ? m_sources.assistantBinding() : nullptr;
    if (!binding)
        return;
    // An earlier failure is taken back before the new try, so it does not stay on show while this
    // one runs.
    if (m_assistantBindingFailed) {
        m_assistantBindingFailed = false;
        Q_EMIT assistantBindingFailedChanged();
    }
    // Remembered for the report below: if the bind of epoch 7 fails once the epoch is 8, the
    // failure is dropped.
    const qint64 epoch = members().identityEpoch;
    const QPointer<HomeIdentityFlow> self(this);
    QCoro::Task<> bind = binding->bindPrincipalOrReconcile(HomeAssistantWiring::assistantIdentityFor(context),
                                                           principalNamespace);
    guardedStart(watchAssistantBind(std::move(bind),
                                    [self, epoch](bool failed) {
                                        // Only the bind of the identity still installed may show
                                        // its failure; a later step binds anew.
                                        if (!self || self->members().identityEpoch != epoch)
                                            return;
                                        // Signal and rebuild are left out when nothing changes, as
                                        // after a bind that succeeds with no failure on show.
                                        if (self->m_assistantBindingFailed == failed)
                                            return;
                                        self->m_assistantBindingFailed = failed;
                                        Q_EMIT self->assistantBindingFailedChanged();
                                        self->rebuild();
                                    }),
                 "home.assistant-bind");
}

void HomeIdentityFlow::retryAssistantBinding()
{
    const auto& context = members().providerContext;
    const auto& principalNamespace = members().principalNamespace;
    if (!context || !principalNamespace)
        return;
    bindAssistant(*context, *principalNamespace);
    // bindAssistant() signals the failure it takes back but does not rebuild for it, so the page
    // is redrawn here.
    rebuild();
}

} // namespace vandrel
