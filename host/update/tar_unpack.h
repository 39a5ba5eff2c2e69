#pragma once

#include "host/update/tar_archive.h"

#include <QString>

#include <functional>
#include <memory>

namespace vandrel {

// How the bytes of unpacked files reach the disk: ::write's contract (the count written, or -1
// with errno set). Tests stand in a disk that fills up.
using TarFileWrite = std::function<qint64(int fd, const char* data, qint64 size)>;

struct TarUnpackOptions {
    // The fraction of the listed file bytes written so far; called on the unpacking thread.
    std::function<void(double)> progress;
    TarFileWrite write; // empty: ::write
};

struct TarUnpackResult {
    // `refused`: the archive is broken or asks for something it may not; `diskFull`: the
    // archive was fine but the disk or the user's quota ran out while it was written.
    enum class Failure { none, refused, diskFull };
    Failure failure = Failure::none;
    QString error;

    bool ok() const { return failure == Failure::none; }
};

// Opens the archive's tar stream from its beginning; none when it cannot be opened.
using TarSourceOpener = std::function<std::unique_ptr<ArchiveByteSource>()>;

// Lists the archive and, only when every entry is acceptable, reads it a second time and writes
// it into `destination`, an empty folder. Blocks for as long as the writing takes: callers on
// the UI thread run it on the thread pool.
TarUnpackResult extractTarArchive(const TarSourceOpener& open, const QString& destination,
                                  const TarUnpackOptions& options = {});

// The same for the gzip tar archive at `archivePath`.
TarUnpackResult extractTarGzArchive(const QString& archivePath, const QString& destination,
                                    const TarUnpackOptions& options = {});

} // namespace vandrel
