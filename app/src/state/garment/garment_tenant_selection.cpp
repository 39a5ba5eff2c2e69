/*
 * Drives the tenant page: passes the user's choice to the coordinator, adapts the bound session
 * and hands the outcome to the activation callback. The id of the tenant being selected doubles as
 * a busy flag, and failures the page knows become its error message. Because select() and cancel()
 * wait on other work, both check that the page object still exists before they touch its fields
 * again.
 */
#include "state/garment/garment_tenant_selection.h"

#include <exception>
#include <utility>

namespace vandrel {

GarmentTenantSelection::GarmentTenantSelection(GarmentLoginCoordinator* coordinator,
                                               GarmentProviderSessionAdapter adapter, Activate activate,
                                               QObject* parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , m_adapter(std::move(adapter))
    , m_activate(std::move(activate))
{
}

BusinessAuthException GarmentTenantSelection::mapCustomerLoginException(const CustomerApiException& error)
{
    using Kind = CustomerApiFailureKind;
    using Auth = BusinessAuthErrorKind;
    switch (error.kind()) {
    case Kind::invalidInput:
        return BusinessAuthException(Auth::invalidInput, QStringLiteral("请检查手机号和验证码"), 400);
    case Kind::unauthorized:
        return BusinessAuthException(Auth::unauthorized, QStringLiteral("验证码不正确或已过期"), 401);
    case Kind::rateLimited:
        return BusinessAuthException(Auth::rateLimited, QStringLiteral("操作频繁，请稍后重试"), 429);
    case Kind::unsupportedBusinessProduct:
    case Kind::forbidden:
        return BusinessAuthException(
            Auth::unauthorized, QStringLiteral("该账号不是Dovetta日记或Pellum批发版账号，不能登录Vandrel"),
            403);
    case Kind::badResponse:
        return BusinessAuthException(Auth::badResponse, QStringLiteral("登录服务返回数据异常，请稍后重试"),
                                     502);
    // Leaves the switch to share the return below, which also serves a value outside the
    // enumerators.
    case Kind::unavailable:
        break;
    }
    return BusinessAuthException(Auth::unavailable, QStringLiteral("登录失败，请检查网络后重试"), 503);
}

QCoro::Task<> GarmentTenantSelection::select(CustomerTenant tenant)
{
    // The test is whether an id is present, not its value. While tenant 7 is being selected, a tap
    // on tenant 9 returns without any change.
    if (m_selectingTenantId || !m_coordinator)
        co_return;
    // Refused before the coordinator is asked, so its phase and session stay as they are and
    // another tenant can be chosen.
    if (tenant.businessProduct() == CustomerBusinessProduct::dovettaDiary) {
        m_errorMessage = garmentDiaryUnavailableMessage();
        Q_EMIT changed();
        co_return;
    }
    m_selectingTenantId = tenant.tenantId;
    m_errorMessage.reset();
    Q_EMIT changed();

    QPointer<GarmentTenantSelection> self(this);
    std::optional<QString> failure;
    // Any other failure still ends the running selection, or the page would refuse every
    // later tap.
    std::exception_ptr unexpected;
    try {
        const std::optional<GarmentLoginSelected> selected = co_await m_coordinator->selectTenant(tenant);
        // No result means the selection was superseded, which leaves no message. The adapter and
        // the callback are members, hence the check of self; the adapter's exceptions land in the
        // handlers below.
        if (selected && self)
            co_await m_activate(m_adapter.signInOutcome(selected->session, selected->tenant));
    } catch (const CustomerApiException& error) {
        failure = mapCustomerLoginException(error).message();
    } catch (const BusinessAuthException& error) {
        failure = error.message();
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (self) {
        if (failure)
            m_errorMessage = failure;
        m_selectingTenantId.reset();
        Q_EMIT changed();
    }
    // Thrown on only after the busy flag is cleared, and also when the page object is gone.
    if (unexpected)
        std::rethrow_exception(unexpected);
}

QCoro::Task<> GarmentTenantSelection::cancel()
{
    QPointer<GarmentTenantSelection> self(this);
    // reset() raises the coordinator's epoch, so a selection waiting for its binding ends without
    // a result. The page fields are cleared once the logout has finished.
    if (m_coordinator)
        co_await m_coordinator->reset();
    if (!self)
        co_return;
    m_errorMessage.reset();
    m_selectingTenantId.reset();
    Q_EMIT changed();
}

// Clears the page's own fields at once and leaves the coordinator's session, tenants and phase
// alone, unlike cancel().
void GarmentTenantSelection::clearPage()
{
    m_errorMessage.reset();
    m_selectingTenantId.reset();
    Q_EMIT changed();
}

} // namespace vandrel
