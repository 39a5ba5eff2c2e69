/*
 * Works out which provider to start with and reports the progress as a series of
 * ProviderBootstrapState values. start() and selectProvider() lead into resolve() or
 * primeDefault(), which share one pattern: take a new generation, report resolving, await a
 * callback, then report the outcome if the generation is still the current one. After a callback
 * has been awaited the coordinator may be gone, so a QPointer is tested before members are used
 * again.
 */
#include "state/session/provider_bootstrap_coordinator.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kBootstrapTag = QStringLiteral("bootstrap");

// Anything but a usable configuration is a configuration error. A free choice begins as selecting;
// a fixed provider begins as resolving, since there is nothing to ask the user.
ProviderBootstrapState initialBootstrapState(const VandrelProviderBuildConfigResult& result)
{
    const auto* config = std::get_if<VandrelProviderBuildConfig>(&result);
    if (!config)
        return ProviderBootstrapConfigError{};
    if (config->selectionAllowed)
        return ProviderBootstrapSelecting{};
    return ProviderBootstrapResolving{};
}

} // namespace

QString providerBootstrapStateName(const ProviderBootstrapState& state)
{
    // There is no catch-all overload, so a new state without a name here does not compile. The
    // names are literals and do not follow a renamed type.
    struct Namer {
        QString operator()(const ProviderBootstrapSelecting&) const
        {
            return QStringLiteral("ProviderBootstrapSelecting");
        }
        QString operator()(const ProviderBootstrapResolving&) const
        {
            return QStringLiteral("ProviderBootstrapResolving");
        }
        QString operator()(const ProviderBootstrapConfigError&) const
        {
            return QStringLiteral("ProviderBootstrapConfigError");
        }
        QString operator()(const ProviderBootstrapUnauthenticated&) const
        {
            return QStringLiteral("ProviderBootstrapUnauthenticated");
        }
        QString operator()(const ProviderBootstrapAuthenticated&) const
        {
            return QStringLiteral("ProviderBootstrapAuthenticated");
        }
    };
    return std::visit(Namer{}, state);
}

BusinessProviderCode providerCodeOf(const ProviderSessionResolution& resolution)
{
    return std::visit([](const auto& answer) { return answer.providerCode; }, resolution);
}

// m_state is computed from the member m_buildConfig, as the parameter has been moved from by then.
// This relies on m_buildConfig being declared before m_state.
ProviderBootstrapCoordinator::ProviderBootstrapCoordinator(
    VandrelProviderBuildConfigResult providerBuildConfigResult, ProviderBootstrapCallbacks callbacks,
    QObject* parent)
    : QObject(parent)
    , m_buildConfig(std::move(providerBuildConfigResult))
    , m_callbacks(std::move(callbacks))
    , m_state(initialBootstrapState(m_buildConfig))
{
    if (const auto* config = std::get_if<VandrelProviderBuildConfig>(&m_buildConfig)) {
        // start() dereferences fixedProvider without a test and relies on this check.
        if (!config->selectionAllowed && !config->fixedProvider)
            throw ArgumentError(QStringLiteral("providerBuildConfigResult"),
                                QStringLiteral("a fixed-provider build must name its provider"));
    }
    // These two callbacks are called without a test later on; the other three are optional and
    // tested before use.
    if (!m_callbacks.resolveProviderSession)
        throw ArgumentError(QStringLiteral("resolveProviderSession"), QStringLiteral("must be given"));
    if (!m_callbacks.loadSelection)
        throw ArgumentError(QStringLiteral("loadSelection"), QStringLiteral("must be given"));
}

ProviderBootstrapCoordinator::~ProviderBootstrapCoordinator() = default;

// False for a configuration error too, so selectProvider() fails there just as in a fixed-provider
// build.
bool ProviderBootstrapCoordinator::selectionIsOptional() const
{
    const auto* config = std::get_if<VandrelProviderBuildConfig>(&m_buildConfig);
    return config && config->selectionAllowed;
}

void ProviderBootstrapCoordinator::emitState(const ProviderBootstrapState& state)
{
    // Stored before the callback runs, so a page that asks state() from inside it sees the new
    // value. Equal states are not filtered: a second resolving run reports resolving again.
    m_state = state;
    if (m_callbacks.onBootstrapStateChanged) {
        // The page only schedules a rebuild; a failure there must not end the run that reports.
        guardedCall([this, &state] { m_callbacks.onBootstrapStateChanged(state); },
                    "bootstrap.state-changed");
    }
}

