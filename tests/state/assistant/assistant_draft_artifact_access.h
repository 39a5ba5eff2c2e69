#pragma once

// A test double of the artifact access for the attachment drafts: it answers like a service
// (a prepared session, a descriptor of what was announced), reads the bytes the controller
// hands it, records every call, and can hold an upload until the test lets it go or the
// controller cancels it.

#include "net/artifact/artifact_access.h"
#include "state/assistant/assistant_race.h"

#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QUrl>

#include <QCoroSignal>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel::testing::assistant {

class DraftArtifactAccess final : public ArtifactAccess {
public:
    ArtifactContractSnapshot contractValue = ArtifactContractSnapshot::create(2, 104857600);
    // The next prepare or finalize fails with this.
    std::optional<ArtifactAccessException> prepareFailure;
    // Changes the descriptor finalize answers.
    std::function<void(ArtifactDescriptorV1&)> tamperDescriptor;
    // Uploads stop after half of the bytes until releaseUploads() or a cancellation.
    bool holdUploads = false;

    QList<ArtifactUploadPrepareRequestV1> prepared;
    QList<ArtifactUploadFinalizeRequestV1> finalized;
    QList<QByteArray> uploadedBodies;
    int uploadsStarted = 0;
    int uploadsCancelled = 0;
    int discards = 0;
    int closes = 0;

    // What prepare() settles the contract to (after the held negotiation is let go); none
    // leaves it unchanged, as a failed negotiation does.
    std::optional<ArtifactContractSnapshot> negotiated;
    // prepare() waits until releaseNegotiation().
    bool holdNegotiation = false;
    int prepares = 0;

    void releaseUploads() { m_release->end(AssistantRaceEnd::workEnded); }
    void releaseNegotiation() { m_negotiation->end(AssistantRaceEnd::workEnded); }

    ArtifactContractSnapshot contract() const override { return contractValue; }

    QCoro::Task<void> prepare() override
    {
        ++prepares;
        const std::shared_ptr<AssistantRaceGate> gate = m_negotiation;
        if (holdNegotiation && !gate->hasEnded())
            co_await qCoro(gate.get(), &AssistantRaceGate::ended);
        if (negotiated)
            contractValue = *negotiated;
    }

    QCoro::Task<ResolveResultV1> resolve(ArtifactResolveRequestV1) override
    {
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    }

    QCoro::Task<ArtifactUploadPrepareResponseV1>
    prepareUpload(ArtifactUploadPrepareRequestV1 request) override
    {
        prepared.append(request);
        if (prepareFailure) {
            const ArtifactAccessException failure = *prepareFailure;
            prepareFailure.reset();
            throw failure;
        }
        co_return ArtifactUploadPrepareResponseV1{
            .uploadSessionId = QStringLiteral("us_%1").arg(prepared.size()),
            .writeUrl =
                QUrl(QStringLiteral("https://hub.vdocs.test/artifact/upload/tok%1").arg(prepared.size())),
            .expiresAt = QDateTime(QDate(2026, 3, 14), QTime(3, 0), Qt::UTC),
            .maxBytes = contractValue.maxUploadBytes.value_or(104857600)};
    }

    QCoro::Task<void> uploadBytes(ArtifactUploadBytesRequest request) override
    {
        ++uploadsStarted;
        const std::shared_ptr<AssistantRaceGate> release = m_release;
        QByteArray body;
        const qint64 half = request.size / 2;
        body += request.stream->read(half);
        request.onProgress(body.size(), request.size);
        if (holdUploads && !release->hasEnded()) {
            QObject::connect(request.cancellation.get(), &ArtifactCancellationSignal::cancelled,
                             release.get(), [release] { release->end(AssistantRaceEnd::cancelled); });
            co_await qCoro(release.get(), &AssistantRaceGate::ended);
        }
        if (request.cancellation->isCancelled()) {
            ++uploadsCancelled;
            throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
        }
        body += request.stream->readAll();
        request.onProgress(body.size(), request.size);
        uploadedBodies.append(body);
    }

    QCoro::Task<ArtifactDescriptorV1> finalizeUpload(ArtifactUploadFinalizeRequestV1 request) override
    {
        finalized.append(request);
        const ArtifactUploadPrepareRequestV1 announced = prepared.last();
        ArtifactDescriptorV1 descriptor = ArtifactDescriptorV1::create(
            QStringLiteral("art_") + request.uploadSessionId, announced.name, announced.declaredMime,
            announced.expectedSize, announced.expectedSha256, ArtifactRenderType::document,
            {ArtifactCapability::download});
        if (tamperDescriptor)
            tamperDescriptor(descriptor);
        co_return descriptor;
    }

    QCoro::Task<void> discardDraftUpload() override
    {
        ++discards;
        co_return;
    }

    QCoro::Task<void> close() override
    {
        ++closes;
        co_return;
    }

private:
    std::shared_ptr<AssistantRaceGate> m_release = std::make_shared<AssistantRaceGate>();
    std::shared_ptr<AssistantRaceGate> m_negotiation = std::make_shared<AssistantRaceGate>();
};

} // namespace vandrel::testing::assistant
