#pragma once

#include <QString>

namespace vandrel {

// The most bytes one file or folder name may have on the file systems the application writes to.
inline constexpr qsizetype kMaxFileNameBytes = 255;

// A file or folder name made from outside text or an id, bounded to kMaxFileNameBytes of UTF-8
// together with `suffixBytes` that the caller appends. A name that fits is answered as it is, so
// files stored under it are found again. A longer one keeps its longest prefix of whole
// characters that leaves room for "~" and 16 hex digits of the SHA-256 of the whole name: the
// same name always gives the same result, and two long names that share a prefix still differ.
QString boundedFileName(const QString& name, qsizetype suffixBytes = 0);

// boundedFileName(name, bytes of `suffix`) followed by `suffix`.
QString boundedFileNameWithSuffix(const QString& name, const QString& suffix);

} // namespace vandrel
