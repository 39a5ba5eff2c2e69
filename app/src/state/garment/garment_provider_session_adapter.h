#pragma once

// Turns a garment sign-in (a user-centre session bound to one tenant) into a provider sign-in.
// A wholesale tenant becomes a Pellum sign-in that reaches the wholesale system through its
// gateway, which knows the customer by the "_cid" it is called with; a shop-diary tenant has no
// provider sign-in yet.

#include "records/customer/customer_records.h"
#include "records/identity/business_sign_in.h"
#include "records/provider/provider_services.h"

#include <QString>

#include <variant>

namespace vandrel {

// The garment tenant's provider sign-in, ready to be installed.
struct GarmentProviderSessionReady {
    PellumBusinessLoginOutcome outcome;
};

// The tenant's product has no provider sign-in yet; the home page tells the user.
struct GarmentProviderSessionUnsupported {};

using GarmentProviderSessionAdaptation =
    std::variant<GarmentProviderSessionReady, GarmentProviderSessionUnsupported>;

// What the user reads when a shop-diary tenant is chosen: "Dovetta助手登录暂不可用，请稍后再试".
QString garmentDiaryUnavailableMessage();

class GarmentProviderSessionAdapter {
public:
    // `gatewayUrl` is the wholesale gateway of the build (its path is "/pellum/api.do").
    explicit GarmentProviderSessionAdapter(QString gatewayUrl = pellumGatewayUrl());

    const QString& gatewayUrl() const { return m_gatewayUrl; }

    // The provider sign-in of `session` (bound to `tenant`), decided by the tenant's business
    // product. Throws BusinessAuthException: unauthorized 403 for a product no provider takes,
    // badResponse 502 "登录信息不完整，请重新登录" when the session and tenant lack what a Pellum
    // session needs, unavailable 503 "业务方接口未配置" when the gateway address is unusable.
    GarmentProviderSessionAdaptation adapt(const CustomerSession& session,
                                           const CustomerTenant& tenant) const;
    // adapt() for a sign-in that goes on to install the identity: the wholesale tenant's Pellum
    // outcome. A shop-diary tenant throws BusinessAuthException unavailable 503 with
    // garmentDiaryUnavailableMessage(); other failures as adapt().
    PellumBusinessLoginOutcome signInOutcome(const CustomerSession& session,
                                             const CustomerTenant& tenant) const;

    // The gateway address with "_cid" set to `cid` among its query parameters (an existing
    // "_cid" is replaced, other parameters kept); none when the address is not an http(s) URL
    // with a host.
    static std::optional<QString> gatewayUrlFor(const QString& gatewayUrl, const QString& cid);

private:
    QString m_gatewayUrl;
};

} // namespace vandrel
