#pragma once

#include "records/hub/hub_config.h"
#include "records/identity/login_result.h"
#include "records/identity/me.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/identity/provider_runtime_context.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/session/identity_resume.h"
#include "state/session/provider_runtime_lease.h"
#include "state/session/provider_runtime_resolvers.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ServiceTokenCache;

// The members of the signed-in identity, filled and emptied by the home page's identity steps.
struct HomeIdentityMembers {
    qint64 identityEpoch = 0;
    // None until the first provider transition begins.
    std::optional<BusinessProviderCode> selectedProvider;
    // No identity step is on its way: the page may show the login page or the workspace.
    bool identitySettled = false;
    // Set by an explicit CRM sign-out: the build-time and local hub configurations do not sign
    // the user back in for the rest of this process.
    bool externalCredentialsSuppressed = false;
    std::optional<ProviderRuntimeContext> providerContext;
    std::optional<PrincipalCacheNamespace> principalNamespace;
    // The CRM identity as installed, and once the identity service confirmed it.
    std::optional<Me> me;
    std::optional<Me> confirmedMe;
    std::optional<StoredAppSession> storedSession;
    std::optional<CredSource> credentialSource;
    bool identityRefreshing = false;
    std::unique_ptr<ServiceTokenCache> serviceTokens;
    AssistantIdentityLossReason assistantLossReason = AssistantIdentityLossReason::quorlinUnauthorized;

    HomeIdentityMembers();
    ~HomeIdentityMembers();
    HomeIdentityMembers(const HomeIdentityMembers&) = delete;
    HomeIdentityMembers& operator=(const HomeIdentityMembers&) = delete;

    // Drops the identity's tokens; waiters fail as cleared.
    void resetServiceTokens();
};

// What the resume does to the rest of the home page.
struct HomeIdentityResumeSources {
    // Both outlive the resume (members of the page).
    ProviderRuntimeLeaseGuard* leaseGuard = nullptr;
    HomeIdentityMembers* identity = nullptr;
    std::function<AssistantBindingCoordinator*()> assistantBinding;
    std::function<void()> teardownPraxenChatFeed;
    // Ends the messaging session, keeping the identity's local read cursors and directory.
    std::function<QCoro::Task<>()> teardownMessaging;
    std::function<QCoro::Task<>()> setupMessaging;
    // The device hub: pause the link, resume it (false when it cannot), or start it anew.
    std::function<void()> suspendHub;
    std::function<bool(const Me&, const std::optional<HubConfig>&, const PrincipalCacheNamespace&)> resumeHub;
    std::function<QCoro::Task<>(Me, std::optional<HubConfig>, PrincipalCacheNamespace)> applyHubIdentity;
    std::function<void()> popSignedInRoutes;
    // The sign-out step for a lease with the reason the assistant reports.
    std::function<QCoro::Task<>(ProviderRuntimeLease, AssistantIdentityLossReason)> clearIdentity;
    std::function<bool()> mounted;
    std::function<void()> rebuild;
    // Where the refreshed identity is fetched; a QuorlinIdentityApi for the session unless given.
    std::function<QCoro::Task<Me>(StoredAppSession)> fetchMe;
    std::function<void(const QString& text, std::chrono::milliseconds duration)> showNotice;
    // Whether the user's disk has no room left; the disk of the application's data unless given.
    std::function<bool()> diskFull;
};

// Confirms a CRM identity restored from a stored app session with the identity service before
// messaging and the device hub run on it. While the check runs, messaging is down and the hub is
// paused; the same subject confirms and resumes them, a refused session or another subject signs
// the identity out, and anything else leaves it unconfirmed until the next identity step.
class HomeIdentityResume : public QObject {
    Q_OBJECT
public:
    // The refreshed identity could not be kept because the disk is full; the user is told once.
    static inline const QString kDiskFullNotice =
        QStringLiteral("磁盘空间不足，登录信息和部分数据暂时无法保存");
    static constexpr std::chrono::milliseconds kDiskFullNoticeDuration{6000};

    explicit HomeIdentityResume(HomeIdentityResumeSources sources, QObject* parent = nullptr);
    ~HomeIdentityResume() override;

    void install(const StoredAppSession& session, qint64 epoch, const ProviderRuntimeLease& lease);
    // Runs the held coordinator over the page's stored session; nothing without one.
    QCoro::Task<> resume();
    void cancel();
    IdentityResumeCoordinator* coordinator() const { return m_coordinator; }

    bool sameSession(const StoredAppSession& session, qint64 epoch, const ProviderRuntimeLease& lease) const;
    QCoro::Task<> suspendForIdentityRefresh(StoredAppSession session, qint64 epoch,
                                            ProviderRuntimeLease lease);
    QCoro::Task<> applyRefreshedIdentity(StoredAppSession session, qint64 epoch, ProviderRuntimeLease lease);
    QCoro::Task<std::optional<HubConfig>> loadMatchingLegacy(Me me, qint64 epoch, ProviderRuntimeLease lease);
    static std::optional<HubConfig> usableHubConfig(const Me& me, const std::optional<HubConfig>& config);
    static std::unique_ptr<ServiceTokenCache> buildSharedTokenCache(const StoredAppSession& session);

private:
    static QCoro::Task<Me> fetchForRefresh(QPointer<HomeIdentityResume> self, StoredAppSession session,
                                           qint64 epoch, ProviderRuntimeLease lease);
    bool stepCurrent(qint64 epoch, const ProviderRuntimeLease& lease) const;
    // Tells the user the disk is full, once, when it is.
    void tellDiskFullOnce();

    HomeIdentityResumeSources m_sources;
    QPointer<IdentityResumeCoordinator> m_coordinator;
    bool m_diskFullTold = false;
};

} // namespace vandrel
