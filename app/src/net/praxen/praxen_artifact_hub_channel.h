#pragma once

// The Praxen Hub client as the artifact authority sees it: commands answered by their results,
// and closing. The artifact side never subscribes to chat events, so its client never holds a
// subscription; the client's own failures reach the authority unchanged.

#include "net/praxen/praxen_artifact_access.h"
#include "net/praxen/praxen_artifact_authority_transport.h"
#include "net/praxen/praxen_hub_client.h"

#include <memory>

namespace vandrel {

class PraxenHubArtifactChannel final : public PraxenArtifactHubChannel {
public:
    explicit PraxenHubArtifactChannel(PraxenHubTransportHandle transport);

    // One command with the hub client's 30 s time-out; "ok" false is answered, not thrown.
    QCoro::Task<ArtifactHubCommandResult> request(QString kind, Json payload) override;
    QCoro::Task<> close() override;

private:
    static QCoro::Task<ArtifactHubCommandResult> forward(PraxenHubTransportHandle transport, QString kind,
                                                         Json payload);
    static QCoro::Task<> closeTransport(PraxenHubTransportHandle transport);

    PraxenHubTransportHandle m_transport;
};

// Each hub client `loader` makes becomes an artifact channel of its own; no client stays none.
PraxenArtifactHubLoader praxenArtifactHubLoader(PraxenHubTransportLoader loader);

// The CRM provider's artifact access over hub clients from `loader`, with `byteTransport` (a
// plain one when none is given) for the bytes of uploads.
std::shared_ptr<PraxenArtifactAccess>
makePraxenArtifactAccess(PraxenHubTransportLoader loader,
                         std::shared_ptr<IoArtifactUploadByteTransport> byteTransport = {});

} // namespace vandrel
