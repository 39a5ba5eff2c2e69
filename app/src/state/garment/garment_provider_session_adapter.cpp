/*
 * Builds a provider sign-in from a user-centre session and its tenant. adapt() decides on the
 * product first, then gathers the required fields, preferring the session's value over the
 * tenant's, and finally puts the customer's cid into the gateway address. signInOutcome() wraps
 * adapt() and turns the unsupported result into an exception, for callers that need an outcome or
 * an error. The adapter holds nothing but the gateway address.
 */
#include "state/garment/garment_provider_session_adapter.h"

#include "base/errors.h"
#include "records/wire_rules.h"

#include <QUrl>
#include <QUrlQuery>

#include <utility>
#include <variant>

namespace vandrel {

namespace {

constexpr qint64 kGarmentWholesaleProduct = 2;
constexpr qint64 kGarmentDiaryProduct = 8;

BusinessAuthException garmentLoginIncomplete()
{
    return BusinessAuthException(BusinessAuthErrorKind::badResponse,
                                 QStringLiteral("登录信息不完整，请重新登录"), 502);
}

// The text trimmed, or none when nothing is left.
std::optional<QString> garmentNonBlank(const std::optional<QString>& text)
{
    // Blank text counts as missing, so the callers' fallback to the tenant's value also applies to
    // a field of spaces.
    if (!text)
        return std::nullopt;
    QString trimmed = imTrimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

QString garmentDiaryUnavailableMessage() { return QStringLiteral("Dovetta助手登录暂不可用，请稍后再试"); }

GarmentProviderSessionAdapter::GarmentProviderSessionAdapter(QString gatewayUrl)
    : m_gatewayUrl(std::move(gatewayUrl))
{
}

std::optional<QString> GarmentProviderSessionAdapter::gatewayUrlFor(const QString& gatewayUrl,
                                                                    const QString& cid)
{
    // Strict mode rejects a malformed address instead of repairing it.
    QUrl url(imTrimmed(gatewayUrl), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    QUrlQuery query(url);
    // addQueryItem() appends, so an old value has to go first. The query "a=1&_cid=old" with the
    // cid "x&y" becomes "a=1&_cid=x%26y".
    query.removeAllQueryItems(QStringLiteral("_cid"));
    // The cid goes in percent-encoded as a whole, so no character of it can start another
    // parameter or end the query.
    query.addQueryItem(QStringLiteral("_cid"), QString::fromLatin1(QUrl::toPercentEncoding(cid)));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

GarmentProviderSessionAdaptation GarmentProviderSessionAdapter::adapt(const CustomerSession& session,
                                                                      const CustomerTenant& tenant) const
{
    if (tenant.bizProductType == kGarmentDiaryProduct)
        return GarmentProviderSessionUnsupported{};
    // Tested before any field is read, so a product that is not accepted gives 403 even when the
    // session is incomplete as well.
    if (tenant.bizProductType != kGarmentWholesaleProduct)
        throw BusinessAuthException(BusinessAuthErrorKind::unauthorized,
                                    QStringLiteral("该账号不能登录VandrelAI"), 403);

    const std::optional<QString> cid = garmentNonBlank(session.cid);
    if (!cid)
        throw garmentLoginIncomplete();
    // Ids below 1 count as missing: a session id of 0 with a tenant id of 42 gives 42, and if
    // neither is at least 1 the login is incomplete.
    qint64 bizUnitId = 0;
    if (session.bizUnitId && *session.bizUnitId >= 1)
        bizUnitId = *session.bizUnitId;
    else if (tenant.bizUnitId && *tenant.bizUnitId >= 1)
        bizUnitId = *tenant.bizUnitId;
    else
        throw garmentLoginIncomplete();
    std::optional<QString> displayName = garmentNonBlank(session.displayName);
    if (!displayName)
        displayName = garmentNonBlank(tenant.label());
    if (!displayName)
        throw garmentLoginIncomplete();
    std::optional<QString> tenantSn = garmentNonBlank(session.bizTenantSn);
    if (!tenantSn)
        tenantSn = garmentNonBlank(tenant.enterpriseSn);
    if (!tenantSn)
        throw garmentLoginIncomplete();
    // Comes after the field checks, so incomplete login data is reported as 502 before an unusable
    // gateway address is reported as 503.
    const std::optional<QString> gateway = gatewayUrlFor(m_gatewayUrl, *cid);
    if (!gateway)
        throw BusinessAuthException(BusinessAuthErrorKind::unavailable, QStringLiteral("业务方接口未配置"),
                                    503);

    // create() can still refuse the values; both kinds of refusal become the same incomplete-login
    // error as a missing field, so callers deal with one exception type for them.
    try {
        PellumBusinessSession pellum =
            PellumBusinessSession::create(session.sessionId, QString::number(session.guid), *displayName,
                                          bizUnitId, tenantSn, QStringList{*gateway}, *gateway);
        return GarmentProviderSessionReady{PellumBusinessLoginOutcome(std::move(pellum))};
    } catch (const FormatError&) {
        throw garmentLoginIncomplete();
    } catch (const ArgumentError&) {
        throw garmentLoginIncomplete();
    }
}

PellumBusinessLoginOutcome GarmentProviderSessionAdapter::signInOutcome(const CustomerSession& session,
                                                                        const CustomerTenant& tenant) const
{
    GarmentProviderSessionAdaptation adaptation = adapt(session, tenant);
    auto* ready = std::get_if<GarmentProviderSessionReady>(&adaptation);
    // The variant has two alternatives, so anything but ready is the unsupported product.
    if (!ready)
        throw BusinessAuthException(BusinessAuthErrorKind::unavailable, garmentDiaryUnavailableMessage(),
                                    503);
    return std::move(ready->outcome);
}

} // namespace vandrel
