#pragma once

#include <QString>

#include <array>
#include <optional>
#include <variant>

// The build-time provider setting: empty or "selectable" lets the user choose the provider on the
// login page; a provider's wire code ("dovetta", "pellum", "crm") fixes the build to that provider.
// Packaging passes it with -DVANDREL_PROVIDER=...
#ifndef VANDREL_PROVIDER
#define VANDREL_PROVIDER ""
#endif

namespace vandrel {

// The business providers, in index order: stored and sorted indexes and the login page's
// tab order depend on it.
enum class BusinessProviderCode { dovetta = 0, pellum = 1, crm = 2 };

inline constexpr std::array<BusinessProviderCode, 3> kAllBusinessProviders = {
    BusinessProviderCode::dovetta, BusinessProviderCode::pellum, BusinessProviderCode::crm};

// The code written to files and keys ("dovetta", "pellum", "crm").
QString wireCode(BusinessProviderCode code);
// The tab label ("Dovetta", "Pellum", "CRM").
QString displayName(BusinessProviderCode code);
// The code used inside secure-storage keys of the mock session store; stable once shipped.
QString storageCode(BusinessProviderCode code);
// An unknown text reads as no provider.
std::optional<BusinessProviderCode> businessProviderFromWire(const QString& wire);

enum class VandrelProviderConfigErrorKind { invalidFixedProviderCode };

// The build's provider setting could not be read; start-up shows a configuration-error state.
class VandrelProviderConfigError {
public:
    VandrelProviderConfigError(VandrelProviderConfigErrorKind kind, QString message);

    VandrelProviderConfigErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // "VandrelProviderConfigError(<kind>): <message>"
    QString toString() const;

    bool operator==(const VandrelProviderConfigError&) const = default;

private:
    VandrelProviderConfigErrorKind m_kind;
    QString m_message;
};

struct VandrelProviderBuildConfig;

using VandrelProviderBuildConfigResult = std::variant<VandrelProviderBuildConfig, VandrelProviderConfigError>;

// Whether this build lets the user pick the business provider or fixes one.
struct VandrelProviderBuildConfig {
    // The one provider of a fixed build; none when the user may choose.
    std::optional<BusinessProviderCode> fixedProvider;
    bool selectionAllowed = true;

    static VandrelProviderBuildConfig selectable();
    static VandrelProviderBuildConfig fixed(BusinessProviderCode provider);

    // Reads the build's own setting.
    static VandrelProviderBuildConfigResult parseRaw();
    // Reads a raw setting (surrounding blanks ignored); an unknown provider gives an error.
    static VandrelProviderBuildConfigResult parseRaw(const QString& raw);

    bool isProviderAllowed(BusinessProviderCode provider) const;

    friend bool operator==(const VandrelProviderBuildConfig&, const VandrelProviderBuildConfig&) = default;
};

} // namespace vandrel
