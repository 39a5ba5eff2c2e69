#include "records/identity/login_result.h"

#include "records/identity/identity_api_url.h"
#include "records/identity/identity_format_error.h"

namespace vandrel {

namespace {

bool hasInnerWhiteSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace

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
    const QString session = appSession.trimmed();
    if (session.isEmpty())
        throw IdentityFormatError(QStringLiteral("app_session is missing"));
    const QString url = identityApiUrl.trimmed();
    if (!isValidIdentityApiUrl(url))
        throw IdentityFormatError(QStringLiteral("identity_api_url is invalid"));
    Me identity = Me::fromJsonStrict(me);
    std::optional<HubConfig> kept = identity.capabilities().lumadeck() ? hubConfig : std::nullopt;
    return LoginResult(session, url, std::move(identity), std::move(kept));
}

LoginResult LoginResult::legacyTeam(const HubConfig& hubConfig)
{
    Principal principal(hubConfig.userId(), QStringLiteral("staff"), std::nullopt, std::nullopt, std::nullopt,
                        hubConfig.userId());
    Me me(std::move(principal), QStringList{QStringLiteral("staff"), QStringLiteral("team_member")},
          Capabilities(false, true), std::nullopt);
    return LoginResult(std::nullopt, std::nullopt, std::move(me), hubConfig);
}

std::optional<QString> normalizedLumadeckUserId(const Me& me)
{
    const std::optional<QString>& raw = me.principal().lumadeckUserId();
    if (!raw)
        return std::nullopt;
    const QString trimmed = raw->trimmed();
    if (trimmed.isEmpty() || hasInnerWhiteSpace(trimmed))
        return std::nullopt;
    return trimmed;
}

QString lumadeckHubClientId(const QString& userId) { return QStringLiteral("mobile-") + userId; }

std::optional<HubConfig> lumadeckHubConfigFor(const Me& me, const std::optional<HubConfig>& existing,
                                              const QString& hubUrl)
{
    const std::optional<QString> userId = normalizedLumadeckUserId(me);
    if (!userId || !me.capabilities().lumadeck())
        return std::nullopt;

    QString asrToken;
    QString asrBaseUrl;
    if (me.asrToken() && !me.asrToken()->trimmed().isEmpty()) {
        asrToken = *me.asrToken();
    } else if (existing && existing->userId() == *userId && !existing->asrToken().isEmpty()) {
        asrToken = existing->asrToken();
        asrBaseUrl = existing->asrBaseUrl();
    }
    if (asrBaseUrl.isEmpty())
        asrBaseUrl = HubConfig::deriveAsrBaseUrl(hubUrl);
    return HubConfig(hubUrl, lumadeckHubClientId(*userId), QString(), *userId, asrToken, asrBaseUrl);
}

} // namespace vandrel
