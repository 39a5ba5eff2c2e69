#pragma once

#include "base/platform/disk_step.h"
#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_records.h"
#include "records/provider/business_provider.h"

#include <QString>

#include <optional>

namespace vandrel {

// The binding of artifact transfers: whose artifacts (provider and signed-in namespace) and
// which conversation or room they belong to.
struct ArtifactTransferContext {
    BusinessProviderCode provider = BusinessProviderCode::dovetta;
    QString principalNamespace;
    ArtifactScope scope;

    // Raises ArtifactFormatException "invalid:principal_namespace" for an empty namespace.
    static ArtifactTransferContext create(BusinessProviderCode provider, QString principalNamespace,
                                          ArtifactScope scope);

    ArtifactCacheScope cacheScope() const { return ArtifactCacheScope{provider, principalNamespace, scope}; }
    // Provider code, namespace, scope kind and scope id joined by U+0000: two contexts with
    // the same identity share one transfer controller.
    QString bindingIdentity() const;

    friend bool operator==(const ArtifactTransferContext&, const ArtifactTransferContext&) = default;
};

enum class ArtifactPreviewPhase {
    checking,
    converting,
    previewReady,
    directReady,
    unsupported,
    blocked,
    failed,
    denied,
    expired,
    offline,
    // The bytes could not be kept on this machine: its disk is full, or refused the write.
    noSpace,
    storageFailed,
};

// What a preview view shows for one artifact.
struct ArtifactPreviewSnapshot {
    ArtifactPreviewPhase phase = ArtifactPreviewPhase::checking;
    std::optional<QString> localPath;
    std::optional<ArtifactTransportErrorKind> errorKind;
    qint64 receivedBytes = 0;
    std::optional<qint64> totalBytes;
    std::optional<QString> contentType;
    std::optional<ArtifactRepresentation> representation;

    friend bool operator==(const ArtifactPreviewSnapshot&, const ArtifactPreviewSnapshot&) = default;
};

enum class ArtifactDownloadPhase { idle, downloading, ready, failed, denied, oversize };

// What a download button shows for one artifact.
struct ArtifactDownloadSnapshot {
    ArtifactDownloadPhase phase = ArtifactDownloadPhase::idle;
    std::optional<QString> localPath;
    std::optional<ArtifactTransportErrorKind> errorKind;
    qint64 receivedBytes = 0;
    std::optional<qint64> totalBytes;
    // Why a failed download could not be kept on this machine; none when the disk was not why.
    std::optional<StorageFault> storageFault;

    friend bool operator==(const ArtifactDownloadSnapshot&, const ArtifactDownloadSnapshot&) = default;
};

// The answer of a transfer: the local file on success, the resolve result when the artifact
// was resolved (ready, converting or refused), the error kind on failure, and the disk's fault
// when the bytes arrived but could not be kept.
struct ArtifactTransferOutcome {
    std::optional<QString> localPath;
    std::optional<ResolveResultV1> resolveResult;
    std::optional<ArtifactTransportErrorKind> errorKind;
    std::optional<StorageFault> storageFault;

    static ArtifactTransferOutcome failure(ArtifactTransportErrorKind kind)
    {
        return ArtifactTransferOutcome{std::nullopt, std::nullopt, kind};
    }

    friend bool operator==(const ArtifactTransferOutcome&, const ArtifactTransferOutcome&) = default;
};

// How a failure shows in each state.
ArtifactPreviewPhase artifactPreviewPhaseForError(ArtifactTransportErrorKind kind);
ArtifactDownloadPhase artifactDownloadPhaseForError(ArtifactTransportErrorKind kind);
// How a failure to keep the bytes on this machine shows in the preview state.
ArtifactPreviewPhase artifactPreviewPhaseForStorage(StorageFault fault);
// How a resolve result that is not ready shows in the preview state.
ArtifactPreviewPhase artifactPreviewPhaseForState(ArtifactResolveState state);

} // namespace vandrel
