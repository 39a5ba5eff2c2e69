/*
 * Turns the text of the build's provider setting into a configuration or an error value. Parsing
 * trims the text, takes an empty one as free choice and looks anything else up as a wire code, so
 * a bad setting comes back as data instead of an exception.
 */
#include "records/provider/vandrel_provider_build_config.h"

namespace vandrel {

VandrelProviderBuildConfig::VandrelProviderBuildConfig(std::optional<BusinessProviderCode> fixedProvider,
                                                       bool selectionAllowed)
    : m_fixedProvider(fixedProvider)
    , m_selectionAllowed(selectionAllowed)
{
}

VandrelProviderBuildConfig VandrelProviderBuildConfig::selectable() { return {std::nullopt, true}; }

// With selectable(), this keeps the two members in step: a provider is held exactly when selection
// is off.
VandrelProviderBuildConfig VandrelProviderBuildConfig::fixed(BusinessProviderCode provider) { return {provider, false}; }

VandrelProviderBuildConfigResult VandrelProviderBuildConfig::parseRaw()
{
    return parseRaw(QStringLiteral(VANDREL_PROVIDER));
}

VandrelProviderBuildConfigResult VandrelProviderBuildConfig::parseRaw(const QString& raw)
{
    const QString setting = raw.trimmed();
    if (setting.isEmpty() || setting == QLatin1String("selectable"))
        return selectable();
    if (const std::optional<BusinessProviderCode> provider = businessProviderFromWire(setting))
        return fixed(*provider);
    return VandrelProviderConfigError(VandrelProviderConfigErrorKind::invalidFixedProviderCode,
                                      QStringLiteral("unknown provider \"%1\"; expected dovetta, pellum, crm or "
                                                     "selectable")
                                          .arg(setting));
}

bool VandrelProviderBuildConfig::isProviderAllowed(BusinessProviderCode provider) const
{
    // An empty optional equals no provider, so with selection off only the fixed one passes.
    return m_selectionAllowed || m_fixedProvider == provider;
}

} // namespace vandrel
