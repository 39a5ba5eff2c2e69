#pragma once

// The owner of the signed-in identity's device workspace: for the identity's namespace it either
// purges every device-side cache (an identity without the device hub capability) or opens the
// namespace's stores, binds the truth store and the transcript cache to it, replays the cached
// snapshots, loads the preferences and starts the hub link. Identity switches, purges and
// suspensions run one at a time on a queue; a newer request makes the older ones stop at their
// next check.

#include "net/devicehub/device_hub_client.h"
#include "records/hub/hub_config.h"
#include "records/identity/me.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/device_preferences.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ImFileCache;
class OfflineCacheFlight;
class OfflineCacheStore;
class SentImageStore;
class TranscriptCache;
class TruthStore;

// What the controller is built from; the home page fills in its openers and factories.
struct LumadeckModeCollaborators {
    template <typename T>
    using Opener = std::function<QCoro::Task<std::shared_ptr<T>>(PrincipalCacheNamespace)>;
    template <typename T> using Factory = std::function<std::shared_ptr<T>(const PrincipalCacheNamespace&)>;
    using StillCurrent = std::function<bool()>;

    Opener<OfflineCacheStore> openOfflineStore;
    Opener<SentImageStore> openSentImageStore;
    // Defaults to openImFileCacheViaDocuments.
    Opener<ImFileCache> openImFileCache;
    // Each defaults to a new store on the namespace.
    Factory<DeviceSelectionStore> createDeviceSelectionStore;
    Factory<AgentListPreferencesStore> createAgentListPreferencesStore;
    Factory<DirectoryHistoryStore> createDirectoryHistoryStore;
    Factory<DismissedSessionStore> createDismissedSessionStore;
    // Default TranscriptCache::bindShared with 16 MiB.
    std::function<void(const PrincipalCacheNamespace&)> bindTranscriptCache;
    // Default: the shared transcript cache takes the store as its disk tier.
    std::function<void(OfflineCacheStore&)> attachTranscriptDisk;
    // Default TranscriptCache::unbindShared.
    std::function<void()> unbindTranscriptCache;
    // Builds and starts the hub link; none means no link is started.
    std::function<std::unique_ptr<HubClient>(const HubConfig&, StillCurrent)> createHubClient;
    TruthStore* truthStore = nullptr;
};

// The identity's IM file cache under the documents folder, or none when it cannot be opened.
QCoro::Task<std::shared_ptr<ImFileCache>>
openImFileCacheViaDocuments(PrincipalCacheNamespace principalNamespace);

class LumadeckModeController : public QObject {
    Q_OBJECT
public:
    // The mark a purge leaves in the namespace folder until every item of it is gone.
    static constexpr char kPendingPurgeMarker[] = "purge-pending";

    explicit LumadeckModeController(LumadeckModeCollaborators collaborators, QObject* parent = nullptr);
    ~LumadeckModeController() override;

    QCoro::Task<> applyIdentity(Me me, std::optional<HubConfig> hubConfig,
                                PrincipalCacheNamespace principalNamespace);
    QCoro::Task<> purgeAll(PrincipalCacheNamespace principalNamespace);
    QCoro::Task<> suspend();
    void suspendHubForIdentityRefresh();
    bool resumeHubAfterIdentityRefresh(const Me& me, const std::optional<HubConfig>& hubConfig,
                                       const PrincipalCacheNamespace& principalNamespace);
    void dispose();
    // Closes and drops the hub link only (after the hub rejected the identity's credential).
    void closeClient();
    // Finishes the purges an earlier run left marked on disk, except the given namespace's.
    // Runs on the queue; every identity switch does it too.
    QCoro::Task<> finishPendingPurges();

