/*
 * Describes a failure of the identity service and keeps its parts for the caller. One function
 * writes the text for both what() and toString, so the two agree.
 */
#include "net/identity/identity_api_exception.h"

namespace vandrel {

namespace {

// Details that are not set are left out: rejected with status 400 gives
// "IdentityApiException(kind: IdentityApiErrorKind.rejected, statusCode: 400)". The test is for
// presence, so a code of 0 is still written.
QString describe(IdentityApiErrorKind kind, const IdentityApiException::Details& details)
{
    QString text = QStringLiteral("IdentityApiException(kind: IdentityApiErrorKind.") + identityApiErrorKindName(kind);
    if (details.statusCode)
        text += QStringLiteral(", statusCode: %1").arg(*details.statusCode);
    if (details.actionCode)
        text += QStringLiteral(", actionCode: %1").arg(*details.actionCode);
    if (details.directoryCode)
        text += QStringLiteral(", directoryCode: ") + *details.directoryCode;
    if (details.uniqueTotal)
        text += QStringLiteral(", uniqueTotal: %1").arg(*details.uniqueTotal);
    return text + QLatin1Char(')');
}

} // namespace

QString identityApiErrorKindName(IdentityApiErrorKind kind)
{
    // Without a default, a compiler can warn when a new kind has no name here; a value outside the
    // enum falls through to the empty string.
    switch (kind) {
    case IdentityApiErrorKind::network:
        return QStringLiteral("network");
    case IdentityApiErrorKind::contract:
        return QStringLiteral("contract");
    case IdentityApiErrorKind::unauthorized:
        return QStringLiteral("unauthorized");
    case IdentityApiErrorKind::forbidden:
        return QStringLiteral("forbidden");
    case IdentityApiErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case IdentityApiErrorKind::rejected:
        return QStringLiteral("rejected");
    case IdentityApiErrorKind::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

// The base class is initialized first, so describe reads details before they are moved into
// m_details.
IdentityApiException::IdentityApiException(IdentityApiErrorKind kind, Details details)
    : std::runtime_error(describe(kind, details).toStdString())
    , m_kind(kind)
    , m_details(std::move(details))
{
}

QString IdentityApiException::toString() const { return describe(m_kind, m_details); }

} // namespace vandrel
