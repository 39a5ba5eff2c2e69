#pragma once

#include <QString>

namespace vandrel {

// A preview shows one line: the room lists, the search over them and the notices keep this many
// code units of a message at most (`ImMessage::previewText`), so a message of a megabyte is not
// held, and elided, whole by every list that names its room.
inline constexpr qsizetype kImPreviewMaxLength = 200;

// The first kImPreviewMaxLength code units of `text`, never ending inside a surrogate pair.
QString imPreviewPrefix(const QString& text);

} // namespace vandrel
