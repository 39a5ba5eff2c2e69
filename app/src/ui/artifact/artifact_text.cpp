/*
 * Adapts QML's plain values to the shared size and file name rules.
 */
#include "ui/artifact/artifact_text.h"

#include "ui/artifact/artifact_view_rules.h"

#include <cmath>

namespace vandrel {

QString ArtifactText::formatBytes(qreal bytes)
{
    if (!std::isfinite(bytes) || bytes < 0)
        return formatArtifactBytes(0);
    // The cap lies well below qint64's maximum, so the cast cannot overflow.
    return formatArtifactBytes(qint64(std::min<qreal>(bytes, 9.0e15)));
}

QString ArtifactText::middleEllipsize(const QString& name, int maxRunes)
{
    return middleEllipsizeFileName(name, maxRunes);
}

} // namespace vandrel
