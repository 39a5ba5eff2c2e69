/*
 * Maps a server's error code to a transport error kind by trimming and upper-casing it, then
 * searching a fixed table for an exact match.
 */
#include "records/artifact/artifact_enums.h"

#include "records/wire_rules.h"

#include <utility>

namespace vandrel {

ArtifactTransportErrorKind artifactTransportErrorFromCode(const QString& code)
{
    // Built once, on the first call. The keys must be upper case, because the input is upper-cased
    // before the comparison: "access_expired" becomes "ACCESS_EXPIRED" and gives expired, while a
    // lower-case key here could not match.
    static const std::array<std::pair<QLatin1StringView, ArtifactTransportErrorKind>, 9> table = {{
        {QLatin1StringView("ARTIFACT_UNAVAILABLE"), ArtifactTransportErrorKind::unavailable},
        {QLatin1StringView("ACCESS_EXPIRED"), ArtifactTransportErrorKind::expired},
        {QLatin1StringView("ARTIFACT_REVOKED"), ArtifactTransportErrorKind::revoked},
        {QLatin1StringView("ORIGIN_MISSING"), ArtifactTransportErrorKind::originMissing},
        {QLatin1StringView("PREVIEW_FAILED"), ArtifactTransportErrorKind::previewFailed},
        {QLatin1StringView("PREVIEW_UNSUPPORTED"), ArtifactTransportErrorKind::previewUnsupported},
        {QLatin1StringView("OVERSIZE"), ArtifactTransportErrorKind::oversize},
        {QLatin1StringView("UPGRADE_REQUIRED"), ArtifactTransportErrorKind::upgradeRequired},
        {QLatin1StringView("ARTIFACT_CONFLICT"), ArtifactTransportErrorKind::conflict},
    }};
    // Same white space as every other trimmed server text.
    const QString normalized = imTrimmed(code).toUpper();
    for (const auto& [wire, kind] : table) {
        if (normalized == wire)
            return kind;
    }
    // An unrecognised code gives the same result as ARTIFACT_UNAVAILABLE, so callers cannot tell
    // the two apart.
    return ArtifactTransportErrorKind::unavailable;
}

} // namespace vandrel
