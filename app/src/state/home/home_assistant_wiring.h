#pragma once

#include "net/praxen/praxen_hub_client.h"
#include "net/token/service_ticket_providers.h"
#include "records/assistant/assistant_models.h"
#include "records/hub/praxen_hub_credential.h"
#include "records/identity/me.h"
#include "records/identity/principal_cache_namespace.h"
#include "records/identity/provider_runtime_context.h"
#include "state/assistant/assistant_binding_coordinator.h"
#include "state/assistant/assistant_repository.h"
#include "state/assistant/provider_assistant_service_factory.h"
#include "state/session/provider_runtime_lease.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class ActivityRegistry;
class PraxenHubCredentialStore;
class ServiceTokenCache;

// What the assistant wiring reads of the home page. Everything is asked at the moment it is
// needed, because the identity members change under a running transport factory; the home page
// answers through functions that survive it (an empty answer once it is gone).
struct HomeAssistantSources {
    // Makes the Praxen Hub client of one staff member. The default opens a PraxenHubClient.
    using HubClientMaker =
        std::function<PraxenHubTransportHandle(PraxenHubCredential, PraxenHubTicketProvider)>;
    // The wholesale AI service's analysis templates for a session, or none.
    using TemplatesFetch =
        std::function<QCoro::Task<std::optional<QList<AssistantPrompt>>>(PellumBusinessSession)>;

    std::function<std::optional<ProviderRuntimeLease>()> currentLease;
    std::function<const ProviderAssistantServiceFactory*()> serviceFactory;
    std::function<std::optional<ProviderRuntimeContext>()> providerContext;
    std::function<qint64()> identityEpoch;
    std::function<std::optional<Me>()> confirmedMe;
    std::function<ServiceTokenCache*()> serviceTokens;
    std::shared_ptr<PraxenHubCredentialStore> praxenCredentials;
    // The home page's sign-out step for a lease, with the reason the assistant reports.
    std::function<QCoro::Task<>(ProviderRuntimeLease, AssistantIdentityLossReason)> clearIdentity;
    // Told when the wholesale provider's server prompts arrived, so the page shows them.
    std::function<void()> promptsChanged;
    ActivityRegistry* activityRegistry = nullptr;
    // The wholesale AI service's origin; empty takes the build's.
    QString pellumAiBaseAddress;
    HubClientMaker makeHubClient;
    TemplatesFetch fetchTemplates;
};

// Everything one assistant controller is built from, decided per provider before anything is
// made, so what a provider gets can be read without running a conversation.
struct HomeAssistantPlan {
    BusinessProviderCode provider = BusinessProviderCode::crm;
    AssistantProviderBinding binding;
    std::chrono::milliseconds requestTimeout{0};
    // Only the wholesale provider keeps its conversations on the server as well.
    AssistantRepository::RemoteHistorySync remoteHistory;
};

// The home page's assistant factory: per provider, the service, the artifact access, the hub
// client of the CRM staff member, the time-outs and the remote history of one identity's
// controller; the assistant identity of a provider context; and the prompts of the start screen.
// A controller it made belongs to the binding coordinator; the wiring keeps only the wholesale
// prompts.
class HomeAssistantWiring {
public:
    static constexpr std::chrono::milliseconds kDovettaRequestTimeout{120000};
    static constexpr std::chrono::milliseconds kDefaultRequestTimeout{180000};
    static constexpr std::chrono::milliseconds kPellumHistoryTimeout{10000};
    static inline const QString kNoLeaseMessage =
        QStringLiteral("Assistant cannot bind without a provider lease");

    explicit HomeAssistantWiring(HomeAssistantSources sources);
    ~HomeAssistantWiring();
    HomeAssistantWiring(const HomeAssistantWiring&) = delete;
    HomeAssistantWiring& operator=(const HomeAssistantWiring&) = delete;

    // StateError kNoLeaseMessage without a lease or without a service factory.
    HomeAssistantPlan planController(const AssistantPrincipalIdentity& identity,
                                     const PrincipalCacheNamespace& cacheNamespace) const;
    // The binding coordinator's controller factory.
    std::shared_ptr<AssistantController> makeController(const AssistantPrincipalIdentity& identity,
                                                        const PrincipalCacheNamespace& cacheNamespace) const;
    AssistantBindingCoordinator::ControllerFactory controllerFactory() const;

    // Signs out through the home page when `lease` is still current; nothing otherwise.
    QCoro::Task<> onAssistantSessionExpired(ProviderRuntimeLease lease, AssistantErrorKind kind) const;
    static AssistantIdentityLossReason lossReasonFor(AssistantErrorKind kind);

    // A new hub client per call for the CRM staff member of `identity`; none without a staff id.
    std::optional<PraxenHubTransportLoader>
    makeCrmPraxenTransportFactory(const AssistantPrincipalIdentity& identity) const;
    std::shared_ptr<AssistantService>
    makeCrmPraxenAssistantService(const AssistantPrincipalIdentity& identity) const;
    std::shared_ptr<ArtifactAccess>
    makeCrmPraxenArtifactAccess(const AssistantPrincipalIdentity& identity) const;

    static AssistantPrincipalIdentity assistantIdentityFor(const ProviderRuntimeContext& context);
    // The built-in prompts, or the wholesale provider's own once they arrived (empty until then).
    QList<AssistantPrompt> assistantPromptsFor(const ProviderRuntimeContext& context);
    static QList<AssistantPrompt> builtInPrompts();
    // How many template fetches were started (one per wholesale session and account set).
    int templateFetchCount() const;

private:
    struct PromptState;
    void ensurePellumServerPrompts(const PellumBusinessSession& session);
    static QCoro::Task<> fetchPrompts(std::shared_ptr<const HomeAssistantSources> sources,
                                      std::weak_ptr<PromptState> state, PellumBusinessSession session,
                                      QString sessionId, qint64 bizUnitId);
    static QCoro::Task<PraxenHubTransportHandle>
    crmTransportStep(std::shared_ptr<const HomeAssistantSources> sources, QString staffId, qint64 epoch,
                     bool hasAppSession, bool forceRefresh);
    static QCoro::Task<> sessionExpiredStep(std::shared_ptr<const HomeAssistantSources> sources,
                                            ProviderRuntimeLease lease, AssistantErrorKind kind);

    std::shared_ptr<const HomeAssistantSources> m_sources;
    std::shared_ptr<PromptState> m_prompts;
};

// The shared service factory of the home page: the unavailable service for CRM (each CRM binding
// swaps in its own identity's makers), the Pellum AI service over a wholesale session, and for
// the shop diary the unavailable service until its event-stream service is part of the build.
ProviderAssistantServiceFactory makeHomeAssistantServiceFactory(VandrelProviderBuildConfig buildConfig);

} // namespace vandrel
