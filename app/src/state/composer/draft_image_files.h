#pragma once

#include "base/clock.h"
#include "records/composer/image_signature.h"
#include "records/im/local_file.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

class QFile;

namespace vandrel {

// Images that reach the composer from outside (pasted bytes, image files pasted or dropped onto
// the room) become files of the application's own before they are staged: in its private
// temporary folder, each created exclusively with mode 0600, and marked as owned, so the send
// deletes them once it ends and the next start sweeps up what was never sent.

inline constexpr qint64 kImDraftImageSizeLimit = 104857600; // 100 MiB

// Pasted bytes over the limit.
class ImClipboardImageTooLargeException : public std::runtime_error {
public:
    ImClipboardImageTooLargeException();
};

enum class ImDraftImageCopyStatus { copied, unsupported, tooLarge, unreadable };

struct ImDraftImageCopyResult {
    ImDraftImageCopyStatus status = ImDraftImageCopyStatus::unreadable;
    // Only for `copied`.
    std::optional<LocalFile> file;
};

// Where the files go and what time it is; the private temporary folder and the process clock
// unless a test gives others.
struct DraftImageFileSettings {
    std::function<QString()> temporaryDirectory;
    Clock* clock = nullptr;
};

// Writes pasted image bytes to "im-paste-<microseconds>.<ext>", named "image-<microseconds>.<ext>".
// None when the bytes are no recognised image or cannot be written (nothing is left behind);
// throws ImClipboardImageTooLargeException for more than kImDraftImageSizeLimit bytes.
QCoro::Task<std::optional<LocalFile>> writeImClipboardImageBytes(QByteArray bytes,
                                                                 DraftImageFileSettings settings = {});

// Copies the image file at `path` to "im-draft-<id>.<ext>", id being the microseconds, the
// process id and a process-wide counter, named "image-<id>.<ext>". Never fails: a blank or
// missing path is unreadable, a larger file tooLarge, a file of no recognised format
// unsupported, and a copy that differs from its source in size or format (the source changed
// meanwhile) unreadable; none of them leaves a file behind. Reads and writes on the thread
// pool.
QCoro::Task<ImDraftImageCopyResult> copyImImageToOwnedDraft(QString path,
                                                            DraftImageFileSettings settings = {});

enum class DraftImageStreamOutcome { copied, tooLarge, failed };

// Copies `source` (open for reading) into `destination` (open for writing) in chunks, stopping
// as soon as more than `maxBytes` were read; the destination is flushed to the disk. Blocking.
DraftImageStreamOutcome streamImDraftImageFileWithLimit(QFile& source, QFile& destination,
                                                        qint64 maxBytes = kImDraftImageSizeLimit);

// The id of a draft copy: microseconds since the epoch, the process id and the counter value.
QString imDraftImageId(qint64 epochMicros, qint64 processId, quint64 counter);

} // namespace vandrel
