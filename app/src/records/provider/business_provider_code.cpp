/*
 * Translates between the business providers and their texts. Reading back goes through wireCode
 * itself, so a changed code takes effect in both directions at once.
 */
#include "records/provider/business_provider_code.h"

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

// Kept apart from the wire codes: pellum is "wholesale" here but "pellum" on the wire.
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
    // An exact match is needed: "crm" is found, "CRM" and " crm" give none.
    for (BusinessProviderCode code : kAllBusinessProviders) {
        if (wireCode(code) == wire)
            return code;
    }
    return std::nullopt;
}

} // namespace vandrel
