#pragma once

// The user centre of the configuration-centre service, as the garment sign-in speaks to it: the
// signed-in customer's session, the tenants the account may enter, the business products a
// tenant belongs to, the one failure type of the contract, and how a reply envelope becomes
// data or a failure.

#include "base/json.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

namespace vandrel {

// The business products a tenant can belong to, in this order (grouping and look-up follow it).
enum class CustomerBusinessProduct { pellumWholesale, dovettaDiary };

inline constexpr std::array<CustomerBusinessProduct, 2> kAllCustomerBusinessProducts = {
    CustomerBusinessProduct::pellumWholesale, CustomerBusinessProduct::dovettaDiary};

// The user centre's business product number of a product (2, 8).
qint64 customerBizProductType(CustomerBusinessProduct product);
// What the user reads for the product ("Pellum批发版", "Dovetta日记").
QString customerBusinessProductTitle(CustomerBusinessProduct product);
// The bare name ("pellumWholesale"), for views and logs.
QString customerBusinessProductName(CustomerBusinessProduct product);
// The first product (in the order above) carrying that number; none for any other.
std::optional<CustomerBusinessProduct> customerBusinessProductFromBizProductType(qint64 bizProductType);

// The user centre's integer reading: a JSON integer, a number without fraction, or a text of
// decimal digits with an optional sign; none for anything else (absence included) and for a
// value beyond 64 bits.
std::optional<qint64> customerIntegerValue(const Json* value);

// The signed-in customer as the user centre answers a login or a tenant selection. Holds a
// secret (the session id) and personal data: never logged.
struct CustomerSession {
    QString sessionId;
    // The user's id.
    qint64 guid = 0;
    qint64 saasId = 0;
    // The tenant the session is bound to.
    std::optional<qint64> tenantId;
    std::optional<QString> displayName;
    // The customer's "_cid", through which the wholesale gateway knows the customer.
    std::optional<QString> cid;
    // The business unit of the bound tenant.
    std::optional<qint64> bizUnitId;
    // The bound tenant's serial number.
    std::optional<QString> bizTenantSn;

    // The only SaaS the garment sign-in belongs to.
    static constexpr qint64 kSaasId = 29;

    // `fields` once they hold the session's rules; FormatError naming the first broken one
    // ("sessionId must not be blank", "guid must be positive", "unexpected saasId",
    // "tenantId must be positive", "bizUnitId must not be negative").
    static CustomerSession create(CustomerSession fields);
    // The session of a login or selection reply's data; FormatError for a broken rule.
    static CustomerSession fromJson(const Json& data);

    friend bool operator==(const CustomerSession&, const CustomerSession&) = default;
};

// One tenant (enterprise or account set) the account may enter.
struct CustomerTenant {
    qint64 tenantId = 0;
    // The enterprise number.
    QString enterpriseSn;
    // The enterprise name.
    std::optional<QString> snName;
    // The business product number.
    qint64 bizProductType = 0;
    std::optional<qint64> bizUnitId;
    std::optional<QString> fullName;
    std::optional<QString> shortName;

    // `fields` once they hold the tenant's rules; FormatError naming the first broken one
    // ("tenantId must be positive", "enterpriseSn must not be blank", "bizProductType must be
    // positive", "bizUnitId must not be negative").
    static CustomerTenant create(CustomerTenant fields);
    // The tenants of an accessible-tenants reply's data: rows in order, each row's tenants in
    // order, of every product; FormatError for the first broken rule.
    static QList<CustomerTenant> decodeAccessible(const Json& data);

    // The full name, else the short name, else the enterprise name, else "企业 " and the
    // enterprise number.
    QString label() const;
    std::optional<CustomerBusinessProduct> businessProduct() const;
    bool supportsCustomerLogin() const { return businessProduct().has_value(); }

    friend bool operator==(const CustomerTenant&, const CustomerTenant&) = default;
};

enum class CustomerApiFailureKind {
    invalidInput,
    unauthorized,
    forbidden,
    rateLimited,
    unavailable,
    badResponse,
    unsupportedBusinessProduct,
};

// The bare name ("badResponse").
QString customerApiFailureKindName(CustomerApiFailureKind kind);

// The one failure of the user-centre contract. The caller maps the kind to what the user reads.
class CustomerApiException : public std::runtime_error {
public:
    explicit CustomerApiException(CustomerApiFailureKind kind, std::optional<qint64> code = std::nullopt,
                                  std::optional<QString> msgId = std::nullopt);

    CustomerApiFailureKind kind() const { return m_kind; }
    // The HTTP status of a refused exchange or the envelope's numeric code.
    const std::optional<qint64>& code() const { return m_code; }
    // The envelope's message id.
    const std::optional<QString>& msgId() const { return m_msgId; }
    // "CustomerApiException(kind: <kind>, code: <code>, msgId: <msgId>)", "null" for a
    // missing value.
    QString toString() const;

private:
    CustomerApiFailureKind m_kind;
    std::optional<qint64> m_code;
    std::optional<QString> m_msgId;
};

// One exchange with the user centre as the client sees it: the HTTP status and the body text.
struct CustomerConfcHttpResponse {
    int statusCode = 0;
    QString body;

    friend bool operator==(const CustomerConfcHttpResponse&, const CustomerConfcHttpResponse&) = default;
};

// The data a reply carries: any JSON value; an empty object for a success without data when
// `allowEmptyData`. Throws CustomerApiException for a refused status, a body that is not a
// JSON object, a success without data where data is required, and every failure envelope.
Json customerReplyData(const CustomerConfcHttpResponse& response, bool allowEmptyData);

// The failure an envelope that is not a success stands for, classified from its "msgId" and
// "msg"; `code` is the envelope's numeric code, if any.
CustomerApiException customerEnvelopeFailure(const Json& envelope, std::optional<qint64> code);

} // namespace vandrel
