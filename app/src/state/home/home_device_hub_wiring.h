#pragma once

#include "records/hub/hub_config.h"
#include "records/identity/principal_cache_namespace.h"
#include "state/devicehub/lumadeck_mode_controller.h"
#include "state/devicehub/praxen_chat_controller.h"
#include "state/devicehub/truth_store.h"
#include "state/home/home_page_parts.h"
#include "state/session/provider_runtime_lease.h"
#include "state/session/provider_runtime_resolvers.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ServiceTokenCache;

// What the device hub wiring reads of the home page, asked at the moment it is needed: the
// identity members change under a running hub link.
struct HomeDeviceHubSources {
    // The home page's lease guard; it outlives the wiring.
    ProviderRuntimeLeaseGuard* leaseGuard = nullptr;
    std::function<qint64()> identityEpoch;
    std::function<std::optional<PrincipalCacheNamespace>()> principalNamespace;
    std::function<ServiceTokenCache*()> serviceTokens;
    std::function<std::optional<CredSource>()> credentialSource;
    // Whether the page still has its view; a page without one shows nothing.
    std::function<bool()> mounted;
    // The page's view has to be built again (the devices or the feed changed).
    std::function<void()> rebuild;
    // A short notice at the bottom of the page.
    std::function<void(const QString& text, std::chrono::milliseconds duration)> showNotice;
    // The mode controller's openers; createHubClient and truthStore are always the wiring's own.
    LumadeckModeCollaborators modeCollaborators;
    // Makes the link; the default is a HubClient with the given ticket provider.
    std::function<std::unique_ptr<HubClient>(const HubConfig&, DeviceCheck, DeviceCheck, HubTicketProvider)>
        makeHubClient;
};

// The home page's device hub workspace: the truth store for the life of the application, the
// mode controller with the link factory, what the page does with the link's frames and
// rejections, and the Praxen chat feed kept in step with the truth store's agent host.
class HomeDeviceHubWiring final : public QObject, public HomeDeviceHub {
    Q_OBJECT
public:
    static inline const QString kRejectedNotice = QStringLiteral("Agent 凭据已失效，消息服务不受影响");
    static inline const QString kDevChannelRejectedNotice =
        QStringLiteral("Agent 连接鉴权失败：token 已失效（开发通道，请更新凭据）");
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};

    explicit HomeDeviceHubWiring(HomeDeviceHubSources sources, QObject* parent = nullptr);
    ~HomeDeviceHubWiring() override;

    void openMode() override;
    void listenToStore(std::function<void()> changed) override;
    void stopListening() override;
    void teardownPraxenChatFeed() override;
    void disposeMode() override;

    TruthStore& truthStore() { return *m_truthStore; }
    LumadeckModeController* mode() const { return m_mode; }
    PraxenChatController* praxenChatFeed() const { return m_praxen; }
    // The mode controller's offline cache while it is active.
    OfflineCacheStore* offlineStore() const;

    // The link factory handed to the mode controller; throws StateError without a lease.
    std::unique_ptr<HubClient> makeClient(const HubConfig& config,
                                          LumadeckModeCollaborators::StillCurrent stillCurrent);
    void syncPraxenController();
    // The device hub's part of a sign-out or a provider switch away from a CRM identity: the
    // identity's device-side stores are purged, or only suspended when it has no namespace.
    QCoro::Task<> leaveIdentity(std::optional<PrincipalCacheNamespace> principalNamespace);

private:
    struct ClientStep {
        qint64 epoch = 0;
        ProviderRuntimeLease lease;
        std::optional<PrincipalCacheNamespace> principalNamespace;
        HubConfig config;
        LumadeckModeCollaborators::StillCurrent stillCurrent;
        bool hasTicketProvider = false;
    };

    void onSnapshotFrame(const LumadeckModeCollaborators::StillCurrent& stillCurrent,
                         const Envelope& envelope);
    void onTokenInvalid(const LumadeckModeCollaborators::StillCurrent& stillCurrent, const QString& token);
    bool isClientStepCurrent(const ClientStep& step, HubClient* client) const;
    QCoro::Task<> onAuthRejected(ClientStep step, QPointer<HubClient> client);
    void closeRejectedClient();
    void onStoreChanged();
    bool mounted() const { return m_sources.mounted && m_sources.mounted(); }
    void rebuild();
    void notice(const QString& text);

    HomeDeviceHubSources m_sources;
    QPointer<TruthStore> m_truthStore;
    QPointer<LumadeckModeController> m_mode;
    QPointer<PraxenChatController> m_praxen;
    QString m_praxenStaffId;
    QMetaObject::Connection m_storeSubscription;
    std::function<void()> m_storeChanged;
};

} // namespace vandrel
