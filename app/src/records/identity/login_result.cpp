/*
 * Turns a sign-in into a checked LoginResult, and that into the record kept across restarts or
 * into a hub configuration. LoginResult::v2 trims the session and the address before it checks
 * them, then leaves the identity to Me::fromJsonStrict. lumadeckHubConfigFor starts from an
 * identity already read and builds a new configuration, taking its user id through
 * normalizedLumadeckUserId.
 */
#include "records/identity/login_result.h"

#include <QUrl>

#include <utility>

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

// The authority as written: between "://" and the first "/", "?" or "#". An "@" there marks
// user information even when it is empty ("https://@h/api.do"), which QUrl reports as none.
QStringView writtenAuthority(const QString& text)
{
    const qsizetype marker = text.indexOf(QLatin1String("://"));
    if (marker < 0)
        return {};
    const qsizetype begin = marker + 3;
    qsizetype end = begin;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#')
        ++end;
    return QStringView(text).mid(begin, end - begin);
}

} // namespace

bool isValidIdentityApiUrl(const QString& text)
{
    if (text.isEmpty() || text != text.trimmed())
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    // QUrl lowercases the scheme, so "HTTPS" passes. Just the authority is searched for "@", so
    // one in the path is allowed.
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty()
           && url.path(QUrl::FullyEncoded).endsWith(QLatin1String("/api.do")) && url.userInfo().isEmpty()
           && !writtenAuthority(text).contains(u'@') && !url.hasQuery() && !url.hasFragment();
}

LoginResult LoginResult::v2(const QString& appSession, const QString& identityApiUrl, const Json& me,
                            const std::optional<HubConfig>& hubConfig)
{
    const QString session = appSession.trimmed();
    if (session.isEmpty())
        throw IdentityFormatError(QStringLiteral("app_session is missing"));
    const QString url = identityApiUrl.trimmed();
    if (!isValidIdentityApiUrl(url))
        throw IdentityFormatError(QStringLiteral("identity_api_url is invalid"));
    Me identity = Me::fromJsonStrict(me);
    // Decided before the return moves the identity away. Without the capability a supplied
    // configuration is dropped silently, not treated as an error.
    std::optional<HubConfig> kept = identity.capabilities.lumadeck ? hubConfig : std::nullopt;
    return LoginResult{session, url, std::move(identity), std::move(kept)};
}

LoginResult LoginResult::legacyTeam(const HubConfig& hubConfig)
{
    // Built directly, since Me::fromJsonStrict would refuse this identity: im is false, and the
    // sub is the bare user id.
    Principal principal{.sub = hubConfig.userId, .lumadeckUserId = hubConfig.userId};
    Me me{std::move(principal), QStringList{QStringLiteral("staff"), QStringLiteral("team_member")},
          Capabilities{.im = false, .lumadeck = true}, std::nullopt};
    return LoginResult{std::nullopt, std::nullopt, std::move(me), hubConfig};
}

std::optional<StoredAppSession> StoredAppSession::fromLoginResult(const LoginResult& result)
{
    if (!result.appSession || !result.identityApiUrl)
        return std::nullopt;
    return StoredAppSession{*result.appSession, *result.identityApiUrl, result.me};
}

std::optional<QString> normalizedLumadeckUserId(const Me& me)
{
    const std::optional<QString>& raw = me.principal.lumadeckUserId;
    if (!raw)
        return std::nullopt;
    const QString trimmed = raw->trimmed();
    // " u1 " gives "u1", while "u 1" gives none.
    if (trimmed.isEmpty() || hasInnerWhiteSpace(trimmed))
        return std::nullopt;
    return trimmed;
}

QString lumadeckHubClientId(const QString& userId) { return QStringLiteral("mobile-") + userId; }

std::optional<HubConfig> lumadeckHubConfigFor(const Me& me, const std::optional<HubConfig>& existing,
                                              const QString& hubUrl)
{
    const std::optional<QString> userId = normalizedLumadeckUserId(me);
    if (!userId || !me.capabilities.lumadeck)
        return std::nullopt;

    QString asrToken;
    QString asrBaseUrl;
    // The identity's own token wins and is copied untrimmed. An earlier token is reused with its
    // address, so the two stay paired.
    if (me.asrToken && !me.asrToken->trimmed().isEmpty()) {
        asrToken = *me.asrToken;
    } else if (existing && existing->userId == *userId && !existing->asrToken.isEmpty()) {
        asrToken = existing->asrToken;
        asrBaseUrl = existing->asrBaseUrl;
    }
    // Reached with a token from the identity, with no token, or with a reused one that had no
    // address.
    if (asrBaseUrl.isEmpty())
        asrBaseUrl = HubConfig::deriveAsrBaseUrl(hubUrl);
    // The hub token starts empty even when the earlier configuration had one.
    return HubConfig{.hubUrl = hubUrl,
                     .clientId = lumadeckHubClientId(*userId),
                     .token = QString(),
                     .userId = *userId,
                     .asrToken = asrToken,
                     .asrBaseUrl = asrBaseUrl};
}

} // namespace vandrel
