/*
 * Runs the sign-in as coroutines that share one phase, session, tenant list and epoch counter.
 * Each operation that takes over raises the epoch and remembers its value; after an await it goes
 * on only if the coordinator still exists, is not disposed and has that same epoch. login()
 * obtains a session, lists and filters the tenants, then either waits for selectTenant() or binds
 * the single candidate itself; both ways end in selectWithinEpoch(). Sessions that arrive too late
 * to be stored are logged out by the coroutine that received them.
 */
#include "state/garment/garment_login_coordinator.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/customer/customer_user_center_client.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kGarmentTag = QStringLiteral("garment");

using GarmentLogout = std::function<QCoro::Task<>(CustomerSession)>;

// Logs a session out and waits for it; a failure, thrown at once or later, changes nothing.
// Takes its own copy of the operation, so it also runs to the end for a coordinator that went
// away meanwhile.
QCoro::Task<> garmentBestEffortLogout(GarmentLogout logout, CustomerSession session)
{
    try {
        co_await logout(std::move(session));
    } catch (...) {
        // Logs the exception's type name and leaves out its message.
        Log::i(kGarmentTag, QStringLiteral("logout of an abandoned session failed: %1")
                                .arg(exceptionTypeName(std::current_exception())));
    }
}

} // namespace

// Each lambda captures its own copy of the client, so the operations do not depend on the lifetime
// of the caller's object.
GarmentLoginCoordinator::GarmentLoginCoordinator(const CustomerUserCenterClient& client, QObject* parent)
    : GarmentLoginCoordinator(
        GarmentLoginOperations{
            .sendCaptcha = [client](QString mobile) { return client.sendCaptcha(std::move(mobile)); },
            .login =
                [client](QString mobile, QString captcha) {
                    return client.login(std::move(mobile), std::move(captcha));
                },
            .listTenants =
                [client](CustomerSession session) { return client.accessibleTenants(std::move(session)); },
            .selectTenant =
                [client](CustomerSession session, qint64 tenantId) {
                    return client.selectTenant(std::move(session), tenantId);
                },
            .logout = [client](CustomerSession session) { return client.logout(std::move(session)); },
        },
        parent)
{
}

GarmentLoginCoordinator::GarmentLoginCoordinator(GarmentLoginOperations operations, QObject* parent)
    : QObject(parent)
    , m_operations(std::move(operations))
{
}

GarmentLoginCoordinator::~GarmentLoginCoordinator() = default;

std::unique_ptr<GarmentLoginCoordinator>
GarmentLoginCoordinator::withOperations(GarmentLoginOperations operations, QObject* parent)
{
    return std::unique_ptr<GarmentLoginCoordinator>(
        new GarmentLoginCoordinator(std::move(operations), parent));
}

QString GarmentLoginCoordinator::phaseName() const
{
    switch (m_phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::authenticating:
        return QStringLiteral("authenticating");
    case Phase::awaitingTenant:
        return QStringLiteral("awaitingTenant");
    case Phase::selectingTenant:
        return QStringLiteral("selectingTenant");
    case Phase::selected:
        return QStringLiteral("selected");
    }
    // Reached only if the phase holds a value outside the enumerators.
    return {};
}

void GarmentLoginCoordinator::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// Clears all state of the failed login before the one notification, so observers never see idle
// beside leftover tenants. It touches members directly, so callers check first that the
// coordinator is alive and their epoch current.
void GarmentLoginCoordinator::publishLoginFailure()
{
    m_session.reset();
    m_tenants.clear();
    m_phase = Phase::idle;
    notify();
}

std::optional<CustomerTenant>
GarmentLoginCoordinator::matchingEligibleTenant(const CustomerTenant& tenant) const
{
    // Compares the id alone and returns the coordinator's own entry, so the other fields of the
    // caller's tenant are not relied on.
    for (const CustomerTenant& listed : m_tenants) {
        if (listed.tenantId == tenant.tenantId && listed.businessProduct())
            return listed;
    }
    return std::nullopt;
}

