#pragma once

#include "net/artifact/artifact_access.h"
#include "records/assistant/assistant_contract.h"
#include "records/provider/business_provider.h"
#include "records/provider/dovetta_session.h"
#include "records/provider/pellum_session.h"
#include "state/assistant/assistant_service.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// Stands in for a provider that cannot answer here (a build fixed to another provider, a
// provider without its session, a CRM identity without a staff id): every answer fails with
// unavailable, not retriable. It offers none of the optional interfaces.
class ProviderUnavailableAssistantService final : public AssistantService {
public:
    // It holds nothing, so one instance serves every binding.
    static std::shared_ptr<ProviderUnavailableAssistantService> instance();

    QCoro::Task<AssistantReply> respond(AssistantRequest request) override;
    QCoro::Task<> close() override;
};

// What one assistant binding talks to: the provider service behind its session guard (or the
// unavailable stand-in) and the artifact access behind the provider-lease check.
struct AssistantProviderBinding {
    std::shared_ptr<AssistantService> service;
    std::shared_ptr<SessionGuardedArtifactAccess> artifactAccess;
};

// Picks the assistant service and the artifact access for a provider binding. The makers are
// injected, so the home page decides how each provider's service is built (and a CRM binding
// swaps in makers for its own identity through withCrmMakers()).
//
// The session guard it puts around a provider forwards every call unchanged; its one job is to
// notice the provider rejecting the identity (unauthenticated or forbidden) while the binding's
// provider session is still current, and to report that once, so the home page signs out.
class ProviderAssistantServiceFactory {
public:
    using CrmServiceMaker = std::function<std::shared_ptr<AssistantService>()>;
    using PellumServiceMaker = std::function<std::shared_ptr<AssistantService>(const PellumBusinessSession&)>;
    using DovettaServiceMaker =
        std::function<std::shared_ptr<AssistantService>(const DovettaBusinessSession&)>;
    using ArtifactAccessMaker = std::function<std::shared_ptr<ArtifactAccess>()>;

    // Whether the provider session the binding was made for is still the current one.
    using SessionCheck = std::function<bool()>;
    // Told once per guard that the provider rejected the identity; completes when the sign-out
    // it starts has finished.
    using SessionExpiryReport = std::function<QCoro::Task<>(AssistantErrorKind)>;

    ProviderAssistantServiceFactory(VandrelProviderBuildConfig buildConfig, CrmServiceMaker crmServiceMaker,
                                    PellumServiceMaker pellumServiceMaker,
                                    DovettaServiceMaker dovettaServiceMaker,
                                    ArtifactAccessMaker crmArtifactAccessMaker = {});

    // A copy whose CRM service and artifact access come from the given makers.
    ProviderAssistantServiceFactory withCrmMakers(CrmServiceMaker crmServiceMaker,
                                                  ArtifactAccessMaker crmArtifactAccessMaker) const;

    const VandrelProviderBuildConfig& buildConfig() const { return m_buildConfig; }

    AssistantProviderBinding createBinding(SessionCheck sessionCheck, SessionExpiryReport sessionExpiryReport,
                                           BusinessProviderCode provider,
                                           const std::optional<PellumBusinessSession>& pellumSession,
                                           const std::optional<DovettaBusinessSession>& dovettaSession) const;

    // The guard with exactly the optional interfaces `service` implements (of title updates,
    // server history and server mutations; mutations only together with server history), or
    // the service itself when it is the unavailable stand-in.
    static std::shared_ptr<AssistantService> guardService(std::shared_ptr<AssistantService> service,
                                                          SessionCheck sessionCheck,
                                                          SessionExpiryReport sessionExpiryReport);

private:
    bool buildServes(BusinessProviderCode provider) const;
    std::shared_ptr<AssistantService>
    makeService(BusinessProviderCode provider, const std::optional<PellumBusinessSession>& pellumSession,
                const std::optional<DovettaBusinessSession>& dovettaSession) const;

    VandrelProviderBuildConfig m_buildConfig;
    CrmServiceMaker m_crmServiceMaker;
    PellumServiceMaker m_pellumServiceMaker;
    DovettaServiceMaker m_dovettaServiceMaker;
    ArtifactAccessMaker m_crmArtifactAccessMaker;
};

} // namespace vandrel