    HubClient* client() const { return m_active ? m_client.get() : nullptr; }
    OfflineCacheStore* offlineStore() const { return m_active ? m_held.offline.get() : nullptr; }
    ImFileCache* imFileCache() const { return m_active ? m_held.imFiles.get() : nullptr; }
    const std::optional<QString>& selectedDeviceId() const { return m_selectedDeviceId; }
    const AgentListPreferences& agentListPreferences() const { return m_agentListPreferences; }
    const PreferenceEntries& hiddenDirectories() const { return m_hiddenDirectories; }
    bool hasCachedDevices() const { return m_hasCachedDevices; }
    bool isActive() const { return m_active; }
    const std::optional<PrincipalCacheNamespace>& currentNamespace() const { return m_currentNamespace; }

Q_SIGNALS:
    void activeChanged(bool active);

private:
    struct HeldStores {
        std::shared_ptr<OfflineCacheStore> offline;
        std::shared_ptr<SentImageStore> sentImages;
        std::shared_ptr<ImFileCache> imFiles;
        std::shared_ptr<DeviceSelectionStore> selection;
        std::shared_ptr<AgentListPreferencesStore> agentList;
        std::shared_ptr<DirectoryHistoryStore> directoryHistory;
        std::shared_ptr<DismissedSessionStore> dismissed;
    };

    QCoro::Task<> enqueue(std::function<QCoro::Task<>()> task);
    // Runs `task` once the previous request has ended, unless the controller is gone by then.
    static QCoro::Task<> runQueued(QPointer<LumadeckModeController> owner,
                                   std::shared_ptr<OfflineCacheFlight> previous,
                                   std::shared_ptr<OfflineCacheFlight> mine,
                                   std::function<QCoro::Task<>()> task);
    QCoro::Task<> runApplyIdentity(quint64 generation, Me me, std::optional<HubConfig> hubConfig,
                                   PrincipalCacheNamespace principalNamespace);
    QCoro::Task<> runSuspend();
    QCoro::Task<> runPurgeAll(quint64 generation, PrincipalCacheNamespace principalNamespace);
    QCoro::Task<bool> purgeNamespace(PrincipalCacheNamespace principalNamespace, quint64 generation);
    QCoro::Task<> finishMarkedPurges(std::optional<PrincipalCacheNamespace> except);
    void suspendRuntime();
    void bindTruthNamespace(const PrincipalCacheNamespace& principalNamespace);
    void resetSelections();
    void setActive(bool active);
    void writePendingPurgeMarker(const PrincipalCacheNamespace& principalNamespace) const;
    void removePendingPurgeMarker(const PrincipalCacheNamespace& principalNamespace) const;
    template <typename T>
    std::shared_ptr<T> matching(const std::shared_ptr<T>& held,
                                const PrincipalCacheNamespace& principalNamespace) const;
    bool holdsStoresOf(const PrincipalCacheNamespace& principalNamespace) const;
    void dropHeldStores();
    // Static: after a suspension the controller may be gone, and nothing of it may be touched.
    static bool isStale(const QPointer<LumadeckModeController>& self, quint64 generation);
    LumadeckModeCollaborators::StillCurrent
    stillCurrentFor(quint64 generation, const PrincipalCacheNamespace& principalNamespace);
    template <typename T>
    static QCoro::Task<std::shared_ptr<T>> openQuietly(LumadeckModeCollaborators::Opener<T> opener,
                                                       PrincipalCacheNamespace principalNamespace);

    LumadeckModeCollaborators m_deps;
    // The seven stores are always taken and dropped together, so they share one namespace.
    HeldStores m_held;
    std::optional<PrincipalCacheNamespace> m_heldNamespace;
    std::unique_ptr<HubClient> m_client;
    std::optional<PrincipalCacheNamespace> m_currentNamespace;
    std::optional<QString> m_selectedDeviceId;
    AgentListPreferences m_agentListPreferences;
    PreferenceEntries m_hiddenDirectories;
    bool m_hasCachedDevices = false;
    bool m_active = false;
    quint64 m_generation = 0;
    std::shared_ptr<OfflineCacheFlight> m_queueTail;
};

} // namespace vandrel
