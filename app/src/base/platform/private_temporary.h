#pragma once

#include <QString>

#include <memory>

class QFile;

namespace vandrel {

// Files the application makes for the user's sends (recordings, pasted and dropped images,
// screenshots, photos) live in its private temporary folder (AppPaths::temporary(), mode 0700,
// made by this process alone) and are created there exclusively with mode 0600: a name that is
// taken is never reused or opened through a link, so no other program can have placed or
// redirected it. What such a file leaves behind when the application ends before its send is
// removed at the next start (sweepStaleTemporaryFolders).

// How an exclusive creation ended.
enum class PrivateFileCreation {
    created,
    nameTaken, // something of that name exists already: build another name
    failed,    // any other failure of the file system
};

struct PrivateFile {
    PrivateFileCreation outcome = PrivateFileCreation::failed;
    // Open for writing (empty), only for `created`.
    std::unique_ptr<QFile> file;
};

// Creates the file at `path` exclusively (failing on anything that exists there, a link
// included) with mode 0600, open for writing. Blocking only as far as one open() is.
PrivateFile createPrivateFileExclusively(const QString& path);

// The private temporary folders of earlier runs of the application under `parent` (the
// folder AppPaths::temporary() makes its folder in): every "vandrel-XXXXXX" folder of this
// user whose owning process has ended is removed with what it holds. The folder of this
// process and those of other running processes are kept. Answers how many were removed.
// Blocking: a folder listing and removals.
int sweepStaleTemporaryFoldersUnder(const QString& parent, const QString& keep);

// The same for the folder this process uses, run on the thread pool; never fails (a failure
// is logged under "temp").
void startStaleTemporaryFolderSweep();

} // namespace vandrel
