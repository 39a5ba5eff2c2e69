/*
 * Builds the context of a signed-in identity from its login outcome and answers what depends on
 * the kind of that outcome. Both fromOutcome() and reconcile() go through create(), which derives
 * the two menu texts, checks them and the subject, and only then calls the private constructor.
 * The later queries read the stored outcome and change nothing.
 */
#include "records/identity/provider_runtime_context.h"

#include "base/errors.h"
#include "records/wire_rules.h"

#include <utility>
#include <variant>

namespace vandrel {

namespace {

const QString kMustNotBeBlank = QStringLiteral("must not be blank");

QString contextDisplayNameOf(const BusinessLoginOutcome& outcome)
{
    if (const auto* crm = outcome.as<CrmBusinessLoginOutcome>()) {
        const std::optional<QString>& name = crm->loginResult().me.principal.name;
        // Only CRM has a fallback text. A blank name of the other two kinds is returned as it is,
        // and create() then refuses it.
        return name && !isImBlank(*name) ? *name : QStringLiteral("CRM");
    }
    if (const auto* pellum = outcome.as<PellumBusinessLoginOutcome>())
        return pellum->session().displayName();
    // Relies on the outcome being one of three kinds: the pointer is used without a test, so a
    // fourth kind needs its own branch above this line.
    return outcome.as<DovettaBusinessLoginOutcome>()->session().account;
}

QString contextAccountLabelOf(const BusinessLoginOutcome& outcome)
{
    if (const auto* crm = outcome.as<CrmBusinessLoginOutcome>())
        return crm->loginResult().me.principal.sub;
    // Account set 12 gives "Pellum · 账套 12". The fixed prefixes here and below keep these labels
    // from being blank, so only an empty CRM sub can fail the label check in create().
    if (const auto* pellum = outcome.as<PellumBusinessLoginOutcome>())
        return QStringLiteral("Pellum · 账套 ") + QString::number(pellum->session().bizUnitId());
    return QStringLiteral("Dovetta · ") + outcome.as<DovettaBusinessLoginOutcome>()->session().account;
}

} // namespace

QString businessProviderCodeText(BusinessProviderCode code)
{
    return QStringLiteral("BusinessProviderCode.") + wireCode(code);
}

// Stores the values unchecked; create() has to test them first.
ProviderRuntimeContext::ProviderRuntimeContext(BusinessLoginOutcome outcome,
                                               BusinessProviderCode providerCode, QString stableSubject,
                                               QString displayName, QString accountLabel)
    : m_outcome(std::move(outcome))
    , m_providerCode(providerCode)
    , m_stableSubject(std::move(stableSubject))
    , m_displayName(std::move(displayName))
    , m_accountLabel(std::move(accountLabel))
{
}

ProviderRuntimeContext ProviderRuntimeContext::create(BusinessLoginOutcome outcome,
                                                      BusinessProviderCode providerCode,
                                                      const QString& stableSubject)
{
    // The subject names the identity's caches for its whole life; padding would make a second
    // identity of the same person, so it is refused rather than trimmed away.
    if (stableSubject.isEmpty() || imTrimmed(stableSubject) != stableSubject)
        throw ArgumentError(QStringLiteral("stableSubject"),
                            QStringLiteral("must be non-empty and have no surrounding whitespace"));
    // The texts are trimmed, unlike the subject, because they are only shown and do not name a
    // cache. Both are read while the outcome is still whole.
    QString displayName = imTrimmed(contextDisplayNameOf(outcome));
    if (displayName.isEmpty())
        throw ArgumentError(QStringLiteral("displayName"), kMustNotBeBlank);
    QString accountLabel = imTrimmed(contextAccountLabelOf(outcome));
    if (accountLabel.isEmpty())
        throw ArgumentError(QStringLiteral("accountLabel"), kMustNotBeBlank);
    // Provider and subject are compared with the outcome itself, so a caller cannot pair one
    // identity's login with another's name.
    if (outcome.providerCode() != providerCode)
        throw ArgumentError(QStringLiteral("outcome.providerCode"),
                            QStringLiteral("must match providerCode"));
    if (outcome.stableSubject() != stableSubject)
        throw ArgumentError(QStringLiteral("outcome.stableSubject"),
                            QStringLiteral("must match stableSubject"));
    // The outcome is moved from here, so each read of it has to stay above this line.
    return ProviderRuntimeContext(std::move(outcome), providerCode, stableSubject, std::move(displayName),
                                  std::move(accountLabel));
}

ProviderRuntimeContext ProviderRuntimeContext::fromOutcome(BusinessLoginOutcome outcome)
{
    // Both values are taken before the move. Written inside the call to create(), they could be
    // read after the outcome was already moved from, as the order in which arguments are evaluated
    // is not fixed.
    const BusinessProviderCode providerCode = outcome.providerCode();
    const QString stableSubject = outcome.stableSubject();
    return create(std::move(outcome), providerCode, stableSubject);
}

ProviderRuntimeContext ProviderRuntimeContext::reconcile(CrmBusinessLoginOutcome crmOutcome) const
{
    // Passes this context's own code and subject, not those of the new outcome, so a refresh that
    // returns another person throws ArgumentError. The display name and label are derived again,
    // so a changed name appears in the new context.
    return create(BusinessLoginOutcome(std::move(crmOutcome)), m_providerCode, m_stableSubject);
}

bool ProviderRuntimeContext::usesCrmRuntime() const
{
    return m_providerCode == BusinessProviderCode::crm && m_outcome.as<CrmBusinessLoginOutcome>() != nullptr;
}

const CrmBusinessLoginOutcome& ProviderRuntimeContext::crmOutcome() const
{
    if (const auto* crm = m_outcome.as<CrmBusinessLoginOutcome>())
        return *crm;
    throw StateError(QStringLiteral("CRM identity is unavailable for ")
                     + businessProviderCodeText(m_providerCode));
}

PrincipalCacheNamespace ProviderRuntimeContext::principalNamespace() const
{
    const auto* crm = m_outcome.as<CrmBusinessLoginOutcome>();
    // For the subject "staff:7" the legacy form ends in ":legacy-hub:staff:7" and the provider
    // form in ":staff:7", so the two kinds of sign-in keep separate cache folders.
    if (crm && !crm->loginResult().appSession)
        return PrincipalCacheNamespace::forLegacyHub(m_providerCode, m_stableSubject);
    return PrincipalCacheNamespace::forProvider(m_providerCode, m_stableSubject);
}

} // namespace vandrel
