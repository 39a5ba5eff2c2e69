#pragma once

#include <QString>

namespace vandrel {

// File names of the per-identity caches. Every name is derived from text that came from a
// message or a server, so each function here yields something that cannot leave its folder.

// Every UTF-16 code unit that is not an ASCII letter, digit, "_" or "-" becomes "_"; the
// length stays the same (a character outside the basic plane becomes two "_").
QString safeFileSegment(const QString& text);

// The IM file cache's key of a resource: its safe segment (at most 64 code units), "-" and
// the first 8 hex digits of the MD5 of the id's UTF-8 bytes; "doc-" and the digits for an
// empty id. Never contains ".", so one key's files never share a prefix with another's.
QString imFileCacheKey(const QString& resourceId);

// The payload file extension (with its leading ".") for a file message's name and MIME type:
// the name's own short alphanumeric extension when it has one, else the MIME type's, else
// ".bin".
QString imFilePayloadExtension(const QString& name, const QString& mime);

// The MIME type without parameters, trimmed; empty when nothing is left.
QString normalizeImFileMime(const QString& mime);

// The file name offered in a save panel: the message's base name (or the local file's, or
// "文件"), with the payload extension added unless it already ends with it.
QString imFileSaveSuggestedName(const QString& localPath, const QString& mime, const QString& name);

} // namespace vandrel
