#pragma once

#include "base/json.h"
#include "net/artifact/artifact_access.h"
#include "net/artifact/io_artifact_upload_byte_transport.h"
#include "records/artifact/artifact_hub_commands.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// What the artifact authority needs of a Praxen Hub connection: one command answered by its
// result, and closing. The hub client's own failures pass through unchanged.
class PraxenArtifactHubChannel {
public:
    virtual ~PraxenArtifactHubChannel() = default;
    // One command of `kind` with `payload`; a refusal ("ok" false) is answered, not thrown.
    virtual QCoro::Task<ArtifactHubCommandResult> request(QString kind, Json payload) = 0;
    virtual QCoro::Task<> close() = 0;
};

// Makes a new hub connection for the signed-in staff member, or none. `forceRefresh` asks for
// a fresh hub ticket.
using PraxenArtifactHubLoader =
    std::function<QCoro::Task<std::shared_ptr<PraxenArtifactHubChannel>>(bool forceRefresh)>;

// The CRM provider's artifact commands: contract negotiation, upload preparation and
// finalization and resolution go to the hub over one connection of its own, made on first use
// and kept until close(); the bytes of an upload go through the byte transport.
class PraxenArtifactAuthorityTransport {
public:
    static inline const QString kStatusRequest = QStringLiteral("status_request");
    static inline const QString kUploadPrepare = QStringLiteral("praxen_artifact_upload_prepare");
    static inline const QString kUploadFinalize = QStringLiteral("praxen_artifact_upload_finalize");
    static inline const QString kResolve = QStringLiteral("praxen_artifact_resolve");

    PraxenArtifactAuthorityTransport(PraxenArtifactHubLoader loader,
                                     std::shared_ptr<IoArtifactUploadByteTransport> byteTransport);

    // The revision of the artifact contract the hub offers, or none.
    QCoro::Task<std::optional<qint64>> negotiateArtifactContract();
    QCoro::Task<ArtifactUploadPrepareResponseV1> prepareUpload(ArtifactUploadPrepareRequestV1 request);
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request);
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request);
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request);
    // The hub offers no way to drop a draft upload: unavailable, not retriable.
    QCoro::Task<void> discardDraftUpload();

    // Closes the hub connection and the byte transport; later calls do nothing.
    QCoro::Task<> close();
    bool isClosed() const;

private:
    struct State;

    static QCoro::Task<Json> command(std::shared_ptr<State> state, QString kind, Json payload);
    static QCoro::Task<std::shared_ptr<PraxenArtifactHubChannel>>
    transportForUse(std::shared_ptr<State> state);
    static QCoro::Task<std::optional<qint64>> negotiateStep(std::shared_ptr<State> state);
    static QCoro::Task<ArtifactUploadPrepareResponseV1> prepareStep(std::shared_ptr<State> state,
                                                                    Json payload);
    static QCoro::Task<ArtifactDescriptorV1> finalizeStep(std::shared_ptr<State> state, Json payload);
    static QCoro::Task<ResolveResultV1> resolveStep(std::shared_ptr<State> state, Json payload);
    static QCoro::Task<> closeStep(std::shared_ptr<PraxenArtifactHubChannel> hub);

    std::shared_ptr<State> m_state;
};

} // namespace vandrel