QCoro::Task<> ProviderBootstrapCoordinator::start()
{
    QPointer<ProviderBootstrapCoordinator> self(this);
    if (!std::holds_alternative<VandrelProviderBuildConfig>(m_buildConfig)) {
        // Makes a run that is still waiting stale, so it cannot report over the configuration
        // error.
        nextGeneration();
        emitState(ProviderBootstrapConfigError{});
        co_return;
    }
    const VandrelProviderBuildConfig config = std::get<VandrelProviderBuildConfig>(m_buildConfig);
    if (!config.selectionAllowed) {
        co_await resolve(*config.fixedProvider);
        co_return;
    }

    // A provider the user picks while the stored choice is still being read is a newer run
    // than this one: the older stored choice must not take over from it.
    const quint64 before = m_generation;
    // Stays empty when the read throws, so an unreadable choice takes the same path as no choice:
    // the default login page.
    std::optional<BusinessProviderCode> stored;
    try {
        stored = co_await m_callbacks.loadSelection();
    } catch (...) {
        Log::w(kBootstrapTag, QStringLiteral("stored provider choice unreadable: ")
                                  + exceptionTypeName(std::current_exception()));
    }
    // This run has taken no generation of its own yet. With m_generation at 0 before the wait, a
    // user's pick raises it to 1, and 1 != 0 ends the start-up here. `self` must be tested first,
    // because m_generation is a member.
    if (!self || m_generation != before)
        co_return;
    if (stored)
        co_await resolve(*stored);
    else
        co_await primeDefault();
}

QCoro::Task<> ProviderBootstrapCoordinator::primeDefault()
{
    QPointer<ProviderBootstrapCoordinator> self(this);
    const quint64 generation = nextGeneration();
    emitState(ProviderBootstrapResolving{});
    // Without this callback nothing is awaited, and resolving is followed at once by
    // unauthenticated.
    if (m_callbacks.primeDefaultProvider) {
        // The login page is what the user sees either way, so a failed priming only leaves a
        // line in the log.
        try {
            co_await m_callbacks.primeDefaultProvider(BusinessProviderCode::crm);
        } catch (...) {
            Log::w(kBootstrapTag, QStringLiteral("default provider priming failed: ")
                                      + exceptionTypeName(std::current_exception()));
        }
    }
    if (!self || m_generation != generation)
        co_return;
    emitState(ProviderBootstrapUnauthenticated{});
}

QCoro::Task<> ProviderBootstrapCoordinator::resolve(BusinessProviderCode code)
{
    QPointer<ProviderBootstrapCoordinator> self(this);
    // Taken before the report, so older runs are already stale when the page hears of this one.
    const quint64 generation = nextGeneration();
    emitState(ProviderBootstrapResolving{});
    ProviderSessionResolution answer = ProviderSessionUnauthenticated{code};
    try {
        answer = co_await m_callbacks.resolveProviderSession(code);
    } catch (...) {
        Log::w(kBootstrapTag, QStringLiteral("stored session of %1 not resolved: %2")
                                  .arg(wireCode(code), exceptionTypeName(std::current_exception())));
        answer = ProviderSessionUnauthenticated{code};
    }
    // If run 1 is still waiting when the user's pick starts run 2, the answer to run 1 finds 2 !=
    // 1 and is dropped, whatever it was.
    if (!self || m_generation != generation)
        co_return;
    // A sign-in counts only for the provider that was asked for; an authenticated answer naming
    // another code is reported as unauthenticated.
    const bool authenticated =
        std::holds_alternative<ProviderSessionAuthenticated>(answer) && providerCodeOf(answer) == code;
    if (authenticated)
        emitState(ProviderBootstrapAuthenticated{});
    else
        emitState(ProviderBootstrapUnauthenticated{});
}

QCoro::Task<> ProviderBootstrapCoordinator::selectProvider(BusinessProviderCode code)
{
    if (!selectionIsOptional())
        throw StateError(QStringLiteral("固定业务方包不提供业务方选择"));
    // Saved before the outcome is known and not undone later, so the choice stands even if the
    // provider ends up unauthenticated. A failing save does not stop the resolve below.
    if (m_callbacks.saveSelection)
        guardedCall([this, code] { m_callbacks.saveSelection(code); }, "bootstrap.save-selection");
    co_await resolve(code);
}

} // namespace vandrel
