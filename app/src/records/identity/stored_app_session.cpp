/*
 * Turns a login result into the session record that is kept, provided the result carries both a
 * session token and an identity address.
 */
#include "records/identity/stored_app_session.h"

#include <utility>

namespace vandrel {

StoredAppSession::StoredAppSession(QString appSession, QString identityApiUrl, Me me)
    : m_appSession(std::move(appSession))
    , m_identityApiUrl(std::move(identityApiUrl))
    , m_me(std::move(me))
{
}

std::optional<StoredAppSession> StoredAppSession::fromLoginResult(const LoginResult& result)
{
    // Both are tested before being dereferenced below; one without the other also gives none.
    if (!result.appSession() || !result.identityApiUrl())
        return std::nullopt;
    return StoredAppSession(*result.appSession(), *result.identityApiUrl(), result.me());
}

} // namespace vandrel
