/*
 * Makes login results in two ways. v2 trims and checks its texts and reads the identity strictly,
 * throwing at the first input it refuses; legacyTeam derives an identity from the hub
 * configuration alone. Both end in the same constructor, which checks nothing, so the checks
 * belong in these factories.
 */
#include "auth/login_result.h"

#include "auth/identity_api_url.h"
#include "auth/identity_format_error.h"

namespace vandrel {

LoginResult::LoginResult(std::optional<QString> appSession, std::optional<QString> identityApiUrl, Me me,
                         std::optional<HubConfig> hubConfig)
    : m_appSession(std::move(appSession))
    , m_identityApiUrl(std::move(identityApiUrl))
    , m_me(std::move(me))
    , m_hubConfig(std::move(hubConfig))
{
}

LoginResult LoginResult::v2(const QString& appSession, const QString& identityApiUrl,
                            const nlohmann::ordered_json& me, const std::optional<HubConfig>& hubConfig)
{
    // Trimmed before the check, so a session of blanks counts as missing and " abc " is kept as
    // "abc".
    const QString session = appSession.trimmed();
    if (session.isEmpty())
        throw IdentityFormatError(QStringLiteral("app_session is missing"));
    const QString url = identityApiUrl.trimmed();
    if (!isValidIdentityApiUrl(url))
        throw IdentityFormatError(QStringLiteral("identity_api_url is invalid"));
    Me identity = Me::fromJsonStrict(me);
    // A hub configuration is kept only for an identity with this capability and is otherwise
    // dropped without an error. This has to be worked out before the identity is moved into the
    // result.
    std::optional<HubConfig> kept = identity.capabilities().lumadeck() ? hubConfig : std::nullopt;
    return LoginResult(session, url, std::move(identity), std::move(kept));
}

LoginResult LoginResult::legacyTeam(const HubConfig& hubConfig)
{
    // The hub's user id stands in two places of the principal, as there is no other source for
    // either. Session and address stay unset in this kind of result.
    Principal principal(hubConfig.userId(), QStringLiteral("staff"), std::nullopt, std::nullopt, std::nullopt,
                        hubConfig.userId());
    Me me(std::move(principal), QStringList{QStringLiteral("staff"), QStringLiteral("team_member")},
          Capabilities(false, true), std::nullopt);
    return LoginResult(std::nullopt, std::nullopt, std::move(me), hubConfig);
}

} // namespace vandrel
