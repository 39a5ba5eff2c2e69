#pragma once

#include "records/im/im_file_records.h"
#include "records/im/local_file.h"

#include <QString>

#include <optional>

namespace vandrel {

// What a room checks of a file before it queues it, and which service the file goes to: the
// document service, the video service (a known video type), or nowhere (a video type the
// video service cannot take). Pure rules; nothing here touches the disk.

enum class RoomFileRoute { doc, vod, unsupportedVideo };

struct RoomFileRouting {
    RoomFileRoute route = RoomFileRoute::doc;
    // The canonical MIME type of a video for the video service.
    std::optional<QString> videoMime;

    bool isVod() const { return route == RoomFileRoute::vod; }
};

inline constexpr qint64 kRoomFileMaxBytes = 104857600;

// The part of `name` after its last ".", lower-cased; empty without one or when it ends the name.
QString roomFileExtension(const QString& name);

// Known video extensions go to the video service; "m4a" and "aac" stay documents whatever the
// picker said; "m4v", "ts" and any other file the picker called a video are not sent.
RoomFileRouting roomFileRouteOf(const QString& name, const QString& pickerMime = {});
RoomFileRouting roomFileRouteOf(const LocalFile& file);

// Why a file may not be sent: the text the user sees and the detail of the log line.
struct RoomFileRejection {
    QString text;
    QString logDetail;

    friend bool operator==(const RoomFileRejection&, const RoomFileRejection&) = default;
};

// The first rule `file` breaks, in this order: the 100 MiB limit, emptiness, a name unfit to
// show, a voice recording that is not one, a video type that cannot be sent, and a document
// type the document service refuses. None when the file may be queued.
std::optional<RoomFileRejection> roomFilePreflight(const LocalFile& file);

// How the pending send of `file` is shown.
ImMediaPresentationKind roomFilePresentationKind(const LocalFile& file);

inline const QString kRoomFileTooLargeText = QStringLiteral("文件超过 100MB 限制");
inline const QString kRoomFileEmptyText = QStringLiteral("文件为空，无法发送");
inline const QString kRoomFileBadNameText = QStringLiteral("文件名无效，请重命名后重试");
inline const QString kRoomFileBadVoiceText = QStringLiteral("语音文件无效，请重新录制");
inline const QString kRoomFileUnsupportedVideoText = QStringLiteral("暂不支持该视频格式");

} // namespace vandrel
