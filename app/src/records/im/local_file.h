#pragma once

#include "records/im/im_file_records.h"

#include <QString>

#include <optional>

namespace vandrel {

// A file the user picked, dropped, pasted or recorded, as the send paths carry it until it is
// uploaded. Only the application's own temporaries (a recording, a pasted image) are ever
// deleted by the sender; every other file belongs to the user.
struct LocalFile {
    static inline const QString kVoiceKind = QStringLiteral("voice");

    // Absolute path on disk.
    QString path;
    // The display and upload name.
    QString name;
    // Bytes, as known when the file was picked or produced.
    qint64 size = 0;
    QString mime;
    // "voice" for a recorded voice message; none for every other file.
    std::optional<QString> kind;
    // Length of a voice recording.
    std::optional<qint64> durationMs;
    // The application wrote this file itself for this send, and the sender deletes it once the
    // send ends, fails for good or is dropped.
    bool ownedSource = false;

    bool isVoice() const { return kind == kVoiceKind; }
    // How a pending send of this file is shown: a voice row only for a recording the receivers
    // will accept, an image for an "image/<subtype>" type, a video for a file bound for VOD,
    // otherwise a file card. Defined beside the attachment rules it follows.
    ImMediaPresentationKind presentationKind() const;

    friend bool operator==(const LocalFile&, const LocalFile&) = default;
};

} // namespace vandrel
