#pragma once

#include <QString>

#include <functional>

namespace vandrel {

// Exchanges two folders of one file system in one step (renameat2 with RENAME_EXCHANGE): after
// it each path names what the other one named, and at no moment is either path missing. 0, or
// the errno of the refusal; EINVAL or ENOSYS when the file system cannot exchange at all.
using FolderExchange = std::function<int(const QString& first, const QString& second)>;
int exchangeFolders(const QString& first, const QString& second);

// Whether a refusal of exchangeFolders means the file system cannot exchange folders at all.
bool exchangeUnsupported(int error);

// The name pattern of the staging folders the engine makes beside the installation folder
// `installDir`, for QTemporaryDir.
QString updateStagingTemplate(const QString& installDir);

// Removes what earlier updates left beside the installation folder: the staging folders of
// cycles that ended with the program, among them the old installation that a finished update
// keeps until the new program has started, and the folders set aside by older versions of the
// engine. Links are removed, never followed. Blocks for as long as the disk takes: run it on the
// thread pool.
int removeUpdateLeftovers(const QString& installDir);

} // namespace vandrel
