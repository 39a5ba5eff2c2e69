#pragma once

#include "base/platform/shared_flight.h"
#include "net/artifact/artifact_access.h"
#include "net/praxen/praxen_artifact_authority_transport.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vandrel {

// Holds an artifact authority to the contract it negotiated: reading needs a revision,
// uploading also needs an upload limit, and nothing larger than the limit is announced or
// sent. Each successful preparation lowers (or raises) the limit to what the hub granted.
class StrictProviderArtifactAccess final : public ArtifactAccess {
public:
    StrictProviderArtifactAccess(ArtifactContractSnapshot contract,
                                 std::shared_ptr<PraxenArtifactAuthorityTransport> authority);

    ArtifactContractSnapshot contract() const override { return m_state->contract; }
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override;
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override;
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override;
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override;
    QCoro::Task<void> discardDraftUpload() override;
    // The authority is closed by its owner.
    QCoro::Task<void> close() override;

private:
    struct State {
        ArtifactContractSnapshot contract;
        std::shared_ptr<PraxenArtifactAuthorityTransport> authority;
    };

    static void ensureUploadAllowed(const ArtifactContractSnapshot& contract, qint64 size);
    static void ensureReadAllowed(const ArtifactContractSnapshot& contract);
    static QCoro::Task<ArtifactUploadPrepareResponseV1> prepareStep(std::shared_ptr<State> state,
                                                                    ArtifactUploadPrepareRequestV1 request);

    std::shared_ptr<State> m_state;
};

// The CRM provider's artifact access: conversation artifacts are uploaded and resolved through
// the Praxen Hub. The contract is negotiated once, by prepare() or else before the first
// operation; until then the access offers nothing, and a failed negotiation is tried again by
// the next prepare() or operation.
class PraxenArtifactAccess final : public ArtifactAccess {
public:
    explicit PraxenArtifactAccess(std::shared_ptr<PraxenArtifactAuthorityTransport> authority);

    // The empty snapshot until a negotiation succeeded.
    ArtifactContractSnapshot contract() const override;
    // Joins the negotiation in flight or starts one; nothing once negotiated or closed.
    QCoro::Task<void> prepare() override;
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override;
    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override;
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override;
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override;
    QCoro::Task<void> discardDraftUpload() override;
    // Once only: later operations fail with unavailable, not retriable.
    QCoro::Task<void> close() override;

private:
    struct State {
        std::shared_ptr<PraxenArtifactAuthorityTransport> authority;
        std::shared_ptr<StrictProviderArtifactAccess> strict;
        SharedFlight<std::shared_ptr<StrictProviderArtifactAccess>> negotiation;
        bool closed = false;
    };

    static QCoro::Task<std::shared_ptr<StrictProviderArtifactAccess>> ready(std::shared_ptr<State> state);
    static QCoro::Task<void> prepareContract(std::shared_ptr<State> state);
    static QCoro::Task<std::shared_ptr<StrictProviderArtifactAccess>> negotiate(std::shared_ptr<State> state);
    static std::function<QCoro::Task<std::shared_ptr<StrictProviderArtifactAccess>>()>
    negotiationStarter(std::shared_ptr<State> state);
    static QCoro::Task<ResolveResultV1> resolveStep(std::shared_ptr<State> state,
                                                    ArtifactResolveRequestV1 request);
    static QCoro::Task<ArtifactUploadPrepareResponseV1> prepareStep(std::shared_ptr<State> state,
                                                                    ArtifactUploadPrepareRequestV1 request);
    static QCoro::Task<void> uploadStep(std::shared_ptr<State> state, ArtifactUploadBytesRequest request);
    static QCoro::Task<ArtifactDescriptorV1> finalizeStep(std::shared_ptr<State> state,
                                                          ArtifactUploadFinalizeRequestV1 request);
    static QCoro::Task<void> discardStep(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel
