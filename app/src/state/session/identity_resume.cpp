/*
 * Checks a restored session with the identity service and hands the result to callbacks. A call to
 * resume() passes through a shared flight into run(), which awaits beforeRefresh, then the
 * refresher, then at most one of the two outcome callbacks. A generation number ties each run to
 * the moment it was requested, so that cancel() can silence it at its next check. The lifecycle
 * gate at the end is independent of this path: it only tells a return from the background from
 * other state changes.
 */
#include "state/session/identity_resume.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/identity/quorlin_identity_api.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vandrel {

namespace {

const QString kResumeTag = QStringLiteral("identity-resume");

QCoro::Task<IdentityResumeResult> refreshThrough(IdentityResumeRefresher::FetchMe fetchMe,
                                                 StoredAppSession session)
{
    std::optional<Me> fetched;
    // Unknown is the starting value, and only an unauthorized or forbidden reply changes it, so
    // every other exception caught below leaves the session's standing open.
    IdentityResumeOutcome failed = IdentityResumeOutcome::unknown;
    try {
        fetched = co_await fetchMe();
    } catch (const IdentityApiException& error) {
        // Only the service's own refusal of the session ends it; a service that cannot be
        // reached says nothing about the session.
        const IdentityApiErrorKind kind = error.kind();
        if (kind == IdentityApiErrorKind::unauthorized || kind == IdentityApiErrorKind::forbidden)
            failed = IdentityResumeOutcome::invalidated;
        Log::w(kResumeTag, QStringLiteral("identity fetch failed: ") + identityApiErrorKindName(kind));
    } catch (...) {
        Log::w(kResumeTag,
               QStringLiteral("identity fetch failed: ") + exceptionTypeName(std::current_exception()));
    }
    if (!fetched)
        co_return IdentityResumeResult{.outcome = failed};
    // If the stored subject is "a" and the service answers "b", the result is invalidated and
    // carries no session, so the other identity never reaches onRefreshed.
    if (fetched->principal.sub != session.me.principal.sub) {
        Log::w(kResumeTag, QStringLiteral("the session now belongs to another principal"));
        co_return IdentityResumeResult{.outcome = IdentityResumeOutcome::invalidated};
    }
    // Only the identity is new; the app session and service URL are carried over from the stored
    // session.
    co_return IdentityResumeResult{
        .outcome = IdentityResumeOutcome::refreshed,
        .session = StoredAppSession{.appSession = session.appSession,
                                    .identityApiUrl = session.identityApiUrl,
                                    .me = std::move(*fetched)},
    };
}

} // namespace

QString identityResumeOutcomeName(IdentityResumeOutcome outcome)
{
    // There is no default label, so a compiler can warn when a new outcome lacks a case. A value
    // outside the enumerators falls through to a null string.
    switch (outcome) {
    case IdentityResumeOutcome::refreshed:
        return QStringLiteral("refreshed");
    case IdentityResumeOutcome::unknown:
        return QStringLiteral("unknown");
    case IdentityResumeOutcome::invalidated:
        return QStringLiteral("invalidated");
    }
    return {};
}

IdentityResumeRefresher::IdentityResumeRefresher(FetchMe fetchMe)
    : m_fetchMe(std::move(fetchMe))
{
}

IdentityResumeRefresher IdentityResumeRefresher::forStoredSession(const StoredAppSession& session)
{
    // The client is made per fetch and may go at once: a running call keeps what it needs.
    return IdentityResumeRefresher([appSession = session.appSession, url = session.identityApiUrl] {
        return QuorlinIdentityApi(appSession, url).me();
    });
}

QCoro::Task<IdentityResumeResult> IdentityResumeRefresher::refresh(StoredAppSession session) const
{
    // The fetcher is copied into the coroutine, so a running fetch does not depend on this
    // refresher, or on the coordinator that holds it, staying alive.
    return refreshThrough(m_fetchMe, std::move(session));
}

IdentityResumeCoordinator::IdentityResumeCoordinator(IdentityResumeRefresher refresher, Callbacks callbacks,
                                                     QObject* parent)
    : QObject(parent)
    , m_refresher(std::move(refresher))
    , m_callbacks(std::move(callbacks))
    , m_flight(std::make_unique<SharedFlight<void>>())
{
}

IdentityResumeCoordinator::~IdentityResumeCoordinator() = default;

QCoro::Task<> IdentityResumeCoordinator::resume(StoredAppSession session)
{
    // The generation is taken when resume() is called, so a cancel() at any later point makes it
    // stale.
    const quint64 generation = m_generation;
    // The lambda is mutable so that it can move the session out, which makes it good for one call
    // only.
    return m_flight->run([this, generation, session = std::move(session)]() mutable {
        return run(generation, std::move(session));
    });
}

void IdentityResumeCoordinator::cancel()
{
    // Replacing the flight alone would not stop the old run from calling back. If it started with
    // generation 3, this makes the member 4, and its next check sees the difference and returns.
    ++m_generation;
    m_flight = std::make_unique<SharedFlight<void>>();
}

QCoro::Task<> IdentityResumeCoordinator::run(quint64 generation, StoredAppSession session)
{
    // The coordinator can be destroyed while the coroutine is suspended, which turns this pointer
    // null. Each check after an await must test it before m_generation, because reading the member
    // needs a living object.
    QPointer<IdentityResumeCoordinator> self(this);
    if (m_callbacks.beforeRefresh) {
        co_await m_callbacks.beforeRefresh(session);
        if (!self || m_generation != generation)
            co_return;
    }
    const IdentityResumeResult result = co_await m_refresher.refresh(session);
    if (!self || m_generation != generation)
        co_return;
    Log::i(kResumeTag, QStringLiteral("restored session ") + identityResumeOutcomeName(result.outcome));
    // An unknown outcome calls neither callback. No further check is needed after either one,
    // since nothing below touches the coordinator. The session can be dereferenced because the
    // refresher fills it whenever it reports refreshed.
    if (result.outcome == IdentityResumeOutcome::invalidated) {
        if (m_callbacks.onInvalidated)
            co_await m_callbacks.onInvalidated();
    } else if (result.outcome == IdentityResumeOutcome::refreshed) {
        if (m_callbacks.onRefreshed)
            co_await m_callbacks.onRefreshed(*result.session);
    }
}

AppResumeRefreshGate::AppResumeRefreshGate(ExternalActivityResumeGuard& guard)
    : m_guard(guard)
{
}

bool AppResumeRefreshGate::onLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed: {
        // The flag is cleared by the resume that reads it: paused, resumed, resumed gives true at
        // most for the first resume and false for the second.
        const bool wasBackgrounded = std::exchange(m_backgrounded, false);
        // The order of the operands matters: a suppression is consumed only by a resume that
        // follows a trip to the background, so a brief loss of focus does not use it up.
        if (wasBackgrounded && m_guard.consumeResumeSuppression())
            return false;
        return wasBackgrounded;
    }
    // Inactive neither sets nor clears the flag. Inactive then resumed gives false, while paused,
    // inactive, resumed still counts as a return.
    case AppLifecycleState::inactive:
        return false;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        m_backgrounded = true;
        m_guard.noteBackgrounded();
        return false;
    }
    return false;
}

} // namespace vandrel
