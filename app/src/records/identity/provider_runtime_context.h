#pragma once

#include "records/identity/business_sign_in.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/provider/business_provider.h"

#include <QString>

namespace vandrel {

// The active business identity: which provider it signed in with, the subject that names it for
// its whole life, the two texts the account menu shows, and the login outcome it was made from.
// Built only through the factories below, which check every rule, so a context in hand is
// consistent with its outcome. Immutable; an identity refresh makes a new one (reconcile).
class ProviderRuntimeContext {
public:
    // Checks, in this order, with ArgumentError (name, message):
    // - "stableSubject", "must be non-empty and have no surrounding whitespace";
    // - "displayName", "must not be blank" (CRM: the principal's name, or "CRM" when it has
    //   none; Pellum: the session's display name; Dovetta: the account);
    // - "accountLabel", "must not be blank" (CRM: the principal's sub; Pellum: "Pellum · 账套 "
    //   and the account set; Dovetta: "Dovetta · " and the account);
    // - "outcome.providerCode", "must match providerCode";
    // - "outcome.stableSubject", "must match stableSubject".
    static ProviderRuntimeContext create(BusinessLoginOutcome outcome, BusinessProviderCode providerCode,
                                         const QString& stableSubject);
    // The context of an outcome under its own provider code and subject.
    static ProviderRuntimeContext fromOutcome(BusinessLoginOutcome outcome);

    // The same identity around a refreshed CRM outcome; the refreshed outcome must belong to
    // this context's provider and subject (the checks of create()).
    ProviderRuntimeContext reconcile(CrmBusinessLoginOutcome crmOutcome) const;

    BusinessProviderCode providerCode() const { return m_providerCode; }
    const QString& stableSubject() const { return m_stableSubject; }
    const QString& displayName() const { return m_displayName; }
    const QString& accountLabel() const { return m_accountLabel; }
    const BusinessLoginOutcome& outcome() const { return m_outcome; }

    // Whether this identity runs on the CRM services (the CRM provider with a CRM outcome).
    bool usesCrmRuntime() const;
    // The CRM outcome; StateError "CRM identity is unavailable for BusinessProviderCode.<code>"
    // for any other.
    const CrmBusinessLoginOutcome& crmOutcome() const;
    // The identity's cache namespace: the legacy hub form for a CRM sign-in without an app
    // session, else the provider form. Equal for every call of one identity.
    PrincipalCacheNamespace principalNamespace() const;

    friend bool operator==(const ProviderRuntimeContext&, const ProviderRuntimeContext&) = default;

private:
    ProviderRuntimeContext(BusinessLoginOutcome outcome, BusinessProviderCode providerCode,
                           QString stableSubject, QString displayName, QString accountLabel);

    BusinessLoginOutcome m_outcome;
    BusinessProviderCode m_providerCode;
    QString m_stableSubject;
    QString m_displayName;
    QString m_accountLabel;
};

// "BusinessProviderCode." followed by the code's name, as state errors name a provider.
QString businessProviderCodeText(BusinessProviderCode code);

} // namespace vandrel
