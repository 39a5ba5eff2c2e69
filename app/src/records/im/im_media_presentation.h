#pragma once

#include <QString>

namespace vandrel {

// How a file message is presented, in this order.
enum class ImMediaPresentationKind { voice, image, video, file };

// The one-line summary of a media message for the room list and row summaries:
// "[语音]", "[图片]", "[视频]", or "[文件] " followed by the name (just "[文件]" when the
// name is not safe to show).
QString imMediaCompactSummary(ImMediaPresentationKind kind, const QString& name);

// Whether a file name sent by someone else may be shown (and later used as a file name):
// not blank, not "." or "..", no path separators, no "file:" prefix in any letter case.
bool isSafeImMediaDisplayName(const QString& name);

} // namespace vandrel
