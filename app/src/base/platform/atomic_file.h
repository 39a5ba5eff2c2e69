#pragma once

#include <QByteArray>
#include <QString>

namespace vandrel {

// The sibling a file is written through before it replaces the file.
QString atomicWriteTemporaryPath(const QString& path);

// Replaces the file at `path` with `bytes` through its ".tmp" sibling: written, flushed to the
// disk, then renamed over the file in one step, so a crash leaves either the old file or the new
// one, never half of either. Makes the missing folders. On failure the sibling is removed and
// the file is as it was.
bool replaceFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace vandrel
