/*
 * Claims a new private file for a recording by exclusive creation under a name built from the
 * time, and later deletes it, logging a failure to do so.
 */
#include "state/composer/recording_files.h"

#include "base/log/log.h"
#include "base/platform/private_temporary.h"

#include <QDir>
#include <QFile>

namespace vandrel {

QString reservePrivateRecordingFile(const QString& folder, QDateTime when,
                                    const std::function<QString(const QDateTime&)>& nameFor)
{
    if (folder.isEmpty())
        return {};
    // Sixteen names at most, so a run of taken names ends in an empty path.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QDir(folder).filePath(nameFor(when));
        PrivateFile made = createPrivateFileExclusively(path);
        if (made.outcome == PrivateFileCreation::created)
            return path;
        if (made.outcome == PrivateFileCreation::failed)
            return {};
        // One millisecond later, since voiceInputFileName and voiceMessageFileName give the same
        // name within a millisecond.
        when = when.addMSecs(1);
    }
    return {};
}

void deletePrivateRecordingFile(const QString& path, const QString& logTag)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    QFile file(path);
    if (!file.remove())
        Log::w(logTag,
               QStringLiteral("recording delete error (QFileDevice::FileError %1)").arg(file.error()));
}

} // namespace vandrel
