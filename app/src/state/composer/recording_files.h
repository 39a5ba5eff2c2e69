#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace vandrel {

// A file of its own for a recording, created exclusively (mode 0600, owned) in `folder` under the
// name `nameFor` gives for the time; two recordings in the same instant take the next free
// millisecond. Empty when none could be made.
QString reservePrivateRecordingFile(const QString& folder, QDateTime when,
                                    const std::function<QString(const QDateTime&)>& nameFor);

// Deletes a recording's file if it is there; a failure is logged under `logTag`, never raised,
// since a leftover file is swept with the private folder at the next start.
void deletePrivateRecordingFile(const QString& path, const QString& logTag);

} // namespace vandrel
