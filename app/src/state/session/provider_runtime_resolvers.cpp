/*
 * Turns the stored credentials of a lease's provider into an authenticated, unauthenticated or
 * stale result. Each resolver first checks its arguments, then asks `isCurrent` before touching
 * storage and again after each wait, before it looks at what was loaded. CRM alone has a second
 * source, the local hub configuration, which is tried only when no stored sign-in was found and
 * the caller allows it.
 */
#include "state/session/provider_runtime_resolvers.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/thread_pool.h"
#include "records/hub/hub_config.h"
#include "records/identity/stored_login.h"
#include "state/session/provider_credential_scope.h"

#include <utility>

namespace vandrel {

namespace {

const QString kResolverTag = QStringLiteral("session");

// Called from inside the resolvers' coroutines, so the ArgumentError surfaces when the task is
// awaited. It runs before the currency test: a lease of the wrong provider throws even if it is
// stale as well.
void requireResolverLease(const ProviderRuntimeLease& lease, BusinessProviderCode provider,
                          const char* message)
{
    if (lease.providerCode() != provider || lease.credentialScope()->providerCode() != provider)
        throw ArgumentError(QStringLiteral("lease.providerCode"), QLatin1String(message));
}

// An empty std::function would otherwise throw std::bad_function_call at the first test, without
// naming the argument.
void requireCurrencyTest(const LeaseCurrencyTest& isCurrent)
{
    if (!isCurrent)
        throw ArgumentError(QStringLiteral("isCurrent"), QStringLiteral("must be given"));
}

} // namespace

QString credSourceName(CredSource source)
{
    switch (source) {
    case CredSource::store:
        return QStringLiteral("store");
    case CredSource::memory:
        return QStringLiteral("memory");
    case CredSource::buildDefine:
        return QStringLiteral("buildDefine");
    case CredSource::local:
        return QStringLiteral("local");
    }
    // Reached only for a value outside the enumerators; the result is then a null string.
    return {};
}

QCoro::Task<CrmProviderRuntimeResolution>
resolveCrmProviderRuntime(bool allowLegacyFallback, LeaseCurrencyTest isCurrent, ProviderRuntimeLease lease)
{
    requireResolverLease(lease, BusinessProviderCode::crm, "must be CRM");
    requireCurrencyTest(isCurrent);
    if (!isCurrent())
        co_return CrmProviderRuntimeStale{};
    // The lease keeps its scope, and with it the stores, alive across the wait.
    StoredLoginLoad load = co_await lease.credentialScope()->loadStoredLogin();
    // Tested before the load is examined, so a superseded activation neither signs in nor logs a
    // warning about the stored identity.
    if (!isCurrent())
        co_return CrmProviderRuntimeStale{};
    // A login result is accepted whatever `state` says; the state matters only when there is none.
    if (load.loginResult)
        co_return CrmProviderRuntimeAuthenticated{std::move(*load.loginResult), CredSource::store};
    // Returns ahead of the fallback: an unusable stored identity is reported as such, and the
    // local file is not tried even when `allowLegacyFallback` is true.
    if (load.state == StoredIdentityState::invalid) {
        Log::w(kResolverTag, QStringLiteral("stored CRM sign-in unusable"));
        co_return CrmProviderRuntimeUnauthenticated{.storedIdentityInvalid = true};
    }
    // No build carries a compiled-in hub credential: a token in the binary is readable by anyone
    // who has a copy, so the build-defined source is never offered and only the owner-only
    // local file remains.
    if (allowLegacyFallback) {
        // The file's checks and read wait for the disk: on the thread pool. The task is made
        // outside the co_await: GCC 12 destroys a lambda temporary inside one twice.
        QCoro::Task<std::optional<HubConfig>> read = runOnThreadPool([] { return HubConfig::loadLocal(); });
        std::optional<HubConfig> local = co_await std::move(read);
        // Reading the file was a second wait, during which the lease may have gone stale, so the
        // earlier answer no longer counts.
        if (!isCurrent())
            co_return CrmProviderRuntimeStale{};
        if (local) {
            Log::i(kResolverTag, QStringLiteral("CRM signed in from the local hub configuration"));
            co_return CrmProviderRuntimeAuthenticated{LoginResult::legacyTeam(*local), CredSource::local};
        }
    }
    // Reached when nothing usable was stored without being invalid, and the fallback was either
    // off or found no local configuration.
    co_return CrmProviderRuntimeUnauthenticated{.storedIdentityInvalid = false};
}

QCoro::Task<PellumProviderRuntimeResolution> resolvePellumProviderRuntime(LeaseCurrencyTest isCurrent,
                                                                          ProviderRuntimeLease lease)
{
    requireResolverLease(lease, BusinessProviderCode::pellum, "must be pellum");
    requireCurrencyTest(isCurrent);
    if (!isCurrent())
        co_return PellumProviderRuntimeStale{};
    // The lease check above ensures a Pellum scope, whose constructor set this store. The accessor
    // gives only a reference; the lease held by value in the coroutine keeps the store alive
    // during the wait.
    PellumSessionLoadResult load = co_await lease.credentialScope()->pellumSessionStore().load();
    if (!isCurrent())
        co_return PellumProviderRuntimeStale{};
    switch (load.status) {
    case PellumSessionLoadStatus::valid:
        // `valid` must come with a session, because the optional is dereferenced without a check;
        // the session is then moved out of `load`.
        co_return PellumProviderRuntimeAuthenticated{PellumBusinessLoginOutcome(std::move(*load.session))};
    case PellumSessionLoadStatus::invalid:
        Log::w(kResolverTag, QStringLiteral("stored Pellum session unusable"));
        co_return PellumProviderRuntimeUnauthenticated{.storedSessionInvalid = true};
    case PellumSessionLoadStatus::absent:
        // Nothing stored is an ordinary signed-out start: no warning, and the flag stays false in
        // the return below.
        break;
    }
    co_return PellumProviderRuntimeUnauthenticated{.storedSessionInvalid = false};
}

QCoro::Task<DovettaProviderRuntimeResolution> resolveDovettaProviderRuntime(LeaseCurrencyTest isCurrent,
                                                                            ProviderRuntimeLease lease)
{
    requireResolverLease(lease, BusinessProviderCode::dovetta, "must be dovetta");
    requireCurrencyTest(isCurrent);
    if (!isCurrent())
        co_return DovettaProviderRuntimeStale{};
    // As for Pellum, the provider check has to come first: on another provider's scope this
    // accessor would throw StateError.
    DovettaSessionLoadResult load = co_await lease.credentialScope()->dovettaSessionStore().load();
    if (!isCurrent())
        co_return DovettaProviderRuntimeStale{};
    switch (load.status) {
    case DovettaSessionLoadStatus::valid:
        co_return DovettaProviderRuntimeAuthenticated{DovettaBusinessLoginOutcome(std::move(*load.session))};
    case DovettaSessionLoadStatus::invalid:
        Log::w(kResolverTag, QStringLiteral("stored Dovetta session unusable"));
        // The flag lets the caller tell an unusable session from none at all; both end
        // unauthenticated.
        co_return DovettaProviderRuntimeUnauthenticated{.storedSessionInvalid = true};
    case DovettaSessionLoadStatus::absent:
        break;
    }
    co_return DovettaProviderRuntimeUnauthenticated{.storedSessionInvalid = false};
}

} // namespace vandrel
