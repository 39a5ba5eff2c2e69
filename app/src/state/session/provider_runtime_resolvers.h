#pragma once

// The three resolvers that turn a provider's stored credentials into a login outcome at
// start-up or after a provider switch. Each reads only through the scope of the lease it is
// given and asks `isCurrent` (the caller's currency test of that same lease) before and after
// its one wait, so a superseded activation ends Stale instead of restoring an identity.

#include "records/identity/business_sign_in.h"
#include "records/identity/login_result.h"
#include "state/session/provider_runtime_lease.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <variant>

namespace vandrel {

// Where the active CRM credentials came from.
enum class CredSource {
    store,       // secure storage
    memory,      // a sign-in during this run
    buildDefine, // a hub configuration compiled into the build
    local,       // the local hub configuration file
};

// "store", "memory", "buildDefine", "local"
QString credSourceName(CredSource source);

struct CrmProviderRuntimeAuthenticated {
    LoginResult loginResult;
    CredSource source = CredSource::store;

    friend bool operator==(const CrmProviderRuntimeAuthenticated&,
                           const CrmProviderRuntimeAuthenticated&) = default;
};
struct CrmProviderRuntimeUnauthenticated {
    // The stored identity was there but unusable (as opposed to nothing stored).
    bool storedIdentityInvalid = false;

    friend bool operator==(const CrmProviderRuntimeUnauthenticated&,
                           const CrmProviderRuntimeUnauthenticated&) = default;
};
struct CrmProviderRuntimeStale {
    friend bool operator==(const CrmProviderRuntimeStale&, const CrmProviderRuntimeStale&) = default;
};
using CrmProviderRuntimeResolution =
    std::variant<CrmProviderRuntimeAuthenticated, CrmProviderRuntimeUnauthenticated, CrmProviderRuntimeStale>;

struct PellumProviderRuntimeAuthenticated {
    PellumBusinessLoginOutcome outcome;

    friend bool operator==(const PellumProviderRuntimeAuthenticated&,
                           const PellumProviderRuntimeAuthenticated&) = default;
};
struct PellumProviderRuntimeUnauthenticated {
    bool storedSessionInvalid = false;

    friend bool operator==(const PellumProviderRuntimeUnauthenticated&,
                           const PellumProviderRuntimeUnauthenticated&) = default;
};
struct PellumProviderRuntimeStale {
    friend bool operator==(const PellumProviderRuntimeStale&, const PellumProviderRuntimeStale&) = default;
};
using PellumProviderRuntimeResolution =
    std::variant<PellumProviderRuntimeAuthenticated, PellumProviderRuntimeUnauthenticated,
                 PellumProviderRuntimeStale>;

struct DovettaProviderRuntimeAuthenticated {
    DovettaBusinessLoginOutcome outcome;

    friend bool operator==(const DovettaProviderRuntimeAuthenticated&,
                           const DovettaProviderRuntimeAuthenticated&) = default;
};
struct DovettaProviderRuntimeUnauthenticated {
    bool storedSessionInvalid = false;

    friend bool operator==(const DovettaProviderRuntimeUnauthenticated&,
                           const DovettaProviderRuntimeUnauthenticated&) = default;
};
struct DovettaProviderRuntimeStale {
    friend bool operator==(const DovettaProviderRuntimeStale&, const DovettaProviderRuntimeStale&) = default;
};
using DovettaProviderRuntimeResolution =
    std::variant<DovettaProviderRuntimeAuthenticated, DovettaProviderRuntimeUnauthenticated,
                 DovettaProviderRuntimeStale>;

// The caller's currency test of its own lease, asked between waits.
using LeaseCurrencyTest = std::function<bool()>;

// The stored CRM sign-in of the lease's scope. Without one, and with `allowLegacyFallback`, the
// local hub configuration file signs a legacy team identity in; the home page turns the fallback
// off after the user signed out on CRM, so the file does not sign them straight back in.
// ArgumentError ("lease.providerCode", "must be CRM") for a lease of another provider; a local
// file that is not a hub configuration fails with HubConfigFormatError.
QCoro::Task<CrmProviderRuntimeResolution>
resolveCrmProviderRuntime(bool allowLegacyFallback, LeaseCurrencyTest isCurrent, ProviderRuntimeLease lease);
// The stored session of the lease's provider. ArgumentError ("lease.providerCode", "must be
// pellum" / "must be dovetta") for a lease of another provider.
QCoro::Task<PellumProviderRuntimeResolution> resolvePellumProviderRuntime(LeaseCurrencyTest isCurrent,
                                                                          ProviderRuntimeLease lease);
QCoro::Task<DovettaProviderRuntimeResolution> resolveDovettaProviderRuntime(LeaseCurrencyTest isCurrent,
                                                                            ProviderRuntimeLease lease);

} // namespace vandrel
