/*
 * Runs the open-files panel and turns its entries into local files, filling in names, MIME types
 * and missing lengths. pickFiles adds two steps around the same path: the shared resume guard runs
 * the picking task, and the size gate sorts the files once that task has finished.
 */
#include "records/im/im_file_picker.h"

#include "base/activity/external_activity_resume_guard.h"

#include <QFileInfo>

namespace vandrel {

namespace {

qint64 pickedLengthOnDisk(const QString& path)
{
    // QFileInfo gives size 0 for a missing file, so without this test it would pass for an empty
    // one. The throw gives up the whole selection, not just this entry.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw ImFileLengthError();
    return info.size();
}

QCoro::Task<QList<LocalFile>> pickThroughPanel(ImOpenFilesPanel panel)
{
    const QList<ImPickedEntry> entries = co_await panel();
    co_return localFilesFromPicked(entries);
}

QCoro::Task<ImFilePickResult> pickAndGate(ImOpenFilesPanel panel)
{
    const QList<LocalFile> files =
        co_await ExternalActivityResumeGuard::shared().run(pickThroughPanel(std::move(panel)));
    co_return gateImFiles(files);
}

} // namespace

ImFileLengthError::ImFileLengthError()
    : std::runtime_error("the length of a picked file could not be read")
{
}

QList<LocalFile> localFilesFromPicked(const QList<ImPickedEntry>& entries)
{
    QList<LocalFile> files;
    for (const ImPickedEntry& entry : entries) {
        if (entry.path.isEmpty())
            continue;
        const QString name = entry.path.section(u'/', -1);
        // The test is for presence, not for value: a reported 0 is kept and the disk is not asked.
        const qint64 size = entry.reportedSize ? *entry.reportedSize : pickedLengthOnDisk(entry.path);
        files.append(LocalFile{.path = entry.path, .name = name, .size = size, .mime = mimeOfName(name)});
    }
    return files;
}

ImSystemFilePicker::ImSystemFilePicker(ImOpenFilesPanel panel)
    : m_panel(std::move(panel))
{
}

// The coroutine takes the panel by value and so owns a copy; the pending task does not depend on
// this picker staying alive.
QCoro::Task<QList<LocalFile>> ImSystemFilePicker::pick() const { return pickThroughPanel(m_panel); }

QCoro::Task<ImFilePickResult> ImSystemFilePicker::pickFiles() const { return pickAndGate(m_panel); }

} // namespace vandrel
