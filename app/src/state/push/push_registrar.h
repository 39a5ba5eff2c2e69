#pragma once

#include "base/platform/serial_chain.h"
#include "base/platform/shared_flight.h"
#include "records/im/push_installation.h"
#include "records/im/push_lease_journal.h"
#include "records/im/push_platform.h"
#include "state/push/push_platform_bridge.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ImClient;
class PushInstallationLeaseRevoker;
class PushInstallationRevoker;
class PushPlatformBridge;
class SecureStorage;
class Timer;

enum class PushRegistrationState {
    idle,
    preparing,
    platformUnconfigured,
    permissionDenied,
    registering,
    retryScheduled,
    registered,
    revoking
};

QString pushRegistrationStateName(PushRegistrationState state);

struct PushSettingsState {
    bool soundEnabled = true;

    friend bool operator==(const PushSettingsState&, const PushSettingsState&) = default;
};

// Keeps the IM service's push registry in step with the signed-in identity: registers this
// installation when messaging opens for an identity, retries with back-off until the service
// confirms it or the platform rules it out, and revokes it when the identity leaves. Each
// registration carries a random revoke lease recorded in a journal in secure storage, so an
// installation can still be revoked after sign-out, across restarts and without a token.
// Notifications from the host are passed on once per event id.
//
// One lives as long as the application. It owns the platform bridge it is given.
class PushRegistrar : public QObject {
    Q_OBJECT
public:
    static inline const QString kInstanceIdKey = QStringLiteral("im.push.instance.v1");
    static inline const QString kSoundKey = QStringLiteral("im.push.sound.v1");
    static inline const QString kJournalKey = QStringLiteral("im.push.revoke-journal.v3");
    static constexpr std::chrono::milliseconds kRetryBase{2000};
    static constexpr std::chrono::milliseconds kRetryCap{120000};
    static constexpr int kRememberedEventLimit = 256;

    // The wait before retry `attempt` (0 first): 2 s doubling, at most 120 s.
    static std::chrono::milliseconds retryDelay(int attempt);

    PushRegistrar(std::shared_ptr<SecureStorage> store, std::unique_ptr<PushPlatformBridge> bridge,
                  QObject* parent = nullptr);
    ~PushRegistrar() override;

    // Messaging is ready for the identity named by `identityKey` (its cache namespace id): owed
    // revokes are tried, then this installation is registered through `client`. A blank key
    // changes nothing.
    QCoro::Task<> activate(std::shared_ptr<ImClient> client, QString identityKey,
                           std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker);
    // The identity went away: its installation is revoked, with `bearerRevoker` when one could
    // be captured, else with the journal's leases. Safe to start without awaiting.
    QCoro::Task<> deactivate(std::shared_ptr<PushInstallationRevoker> bearerRevoker,
                             std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker);
    // Tries the leases of every revoke still owed; schedules another sweep when one fails.
    QCoro::Task<> retryPendingLeaseRevokes(std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker);
    // Stops everything; afterwards nothing changes and nothing is emitted.
    void dispose();
    // Has the host show a notification of a new message the library learnt of itself; only for
    // the active identity, as pushed ones reach only it.
    QCoro::Task<> presentNotification(LocalMessageNotification notification);

    PushRegistrationState registrationState() const { return m_state; }
    PushPermissionState permission() const { return m_permission; }
    std::optional<bool> providerReady() const { return m_providerReady; }
    PushSettingsState settings() const { return {m_soundEnabled}; }
    bool isDisposed() const { return m_disposed; }

Q_SIGNALS:
    // The registration state changed.
    void changed();
    // A push notification, at most once per event id (among the last 256).
    void notificationEvents(const vandrel::PushNotificationEvent& event);

private:
    // --- registration -----------------------------------------------------------------
    bool isCurrent(quint64 generation) const { return !m_disposed && m_active && m_generation == generation; }
    void subscribeToBridge();
    QCoro::Task<> runActivation(std::shared_ptr<ImClient> client, QString key,
                                std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker,
                                quint64 generation);
    QCoro::Task<> prepareAndRegister(quint64 generation);
    QCoro::Task<> upsert(PushDeviceSnapshot snapshot, quint64 generation);
    QCoro::Task<> upsertSteps(PushDeviceSnapshot snapshot, quint64 generation,
                              std::shared_ptr<ImClient> client, QString key);
    void scheduleRetry();
    void setRegistration(PushRegistrationState state);
    bool rememberEvent(const QString& eventId);
    void onTokenChanged(const QString& token);
    void onStateChanged();
    void onNotification(const PushNotificationEvent& event);
    void startGuarded(QCoro::Task<> task, const char* site);

