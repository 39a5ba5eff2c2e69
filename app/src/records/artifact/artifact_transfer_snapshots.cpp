/*
 * Builds the transfer binding and reduces transfer errors, disk faults and resolve states to the
 * phases that previews and downloads show. The mappings are pure functions of one enum value and
 * keep no state. Preview and download have separate tables because their phases differ: downloads
 * have no expired, offline or unsupported phase, so the same error kind can land on another phase
 * there.
 */
#include "records/artifact/artifact_transfer_snapshots.h"

namespace vandrel {

ArtifactTransferContext ArtifactTransferContext::create(BusinessProviderCode provider,
                                                        QString principalNamespace, ArtifactScope scope)
{
    // Checked before the move below, so a context made here carries a namespace; the scope is
    // taken as it comes.
    if (principalNamespace.isEmpty())
        throw ArtifactFormatException::invalid(QStringLiteral("principal_namespace"));
    return ArtifactTransferContext{provider, std::move(principalNamespace), std::move(scope)};
}

QString ArtifactTransferContext::bindingIdentity() const
{
    // Marks where one field ends and the next begins, so text moved across a boundary gives
    // another identity. This relies on no field holding U+0000 itself. The result must be handled
    // by length, since a C string would stop after the provider code.
    const QChar separator(u'\u0000');
    return wireCode(provider) + separator + principalNamespace + separator + artifactEnumNameText(scope.kind)
           + separator + scope.id;
}

ArtifactPreviewPhase artifactPreviewPhaseForError(ArtifactTransportErrorKind kind)
{
    // The switch names its enumerators and has no default, so a compiler can warn when a kind is
    // added. The return after it catches a value outside the enum.
    switch (kind) {
    case ArtifactTransportErrorKind::expired:
        return ArtifactPreviewPhase::expired;
    case ArtifactTransportErrorKind::revoked:
    case ArtifactTransportErrorKind::upgradeRequired:
        return ArtifactPreviewPhase::denied;
    case ArtifactTransportErrorKind::unavailable:
        return ArtifactPreviewPhase::offline;
    case ArtifactTransportErrorKind::previewUnsupported:
        return ArtifactPreviewPhase::unsupported;
    case ArtifactTransportErrorKind::oversize:
    case ArtifactTransportErrorKind::conflict:
    case ArtifactTransportErrorKind::originMissing:
    case ArtifactTransportErrorKind::previewFailed:
        return ArtifactPreviewPhase::failed;
    }
    return ArtifactPreviewPhase::failed;
}

ArtifactPreviewPhase artifactPreviewPhaseForStorage(StorageFault fault)
{
    return fault == StorageFault::noSpace ? ArtifactPreviewPhase::noSpace
                                          : ArtifactPreviewPhase::storageFailed;
}

ArtifactDownloadPhase artifactDownloadPhaseForError(ArtifactTransportErrorKind kind)
{
    switch (kind) {
    case ArtifactTransportErrorKind::expired:
    // Expired joins the denied kinds here, while the preview table gives it a phase of its own.
    case ArtifactTransportErrorKind::revoked:
    case ArtifactTransportErrorKind::upgradeRequired:
        return ArtifactDownloadPhase::denied;
    case ArtifactTransportErrorKind::oversize:
        return ArtifactDownloadPhase::oversize;
    case ArtifactTransportErrorKind::unavailable:
    case ArtifactTransportErrorKind::previewUnsupported:
    case ArtifactTransportErrorKind::conflict:
    case ArtifactTransportErrorKind::originMissing:
    case ArtifactTransportErrorKind::previewFailed:
        return ArtifactDownloadPhase::failed;
    }
    return ArtifactDownloadPhase::failed;
}

ArtifactPreviewPhase artifactPreviewPhaseForState(ArtifactResolveState state)
{
    switch (state) {
    case ArtifactResolveState::converting:
        return ArtifactPreviewPhase::converting;
    case ArtifactResolveState::unsupported:
        return ArtifactPreviewPhase::unsupported;
    case ArtifactResolveState::blocked:
        return ArtifactPreviewPhase::blocked;
    // Ready has no phase of its own here, since this table is for results that are not ready; it
    // falls to failed.
    case ArtifactResolveState::ready:
    case ArtifactResolveState::failed:
        return ArtifactPreviewPhase::failed;
    }
    return ArtifactPreviewPhase::failed;
}

} // namespace vandrel
