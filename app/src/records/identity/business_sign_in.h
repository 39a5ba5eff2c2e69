#pragma once

// What a sign-in with any business provider ends in: the provider-neutral login outcome, the one
// failure the login page shows the user, and the refusal of a provider the build does not allow.
// It sits with the identity records because the outcome wraps the CRM login result, and the
// identity records already build on the provider records, never the other way round.

#include "records/identity/login_result.h"
#include "records/provider/business_provider.h"
#include "records/provider/dovetta_session.h"
#include "records/provider/pellum_session.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <variant>

namespace vandrel {

// The classes of a failed sign-in, in this order.
enum class BusinessAuthErrorKind { invalidInput, unauthorized, rateLimited, unavailable, badResponse };

// "invalidInput", "unauthorized", ...
QString businessAuthErrorKindName(BusinessAuthErrorKind kind);

// The failure of every sign-in, whichever provider or flow raised it. The message is Chinese and
// is shown to the user as it stands; the status is the HTTP status or service code behind the
// failure, when there is one. `takeoverRequired` says the account is signed in elsewhere and a
// forced sign-in may take it over.
//
// what() leaves the message out: it may carry a server's text, which belongs on the screen and
// not in a log. toString() is the whole text form.
class BusinessAuthException : public std::runtime_error {
public:
    BusinessAuthException(BusinessAuthErrorKind kind, QString message,
                          std::optional<qint64> statusCode = std::nullopt, bool takeoverRequired = false);

    BusinessAuthErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const std::optional<qint64>& statusCode() const { return m_statusCode; }
    bool takeoverRequired() const { return m_takeoverRequired; }

    // "BusinessAuthException(kind: BusinessAuthErrorKind.<kind>[, statusCode: <status>]): <message>"
    QString toString() const;

private:
    BusinessAuthErrorKind m_kind;
    QString m_message;
    std::optional<qint64> m_statusCode;
    bool m_takeoverRequired;
};

// A CRM sign-in: the hub sign-in's login result. The subject is the principal's `sub`.
class CrmBusinessLoginOutcome {
public:
    // Throws FormatError "stableSubject must not be empty" when the principal's sub is blank.
    explicit CrmBusinessLoginOutcome(LoginResult loginResult);

    BusinessProviderCode providerCode() const { return BusinessProviderCode::crm; }
    // Names the identity for its whole life; kept exactly as the sign-in gave it.
    const QString& stableSubject() const { return m_loginResult.me.principal.sub; }
    const LoginResult& loginResult() const { return m_loginResult; }

    friend bool operator==(const CrmBusinessLoginOutcome&, const CrmBusinessLoginOutcome&) = default;

private:
    LoginResult m_loginResult;
};

// A Pellum sign-in: the configuration centre's session and, when the account has several account
// sets and none is chosen yet, the sets to choose from. The subject is "pellum-user:<userId>".
class PellumBusinessLoginOutcome {
public:
    // Keeps its own copy of `accessibleTenants`; later changes to the caller's list do not reach
    // it. Throws FormatError "stableSubject must not be empty" for a blank subject.
    explicit PellumBusinessLoginOutcome(PellumBusinessSession session,
                                        QList<PellumAccessibleTenant> accessibleTenants = {});

    BusinessProviderCode providerCode() const { return BusinessProviderCode::pellum; }
    const QString& stableSubject() const { return m_stableSubject; }
    const PellumBusinessSession& session() const { return m_session; }
    const QList<PellumAccessibleTenant>& accessibleTenants() const { return m_accessibleTenants; }

    friend bool operator==(const PellumBusinessLoginOutcome&, const PellumBusinessLoginOutcome&) = default;

private:
    PellumBusinessSession m_session;
    QList<PellumAccessibleTenant> m_accessibleTenants;
    QString m_stableSubject;
};

// A Dovetta sign-in: the shop-diary session. The subject is the session's own.
class DovettaBusinessLoginOutcome {
public:
    // Throws FormatError "stableSubject must not be empty" for a blank subject.
    explicit DovettaBusinessLoginOutcome(DovettaBusinessSession session);

    BusinessProviderCode providerCode() const { return BusinessProviderCode::dovetta; }
    const QString& stableSubject() const { return m_stableSubject; }
    const DovettaBusinessSession& session() const { return m_session; }

    friend bool operator==(const DovettaBusinessLoginOutcome&, const DovettaBusinessLoginOutcome&) = default;

private:
    DovettaBusinessSession m_session;
    QString m_stableSubject;
};

// The provider-neutral result of a sign-in: exactly one of the three outcomes above. Callers that
// need the provider's payload switch on variant() (std::visit) or ask as<T>().
class BusinessLoginOutcome {
public:
    using Variant =
        std::variant<CrmBusinessLoginOutcome, PellumBusinessLoginOutcome, DovettaBusinessLoginOutcome>;

    // Implicit, so a provider's outcome is handed on wherever a neutral one is expected.
    BusinessLoginOutcome(CrmBusinessLoginOutcome outcome);
    BusinessLoginOutcome(PellumBusinessLoginOutcome outcome);
    BusinessLoginOutcome(DovettaBusinessLoginOutcome outcome);

    BusinessProviderCode providerCode() const;
    const QString& stableSubject() const;

    const Variant& variant() const { return m_variant; }
    // The outcome as `T`, or nullptr when it is another provider's.
    template <typename T> const T* as() const { return std::get_if<T>(&m_variant); }

    friend bool operator==(const BusinessLoginOutcome&, const BusinessLoginOutcome&) = default;

private:
    Variant m_variant;
};

enum class BusinessProviderRegistryErrorKind { providerSwitchForbidden };

// "providerSwitchForbidden"
QString businessProviderRegistryErrorKindName(BusinessProviderRegistryErrorKind kind);

// The build does not allow the provider asked for.
class BusinessProviderRegistryException : public std::runtime_error {
public:
    BusinessProviderRegistryException(BusinessProviderRegistryErrorKind kind, QString message);

    BusinessProviderRegistryErrorKind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    // "BusinessProviderRegistryException(BusinessProviderRegistryErrorKind.<kind>): <message>"
    QString toString() const;

private:
    BusinessProviderRegistryErrorKind m_kind;
    QString m_message;
};

} // namespace vandrel
