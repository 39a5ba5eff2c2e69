#pragma once

#include "records/provider/business_provider.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <variant>

namespace vandrel {

// What the start-up of the business provider is doing; the home page shows its pages from its
// own fields and only rebuilds when this changes.
struct ProviderBootstrapSelecting {
    friend bool operator==(const ProviderBootstrapSelecting&, const ProviderBootstrapSelecting&) = default;
};
struct ProviderBootstrapResolving {
    friend bool operator==(const ProviderBootstrapResolving&, const ProviderBootstrapResolving&) = default;
};
struct ProviderBootstrapConfigError {
    friend bool operator==(const ProviderBootstrapConfigError&,
                           const ProviderBootstrapConfigError&) = default;
};
struct ProviderBootstrapUnauthenticated {
    friend bool operator==(const ProviderBootstrapUnauthenticated&,
                           const ProviderBootstrapUnauthenticated&) = default;
};
struct ProviderBootstrapAuthenticated {
    friend bool operator==(const ProviderBootstrapAuthenticated&,
                           const ProviderBootstrapAuthenticated&) = default;
};

using ProviderBootstrapState =
    std::variant<ProviderBootstrapSelecting, ProviderBootstrapResolving, ProviderBootstrapConfigError,
                 ProviderBootstrapUnauthenticated, ProviderBootstrapAuthenticated>;

// "ProviderBootstrapSelecting", "ProviderBootstrapResolving", ...
QString providerBootstrapStateName(const ProviderBootstrapState& state);

// The home page restored and installed a stored identity of the provider.
struct ProviderSessionAuthenticated {
    BusinessProviderCode providerCode = BusinessProviderCode::crm;

    friend bool operator==(const ProviderSessionAuthenticated&,
                           const ProviderSessionAuthenticated&) = default;
};
// Nothing usable was stored (or the activation went stale); the provider's login page is shown.
struct ProviderSessionUnauthenticated {
    BusinessProviderCode providerCode = BusinessProviderCode::crm;

    friend bool operator==(const ProviderSessionUnauthenticated&,
                           const ProviderSessionUnauthenticated&) = default;
};

using ProviderSessionResolution = std::variant<ProviderSessionAuthenticated, ProviderSessionUnauthenticated>;

BusinessProviderCode providerCodeOf(const ProviderSessionResolution& resolution);

// What the home page lends the coordinator; the coordinator does none of the real work itself.
struct ProviderBootstrapCallbacks {
    // Begins a provider transition for the code, restores and installs its stored identity
    // under the new lease, and answers for that code. May fail.
    std::function<QCoro::Task<ProviderSessionResolution>(BusinessProviderCode)> resolveProviderSession;
    // Optional: activates the code (only crm) and shows its login page without restoring
    // anything. Its failures are ignored.
    std::function<QCoro::Task<>(BusinessProviderCode)> primeDefaultProvider;
    // The provider the user chose last, or none. Does not fail.
    std::function<QCoro::Task<std::optional<BusinessProviderCode>>()> loadSelection;
    // Starts saving the user's choice; nobody waits for it.
    std::function<void(BusinessProviderCode)> saveSelection;
    // Every new state, for the home page to rebuild.
    std::function<void(const ProviderBootstrapState&)> onBootstrapStateChanged;
};

// Decides at start-up, and whenever the user picks another provider, which business provider the
// application runs with, and drives the restoration of that provider's stored sign-in through
// the home page's callbacks. Runs may overlap (the start-up still resolving while the user picks
// a provider): each run takes the next generation, and a run whose generation is no longer the
// newest falls silent, so only the newest run reports its outcome. The home page's callbacks
// guard their own work with the provider lease as well.
//
// Runs that are still waiting when the coordinator is destroyed end silently.
class ProviderBootstrapCoordinator : public QObject {
    Q_OBJECT
public:
    // Throws ArgumentError ("providerBuildConfigResult") for a build that neither lets the user
    // choose nor names its one provider, and ("resolveProviderSession", "loadSelection") for a
    // callback the coordinator cannot do without.
    ProviderBootstrapCoordinator(VandrelProviderBuildConfigResult providerBuildConfigResult,
                                 ProviderBootstrapCallbacks callbacks, QObject* parent = nullptr);
    ~ProviderBootstrapCoordinator() override;

    // The start-up run: the configuration error, the stored choice (or the default crm login
    // page) of a build with a free choice, or the fixed provider. Completes after its last
    // report, or silently once a later run has superseded it. Never fails.
    QCoro::Task<> start();
    // The user picked `code` on the login page: saves the choice and resolves that provider.
    // Completes when that run has ended. Fails with StateError "固定业务方包不提供业务方选择"
    // in a build that does not let the user choose, saving and reporting nothing.
    QCoro::Task<> selectProvider(BusinessProviderCode code);

    // The latest state reported; before start() the initial one, which is not reported.
    const ProviderBootstrapState& state() const { return m_state; }
    quint64 generation() const { return m_generation; }

private:
    bool selectionIsOptional() const;
    quint64 nextGeneration() { return ++m_generation; }
    void emitState(const ProviderBootstrapState& state);
    QCoro::Task<> resolve(BusinessProviderCode code);
    QCoro::Task<> primeDefault();

    VandrelProviderBuildConfigResult m_buildConfig;
    ProviderBootstrapCallbacks m_callbacks;
    ProviderBootstrapState m_state;
    quint64 m_generation = 0;
};

} // namespace vandrel
