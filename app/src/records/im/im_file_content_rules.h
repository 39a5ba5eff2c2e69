#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The checks that the file message content and its presentation facts share.
namespace im_file_content {

inline constexpr qsizetype kMaxContentBytes = 4096;
inline constexpr qint64 kMaxFileBytes = 104857600; // 100 MiB
inline constexpr qint64 kMaxVoiceDurationMs = 60000;
inline constexpr qsizetype kMaxNameCodePoints = 255;

// The content as a JSON object, or null when it is empty, over 4096 UTF-8 bytes, not JSON
// or not an object. Never raises.
std::optional<Json> parseContentObject(const QString& content);

// A finite JSON number whose integer part is above 0 gives that part; anything else null.
std::optional<qint64> optDimension(const Json* value);

// A JSON integer (not a real) from 1 to 100 MiB, else null.
std::optional<qint64> fileSize(const Json* value);

// A name safe to display of at most 255 code points.
bool isAcceptableName(const QString& name);

// Equal to its trimmed and its lower-case form.
bool isCanonicalMime(const QString& mime);

// A voice claim is acceptable on a document with a canonical "audio/<subtype>" type and a
// duration from 1 to 60000 ms.
bool isAcceptableVoice(bool hasDoc, const QString& mime, std::optional<qint64> durationMs);

} // namespace im_file_content

} // namespace vandrel
