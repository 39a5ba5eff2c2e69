#pragma once

#include "records/customer/customer_records.h"
#include "records/provider/provider_services.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <utility>

namespace vandrel {

// Client of the configuration-centre user centre through which the garment mode signs a
// customer in: an SMS code, the login, the tenants the account may enter, the binding of the
// session to one of them, and the logout. Every call is one form POST of "apiKey" and
// "jsonParam" to the base address's "api.do"; every failure is a CustomerApiException. The
// client holds no state, so copies are cheap and calls in flight outlive it.
class CustomerUserCenterClient {
public:
    using FormFields = QList<std::pair<QString, QString>>;
    // Posts the form fields to the address. Any failure other than a CustomerApiException
    // counts as the service being unavailable.
    using PostFunction = std::function<QCoro::Task<CustomerConfcHttpResponse>(QUrl, FormFields)>;

    // The product and SaaS the garment sign-in belongs to.
    static constexpr const char* kProductCode = "vandrel";

    // `baseAddress` is the configuration-centre base (path "/confc/"); without a post function
    // the default one talks HTTP.
    explicit CustomerUserCenterClient(QString baseAddress = configurationCentreBaseUrl(),
                                      PostFunction post = {});

    const QString& baseAddress() const { return m_baseAddress; }
    // The base followed by "api.do", with a "/" between when the base lacks one.
    QUrl endpoint() const;

    // Asks for an SMS code to `mobile` ("1" and ten digits, nothing trimmed).
    QCoro::Task<> sendCaptcha(QString mobile) const;
    QCoro::Task<CustomerSession> login(QString mobile, QString captcha) const;
    // The tenants of every product, in the service's order.
    QCoro::Task<QList<CustomerTenant>> accessibleTenants(CustomerSession session) const;
    // The session bound to the tenant; the answer must be for the same user and that tenant.
    QCoro::Task<CustomerSession> selectTenant(CustomerSession session, qint64 tenantId) const;
    QCoro::Task<> logout(CustomerSession session) const;

    // Whether `mobile` is "1" followed by ten ASCII digits.
    static bool isMobileNumber(const QString& mobile);

    // A fresh network manager per call, connecting within 20 s, the reply head within 30 s
    // and the body within 30 s; the body decoded as strict UTF-8.
    static QCoro::Task<CustomerConfcHttpResponse> defaultPost(QUrl address, FormFields fields);

private:
    QString m_baseAddress;
    PostFunction m_post;
};

} // namespace vandrel
