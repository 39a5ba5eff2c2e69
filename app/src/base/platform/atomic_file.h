#pragma once

#include "base/platform/disk_step.h"

#include <QByteArray>
#include <QString>

namespace vandrel {

// The sibling a file is written through before it replaces the file.
QString atomicWriteTemporaryPath(const QString& path);

// Replaces the file at `path` with `bytes` through its ".tmp" sibling: written, flushed to the
// disk, then renamed over the file in one step, so a crash leaves either the old file or the new
// one, never half of either. The file is the user's alone (0600), and so are the folders it
// makes (0700; see ensurePrivateFolder). On failure the sibling is removed and the file is as it
// was. The sibling is shared by every writer of the path: call it for one path from one thread,
// as the stores do from their serial chains.
bool replaceFileAtomically(const QString& path, const QByteArray& bytes);
// The same, saying why it failed (a full disk is told apart from other failures).
DiskStep writeFileAtomically(const QString& path, const QByteArray& bytes);

// A sibling of `path` that belongs to one writer alone: the file's name (shortened with a hash
// when it would not fit), a random tag and `suffix`, created empty and exclusively with the
// default permissions. Its path, or empty when none could be made.
QString createUniqueSibling(const QString& path, const QString& suffix);

// Puts a copy of `source` at `target` through a sibling of the target that no other writer
// shares: the copy is written and flushed in full, then renamed over the target in one step.
// An existing target is therefore only ever replaced by a whole copy, keeps its permission
// bits, and stays exactly as it was when anything fails (the sibling is removed then). Only a
// regular file is copied. Blocking: callers on the UI thread run it on the thread pool.
bool copyFileAtomically(const QString& source, const QString& target);

} // namespace vandrel
