/*
 * Loads a stored CRM sign-in in two stages. The app session and then, when it is wanted, the hub
 * credential are read from the current stores or moved there from the unprefixed ones. The
 * outcomes are then wrapped in callbacks that hand them back without another read, and
 * loadStoredLogin() makes the identity state and the sign-in out of them. Both moves keep the same
 * order: save the copy, read it back, compare it, and only then clear the old entries. An invalid
 * app session ends the load before a hub store is touched.
 */
#include "state/session/stored_login_load.h"

#include "base/log/log.h"
#include "state/session/app_session_store.h"
#include "state/session/credential_store_support.h"
#include "state/session/lumadeck_legacy_credential_store.h"

#include <exception>
#include <utility>

namespace vandrel {

namespace {

// The hub credential step's outcome: the credential, if any, and whether what is stored under the
// current keys cannot be trusted.
struct StoredHubCredentialStep {
    std::optional<HubConfig> credential;
    // Not set together with a credential. No credential and false means that neither store holds
    // anything.
    bool invalid = false;
};

// Only `absent` under the current keys leads on to the unprefixed store. A current session that is
// invalid is the final answer, so it is not replaced by an older one.
QCoro::Task<AppSessionLoadResult> loadOrMigrateAppSession(std::shared_ptr<AppSessionStore> current,
                                                          std::shared_ptr<AppSessionStore> unprefixed)
{
    AppSessionLoadResult result = co_await current->load();
    if (result.status != AppSessionLoadStatus::absent)
        co_return result;
    const AppSessionLoadResult old = co_await unprefixed->load();
    // There is nothing to move: the old result is passed on as it is, and the old entries are left
    // alone.
    if (old.status != AppSessionLoadStatus::valid || !old.session)
        co_return old;

    // Stays empty when v2() throws. A catch handler cannot contain a co_await, so the clearing
    // that a failure needs has to come after the block.
    std::optional<LoginResult> copy;
    try {
        copy =
            LoginResult::v2(old.session->appSession, old.session->identityApiUrl, old.session->me.toJson());
    } catch (const std::exception&) {
        // Cannot happen for an identity that loaded strictly; treated as a failed move below.
    }
    // Until the copy has been read back and found equal, the old entries are the only proven ones,
    // so they are cleared last. An interruption before that point still leaves them in place.
    if (copy && co_await current->save(*copy)) {
        AppSessionLoadResult reloaded = co_await current->load();
        if (reloaded.status == AppSessionLoadStatus::valid && reloaded.session
            && sameAppSession(*reloaded.session, *old.session)) {
            co_await unprefixed->clear();
            Log::i(kCredentialStoreTag, QStringLiteral("app session moved to the provider keys"));
            co_return reloaded;
        }
    }
    // Whatever the failed move left under the current keys is not trusted; the old entries stay
    // for the next attempt.
    Log::w(kCredentialStoreTag, QStringLiteral("app session could not be moved to the provider keys"));
    // Brings the current keys back to absent, the one status that lets the next load try the
    // unprefixed keys again. A remnant that read as invalid would end each later load at the first
    // check.
    co_await current->clear();
    co_return AppSessionLoadResult::invalid();
}

// load() tells only "a credential" or "none", so isCompletelyAbsent() is asked after a "none" to
// tell an empty store from one whose entries do not make a credential.
QCoro::Task<StoredHubCredentialStep>
loadOrMigrateLegacy(std::shared_ptr<LumadeckLegacyCredentialStore> current,
                    std::shared_ptr<LumadeckLegacyCredentialStore> unprefixed)
{
    if (std::optional<HubConfig> credential = co_await current->load())
        co_return StoredHubCredentialStep{.credential = std::move(credential), .invalid = false};
    // Something is stored but does not load. The unprefixed keys are not tried, and the entries
    // are not deleted here.
    if (!co_await current->isCompletelyAbsent())
        co_return StoredHubCredentialStep{.credential = std::nullopt, .invalid = true};
    const std::optional<HubConfig> old = co_await unprefixed->load();
    if (!old) {
        // Old entries that do not load count as invalid too, since reporting them as "none" would
        // make a broken sign-in look like a missing one.
        const bool leftovers = !co_await unprefixed->isCompletelyAbsent();
        co_return StoredHubCredentialStep{.credential = std::nullopt, .invalid = leftovers};
    }
    // The move has to pass two checks: all the owned keys are there, and the credential reads back
    // equal to the old one.
    if (co_await current->save(*old) && co_await current->hasAllOwnedKeys()) {
        std::optional<HubConfig> reloaded = co_await current->load();
        if (reloaded && *reloaded == *old) {
            co_await unprefixed->clear();
            Log::i(kCredentialStoreTag, QStringLiteral("hub credential moved to the provider keys"));
            co_return StoredHubCredentialStep{.credential = std::move(reloaded), .invalid = false};
        }
    }
    Log::w(kCredentialStoreTag, QStringLiteral("hub credential could not be moved to the provider keys"));
    // As after a failed session move: the next load reaches the unprefixed keys only if
    // isCompletelyAbsent() holds here.
    co_await current->clear();
    co_return StoredHubCredentialStep{.credential = std::nullopt, .invalid = true};
}

// Takes the result by value, so the coroutine frame has its own copy and does not depend on the
// lambda that called it.
QCoro::Task<AppSessionLoadResult> readyAppSessionResult(AppSessionLoadResult result) { co_return result; }

QCoro::Task<std::optional<HubConfig>> readyHubCredential(std::optional<HubConfig> credential)
{
    co_return credential;
}

StoredLoginLoad invalidStoredLogin() { return StoredLoginLoad{StoredIdentityState::invalid, std::nullopt}; }

// A file-local coroutine: its frame holds the callbacks' lambda types, which have no linkage.
QCoro::Task<StoredLoginLoad>
loadStoredCrmLoginSteps(std::shared_ptr<AppSessionStore> appSessions,
                        std::shared_ptr<LumadeckLegacyCredentialStore> legacy,
                        std::shared_ptr<AppSessionStore> unprefixedAppSessions,
                        std::shared_ptr<LumadeckLegacyCredentialStore> unprefixedLegacy)
{
    const AppSessionLoadResult appSession =
        co_await loadOrMigrateAppSession(appSessions, std::move(unprefixedAppSessions));
    if (appSession.status == AppSessionLoadStatus::invalid)
        co_return invalidStoredLogin();

    std::optional<HubConfig> credential;
    // A valid session without the capability leaves the hub entries alone: they are neither read,
    // moved nor deleted.
    const bool wantsHub = appSession.status == AppSessionLoadStatus::absent
                          || (appSession.session && appSession.session->me.capabilities.lumadeck);
    if (wantsHub) {
        StoredHubCredentialStep step = co_await loadOrMigrateLegacy(legacy, std::move(unprefixedLegacy));
        // Without an app session a hub credential is the whole sign-in; a broken one is not "none".
        if (appSession.status == AppSessionLoadStatus::absent && step.invalid)
            co_return invalidStoredLogin();
        // With a valid app session an invalid step still gets here, with no credential: the user
        // is signed in, only without the hub.
        credential = std::move(step.credential);
    }
    // The callbacks are made outside the co_await: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice, releasing its captures twice.
    std::function<QCoro::Task<bool>()> clearLegacy = [legacy] { return legacy->clear(); };
    // This callback and the next give back what the steps above found, so loadStoredLogin() sees
    // the state after the moves and the stores are not read twice.
    std::function<QCoro::Task<AppSessionLoadResult>()> loadAppSession = [appSession] {
        return readyAppSessionResult(appSession);
    };
    std::function<QCoro::Task<std::optional<HubConfig>>()> loadLegacy = [credential] {
        return readyHubCredential(credential);
    };
    QCoro::Task<StoredLoginLoad> assembly =
        loadStoredLogin(std::move(clearLegacy), std::move(loadAppSession), std::move(loadLegacy));
    co_return co_await std::move(assembly);
}

} // namespace

QCoro::Task<StoredLoginLoad>
loadStoredLogin(std::function<QCoro::Task<bool>()> clearLegacy,
                std::function<QCoro::Task<AppSessionLoadResult>()> loadAppSession,
                std::function<QCoro::Task<std::optional<HubConfig>>()> loadLegacy)
{
    const AppSessionLoadResult appSession = co_await loadAppSession();
    if (appSession.status == AppSessionLoadStatus::invalid)
        co_return invalidStoredLogin();
    // A valid status that carries no session is treated like an absent one. The state stays
    // `absent` even with a legacy team sign-in, so a caller has to look at the login as well as
    // the state.
    if (appSession.status == AppSessionLoadStatus::absent || !appSession.session) {
        const std::optional<HubConfig> credential = co_await loadLegacy();
        if (!credential)
            co_return StoredLoginLoad{StoredIdentityState::absent, std::nullopt};
        co_return StoredLoginLoad{StoredIdentityState::absent, LoginResult::legacyTeam(*credential)};
    }

    // Refers into appSession, which lives in the coroutine frame and so outlasts the awaits below.
    const StoredAppSession& session = *appSession.session;
    std::optional<HubConfig> credential;
    if (session.me.capabilities.lumadeck) {
        credential = co_await loadLegacy();
        // A hub credential of another device-hub user must not open this identity's hub.
        if (credential && credential->userId != session.me.principal.lumadeckUserId) {
            Log::w(kCredentialStoreTag,
                   QStringLiteral("stored hub credential belongs to another user; deleted"));
            // The answer is not looked at: the credential is dropped from this load either way,
            // and an entry that survived would be compared again at the next one.
            co_await clearLegacy();
            credential.reset();
        }
    }
    // An exception while the sign-in is built ends as the invalid state below instead of reaching
    // the awaiting caller. No stored entry is deleted on that way.
    try {
        co_return StoredLoginLoad{
            StoredIdentityState::valid,
            LoginResult::v2(session.appSession, session.identityApiUrl, session.me.toJson(), credential)};
    } catch (const std::exception&) {
    }
    // Only an identity that no longer reads back as itself gets here; it signs nobody in.
    Log::w(kCredentialStoreTag, QStringLiteral("stored app session does not make a sign-in"));
    co_return invalidStoredLogin();
}

// Not a coroutine itself: it hands the shared stores over to the file-local one and returns that
// one's task.
QCoro::Task<StoredLoginLoad>
loadStoredCrmLogin(std::shared_ptr<AppSessionStore> appSessions,
                   std::shared_ptr<LumadeckLegacyCredentialStore> legacy,
                   std::shared_ptr<AppSessionStore> unprefixedAppSessions,
                   std::shared_ptr<LumadeckLegacyCredentialStore> unprefixedLegacy)
{
    return loadStoredCrmLoginSteps(std::move(appSessions), std::move(legacy),
                                   std::move(unprefixedAppSessions), std::move(unprefixedLegacy));
}

} // namespace vandrel
