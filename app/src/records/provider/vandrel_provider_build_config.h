#pragma once

#include "records/provider/business_provider_code.h"
#include "records/provider/vandrel_provider_config_error.h"

#include <QString>

#include <optional>
#include <variant>

// The build-time provider setting: empty or "selectable" lets the user choose the provider on the
// login page; a provider's wire code ("dovetta", "pellum", "crm") fixes the build to that provider.
// Packaging passes it with -DVANDREL_PROVIDER=...
#ifndef VANDREL_PROVIDER
#define VANDREL_PROVIDER ""
#endif

namespace vandrel {

class VandrelProviderBuildConfig;

using VandrelProviderBuildConfigResult = std::variant<VandrelProviderBuildConfig, VandrelProviderConfigError>;

// Whether this build lets the user pick the business provider or fixes one.
class VandrelProviderBuildConfig {
public:
    static VandrelProviderBuildConfig selectable();
    static VandrelProviderBuildConfig fixed(BusinessProviderCode provider);

    // Reads the build's own setting.
    static VandrelProviderBuildConfigResult parseRaw();
    // Reads a raw setting (surrounding blanks ignored); an unknown provider gives an error.
    static VandrelProviderBuildConfigResult parseRaw(const QString& raw);

    std::optional<BusinessProviderCode> fixedProvider() const { return m_fixedProvider; }
    bool selectionAllowed() const { return m_selectionAllowed; }
    bool isProviderAllowed(BusinessProviderCode provider) const;

    bool operator==(const VandrelProviderBuildConfig&) const = default;

private:
    VandrelProviderBuildConfig(std::optional<BusinessProviderCode> fixedProvider, bool selectionAllowed);

    std::optional<BusinessProviderCode> m_fixedProvider;
    bool m_selectionAllowed;
};

} // namespace vandrel
