/*
 * Owns the binding between a principal and its assistant controller, and winds down controllers
 * that are no longer bound. Bind calls either refresh the stored identity or retire the old
 * controller and build another through the factory. Those public calls are plain functions that
 * change the state first and then return a task for the slow remainder. Closing runs in static
 * coroutines that hold their own shared references, so they never touch the coordinator and can
 * outlive it. Each retirement has a gate that ends when its drain is over, and dispose() waits on
 * the gates still pending.
 */
#include "state/assistant/assistant_binding_coordinator.h"

#include "base/errors.h"
#include "base/platform/guarded_start.h"

#include <QCoroSignal>

namespace vandrel {

namespace {

QString assistantNonBlank(const QString& value, const QString& name)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        throw ArgumentError(name, QStringLiteral("must not be blank"));
    return trimmed;
}

const QString& assistantCoordinatorDisposedText()
{
    static const QString text = QStringLiteral("AssistantBindingCoordinator is disposed");
    return text;
}

} // namespace

AssistantPrincipalIdentity AssistantPrincipalIdentity::create(const QString& stableSubject,
                                                              const QString& displayName,
                                                              const QString& accountLabel,
                                                              std::optional<Me> crmIdentity,
                                                              bool crmHasAppSession)
{
    // The trimmed subject is the one stored and compared. The CRM subject is compared untrimmed: "
    // u1 " matches a CRM subject "u1", but "u1" does not match " u1".
    const QString subject = assistantNonBlank(stableSubject, QStringLiteral("stableSubject"));
    assistantNonBlank(displayName, QStringLiteral("displayName"));
    assistantNonBlank(accountLabel, QStringLiteral("accountLabel"));
    if (crmIdentity && crmIdentity->principal.sub != subject)
        throw ArgumentError(QStringLiteral("crmIdentity.principal.sub"),
                            QStringLiteral("must match stableSubject"), crmIdentity->principal.sub);
    return AssistantPrincipalIdentity{.stableSubject = subject,
                                      .crmIdentity = std::move(crmIdentity),
                                      .crmHasAppSession = crmHasAppSession};
}

AssistantBindingCoordinator::AssistantBindingCoordinator(ControllerFactory controllerFactory)
    : m_controllerFactory(std::move(controllerFactory))
    , m_retirements(std::make_shared<Retirements>())
{
}

AssistantBindingCoordinator::~AssistantBindingCoordinator()
{
    // The owner normally awaits dispose(); without it the controller still must not stay open.
    if (!m_disposed)
        guardedStart(dispose(), "assistant.binding-dispose");
}

std::unique_ptr<AssistantBindingCoordinator>
AssistantBindingCoordinator::neutral(ControllerFactory controllerFactory)
{
    return std::make_unique<AssistantBindingCoordinator>(std::move(controllerFactory));
}

std::shared_ptr<AssistantController> AssistantBindingCoordinator::controller() const
{
    return m_binding ? m_binding->controller : nullptr;
}

std::optional<AssistantPrincipalIdentity> AssistantBindingCoordinator::boundIdentity() const
{
    if (!m_binding)
        return std::nullopt;
    return m_binding->identity;
}

std::optional<PrincipalCacheNamespace> AssistantBindingCoordinator::boundNamespace() const
{
    if (!m_binding)
        return std::nullopt;
    return m_binding->cacheNamespace;
}

// Counts only controllers let go by a switch or an identity loss; the one that dispose() closes is
// not added to this list.
int AssistantBindingCoordinator::pendingRetirementCount() const { return int(m_retirements->size()); }

bool AssistantBindingCoordinator::matches(const AssistantPrincipalIdentity& identity,
                                          const PrincipalCacheNamespace& cacheNamespace) const
{
    // Only the subject and the namespace decide. Changed CRM details or a changed app session flag
    // still match, so the controller survives such a refresh.
    return m_binding && m_binding->identity.stableSubject == identity.stableSubject
           && m_binding->cacheNamespace == cacheNamespace;
}

QCoro::Task<>
AssistantBindingCoordinator::bindPrincipalOrReconcile(const AssistantPrincipalIdentity& identity,
                                                      const PrincipalCacheNamespace& cacheNamespace)
{
    return bind(identity, cacheNamespace);
}

QCoro::Task<>
AssistantBindingCoordinator::switchPrincipalIdentity(const AssistantPrincipalIdentity& identity,
                                                     const PrincipalCacheNamespace& cacheNamespace)
{
    return bind(identity, cacheNamespace);
}

