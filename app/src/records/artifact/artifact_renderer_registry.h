#pragma once

#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_transfer_records.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace vandrel {

// Which viewer shows bytes of a content type.
enum class ArtifactRendererKind { image, video, audio, pdf, csv, text, unsupported };

// One row of the preview limits: how large a preview of a render type may be, and which
// originals may be shown as they are.
struct ArtifactPreviewCapabilityV1 {
    ArtifactRenderType renderType = ArtifactRenderType::unsupported;
    // Consulted only when originalAllowed.
    QStringList originalMimeTypes;
    // Descriptive only; no decision reads them.
    QStringList extensions;
    bool previewable = false;
    qint64 originalByteLimit = 0;
    qint64 previewByteLimit = 0;
    bool originalAllowed = false;
};

// The two pure decisions about showing an artifact inside the application.
class ArtifactRendererRegistry {
public:
    // The constant table, one row per render type.
    static std::span<const ArtifactPreviewCapabilityV1> previewLimits();
    static const ArtifactPreviewCapabilityV1* capabilityOf(ArtifactRenderType renderType);

    // How many bytes this preview may fetch; none when it may not be previewed at all.
    static std::optional<qint64> previewByteLimit(const ArtifactDescriptorV1& descriptor,
                                                  const ResolvedArtifactAccess& access);
    static ArtifactRendererKind rendererFor(const QString& mimeType);

    // The part before the first ";", trimmed and in lower case.
    static QString normalizeMime(const QString& mimeType);
};

} // namespace vandrel