QCoro::Task<> GarmentLoginCoordinator::sendCaptcha(QString mobile)
{
    // A coordinator that ended sends nothing more.
    if (m_disposed)
        co_return;
    // The copy lives in the coroutine frame, so the function object being awaited survives even if
    // the coordinator is destroyed during the call.
    const GarmentLoginOperations operations = m_operations;
    const QPointer<GarmentLoginCoordinator> self(this);
    const quint64 epoch = ++m_epoch;
    notify();

    std::exception_ptr failure;
    try {
        co_await operations.sendCaptcha(std::move(mobile));
    } catch (const CustomerApiException&) {
        // Kept until after the epoch check, so a superseded request ends quietly and does not
        // report its failure.
        failure = std::current_exception();
    }
    // The pointer is tested first because isCurrent() reads members, which must not happen once
    // the coordinator is gone.
    if (!self || !self->isCurrent(epoch))
        co_return;
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<GarmentLoginResult>> GarmentLoginCoordinator::login(QString mobile, QString captcha)
{
    if (m_disposed)
        co_return std::nullopt;
    const GarmentLoginOperations operations = m_operations;
    const QPointer<GarmentLoginCoordinator> self(this);
    const quint64 epoch = ++m_epoch;
    // The old session is taken out of the member before the first await, so a newer login() or
    // reset() finds nothing there and does not log it out a second time.
    const std::optional<CustomerSession> previous = std::exchange(m_session, std::nullopt);
    m_tenants.clear();
    m_phase = Phase::authenticating;
    notify();

    if (previous) {
        co_await garmentBestEffortLogout(operations.logout, *previous);
        if (!self || !self->isCurrent(epoch))
            co_return std::nullopt;
    }

    std::optional<CustomerSession> obtained;
    try {
        obtained = co_await operations.login(std::move(mobile), std::move(captcha));
    } catch (const CustomerApiException&) {
        if (!self || !self->isCurrent(epoch))
            co_return std::nullopt;
        publishLoginFailure();
        throw;
    }
    const CustomerSession session = *obtained;
    // The login succeeded but a newer operation owns the state. Nobody else holds this session, so
    // it is logged out here.
    if (!self || !self->isCurrent(epoch)) {
        co_await garmentBestEffortLogout(operations.logout, session);
        co_return std::nullopt;
    }

    QList<CustomerTenant> listed;
    std::exception_ptr listingFailure;
    try {
        listed = co_await operations.listTenants(session);
    } catch (const CustomerApiException&) {
        // The logout that follows has to be awaited, and C++ does not allow co_await inside a
        // catch handler, so the exception is carried out of it.
        listingFailure = std::current_exception();
    }
    if (listingFailure || !self || !self->isCurrent(epoch)) {
        co_await garmentBestEffortLogout(operations.logout, session);
        // Checked again because the logout was another wait. Coming here without a listing failure
        // means the epoch was already lost, and a lost epoch does not come back, so this returns
        // and the rethrow below has an exception to throw.
        if (!self || !self->isCurrent(epoch))
            co_return std::nullopt;
        self->publishLoginFailure();
        std::rethrow_exception(listingFailure);
    }

    QList<CustomerTenant> eligible;
    for (const CustomerTenant& tenant : listed) {
        if (tenant.supportsCustomerLogin())
            eligible.append(tenant);
    }
    if (eligible.isEmpty()) {
        co_await garmentBestEffortLogout(operations.logout, session);
        if (!self || !self->isCurrent(epoch))
            co_return std::nullopt;
        Log::i(kGarmentTag, QStringLiteral("login refused: no tenant of a supported product"));
        self->publishLoginFailure();
        throw CustomerApiException(CustomerApiFailureKind::unsupportedBusinessProduct);
    }

    // No await lies between the last epoch check and this point on the path with eligible tenants,
    // so the members can be used directly.
    m_session = session;
    m_tenants = eligible;
    // With three tenants listed and one eligible, that one is bound at once and awaitingTenant is
    // skipped. The epoch is passed on unchanged because the binding is still part of this login.
    if (eligible.size() == 1) {
        std::optional<GarmentLoginSelected> selected =
            co_await selectWithinEpoch(epoch, StartedBy::login, session, eligible.front());
        if (!selected)
            co_return std::nullopt;
        co_return GarmentLoginResult(std::move(*selected));
    }
    m_phase = Phase::awaitingTenant;
    notify();
    co_return GarmentLoginResult(GarmentTenantSelectionRequired{});
}

QCoro::Task<std::optional<GarmentLoginSelected>> GarmentLoginCoordinator::selectTenant(CustomerTenant tenant)
{
    if (m_disposed)
        co_return std::nullopt;
    const std::optional<CustomerTenant> listed = matchingEligibleTenant(tenant);
    // A second call while a binding runs finds the phase at selectingTenant and throws here,
    // before the epoch is raised, so the running one is not disturbed.
    if (m_phase != Phase::awaitingTenant || !m_session || !listed)
        throw CustomerApiException(CustomerApiFailureKind::unsupportedBusinessProduct);
    const quint64 epoch = ++m_epoch;
    co_return co_await selectWithinEpoch(epoch, StartedBy::user, *m_session, *listed);
}

// Binds the session to the tenant under an epoch the caller has already claimed. Session and
// tenant are taken by value because the members they came from may be cleared during the await.
QCoro::Task<std::optional<GarmentLoginSelected>>
GarmentLoginCoordinator::selectWithinEpoch(quint64 epoch, StartedBy startedBy, CustomerSession session,
                                           CustomerTenant tenant)
{
    const GarmentLoginOperations operations = m_operations;
    const QPointer<GarmentLoginCoordinator> self(this);
    m_phase = Phase::selectingTenant;
    notify();

    std::optional<CustomerSession> bound;
    std::exception_ptr failure;
    try {
        bound = co_await operations.selectTenant(session, tenant.tenantId);
    } catch (const CustomerApiException&) {
        failure = std::current_exception();
    }

    if (failure) {
        if (!self || !self->isCurrent(epoch))
            co_return std::nullopt;
        // After a user's choice the session and the tenant list stay, so another pick can follow.
        // After an automatic choice there is nothing else to pick, so the login session is logged
        // out and the state goes back to idle.
        if (startedBy == StartedBy::user) {
            self->m_phase = Phase::awaitingTenant;
        } else {
            co_await garmentBestEffortLogout(operations.logout, session);
            if (!self || !self->isCurrent(epoch))
                co_return std::nullopt;
            self->m_session.reset();
            self->m_tenants.clear();
            self->m_phase = Phase::idle;
        }
        self->notify();
        std::rethrow_exception(failure);
    }

    // The bound session came back too late to be stored, so it is the one logged out.
    if (!self || !self->isCurrent(epoch)) {
        co_await garmentBestEffortLogout(operations.logout, *bound);
        co_return std::nullopt;
    }
    // The bound session replaces the one from login; later logouts use it.
    self->m_session = *bound;
    self->m_phase = Phase::selected;
    self->notify();
    co_return GarmentLoginSelected{.session = *bound, .tenant = std::move(tenant)};
}

// State is cleared and observers are told before the logout is awaited, so a slow or failing
// logout does not hold up idle. No member is used after the await. There is no disposed check, so
// a session still held after dispose() is logged out too.
QCoro::Task<> GarmentLoginCoordinator::reset()
{
    const GarmentLogout logout = m_operations.logout;
    ++m_epoch;
    const std::optional<CustomerSession> previous = std::exchange(m_session, std::nullopt);
    m_tenants.clear();
    m_phase = Phase::idle;
    notify();
    if (previous)
        co_await garmentBestEffortLogout(logout, *previous);
}

void GarmentLoginCoordinator::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    // Raising the epoch and setting the flag each make isCurrent() false for running work; the
    // flag is not cleared again.
    ++m_epoch;
}

} // namespace vandrel