    // --- installation identity and revoke journal -------------------------------------
    bool isCurrentWith(quint64 generation, const std::shared_ptr<ImClient>& client) const
    {
        return isCurrent(generation) && m_client == client;
    }
    QCoro::Task<std::optional<PushInstallationResult>>
    enqueueUpsert(std::shared_ptr<ImClient> client, quint64 generation, PushInstallationUpsert body);
    QCoro::Task<std::optional<PushInstallationResult>>
    sendUpsert(std::shared_ptr<ImClient> client, quint64 generation, PushInstallationUpsert body);
    QCoro::Task<std::optional<QString>> ensureInstanceId();
    static QCoro::Task<std::optional<QString>>
    loadOrCreateDurableInstanceId(std::shared_ptr<SecureStorage> store, QPointer<PushRegistrar> self);
    QCoro::Task<bool> loadSoundEnabled();
    bool isStaleRegistration(const QString& key, quint64 generation) const;
    QCoro::Task<std::optional<QString>> prepareLeaseForUpsert(QString key, quint64 generation);
    QCoro::Task<std::optional<QString>> prepareLeaseLocked(QString key, quint64 generation);
    QCoro::Task<bool> commitSuccessfulUpsert(QString key, quint64 generation, QString lease);
    QCoro::Task<bool> commitUpsertLocked(QString key, quint64 generation, QString lease);
    PendingRevokeMarker newPendingMarker(const QString& key) const;
    QCoro::Task<PendingRevokeMarker> persistPendingMarker(PendingRevokeMarker marker);
    QCoro::Task<PendingRevokeMarker> persistMarkerLocked(PendingRevokeMarker marker);
    QCoro::Task<QList<PendingRevokeMarker>> snapshotPendingMarkers();
    static QCoro::Task<QList<PendingRevokeMarker>>
    snapshotMarkersLocked(std::shared_ptr<SecureStorage> store);
    QCoro::Task<bool> deletePendingMarkerAfterConfirmedRevoke(PendingRevokeMarker marker);
    static QCoro::Task<bool> deleteMarkerLocked(std::shared_ptr<SecureStorage> store,
                                                PendingRevokeMarker marker);
    QCoro::Task<bool> attemptRevoke(std::shared_ptr<PushInstallationRevoker> bearerRevoker,
                                    std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker,
                                    PendingRevokeMarker marker);
    QCoro::Task<bool> attemptRevokeSteps(std::shared_ptr<PushInstallationRevoker> bearerRevoker,
                                         std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker,
                                         PendingRevokeMarker marker);
    QCoro::Task<> flushPendingRevoke(std::shared_ptr<ImClient> client, quint64 generation, QString key,
                                     std::shared_ptr<PushInstallationLeaseRevoker> leaseRevoker);
    void scheduleLeaseRetry();

    std::shared_ptr<SecureStorage> m_store;
    std::unique_ptr<PushPlatformBridge> m_bridge;
    bool m_subscribed = false;
    std::unique_ptr<Timer> m_retryTimer;
    std::unique_ptr<Timer> m_leaseRetryTimer;
    quint64 m_retryGeneration = 0;
    std::optional<QString> m_instanceId;
    SharedFlight<std::optional<QString>> m_instanceIdLoad;
    std::shared_ptr<ImClient> m_client;
    std::optional<QString> m_identityKey;
    quint64 m_generation = 0;
    int m_retryCount = 0;
    int m_leaseRetryCount = 0;
    bool m_active = false;
    bool m_disposed = false;
    bool m_soundEnabled = true;
    std::optional<QString> m_lastToken;
    PushRegistrationState m_state = PushRegistrationState::idle;
    PushPermissionState m_permission = PushPermissionState::unavailable;
    std::optional<bool> m_providerReady;
    std::shared_ptr<PushInstallationLeaseRevoker> m_leaseRevoker;
    SerialChain m_journalLock;
    SerialChain m_serverMutations;
    QSet<QString> m_rememberedEvents;
    std::deque<QString> m_rememberedOrder;
};

} // namespace vandrel
