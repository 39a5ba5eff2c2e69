/*
 * Turns stored login texts back into typed values and tells a missing session from a damaged one.
 * The session entries are counted, parsed and rebuilt through LoginResult, so a stored identity
 * takes the same path as a fresh one. Hub credentials are decoded separately, with a derived
 * speech address when none is stored.
 */
#include "records/identity/stored_login.h"

#include "records/json_input.h"

#include <exception>

namespace vandrel {

QString toString(AppSessionLoadStatus status)
{
    switch (status) {
    case AppSessionLoadStatus::valid:
        return QStringLiteral("valid");
    case AppSessionLoadStatus::absent:
        return QStringLiteral("absent");
    case AppSessionLoadStatus::invalid:
        return QStringLiteral("invalid");
    }
    // Reached only by a value outside the enumerators. With no default branch, a compiler can warn
    // when a new enumerator is not handled above.
    return {};
}

QString toString(StoredIdentityState state)
{
    switch (state) {
    case StoredIdentityState::valid:
        return QStringLiteral("valid");
    case StoredIdentityState::absent:
        return QStringLiteral("absent");
    case StoredIdentityState::invalid:
        return QStringLiteral("invalid");
    }
    return {};
}

AppSessionLoadResult decodeStoredAppSession(const std::optional<QString>& appSession,
                                            const std::optional<QString>& identityApiUrl,
                                            const std::optional<QString>& meJson)
{
    // Counts entries that exist, even if empty: 0 means never saved or cleared, 3 goes on to
    // parsing, and 1 or 2 is invalid.
    const int present =
        int(appSession.has_value()) + int(identityApiUrl.has_value()) + int(meJson.has_value());
    if (present == 0)
        return AppSessionLoadResult::absent();
    // A save that stopped half-way leaves some of the entries; they prove nothing.
    if (present != 3)
        return AppSessionLoadResult::invalid();
    const std::optional<Json> me = parseOutsideJson(*meJson);
    if (!me || !me->is_object())
        return AppSessionLoadResult::invalid();
    try {
        // An exception thrown while the result is built ends in the catch below, so the caller
        // gets the invalid status instead of an exception.
        const LoginResult result = LoginResult::v2(*appSession, *identityApiUrl, *me);
        std::optional<StoredAppSession> session = StoredAppSession::fromLoginResult(result);
        if (!session)
            return AppSessionLoadResult::invalid();
        return AppSessionLoadResult::valid(std::move(*session));
    } catch (const std::exception&) {
        return AppSessionLoadResult::invalid();
    }
}

QString storedMeJsonText(const Me& me) { return QString::fromStdString(me.toJson().dump()); }

// Identities are compared by the text that would be stored, so a difference that toJson() does not
// write does not count.
bool sameAppSession(const StoredAppSession& a, const StoredAppSession& b)
{
    return a.appSession == b.appSession && a.identityApiUrl == b.identityApiUrl
           && storedMeJsonText(a.me) == storedMeJsonText(b.me);
}

std::optional<HubConfig> decodeStoredHubCredential(const StoredHubCredentialTexts& texts)
{
    // An empty required text counts as missing, and one such text is enough to give no
    // configuration at all.
    for (const std::optional<QString>* required :
         {&texts.hubUrl, &texts.clientId, &texts.userId, &texts.token}) {
        if (!required->has_value() || (*required)->isEmpty())
            return std::nullopt;
    }
    // A stored address wins; absent and empty are treated alike and lead to one derived from the
    // hub URL, which the loop above has shown to be non-empty.
    QString asrBaseUrl = texts.asrBaseUrl.value_or(QString());
    if (asrBaseUrl.isEmpty())
        asrBaseUrl = HubConfig::deriveAsrBaseUrl(*texts.hubUrl);
    // A missing speech token does not fail the decoding; it becomes an empty string.
    return HubConfig{.hubUrl = *texts.hubUrl,
                     .clientId = *texts.clientId,
                     .token = *texts.token,
                     .userId = *texts.userId,
                     .asrToken = texts.asrToken.value_or(QString()),
                     .asrBaseUrl = asrBaseUrl};
}

} // namespace vandrel
