/*
 * Plays the part of a binding's artifact access, so transfer tests can decide each resolve answer
 * themselves. A test installs a handler, and resolve() logs the request and returns what that
 * handler answers. The builders below make a descriptor whose size and hash agree with the given
 * bytes, and a ready answer that points at a test server. With a held negotiation set, contract()
 * is empty until prepare() has finished, and prepare() finishes once the signal is cancelled.
 * Uploads are refused with an exception.
 */
#pragma once

#include "net/artifact/artifact_access.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_records.h"

#include <QCryptographicHash>
#include <QList>
#include <QUrl>

#include <QCoroSignal>

#include <functional>
#include <memory>

namespace vandrel::testing {

// The artifact authority of a binding, faked: resolve answers what the test's handler says
// (ready results point at a loopback artifact host) and records every request.
class FakeTransferArtifactAccess final : public ArtifactAccess {
public:
    using ResolveHandler = std::function<ResolveResultV1(const ArtifactResolveRequestV1&)>;

    ResolveHandler handler;
    QList<ArtifactResolveRequestV1> resolveRequests;
    // Set: the access offers nothing until prepare() has run, and prepare() waits until the
    // signal is cancelled (a negotiation the test lets answer).
    std::shared_ptr<ArtifactCancellationSignal> heldNegotiation;
    bool negotiated = false;

    ArtifactContractSnapshot contract() const override
    {
        // Without a held negotiation the contract is there from the start, whether or not
        // prepare() has run.
        return heldNegotiation && !negotiated ? ArtifactContractSnapshot::empty()
                                              : ArtifactContractSnapshot::create(1, 1000);
    }
    QCoro::Task<void> prepare() override
    {
        // The local copy keeps the signal alive while the coroutine is suspended, even if the test
        // resets heldNegotiation meanwhile. A signal that is already cancelled is not waited for,
        // since waiting for something that has already fired could hang the task.
        const std::shared_ptr<ArtifactCancellationSignal> held = heldNegotiation;
        if (held && !held->isCancelled())
            co_await qCoro(held.get(), &ArtifactCancellationSignal::cancelled);
        negotiated = true;
    }
    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1 request) override
    {
        // Recorded before the handler runs, so a handler that throws still counts as one request.
        // The handler must be set first: calling an empty std::function throws
        // std::bad_function_call.
        resolveRequests.append(request);
        co_return handler(request);
    }
    QCoro::Task<ArtifactUploadPrepareResponseV1> prepareUpload(ArtifactUploadPrepareRequestV1) override
    {
        // The co_return after the throw is not reached, but it makes this a coroutine: the
        // exception is kept in the task and comes out where the task is awaited, not at the call.
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
        co_return ArtifactUploadPrepareResponseV1{};
    }
    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest) override
    {
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
        co_return;
    }
    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1) override
    {
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
        co_return ArtifactDescriptorV1{};
    }
    QCoro::Task<void> discardDraftUpload() override { co_return; }
    QCoro::Task<void> close() override { co_return; }
};

inline QString transferTestSha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline ArtifactDescriptorV1 transferTestDescriptor(
    const QString& id, const QByteArray& bytes, ArtifactRenderType type = ArtifactRenderType::image,
    QList<ArtifactCapability> capabilities = {ArtifactCapability::download, ArtifactCapability::preview},
    const QString& name = QStringLiteral("chart.png"))
{
    return ArtifactDescriptorV1::create(id, name, QStringLiteral("image/png"), bytes.size(),
                                        transferTestSha(bytes), type, std::move(capabilities));
}

inline ResolveResultV1
transferTestReady(const QUrl& url, ArtifactPurpose purpose, std::optional<qint64> length, bool ranges = false,
                  const QString& contentType = QStringLiteral("image/png"),
                  ArtifactRepresentation representation = ArtifactRepresentation::original)
{
    ResolvedArtifactAccess access;
    access.purpose = purpose;
    access.accessUrl = url;
    access.representation = representation;
    access.contentType = contentType;
    access.contentLength = length;
    // Ranges need a known length: with ranges true and no length, the answer still says that
    // ranges are not supported.
    access.supportsRange = ranges && length.has_value();
    access.transportHeaders = {{QStringLiteral("X-Artifact-Token"), QStringLiteral("tok-1")}};
    return ResolveResultV1{access};
}

} // namespace vandrel::testing
