#pragma once

#include "records/artifact/artifact_format.h"
#include "records/artifact/artifact_records.h"
#include "records/artifact/artifact_renderer_registry.h"
#include "records/artifact/artifact_transfer_snapshots.h"

#include <QString>

#include <optional>

namespace vandrel {

// The texts and decisions of the artifact views (file cards, the preview surface, the preview
// page and pane), as plain functions of the records, so the views only lay them out.

// "512 B", "2.0 KB", "1.5 MB": no larger unit.
QString formatArtifactBytes(qint64 bytes);

// The name shortened to `maxRunes` code points with "…" in the middle and its extension kept;
// longer only when the extension alone does not fit. Counts code points, never UTF-16 units, so
// a surrogate pair is never cut in two.
QString middleEllipsizeFileName(const QString& name, int maxRunes = 32);

// The download's status text; empty while idle.
QString artifactDownloadStatusLabel(const ArtifactDownloadSnapshot& snapshot);

// "artifact-file-card-" and the id; defined with the room's managed artifact cards
// (state/home/home_room_resources), which name their cards by it too.
QString artifactFileCardKey(const QString& artifactId);

// The render type's name in upper case cut to four characters ("IMAG", "PDF", "SPRE").
QString artifactBadgeLabel(ArtifactRenderType renderType);
// A type label cut to its first four characters.
QString artifactTypeBadge(const QString& typeLabel);

// What the status view shows for a phase.
QString artifactPreviewPhaseName(ArtifactPreviewPhase phase);
std::optional<ArtifactPreviewPhase> artifactPreviewPhaseFromName(const QString& name);
QString artifactPreviewPhaseText(ArtifactPreviewPhase phase);
bool artifactPreviewPhaseBusy(ArtifactPreviewPhase phase);
// The symbol's name in ArtifactIcon: "document", "eyeOff", "error", "shield", "lock",
// "timerOff", "cloudOff"; empty for the busy phases, which show a spinner.
QString artifactPreviewPhaseSymbol(ArtifactPreviewPhase phase);
// Whether the status view of a phase offers the host's retry: failed, expired, offline.
bool artifactPreviewPhaseOffersRetry(ArtifactPreviewPhase phase);
// received / total clamped to 0..1 when the total is at least 1; none otherwise.
std::optional<double> artifactPreviewProgress(qint64 received, std::optional<qint64> total);

QString artifactRendererKindName(ArtifactRendererKind kind);

// What the preview surface shows for a snapshot: a renderer for a ready phase with a local
// file whose content type has one, else the status view of `statusPhase`.
struct ArtifactSurfaceBody {
    bool ready = false;
    // Only when ready.
    ArtifactRendererKind renderer = ArtifactRendererKind::unsupported;
    QString localPath;
    // Only when not ready.
    ArtifactPreviewPhase statusPhase = ArtifactPreviewPhase::checking;
    qint64 received = 0;
    std::optional<qint64> total;
    bool retry = false;

    friend bool operator==(const ArtifactSurfaceBody&, const ArtifactSurfaceBody&) = default;
};

ArtifactSurfaceBody artifactSurfaceBody(const QString& descriptorMime,
                                        const ArtifactPreviewSnapshot& snapshot, bool retryGiven);

// What a file card shows. The preview snapshot is given only for the selected artifact.
struct ArtifactFileCardView {
    QString key;
    QString badge;
    QString name;
    QString shortName;
    QString sizeText;
    QString status;
    QString statusLine;
    bool previewEnabled = false;
    bool downloadEnabled = false;
    bool downloading = false;
    QString previewAccessibleName;
    QString downloadAccessibleName;
    QString downloadTooltip;
    QString cardAccessibleName;

    friend bool operator==(const ArtifactFileCardView&, const ArtifactFileCardView&) = default;
};

ArtifactFileCardView artifactFileCardView(const ArtifactDescriptorV1& descriptor,
                                          const std::optional<ArtifactPreviewSnapshot>& preview,
                                          const ArtifactDownloadSnapshot& download,
                                          const std::optional<QString>& statusOverride, bool previewAction,
                                          bool downloadAction);

} // namespace vandrel
