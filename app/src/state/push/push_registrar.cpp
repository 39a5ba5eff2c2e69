/*
 * Drives push registration as a state machine fed by activation, host signals and a retry timer.
 * Activation loads the sound flag, works off owed revokes, then asks the bridge for a device
 * snapshot and sends it to the IM service; token and permission signals and the timer re-enter at
 * the snapshot step. m_generation ties the coroutines together: activate, deactivate and dispose
 * raise it, and resumed steps compare their own number with it, so work begun for an earlier
 * identity ends quietly.
 */
#include "state/push/push_registrar.h"

#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "net/im/im_client.h"
#include "records/im/im_errors.h"
#include "records/wire_rules.h"
#include "state/push/push_platform_bridge.h"

#include <algorithm>

namespace vandrel {

namespace {

const QString kPushTag = QStringLiteral("push");

PushInstallationUpsert pushUpsertBody(const QString& instanceId, const PushDeviceSnapshot& snapshot,
                                      const QString& token, bool soundEnabled, const QString& lease)
{
    return PushInstallationUpsert{.appInstanceId = instanceId,
                                  .platform = snapshot.platform,
                                  .provider = snapshot.provider,
                                  .token = token,
                                  .packageId = snapshot.packageId,
                                  .environment = snapshot.environment,
                                  .notificationSoundEnabled = soundEnabled,
                                  .revokeLease = lease};
}

} // namespace

// The switch has no default, so a compiler can warn when a new state lacks a name; a value outside
// the enum gives a null string.
QString pushRegistrationStateName(PushRegistrationState state)
{
    switch (state) {
    case PushRegistrationState::idle:
        return QStringLiteral("idle");
    case PushRegistrationState::preparing:
        return QStringLiteral("preparing");
    case PushRegistrationState::platformUnconfigured:
        return QStringLiteral("platformUnconfigured");
    case PushRegistrationState::permissionDenied:
        return QStringLiteral("permissionDenied");
    case PushRegistrationState::registering:
        return QStringLiteral("registering");
    case PushRegistrationState::retryScheduled:
        return QStringLiteral("retryScheduled");
    case PushRegistrationState::registered:
        return QStringLiteral("registered");
    case PushRegistrationState::revoking:
        return QStringLiteral("revoking");
    }
    return {};
}

std::chrono::milliseconds PushRegistrar::retryDelay(int attempt)
{
    // Clamping keeps the shift valid for any attempt: a negative one counts as 0, and the count
    // may grow without overflow. Attempt 0 gives 2 s, attempt 5 gives 64 s, and attempt 6 would
    // give 128 s but is cut to the 120 s cap.
    const int exponent = std::clamp(attempt, 0, 8);
    return std::min<std::chrono::milliseconds>(kRetryBase * (qint64(1) << exponent), kRetryCap);
}

PushRegistrar::PushRegistrar(std::shared_ptr<SecureStorage> store, std::unique_ptr<PushPlatformBridge> bridge,
                             QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_bridge(std::move(bridge))
{
}

PushRegistrar::~PushRegistrar()
{
    if (!m_disposed)
        dispose();
}

void PushRegistrar::startGuarded(QCoro::Task<> task, const char* site)
{
    guardedStart(std::move(task), site);
}

void PushRegistrar::subscribeToBridge()
{
    // Connects once and stays connected across deactivation, as a second connect would deliver
    // each signal twice. The handlers test m_active themselves for that reason.
    if (m_subscribed || !m_bridge)
        return;
    m_subscribed = true;
    connect(m_bridge.get(), &PushPlatformBridge::tokenChanged, this, &PushRegistrar::onTokenChanged);
    connect(m_bridge.get(), &PushPlatformBridge::stateChanged, this, &PushRegistrar::onStateChanged);
    connect(m_bridge.get(), &PushPlatformBridge::notificationEvent, this, &PushRegistrar::onNotification);
}

QCoro::Task<> PushRegistrar::activate(std::shared_ptr<ImClient> client, QString identityKey,
                                      std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker)
{
    // Everything up to the first suspension happens within the call, as the caller expects.
    if (m_disposed)
        co_return;
    const QString key = imTrimmed(identityKey);
    if (key.isEmpty() || !client)
        co_return;
    m_active = true;
    m_client = client;
    m_identityKey = key;
    // Raising the number outdates whatever an earlier activation still has suspended, even when
    // the identity is the same.
    const quint64 generation = ++m_generation;
    m_leaseRevoker = leaseRevoker;
    subscribeToBridge();
    guardedStart(ensureInstanceId(), "push.instance-id");
    co_await runActivation(std::move(client), key, std::move(leaseRevoker), generation);
}

QCoro::Task<> PushRegistrar::runActivation(std::shared_ptr<ImClient> client, QString key,
                                           std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker,
                                           quint64 generation)
{
    // A suspended coroutine doesn't keep this object alive, so after each co_await the guarded
    // pointer must be tested before any member is touched.
    QPointer<PushRegistrar> self(this);
    const bool soundEnabled = co_await loadSoundEnabled();
    if (!self || self->m_disposed)
        co_return;
    // The sound flag is kept even if this activation has been superseded meanwhile; only the steps
    // after it depend on the generation.
    m_soundEnabled = soundEnabled;
    if (!isCurrent(generation))
        co_return;
    co_await retryPendingLeaseRevokes(leaseRevoker);
    if (!self || !self->isCurrent(generation))
        co_return;
    co_await flushPendingRevoke(client, generation, key, leaseRevoker);
    if (!self || !self->isCurrent(generation))
        co_return;
    co_await prepareAndRegister(generation);
}

// The common entry for activation, retries, new tokens and permission changes. It takes a fresh
// snapshot each time and ends in a waiting state, a scheduled retry or an upsert.
QCoro::Task<> PushRegistrar::prepareAndRegister(quint64 generation)
{
    if (!isCurrent(generation))
        co_return;
    setRegistration(PushRegistrationState::preparing);
    QPointer<PushRegistrar> self(this);
    std::optional<PushDeviceSnapshot> snapshot;
    try {
        snapshot = co_await m_bridge->prepare(m_soundEnabled);
    } catch (...) {
        // A bridge that throws is treated like one without an answer: the empty snapshot leads to
        // a retry below, once the generation has been checked.
        snapshot.reset();
    }
    if (!self || !self->isCurrent(generation))
        co_return;
    if (!snapshot) {
        scheduleRetry();
        co_return;
    }
    m_permission = snapshot->permission;
    if (!snapshot->configured) {
        m_providerReady = false;
        setRegistration(PushRegistrationState::platformUnconfigured);
        co_return;
    }
    // No retry is scheduled after a denial; a later stateChanged from the host starts the
    // registration again through onStateChanged.
    if (snapshot->permission == PushPermissionState::denied) {
        setRegistration(PushRegistrationState::permissionDenied);
        co_return;
    }
    const QString token = imTrimmed(snapshot->token.value_or(QString()));
    if (token.isEmpty()) {
        // The host may register with the push service later; it says so with a new token.
        setRegistration(PushRegistrationState::registering);
        scheduleRetry();
        co_return;
    }
    // Remembered before the upsert, so that the host repeating this token through tokenChanged
    // doesn't start a second registration.
    m_lastToken = token;
    co_await upsert(snapshot->copyWith(token), generation);
}

QCoro::Task<> PushRegistrar::upsert(PushDeviceSnapshot snapshot, quint64 generation)
{
    const QString token = imTrimmed(snapshot.token.value_or(QString()));
    if (!m_client || !m_identityKey || !isCurrent(generation) || token.isEmpty())
        co_return;
    // Client and key are copied because deactivate resets both members while the steps below may
    // be suspended.
    const std::shared_ptr<ImClient> client = m_client;
    const QString key = *m_identityKey;
    setRegistration(PushRegistrationState::registering);
    co_await upsertSteps(std::move(snapshot), generation, client, key);
}

// Obtains the lease, then the instance id, sends the registration and commits the lease. A missing
// lease or id, or a failed commit, schedules a retry if the generation still holds; failures of
// the request are sorted after the try block.
QCoro::Task<> PushRegistrar::upsertSteps(PushDeviceSnapshot snapshot, quint64 generation,
                                         std::shared_ptr<ImClient> client, QString key)
{
    QPointer<PushRegistrar> self(this);
    std::optional<ImErrorKind> imFailure;
    bool imFailureRetriable = false;
    bool otherFailure = false;
    try {
        const std::optional<QString> lease = co_await prepareLeaseForUpsert(key, generation);
        if (!self)
            co_return;
        if (!lease) {
            if (isCurrent(generation))
                scheduleRetry();
            co_return;
        }
        const std::optional<QString> instanceId = co_await self->ensureInstanceId();
        if (!self)
            co_return;
        if (!instanceId) {
            if (isCurrent(generation))
                scheduleRetry();
            co_return;
        }
        if (!isCurrentWith(generation, client))
            co_return;
        PushInstallationUpsert body =
            pushUpsertBody(*instanceId, snapshot, snapshot.token.value_or(QString()), m_soundEnabled, *lease);
        const std::optional<PushInstallationResult> result =
            co_await enqueueUpsert(client, generation, std::move(body));
        // An empty result means the request was dropped before sending because its identity had
        // gone, so there is nothing to commit or retry.
        if (!self || !result || !isCurrentWith(generation, client))
            co_return;
        const bool committed = co_await commitSuccessfulUpsert(key, generation, *lease);
        if (!self)
            co_return;
        // The service has accepted the registration here, yet without a committed lease it doesn't
        // count as done and the whole sequence runs again.
        if (!committed) {
            if (isCurrent(generation))
                scheduleRetry();
            co_return;
        }
        if (!isCurrentWith(generation, client))
            co_return;
        m_providerReady = result->providerReady;
        if (m_retryTimer)
            m_retryTimer->stop();
        m_retryCount = 0;
        // An accepted registration whose provider isn't ready ends as platformUnconfigured, with
        // the retry timer stopped.
        setRegistration(result->providerReady ? PushRegistrationState::registered
                                              : PushRegistrationState::platformUnconfigured);
        co_return;
    } catch (const ImApiException& error) {
        // Only noted here; the outcome is handled below, after one check that the object still
        // exists and the generation is current.
        imFailure = error.kind();
        imFailureRetriable = error.isRetriable();
    } catch (...) {
        otherFailure = true;
    }
    if (!self || !self->isCurrent(generation))
        co_return;
    if (imFailure) {
        Log::w(kPushTag, QStringLiteral("registration refused: ") + imErrorKindName(*imFailure));
        if (imFailureRetriable)
            scheduleRetry();
        else
            setRegistration(PushRegistrationState::platformUnconfigured);
    } else if (otherFailure) {
        Log::w(kPushTag, QStringLiteral("registration failed"));
        scheduleRetry();
    }
}

QCoro::Task<std::optional<PushInstallationResult>>
PushRegistrar::enqueueUpsert(std::shared_ptr<ImClient> client, quint64 generation,
                             PushInstallationUpsert body)
{
    QPointer<PushRegistrar> self(this);
    // The operation may start after a wait in the chain, so it holds a guarded pointer and yields
    // an empty result if the registrar is gone.
    return m_serverMutations.run<std::optional<PushInstallationResult>>([self, client, generation, body] {
        if (!self)
            return readyTask<std::optional<PushInstallationResult>>(std::nullopt);
        return self->sendUpsert(client, generation, body);
    });
}

QCoro::Task<std::optional<PushInstallationResult>>
PushRegistrar::sendUpsert(std::shared_ptr<ImClient> client, quint64 generation, PushInstallationUpsert body)
{
    // Checked again when the turn comes: without this, a registration queued before sign-out could
    // still be sent after it.
    if (!isCurrentWith(generation, client))
        co_return std::nullopt;
    co_return co_await client->upsertPushInstallation(std::move(body));
}

void PushRegistrar::scheduleRetry()
{
    // A running timer is left alone, so several failures in one wait neither postpone the retry
    // nor advance the back-off.
    if (m_disposed || !m_active || (m_retryTimer && m_retryTimer->isActive()))
        return;
    const int attempt = m_retryCount++;
    setRegistration(PushRegistrationState::retryScheduled);
    if (!m_retryTimer) {
        m_retryTimer = Clock::instance().createTimer();
        connect(m_retryTimer.get(), &Timer::timeout, this,
                [this] { startGuarded(prepareAndRegister(m_retryGeneration), "push.retry"); });
    }
    // The timer's handler reads this when it fires, so a retry that outlives its generation
    // returns at once from prepareAndRegister.
    m_retryGeneration = m_generation;
    m_retryTimer->start(retryDelay(attempt));
}

void PushRegistrar::setRegistration(PushRegistrationState state)
{
    if (m_disposed || state == m_state)
        return;
    m_state = state;
    Q_EMIT changed();
}

bool PushRegistrar::rememberEvent(const QString& eventId)
{
    // The set answers the look-up and the deque keeps arrival order for eviction. With the limit
    // at 256, the 257th new id pushes out the first, which would then pass as new again; a
    // repeated id doesn't move to the back.
    if (m_rememberedEvents.contains(eventId))
        return false;
    m_rememberedEvents.insert(eventId);
    m_rememberedOrder.push_back(eventId);
    if (m_rememberedOrder.size() > size_t(kRememberedEventLimit)) {
        m_rememberedEvents.remove(m_rememberedOrder.front());
        m_rememberedOrder.pop_front();
    }
    return true;
}

void PushRegistrar::onTokenChanged(const QString& token)
{
    const QString trimmed = imTrimmed(token);
    if (m_disposed || trimmed.isEmpty() || !m_active || m_lastToken == trimmed)
        return;
    m_lastToken = trimmed;
    // The token itself isn't registered from here; it only prompts a new snapshot, whose token is
    // the one sent.
    startGuarded(prepareAndRegister(m_generation), "push.token");
}

void PushRegistrar::onStateChanged()
{
    if (m_active && !m_disposed)
        startGuarded(prepareAndRegister(m_generation), "push.permission");
}

QCoro::Task<> PushRegistrar::presentNotification(LocalMessageNotification notification)
{
    if (!m_active || m_disposed)
        co_return;
    co_await m_bridge->presentNotification(std::move(notification));
}

void PushRegistrar::onNotification(const PushNotificationEvent& event)
{
    // The order of the tests matters: an event arriving while inactive isn't remembered, so the
    // same id can still be passed on after activation.
    if (m_active && !m_disposed && rememberEvent(event.intent.eventId))
        Q_EMIT notificationEvents(event);
}

QCoro::Task<> PushRegistrar::deactivate(std::shared_ptr<PushInstallationRevoker> bearerRevoker,
                                        std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker)
{
    if (m_disposed)
        co_return;
    // The key is copied before the reset because the revoke below still needs it. The state is
    // cleared before the first suspension, so a registration in flight finds itself outdated when
    // it resumes.
    const std::optional<QString> key = m_identityKey;
    m_leaseRevoker = leaseRevoker;
    m_active = false;
    m_client.reset();
    m_identityKey.reset();
    const quint64 generation = ++m_generation;
    if (m_retryTimer)
        m_retryTimer->stop();
    m_retryCount = 0;
    setRegistration(PushRegistrationState::revoking);
    QPointer<PushRegistrar> self(this);
    if (key && !key->isEmpty()) {
        // The marker goes to the journal before the service is asked, so the owed revoke is on
        // record while the attempt runs.
        const PendingRevokeMarker persisted = co_await persistPendingMarker(newPendingMarker(*key));
        if (!self)
            co_return;
        const bool revoked = co_await self->attemptRevoke(bearerRevoker, leaseRevoker, persisted);
        if (!self)
            co_return;
        // Another attempt is made only with leases, as those work without the signed-in identity's
        // client.
        if (!revoked && !persisted.leases.isEmpty())
            scheduleLeaseRetry();
    }
    // An activate or a further deactivate during the awaits has raised the generation and owns the
    // state now, so idle must not overwrite it.
    if (!m_disposed && m_generation == generation && !m_active)
        setRegistration(PushRegistrationState::idle);
}

void PushRegistrar::dispose()
{
    if (m_disposed)
        return;
    // Set first, since it silences setRegistration and makes repeated calls return early. The
    // bridge's signals are disconnected before its own shutdown starts, so nothing it emits
    // meanwhile arrives here.
    m_disposed = true;
    m_active = false;
    ++m_generation;
    if (m_retryTimer)
        m_retryTimer->stop();
    if (m_leaseRetryTimer)
        m_leaseRetryTimer->stop();
    if (m_bridge) {
        disconnect(m_bridge.get(), nullptr, this, nullptr);
        startGuarded(m_bridge->dispose(), "push.bridge-dispose");
    }
}

} // namespace vandrel