// Deliberately not a coroutine: the reference parameters are used only before it returns, and the
// binding is settled by then. Anything thrown inside is turned into a failed task, so callers meet
// errors when they await rather than at the call.
QCoro::Task<> AssistantBindingCoordinator::bind(const AssistantPrincipalIdentity& identity,
                                                const PrincipalCacheNamespace& cacheNamespace)
{
    try {
        if (m_disposed)
            throw StateError(assistantCoordinatorDisposedText());
        if (matches(identity, cacheNamespace)) {
            // Matching ignores the CRM fields, so the newer ones have to be stored here for
            // boundIdentity() to report them.
            m_binding->identity = identity;
            return m_binding->controller->initialization();
        }
        if (m_binding) {
            std::shared_ptr<AssistantController> previous = std::move(m_binding->controller);
            // The old binding is cleared before the factory runs. If the factory then throws or
            // returns null, the coordinator stays unbound and does not fall back to the previous
            // principal.
            m_binding.reset();
            retire(std::move(previous));
        }
        std::shared_ptr<AssistantController> controller = m_controllerFactory(identity, cacheNamespace);
        if (!controller)
            throw StateError(QStringLiteral("AssistantController factory returned no controller"));
        // A controller working under another namespace could mix one principal's data with
        // another's, so it is closed before it can become the binding.
        if (controller->principalNamespace() != cacheNamespace.subject()) {
            controller->dispose();
            guardedStart(controller->drain(), "assistant.binding-refused");
            throw StateError(
                QStringLiteral("AssistantController factory ignored the supplied principal namespace"));
        }
        m_binding.emplace(Binding{identity, cacheNamespace, controller});
        return controller->initialization();
    } catch (...) {
        return failWith(std::current_exception());
    }
}

QCoro::Task<> AssistantBindingCoordinator::failWith(std::exception_ptr error)
{
    // Since the co_return below makes this a coroutine, the rethrown exception is captured in the
    // returned task and surfaces when that task is awaited.
    std::rethrow_exception(error);
    co_return;
}

QCoro::Task<> AssistantBindingCoordinator::confirmedIdentityLost(AssistantIdentityLossReason reason)
{
    // Every reason lets the binding go alike; the home page decides what else a reason means.
    Q_UNUSED(reason);
    // With nothing bound the null gate completes at once, even if earlier retirements are still
    // draining.
    if (!m_binding)
        return waitGate(nullptr);
    std::shared_ptr<AssistantController> previous = std::move(m_binding->controller);
    m_binding.reset();
    return waitGate(retire(std::move(previous)));
}

std::shared_ptr<AssistantRaceGate>
AssistantBindingCoordinator::retire(std::shared_ptr<AssistantController> controller)
{
    auto done = std::make_shared<AssistantRaceGate>();
    // The gate is listed before the step starts, because the step may finish without suspending
    // and must find its entry to remove.
    m_retirements->append(done);
    controller->dispose();
    guardedStart(retireStep(std::move(controller), done, m_retirements), "assistant.binding-retire");
    return done;
}

QCoro::Task<> AssistantBindingCoordinator::retireStep(std::shared_ptr<AssistantController> controller,
                                                      std::shared_ptr<AssistantRaceGate> done,
                                                      std::shared_ptr<Retirements> retirements)
{
    try {
        co_await controller->drain();
    } catch (...) {
        // A provider that fails to close is gone all the same.
    }
    // The order matters to whoever waits on the gate: by the time it ends, the pending count has
    // dropped and this coroutine has released its reference to the controller.
    retirements->removeAll(done);
    controller.reset();
    done->end(AssistantRaceEnd::workEnded);
}

QCoro::Task<> AssistantBindingCoordinator::dispose()
{
    // The gate doubles as the marker that disposal has begun. A second call skips the block and
    // waits on the same gate, or completes immediately if it has already ended.
    if (!m_disposeResult) {
        m_disposed = true;
        m_disposeResult = std::make_shared<AssistantRaceGate>();
        std::shared_ptr<AssistantController> controller;
        if (m_binding) {
            controller = std::move(m_binding->controller);
            m_binding.reset();
            controller->dispose();
        }
        // The list is passed by value, because each retireStep removes its gate from the shared
        // list while disposeStep is still iterating.
        guardedStart(disposeStep(*m_retirements, std::move(controller), m_disposeResult),
                     "assistant.binding-dispose");
    }
    return waitGate(m_disposeResult);
}

QCoro::Task<> AssistantBindingCoordinator::disposeStep(Retirements pending,
                                                       std::shared_ptr<AssistantController> controller,
                                                       std::shared_ptr<AssistantRaceGate> done)
{
    // Gates are awaited one after another, but their drains already run side by side: with drains
    // of 2 and 5 seconds started together, the loop takes about 5, not 7. The last bound
    // controller is drained only after that.
    for (const std::shared_ptr<AssistantRaceGate>& retirement : pending)
        co_await waitGate(retirement);
    if (controller) {
        try {
            co_await controller->drain();
        } catch (...) {
            // Ignored as for any retirement.
        }
    }
    done->end(AssistantRaceEnd::workEnded);
}

QCoro::Task<> AssistantBindingCoordinator::waitGate(std::shared_ptr<AssistantRaceGate> gate)
{
    // The signal fires once, so waiting on a gate that has already ended would never resume;
    // hasEnded() covers that case. Taking the pointer by value keeps the gate alive while the
    // coroutine is suspended.
    if (gate && !gate->hasEnded())
        co_await qCoro(gate.get(), &AssistantRaceGate::ended);
}

} // namespace vandrel
