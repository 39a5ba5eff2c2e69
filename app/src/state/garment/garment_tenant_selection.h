#pragma once

// What the home page does with the tenant page's two inputs: a tapped tenant and the sign-out.
// It keeps the page's error text and the tenant whose selection runs, so the page itself stays
// stateless, and hands a selected wholesale tenant on as a Pellum sign-in.

#include "records/customer/customer_records.h"
#include "records/identity/business_sign_in.h"
#include "state/garment/garment_login_coordinator.h"
#include "state/garment/garment_provider_session_adapter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace vandrel {

class GarmentTenantSelection : public QObject {
    Q_OBJECT
public:
    // Begins the provider transition with the outcome and completes the sign-in once its lease
    // is still current; the home page supplies it.
    using Activate = std::function<QCoro::Task<>(PellumBusinessLoginOutcome outcome)>;

    GarmentTenantSelection(GarmentLoginCoordinator* coordinator, GarmentProviderSessionAdapter adapter,
                           Activate activate, QObject* parent = nullptr);

    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<qint64>& selectingTenantId() const { return m_selectingTenantId; }

    // The user tapped `tenant`. Does nothing while another selection runs; a shop-diary tenant
    // only sets the error text. Never fails towards the page: user-centre and sign-in failures
    // become the error text; other errors propagate once the selection has ended.
    QCoro::Task<> select(CustomerTenant tenant);
    // The user left the garment flow from the tenant page: the coordinator is reset and the
    // page's error and selection are cleared.
    QCoro::Task<> cancel();
    // Forgets the page's error and running selection without touching the sign-in (the login
    // page switched tabs).
    void clearPage();

    // The sign-in failure the user reads for a user-centre failure of the garment sign-in.
    static BusinessAuthException mapCustomerLoginException(const CustomerApiException& error);

Q_SIGNALS:
    void changed();

private:
    QPointer<GarmentLoginCoordinator> m_coordinator;
    GarmentProviderSessionAdapter m_adapter;
    Activate m_activate;
    std::optional<QString> m_errorMessage;
    std::optional<qint64> m_selectingTenantId;
};

} // namespace vandrel
