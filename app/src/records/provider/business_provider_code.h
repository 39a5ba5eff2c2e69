#pragma once

#include <QString>

#include <array>
#include <optional>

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

} // namespace vandrel
