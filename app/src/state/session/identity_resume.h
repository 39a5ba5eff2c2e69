#pragma once

#include "base/activity/external_activity_resume_guard.h"
#include "base/platform/shared_flight.h"
#include "records/identity/login_result.h"
#include "records/identity/me.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// What a refresh of a restored CRM session found, in index order.
enum class IdentityResumeOutcome { refreshed = 0, unknown = 1, invalidated = 2 };

// "refreshed", "unknown", "invalidated"
QString identityResumeOutcomeName(IdentityResumeOutcome outcome);

struct IdentityResumeResult {
    IdentityResumeOutcome outcome = IdentityResumeOutcome::unknown;
    // The session with the identity the service gave now; present for `refreshed` only.
    std::optional<StoredAppSession> session;

    friend bool operator==(const IdentityResumeResult&, const IdentityResumeResult&) = default;
};

// Asks the identity service who a restored session belongs to now and turns every answer into an
// outcome: the same subject refreshes the session, another subject or a refused session
// invalidates it, anything else (time-out, network, an odd reply) leaves it unknown.
class IdentityResumeRefresher {
public:
    using FetchMe = std::function<QCoro::Task<Me>()>;

    explicit IdentityResumeRefresher(FetchMe fetchMe);
    // Fetches through the identity service client of `session` itself.
    static IdentityResumeRefresher forStoredSession(const StoredAppSession& session);

    // Never fails.
    QCoro::Task<IdentityResumeResult> refresh(StoredAppSession session) const;

private:
    FetchMe m_fetchMe;
};

// Runs a restored CRM session through the refresher before it is trusted, one refresh at a time:
// a resume() while one runs joins it, whatever session it is given. cancel() (provider switch,
// sign-out, identity change) makes the running refresh apply nothing and lets the next resume()
// start afresh. A refresh started before cancel() still completes for its callers.
//
// The callbacks belong to the home page: beforeRefresh invalidates the identity's service tokens
// and suspends its dependants, onRefreshed installs the refreshed identity, onInvalidated clears
// the identity as a sign-out would. A failure of any of them ends the run and reaches the callers
// of resume().
class IdentityResumeCoordinator : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<QCoro::Task<>(StoredAppSession)> beforeRefresh;
        std::function<QCoro::Task<>(StoredAppSession)> onRefreshed;
        std::function<QCoro::Task<>()> onInvalidated;
    };

    IdentityResumeCoordinator(IdentityResumeRefresher refresher, Callbacks callbacks,
                              QObject* parent = nullptr);
    ~IdentityResumeCoordinator() override;

    QCoro::Task<> resume(StoredAppSession session);
    void cancel();

    bool isRunning() const { return m_flight->isRunning(); }
    quint64 generation() const { return m_generation; }

private:
    QCoro::Task<> run(quint64 generation, StoredAppSession session);

    IdentityResumeRefresher m_refresher;
    Callbacks m_callbacks;
    quint64 m_generation = 0;
    // Replaced on cancel: the abandoned flight finishes for its own waiters while the next
    // resume() starts a new one.
    std::unique_ptr<SharedFlight<void>> m_flight;
};

// The application's lifecycle as the gate sees it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Decides whether a lifecycle change is the user coming back to the application, as opposed to
// coming back from a system panel (a file or image picker) that sent it to the background.
class AppResumeRefreshGate {
public:
    explicit AppResumeRefreshGate(ExternalActivityResumeGuard& guard = ExternalActivityResumeGuard::shared());

    // True only for a resume after a real trip to the background.
    bool onLifecycleState(AppLifecycleState state);

private:
    ExternalActivityResumeGuard& m_guard;
    bool m_backgrounded = false;
};

// Whether the home page refreshes the identity when the gate says the user came back. Never: a
// restored session is refreshed once, when it is installed; refreshing on every return would
// drop the identity's service tokens and suspend its dependants each time the window comes back.
constexpr bool shouldRefreshIdentityOnResume(bool gateDecision)
{
    static_cast<void>(gateDecision);
    return false;
}

} // namespace vandrel
