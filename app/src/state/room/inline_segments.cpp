/*
 * Builds the plain values an inline send passes around: attachments, readable descriptions of
 * segments for diagnostics, and the outcomes that stop a send. Each outcome made here has `sent`
 * false and carries a message; only the image failure also names an ordinal.
 */
#include "state/room/inline_segments.h"

#include <utility>

namespace vandrel {

InlineAttachment InlineAttachment::of(LocalFile file, double aspectRatio)
{
    // `identity` is not named here, so its default initializer makes a new one on every call.
    // Copies of the result share it and still find the same upload.
    return InlineAttachment{.file = std::move(file), .aspectRatio = aspectRatio};
}

QString InlineAttachment::toString() const
{
    return QStringLiteral("InlineAttachment(") + file.name + QStringLiteral(", aspect=")
           + QString::number(aspectRatio) + QLatin1Char(')');
}

QString InlineTextSegment::toString() const
{
    return QStringLiteral("InlineTextSegment(\"") + text + QStringLiteral("\" @") + QString::number(offset)
           + QStringLiteral(", ") + QString::number(mentions.size()) + QStringLiteral(" mentions)");
}

QString InlineImageSegment::toString() const
{
    return QStringLiteral("InlineImageSegment(") + attachment.file.name + QStringLiteral(" @")
           + QString::number(offset) + QLatin1Char(')');
}

QString inlineSegmentText(const InlineSegment& segment)
{
    // The generic lambda is compiled for each alternative, so a type added to InlineSegment needs
    // a toString() too.
    return std::visit([](const auto& kind) { return kind.toString(); }, segment);
}

ImInlineSendOutcome ImInlineSendOutcome::closed()
{
    return ImInlineSendOutcome{.sent = false, .message = kInlineRoomClosedText};
}

ImInlineSendOutcome ImInlineSendOutcome::refused(QString message)
{
    return ImInlineSendOutcome{.sent = false, .message = std::move(message)};
}

ImInlineSendOutcome ImInlineSendOutcome::imageFailed(int ordinal, QString message)
{
    return ImInlineSendOutcome{.sent = false, .failedImageOrdinal = ordinal, .message = std::move(message)};
}

} // namespace vandrel
