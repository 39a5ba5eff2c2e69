/*
 * Gives the sign-in results and errors their behaviour. Each provider's outcome takes over its
 * payload and checks its stable subject while it is constructed, so an outcome that exists has a
 * subject that is not blank. BusinessLoginOutcome wraps one of them and forwards its questions to
 * whichever it holds. The two exceptions build their texts with the helpers at the top, which
 * serve both what() and toString().
 */
#include "records/identity/business_sign_in.h"

#include "base/errors.h"
#include "records/wire_rules.h"

#include <utility>

namespace vandrel {

namespace {

// The part that what() and toString() share, for example "BusinessAuthException(kind:
// BusinessAuthErrorKind.rateLimited, statusCode: 429)". Without a status the second field is left
// out. Neither text form mentions the takeover flag.
QString describeBusinessAuthFailure(BusinessAuthErrorKind kind, const std::optional<qint64>& statusCode)
{
    QString text = QStringLiteral("BusinessAuthException(kind: BusinessAuthErrorKind.")
                   + businessAuthErrorKindName(kind);
    if (statusCode)
        text += QStringLiteral(", statusCode: ") + QString::number(*statusCode);
    return text + QLatin1Char(')');
}

// Unlike the sign-in failure, this text includes the message, and what() and toString() are the
// same.
QString describeRegistryFailure(BusinessProviderRegistryErrorKind kind, const QString& message)
{
    return QStringLiteral("BusinessProviderRegistryException(BusinessProviderRegistryErrorKind.")
           + businessProviderRegistryErrorKindName(kind) + QStringLiteral("): ") + message;
}

// The subject keys the identity's namespace for its whole life, so it is checked as it stands
// and kept untrimmed: trimming here would silently merge two identities.
const QString& checkedStableSubject(const QString& subject)
{
    // The argument's own reference is returned, so a caller that passes a temporary must copy the
    // result within the same expression.
    if (isImBlank(subject))
        throw FormatError(QStringLiteral("stableSubject must not be empty"));
    return subject;
}

} // namespace

QString businessAuthErrorKindName(BusinessAuthErrorKind kind)
{
    // There is no default case, so a compiler can warn when a new kind has no name here. A value
    // outside the enum gives an empty string.
    switch (kind) {
    case BusinessAuthErrorKind::invalidInput:
        return QStringLiteral("invalidInput");
    case BusinessAuthErrorKind::unauthorized:
        return QStringLiteral("unauthorized");
    case BusinessAuthErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case BusinessAuthErrorKind::unavailable:
        return QStringLiteral("unavailable");
    case BusinessAuthErrorKind::badResponse:
        return QStringLiteral("badResponse");
    }
    return {};
}

BusinessAuthException::BusinessAuthException(BusinessAuthErrorKind kind, QString message,
                                             std::optional<qint64> statusCode, bool takeoverRequired)
    : std::runtime_error(describeBusinessAuthFailure(kind, statusCode).toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_takeoverRequired(takeoverRequired)
{
}

QString BusinessAuthException::toString() const
{
    return describeBusinessAuthFailure(m_kind, m_statusCode) + QStringLiteral(": ") + m_message;
}

CrmBusinessLoginOutcome::CrmBusinessLoginOutcome(LoginResult loginResult)
    : m_loginResult(std::move(loginResult))
{
    // The parameter has been moved from by now, so the member is checked. Only the throw matters:
    // stableSubject() reads the same field later and no copy is kept.
    checkedStableSubject(m_loginResult.me.principal.sub);
}

// The subject is built from m_session, not from the moved-from parameter. This relies on m_session
// being declared before m_stableSubject, since members are initialised in declaration order. User
// id "u7" gives "pellum-user:u7".
PellumBusinessLoginOutcome::PellumBusinessLoginOutcome(PellumBusinessSession session,
                                                       QList<PellumAccessibleTenant> accessibleTenants)
    : m_session(std::move(session))
    , m_accessibleTenants(std::move(accessibleTenants))
    , m_stableSubject(checkedStableSubject(QStringLiteral("pellum-user:") + m_session.userId()))
{
}

DovettaBusinessLoginOutcome::DovettaBusinessLoginOutcome(DovettaBusinessSession session)
    : m_session(std::move(session))
    , m_stableSubject(checkedStableSubject(m_session.stableSubject()))
{
}

BusinessLoginOutcome::BusinessLoginOutcome(CrmBusinessLoginOutcome outcome)
    : m_variant(std::move(outcome))
{
}

BusinessLoginOutcome::BusinessLoginOutcome(PellumBusinessLoginOutcome outcome)
    : m_variant(std::move(outcome))
{
}

BusinessLoginOutcome::BusinessLoginOutcome(DovettaBusinessLoginOutcome outcome)
    : m_variant(std::move(outcome))
{
}

BusinessProviderCode BusinessLoginOutcome::providerCode() const
{
    return std::visit([](const auto& outcome) { return outcome.providerCode(); }, m_variant);
}

const QString& BusinessLoginOutcome::stableSubject() const
{
    // The explicit return type is needed: without it the lambda would return a QString by value
    // and the caller would get a reference to a dead temporary. The reference is valid as long as
    // this outcome lives and is not assigned to.
    return std::visit([](const auto& outcome) -> const QString& { return outcome.stableSubject(); },
                      m_variant);
}

QString businessProviderRegistryErrorKindName(BusinessProviderRegistryErrorKind kind)
{
    switch (kind) {
    case BusinessProviderRegistryErrorKind::providerSwitchForbidden:
        return QStringLiteral("providerSwitchForbidden");
    }
    return {};
}

// The base class is initialised before the members, so the description reads `message` before it
// is moved into m_message.
BusinessProviderRegistryException::BusinessProviderRegistryException(BusinessProviderRegistryErrorKind kind,
                                                                     QString message)
    : std::runtime_error(describeRegistryFailure(kind, message).toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
{
}

QString BusinessProviderRegistryException::toString() const
{
    return describeRegistryFailure(m_kind, m_message);
}

} // namespace vandrel
