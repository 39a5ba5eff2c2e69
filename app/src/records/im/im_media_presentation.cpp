/*
 * Chooses the one-line label for a media message and decides whether a file name may appear in it.
 * Only the file kind looks at the name; the other kinds have fixed labels.
 */
#include "records/im/im_media_presentation.h"

#include "records/wire_rules.h"

namespace vandrel {

QString imMediaCompactSummary(ImMediaPresentationKind kind, const QString& name)
{
    switch (kind) {
    case ImMediaPresentationKind::voice:
        return QStringLiteral("[语音]");
    case ImMediaPresentationKind::image:
        return QStringLiteral("[图片]");
    case ImMediaPresentationKind::video:
        return QStringLiteral("[视频]");
    case ImMediaPresentationKind::file:
        break;
    }
    if (isSafeImMediaDisplayName(name))
        return QStringLiteral("[文件] ") + name;
    return QStringLiteral("[文件]");
}

bool isSafeImMediaDisplayName(const QString& name)
{
    // The tests run on a trimmed copy, so " .. " is refused too, but the summary shows an accepted
    // name untrimmed.
    const QString trimmed = imTrimmed(name);
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return false;
    if (trimmed.contains(u'/') || trimmed.contains(u'\\'))
        return false;
    return !trimmed.toLower().startsWith(QLatin1String("file:"));
}

} // namespace vandrel
