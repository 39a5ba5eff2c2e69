#pragma once

#include "records/identity/login_result.h"
#include "records/identity/me.h"

#include <QString>

#include <optional>

namespace vandrel {

// The app session of the current CRM sign-in generation as it is kept across restarts: the
// session token, the identity API address and the signed-in identity.
class StoredAppSession {
public:
    StoredAppSession(QString appSession, QString identityApiUrl, Me me);

    // None for a legacy team result, which has no app session.
    static std::optional<StoredAppSession> fromLoginResult(const LoginResult& result);

    // A secret: never logged, kept only in secure storage.
    const QString& appSession() const { return m_appSession; }
    const QString& identityApiUrl() const { return m_identityApiUrl; }
    const Me& me() const { return m_me; }

    bool operator==(const StoredAppSession&) const = default;

private:
    QString m_appSession;
    QString m_identityApiUrl;
    Me m_me;
};

} // namespace vandrel
