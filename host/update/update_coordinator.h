#pragma once

#include "host/update/install_gate.h"
#include "host/update/update_engine.h"
#include "host/update/update_scheduling.h"
#include "host/update/update_state_machine.h"
#include "host/update/update_user_driver.h"

#include "channels/channel_value.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class UpdateBridge;

// What the channel end asks of its owner.
class UpdateBridgeHandler {
public:
    virtual ~UpdateBridgeHandler() = default;
    virtual channels::ChannelMap currentSnapshotMap() const = 0;
    virtual QString bridgeUpdateNow() = 0;
    virtual void bridgeActivityChanged(const ActivitySnapshotMirror& mirror) = 0;
};

// Everything the coordinator takes from its surroundings, so a test can run a whole cycle on its
// own clock, timers, engine and idle source.
struct UpdateCoordinatorEnvironment {
    UpdaterEngineFactory engineFactory;
    UpdateScheduler scheduler = mainQueueScheduler;
    UpdateScheduler repeatingScheduler = mainQueueRepeatingScheduler;
    // Not owned; must outlive the coordinator.
    QSettings* defaults = nullptr;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<QString()> currentVersionProvider;
    // None: the user counts as present, so nothing is installed unasked.
    IdleSecondsSource hidIdleSeconds;
    bool observeWake = true;
    // Not owned; must outlive the coordinator.
    WakeSource* wakeSource = nullptr;
    std::function<QString()> bundlePath = [] { return QString(); };
    // Brings the main window forward when the engine wants the update shown.
    std::function<void()> showInFocus;
};

// Owns the software-update cycle: starts the engine, checks 30 s after start, lets the install
// gate look every 60 s, keeps the cycle's bookkeeping, turns what the engine and its driver say
// into state changes for the library, and carries out the library's "updateNow".
class UpdateCoordinator final : public QObject,
                                public UpdaterDelegate,
                                public UpdateUserDriverSink,
                                public UpdateBridgeHandler {
    Q_OBJECT
public:
    static constexpr double kFirstCheckDelaySeconds = 30;
    static constexpr double kGateIntervalSeconds = 60;
    static constexpr const char* kErrorDomain = "com.norvane.vandrel.update";
    static constexpr const char* kLastSuccessfulCheckKey = "vandrel.update.lastSuccessfulCheckAt";

    explicit UpdateCoordinator(UpdateCoordinatorEnvironment environment, QObject* parent = nullptr);
    ~UpdateCoordinator() override;

    void setBridge(UpdateBridge* bridge);
    void start();

    const UpdateStateMachine& stateMachine() const { return m_stateMachine; }
    VandrelUpdateUserDriver& userDriver() { return m_userDriver; }
    InstallGate& installGate() { return *m_installGate; }
    bool isStarted() const { return m_started; }
    bool userUpdateRequested() const { return m_userUpdateRequested; }

    // Short version, "+" and build version; the one that is there when the other is empty.
    QString bundleVersion() const;
    std::optional<qint64> lastSuccessfulCheckMillis() const;

    // UpdateBridgeHandler
    channels::ChannelMap currentSnapshotMap() const override;
    QString bridgeUpdateNow() override;
    void bridgeActivityChanged(const ActivitySnapshotMirror& mirror) override;

    // UpdaterDelegate
    std::optional<UpdateError> shouldProceedWithUpdate(const AppcastItem& item,
                                                       UpdateCheckKind kind) override;
    void didFindValidUpdate(const AppcastItem& item) override;
    void didNotFindUpdate(const UpdateError& error) override;
    void didFinishLoadingAppcast(FeedSigningStatus status, int itemCount) override;
    bool willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> installNow) override;
    void didAbortWithError(const UpdateError& error) override;
    void didFinishUpdateCycle() override;

    // UpdateUserDriverSink
    void userDriverDidReceiveUpdateFound(const std::optional<QString>& version) override;
    void userDriverNoUpdate(qint64 reasonRaw) override;
    void userDriverError(const UpdateError& error) override;
    void userDriverShowInFocus() override;
    void userDriverDownloadProgress(std::optional<double> fraction) override;
    void userDriverReadyToInstall() override;
    void userDriverInstalling(std::function<void()> retryTerminatingApplication) override;

    // The update snapshot map that "getState" answers when nobody runs updates.
    static channels::ChannelMap unavailableMap();

private:
    struct UpdateCycle {
        UpdatePolicyKind policy = UpdatePolicyKind::notify;
        std::optional<QString> version;
        qint64 checkRevision = 0;
    };

    void startTimerFired();
    bool ensureStarted();
    void apply(const UpdateEvent& event);
    UpdateEvent classifyError(const UpdateError& error) const;
    void startCheckOnUsersBehalf(bool clearCycleFirst);
    void fetchFreshSnapshot(InstallGate::Completion completion);
    QString tag() const;

    UpdateCoordinatorEnvironment m_env;
    UpdateStateMachine m_stateMachine;
    VandrelUpdateUserDriver m_userDriver;
    std::unique_ptr<InstallGate> m_installGate;
    QPointer<UpdateBridge> m_bridge;
    std::unique_ptr<UpdaterEngine> m_engine;
    std::shared_ptr<ScheduledCancellable> m_startTimer;
    std::shared_ptr<ScheduledCancellable> m_gateTimer;
    bool m_started = false;
    bool m_userUpdateRequested = false;
    bool m_noUpdateHandledThisCycle = false;
    bool m_errorHandledThisCycle = false;
    bool m_feedSigningValidated = false;
    std::function<void()> m_pendingTerminationRetry;
    std::optional<UpdateCycle> m_currentCycle;
};

} // namespace vandrel
