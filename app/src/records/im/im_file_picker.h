#pragma once

#include "records/im/attachment_rules.h"
#include "records/im/local_file.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vandrel {

// One file as the platform's open-files panel hands it over: its path and, when the panel
// knows it, its length.
struct ImPickedEntry {
    QString path;
    std::optional<qint64> reportedSize;

    friend bool operator==(const ImPickedEntry&, const ImPickedEntry&) = default;
};

// Opens the platform's open-files panel (multiple selection, no type filter, no initial folder,
// the platform's own button text) and answers the chosen files in the panel's order; empty
// when the user cancels. The view layer supplies it.
using ImOpenFilesPanel = std::function<QCoro::Task<QList<ImPickedEntry>>()>;

// A picked file whose length neither the panel reported nor the disk could tell.
class ImFileLengthError : public std::runtime_error {
public:
    ImFileLengthError();
};

// Turns the user's choice in the open-files panel into local files to send.
class ImSystemFilePicker {
public:
    explicit ImSystemFilePicker(ImOpenFilesPanel panel);

    // Entries without a path are dropped; the name is the path's last "/" segment, the size
    // the panel's or else the length on disk, the type mimeOfName of the name. Nothing picked
    // here is the application's own, so nothing is ever deleted after a send. A failure of the
    // panel or of a length read reaches the caller unchanged.
    QCoro::Task<QList<LocalFile>> pick() const;

    // pick() while the shared external-activity guard is held, so that the application's
    // losing focus to the panel is not taken for a return from the background, then the size
    // gate. Callers show kImFileTooLargeText when anything was rejected.
    QCoro::Task<ImFilePickResult> pickFiles() const;

private:
    ImOpenFilesPanel m_panel;
};

// The local files of the panel's entries (see ImSystemFilePicker::pick).
QList<LocalFile> localFilesFromPicked(const QList<ImPickedEntry>& entries);

} // namespace vandrel
