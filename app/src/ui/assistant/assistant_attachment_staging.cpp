/*
 * Takes files from a drop or the system picker to the controller's attachments. For a drop,
 * droppedLocalFiles turns addresses into measured files, which a caller can pass to
 * stageAssistantAttachments; the picker path calls that staging function itself, so the size and
 * slot limits are applied in one place. The coroutines suspend while the picker is open or the
 * disk is read, so the controller is held by a QPointer and tested again after the wait.
 */
#include "ui/assistant/assistant_attachment_staging.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"
#include "state/assistant/assistant_controller.h"

#include <QFileInfo>

namespace vandrel {

namespace {

const QString kStagingTag = QStringLiteral("assistant_attach");

struct DroppedEntry {
    QString path;
    // Empty marks an entry that droppedLocalFiles leaves out; a readable file of 0 bytes has the
    // size 0 and stays in.
    std::optional<qint64> size;
};

QList<DroppedEntry> measureDropped(const QStringList& paths)
{
    QList<DroppedEntry> entries;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        entries.append(DroppedEntry{
            .path = path,
            .size = info.isFile() && info.isReadable() ? std::optional<qint64>(info.size()) : std::nullopt});
    }
    return entries;
}

} // namespace

std::optional<QString> stageAssistantAttachments(AssistantController& controller,
                                                 const QList<LocalFile>& files)
{
    if (!controller.canOfferAttachmentUpload())
        return kAssistantAttachmentsUnsupportedText;
    const ImFilePickResult gated = gateImFiles(files);
    // Clamped because mid() takes a length of -1 as "up to the end", which would pass on files
    // that have no slot. With 2 slots free and 3 accepted files, the first 2 are staged and the
    // slots notice is returned, unless an oversized file claims the notice.
    const int free = std::max(0, controller.remainingAttachmentSlots());
    const QList<LocalFile> taken = gated.accepted.mid(0, free);
    if (!taken.isEmpty())
        guardedStart(controller.addAttachments(taken), "assistant_attach.stage");
    if (!gated.rejected.isEmpty())
        return kAssistantAttachmentTooLargeText;
    if (gated.accepted.size() > free)
        return kAssistantAttachmentSlotsText;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>>
pickAssistantAttachments(QPointer<AssistantController> controller,
                         std::function<QCoro::Task<ImFilePickResult>()> pickFiles)
{
    if (!controller)
        co_return std::nullopt;
    // Stands outside the try blocks, so an exception raised here reaches the awaiting caller and
    // does not become the picker text.
    if (!controller->canOfferAttachmentUpload())
        co_return kAssistantAttachmentsUnsupportedText;
    QList<LocalFile> files;
    bool failed = false;
    try {
        ImFilePickResult picked = co_await pickFiles();
        // The refused files are joined on again so that staging sees them and its notice can tell
        // of an oversized one.
        files = picked.accepted + picked.rejected;
    } catch (...) {
        failed = true;
        Log::w(kStagingTag,
               QStringLiteral("file picker failed (") + exceptionTypeName(std::current_exception()) + u')');
    }
    if (failed)
        co_return kAssistantPickerFailedText;
    // The controller may have gone while the picker was open.
    if (!controller)
        co_return std::nullopt;
    try {
        co_return stageAssistantAttachments(*controller, files);
    } catch (...) {
        Log::w(kStagingTag, QStringLiteral("staging picked files failed (")
                                + exceptionTypeName(std::current_exception()) + u')');
    }
    co_return kAssistantPickerFailedText;
}

QCoro::Task<QList<LocalFile>> droppedLocalFiles(QList<QUrl> urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        co_return QList<LocalFile>();
    const QList<DroppedEntry> entries = co_await runOnThreadPool([paths] { return measureDropped(paths); });
    QList<LocalFile> files;
    for (const DroppedEntry& entry : entries) {
        if (!entry.size)
            continue;
        const QString name = entry.path.section(u'/', -1);
        files.append(
            LocalFile{.path = entry.path, .name = name, .size = *entry.size, .mime = mimeOfName(name)});
    }
    co_return files;
}

} // namespace vandrel
