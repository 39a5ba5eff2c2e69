#pragma once

// The home page's side of the garment sign-in: the login page's business tab, the callbacks of
// the login page's garment tab and of the tenant page, the sign-in errors the user reads for
// user-centre failures, and the installation of the chosen wholesale tenant as a Pellum
// identity through a provider transition.

#include "records/customer/customer_records.h"
#include "records/identity/business_sign_in.h"
#include "records/provider/business_provider.h"
#include "state/garment/garment_login_coordinator.h"
#include "state/garment/garment_provider_session_adapter.h"
#include "state/home/home_identity_flow.h"
#include "state/home/home_screen_selection.h"
#include "state/session/provider_runtime_lease.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace vandrel {

class GarmentTenantSelection;

// What the garment sign-in reads of and does to the rest of the home page.
struct HomeGarmentSignInSources {
    // The page's coordinator; the page creates and disposes it, this only drives it.
    GarmentLoginCoordinator* coordinator = nullptr;
    GarmentProviderSessionAdapter adapter;
    // Takes a new provider lease and tears down the previous identity.
    std::function<HomeProviderTransition(BusinessProviderCode code)> beginProviderTransition;
    std::function<bool(const ProviderRuntimeLease& lease)> leaseCurrent;
    // Installs a sign-in exactly as the login page's does.
    std::function<QCoro::Task<>(BusinessLoginOutcome outcome, ProviderRuntimeLease lease)> onLoginSuccess;
    // None until the first provider transition began.
    std::function<std::optional<BusinessProviderCode>()> selectedProvider;
    // Hands a provider choice to the provider bootstrap without waiting.
    std::function<void(BusinessProviderCode code)> onProviderSelected;
    // The sign-in failed after its provider transition: the login page the user started on
    // belonged to the lease before it, so the failure goes to the new lease's page.
    std::function<void(const ProviderRuntimeLease& lease, std::exception_ptr error)>
        signInFailedAfterTransition;
    std::function<void()> rebuild;
};

class HomeGarmentSignIn final : public QObject {
    Q_OBJECT
public:
    explicit HomeGarmentSignIn(HomeGarmentSignInSources sources, QObject* parent = nullptr);
    ~HomeGarmentSignIn() override;

    LoginBusinessTab loginBusinessTab() const { return m_loginBusinessTab; }
    // The tenant page's error line and the tenant whose selection runs.
    const std::optional<QString>& tenantPageError() const;
    const std::optional<qint64>& selectingTenantId() const;
    // The tenants the page offers: the coordinator's usable ones.
    QList<CustomerTenant> tenants() const;
    // The tenant page stands in for the login page: a build that lets the user choose the
    // provider, the garment tab, and a sign-in waiting for the user's tenant.
    bool showsTenantPage(bool selectionAllowed) const;

    // --- The login page's garment inputs.
    // Leaving for crm drops the user-centre sign-in and, unless crm is already the provider,
    // asks for it.
    void onLoginBusinessTabChanged(LoginBusinessTab tab);
    // Both fail with the BusinessAuthException the login page shows; user-centre failures are
    // translated, others pass unchanged.
    QCoro::Task<> sendGarmentCaptcha(QString mobile);
    QCoro::Task<> loginGarment(QString mobile, QString code);

    // --- The tenant page's inputs. Failures become the page's error line.
    QCoro::Task<> selectGarmentTenant(CustomerTenant tenant);
    QCoro::Task<> cancelGarmentLogin();

    // Installs a selected tenant as the provider identity: a provider transition to the
    // tenant's provider, then, only while the transition's lease is still current, the sign-in
    // completion. A shop-diary tenant fails with BusinessAuthException unavailable 503; a
    // completion that fails is also handed to signInFailedAfterTransition.
    QCoro::Task<> activateGarmentSelection(GarmentLoginSelected selected);

    static BusinessAuthException mapCustomerLoginException(const CustomerApiException& error);

Q_SIGNALS:
    void changed();

private:
    // Tells observers and rebuilds the page.
    void publish();
    QCoro::Task<> activateProviderOutcome(BusinessLoginOutcome outcome);

    HomeGarmentSignInSources m_sources;
    QPointer<GarmentLoginCoordinator> m_coordinator;
    LoginBusinessTab m_loginBusinessTab = LoginBusinessTab::garment;
    GarmentTenantSelection* m_tenantSelection = nullptr;
};

} // namespace vandrel
