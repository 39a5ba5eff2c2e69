#pragma once

#include "records/customer/customer_records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vandrel {

class CustomerUserCenterClient;

// The login needs the user to pick one of the eligible tenants (they are in `tenants()`).
struct GarmentTenantSelectionRequired {
    friend bool operator==(const GarmentTenantSelectionRequired&,
                           const GarmentTenantSelectionRequired&) = default;
};

// A tenant is bound: the tenant-bound session and the tenant chosen.
struct GarmentLoginSelected {
    CustomerSession session;
    CustomerTenant tenant;

    friend bool operator==(const GarmentLoginSelected&, const GarmentLoginSelected&) = default;
};

using GarmentLoginResult = std::variant<GarmentTenantSelectionRequired, GarmentLoginSelected>;

// The five user-centre calls the garment sign-in is made of.
struct GarmentLoginOperations {
    std::function<QCoro::Task<>(QString mobile)> sendCaptcha;
    std::function<QCoro::Task<CustomerSession>(QString mobile, QString captcha)> login;
    std::function<QCoro::Task<QList<CustomerTenant>>(CustomerSession session)> listTenants;
    std::function<QCoro::Task<CustomerSession>(CustomerSession session, qint64 tenantId)> selectTenant;
    std::function<QCoro::Task<>(CustomerSession session)> logout;
};

// The garment sign-in as an observable state machine: SMS code, login, the eligible tenants,
// and the binding of the session to one tenant. A newer operation supersedes every older one
// (an epoch counter takes the place of locks): the older one ends without a result and leaves
// the state to the newer. Every user-centre session the coordinator gives up is logged out on a
// best-effort basis. Only CustomerApiException is handled; other errors reach the caller and
// leave the state as it is.
class GarmentLoginCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)
    Q_PROPERTY(bool awaitingTenant READ isAwaitingTenant NOTIFY changed)
    Q_PROPERTY(int tenantCount READ tenantCount NOTIFY changed)

public:
    enum class Phase { idle, authenticating, awaitingTenant, selectingTenant, selected };
    Q_ENUM(Phase)

    // Drives `client` (a copy: the client holds no state).
    explicit GarmentLoginCoordinator(const CustomerUserCenterClient& client, QObject* parent = nullptr);
    ~GarmentLoginCoordinator() override;

    static std::unique_ptr<GarmentLoginCoordinator> withOperations(GarmentLoginOperations operations,
                                                                   QObject* parent = nullptr);

    // Asks for an SMS code. Supersedes whatever is in flight without changing the phase.
    // Fails with CustomerApiException unless superseded meanwhile.
    QCoro::Task<> sendCaptcha(QString mobile);
    // Signs in and lists the eligible tenants; with exactly one it is selected at once. None
    // when superseded; CustomerApiException on failure (unsupportedBusinessProduct when no
    // tenant is eligible).
    QCoro::Task<std::optional<GarmentLoginResult>> login(QString mobile, QString captcha);
    // The user's choice among the listed tenants while the phase is `awaitingTenant`. None when
    // superseded; CustomerApiException on failure, after which the user may pick again.
    QCoro::Task<std::optional<GarmentLoginSelected>> selectTenant(CustomerTenant tenant);
    // Back to `idle`, logging out the session held. Never fails.
    QCoro::Task<> reset();
    // Ends the coordinator: nothing is notified any more and work in flight ends without result.
    void dispose();

    Phase phase() const { return m_phase; }
    QString phaseName() const;
    bool isAwaitingTenant() const { return m_phase == Phase::awaitingTenant; }
    const std::optional<CustomerSession>& session() const { return m_session; }
    // The eligible tenants of the current login.
    const QList<CustomerTenant>& tenants() const { return m_tenants; }
    int tenantCount() const { return int(m_tenants.size()); }
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    void changed();

private:
    enum class StartedBy { user, login };

    explicit GarmentLoginCoordinator(GarmentLoginOperations operations, QObject* parent);

    // Whether work begun under `epoch` may still touch the state.
    bool isCurrent(quint64 epoch) const { return !m_disposed && m_epoch == epoch; }
    void notify();
    void publishLoginFailure();
    std::optional<CustomerTenant> matchingEligibleTenant(const CustomerTenant& tenant) const;
    QCoro::Task<std::optional<GarmentLoginSelected>>
    selectWithinEpoch(quint64 epoch, StartedBy startedBy, CustomerSession session, CustomerTenant tenant);

    GarmentLoginOperations m_operations;
    Phase m_phase = Phase::idle;
    std::optional<CustomerSession> m_session;
    QList<CustomerTenant> m_tenants;
    quint64 m_epoch = 0;
    bool m_disposed = false;
};

using GarmentLoginPhase = GarmentLoginCoordinator::Phase;

} // namespace vandrel
