/*
 * Gives each business provider its fixed texts and turns the build's provider setting into either
 * a configuration or an error value. parseRaw trims the setting, handles the selectable case and
 * leaves the rest to businessProviderFromWire, which searches by wireCode so that writing and
 * reading a code cannot disagree. Nothing is thrown; the caller looks at which alternative the
 * variant holds.
 */
#include "records/provider/business_provider.h"

namespace vandrel {

QString wireCode(BusinessProviderCode code)
{
    switch (code) {
    case BusinessProviderCode::dovetta:
        return QStringLiteral("dovetta");
    case BusinessProviderCode::pellum:
        return QStringLiteral("pellum");
    case BusinessProviderCode::crm:
        return QStringLiteral("crm");
    }
    return {};
}

QString displayName(BusinessProviderCode code)
{
    switch (code) {
    case BusinessProviderCode::dovetta:
        return QStringLiteral("Dovetta");
    case BusinessProviderCode::pellum:
        return QStringLiteral("Pellum");
    case BusinessProviderCode::crm:
        return QStringLiteral("CRM");
    }
    return {};
}

// These differ from the wire codes: dovetta is "shop_diary" here. Using one in place of the other
// would miss keys already stored.
QString storageCode(BusinessProviderCode code)
{
    switch (code) {
    case BusinessProviderCode::dovetta:
        return QStringLiteral("shop_diary");
    case BusinessProviderCode::pellum:
        return QStringLiteral("wholesale");
    case BusinessProviderCode::crm:
        return QStringLiteral("sales_crm");
    }
    return {};
}

std::optional<BusinessProviderCode> businessProviderFromWire(const QString& wire)
{
    // A provider left out of kAllBusinessProviders would never be found here, even with a wire
    // code.
    for (BusinessProviderCode code : kAllBusinessProviders) {
        if (wireCode(code) == wire)
            return code;
    }
    return std::nullopt;
}

VandrelProviderConfigError::VandrelProviderConfigError(VandrelProviderConfigErrorKind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
}

QString VandrelProviderConfigError::toString() const
{
    QString kind;
    switch (m_kind) {
    case VandrelProviderConfigErrorKind::invalidFixedProviderCode:
        kind = QStringLiteral("invalidFixedProviderCode");
        break;
    }
    return QStringLiteral("VandrelProviderConfigError(") + kind + QStringLiteral("): ") + m_message;
}

VandrelProviderBuildConfig VandrelProviderBuildConfig::selectable()
{
    return VandrelProviderBuildConfig{.fixedProvider = std::nullopt, .selectionAllowed = true};
}

VandrelProviderBuildConfig VandrelProviderBuildConfig::fixed(BusinessProviderCode provider)
{
    return VandrelProviderBuildConfig{.fixedProvider = provider, .selectionAllowed = false};
}

VandrelProviderBuildConfigResult VandrelProviderBuildConfig::parseRaw()
{
    // QStringLiteral needs a literal, so VANDREL_PROVIDER has to expand to a quoted string.
    return parseRaw(QStringLiteral(VANDREL_PROVIDER));
}

// " pellum " is trimmed and gives a build fixed to pellum, while "Pellum" gives the error, as
// codes are compared with case.
VandrelProviderBuildConfigResult VandrelProviderBuildConfig::parseRaw(const QString& raw)
{
    const QString setting = raw.trimmed();
    if (setting.isEmpty() || setting == QLatin1String("selectable"))
        return selectable();
    if (const std::optional<BusinessProviderCode> provider = businessProviderFromWire(setting))
        return fixed(*provider);
    // The configuration error page shows the message as it stands.
    return VandrelProviderConfigError(VandrelProviderConfigErrorKind::invalidFixedProviderCode,
                                      QStringLiteral("业务方配置无效"));
}

bool VandrelProviderBuildConfig::isProviderAllowed(BusinessProviderCode provider) const
{
    // With selection off and no fixed provider, no provider is allowed.
    return selectionAllowed || fixedProvider == provider;
}

} // namespace vandrel
