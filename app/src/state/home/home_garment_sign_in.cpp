#include "state/home/home_garment_sign_in.h"

#include "base/platform/guarded_start.h"
#include "state/garment/garment_tenant_selection.h"

#include <utility>
#include <variant>

namespace vandrel {

HomeGarmentSignIn::HomeGarmentSignIn(HomeGarmentSignInSources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_coordinator(m_sources.coordinator)
{
    // The tenant page's select and cancel, with its error line and running selection; what it
    // selects is installed like a sign-in of the login page's garment tab.
    m_tenantSelection = new GarmentTenantSelection(
        m_sources.coordinator, m_sources.adapter,
        [this](PellumBusinessLoginOutcome outcome) { return activateProviderOutcome(std::move(outcome)); },
        this);
    connect(m_tenantSelection, &GarmentTenantSelection::changed, this, &HomeGarmentSignIn::publish);
    // Every phase change may swap the login page for the tenant page or back.
    if (m_coordinator)
        connect(m_coordinator, &GarmentLoginCoordinator::changed, this, &HomeGarmentSignIn::publish);
}

HomeGarmentSignIn::~HomeGarmentSignIn() = default;

const std::optional<QString>& HomeGarmentSignIn::tenantPageError() const
{
    return m_tenantSelection->errorMessage();
}

const std::optional<qint64>& HomeGarmentSignIn::selectingTenantId() const
{
    return m_tenantSelection->selectingTenantId();
}

QList<CustomerTenant> HomeGarmentSignIn::tenants() const
{
    return m_coordinator ? m_coordinator->tenants() : QList<CustomerTenant>{};
}

bool HomeGarmentSignIn::showsTenantPage(bool selectionAllowed) const
{
    return selectionAllowed && m_loginBusinessTab == LoginBusinessTab::garment && m_coordinator
           && m_coordinator->phase() == GarmentLoginPhase::awaitingTenant;
}

BusinessAuthException HomeGarmentSignIn::mapCustomerLoginException(const CustomerApiException& error)
{
    return GarmentTenantSelection::mapCustomerLoginException(error);
}

void HomeGarmentSignIn::publish()
{
    Q_EMIT changed();
    if (m_sources.rebuild)
        m_sources.rebuild();
}

void HomeGarmentSignIn::onLoginBusinessTabChanged(LoginBusinessTab tab)
{
    if (tab == m_loginBusinessTab)
        return;
    m_loginBusinessTab = tab;
    // Publishes the new tab together with the cleared page.
    m_tenantSelection->clearPage();
    if (tab != LoginBusinessTab::crm)
        return;
    // The user-centre session pending on the garment tab is logged out in the background.
    if (m_coordinator)
        guardedStart(m_coordinator->reset(), "home.garment-reset");
    const std::optional<BusinessProviderCode> provider =
        m_sources.selectedProvider ? m_sources.selectedProvider() : std::nullopt;
    if (provider != BusinessProviderCode::crm && m_sources.onProviderSelected)
        m_sources.onProviderSelected(BusinessProviderCode::crm);
}

QCoro::Task<> HomeGarmentSignIn::sendGarmentCaptcha(QString mobile)
{
    if (!m_coordinator)
        co_return;
    try {
        co_await m_coordinator->sendCaptcha(std::move(mobile));
    } catch (const CustomerApiException& error) {
        throw mapCustomerLoginException(error);
    }
}

QCoro::Task<> HomeGarmentSignIn::loginGarment(QString mobile, QString code)
{
    if (!m_coordinator)
        co_return;
    const QPointer<HomeGarmentSignIn> self(this);
    try {
        const std::optional<GarmentLoginResult> result =
            co_await m_coordinator->login(std::move(mobile), std::move(code));
        // A tenant choice required has already shown the tenant page through the coordinator's
        // notification; a superseded attempt ends quietly.
        const auto* selected = result ? std::get_if<GarmentLoginSelected>(&*result) : nullptr;
        if (selected && self)
            co_await activateGarmentSelection(*selected);
    } catch (const CustomerApiException& error) {
        throw mapCustomerLoginException(error);
    }
}

QCoro::Task<> HomeGarmentSignIn::selectGarmentTenant(CustomerTenant tenant)
{
    co_await m_tenantSelection->select(std::move(tenant));
}

QCoro::Task<> HomeGarmentSignIn::cancelGarmentLogin() { co_await m_tenantSelection->cancel(); }

QCoro::Task<> HomeGarmentSignIn::activateGarmentSelection(GarmentLoginSelected selected)
{
    co_await activateProviderOutcome(m_sources.adapter.signInOutcome(selected.session, selected.tenant));
}

QCoro::Task<> HomeGarmentSignIn::activateProviderOutcome(BusinessLoginOutcome outcome)
{
    const QPointer<HomeGarmentSignIn> self(this);
    const HomeProviderTransition transition = m_sources.beginProviderTransition(outcome.providerCode());
    co_await waitHomeStep(transition.finished);
    // A newer transition or a sign-out took over meanwhile: the outcome is dropped, and the
    // step that took over decides what is shown.
    if (!self || !m_sources.leaseCurrent(transition.lease))
        co_return;
    std::exception_ptr failure;
    try {
        co_await m_sources.onLoginSuccess(std::move(outcome), transition.lease);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (self && m_sources.signInFailedAfterTransition)
        m_sources.signInFailedAfterTransition(transition.lease, failure);
    // The caller still learns of it: the login page it was started from ends its request.
    std::rethrow_exception(failure);
}

} // namespace vandrel
