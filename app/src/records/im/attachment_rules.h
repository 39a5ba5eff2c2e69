#pragma once

#include "records/im/im_file_records.h"
#include "records/im/local_file.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The rules a picked, dropped, pasted or recorded file meets before anything goes over the
// wire: the 100 MiB gate, the route to the document service or to VOD, the name, voice and
// document-format checks with the texts the user sees, and the MIME type by extension. All of
// them are pure: the same file gives the same answer, and nothing is read from disk.

// The largest file a room accepts; a file of exactly this size is allowed.
inline constexpr qint64 kImFileSizeLimit = 104857600; // 100 MiB

// The part of `name` after its last ".", lower-cased; empty when there is no "." or the name
// ends with one. A leading dot counts (".mp4" gives "mp4"); path separators are not looked at.
QString imFileExtension(const QString& name);

// The MIME type of the extension of `name`; "application/octet-stream" for none or one not in
// the table.
QString mimeOfName(const QString& name);

// Picked files split by the size gate, each list in the order of the input.
struct ImFilePickResult {
    QList<LocalFile> accepted;
    QList<LocalFile> rejected;

    friend bool operator==(const ImFilePickResult&, const ImFilePickResult&) = default;
};

// Files of at most kImFileSizeLimit bytes are accepted, the others rejected. Callers show
// kImFileTooLargeText when anything was rejected.
ImFilePickResult gateImFiles(const QList<LocalFile>& files);

// Which upload service a file goes to.
enum class ImUploadRoute {
    doc,              // the document service
    vod,              // the video service
    unsupportedVideo, // a video that is not sent at all
};

// One row of the video-format table: what the video service is told about a video.
struct ImVideoFormat {
    QString mime;
    // What the video service receives as the video type.
    QString extension;

    friend bool operator==(const ImVideoFormat&, const ImVideoFormat&) = default;
};

// Where one file goes. The video fields are set only for `vod`, the rejection text only for
// `unsupportedVideo`.
struct ImMediaRoute {
    ImUploadRoute route = ImUploadRoute::doc;
    std::optional<QString> videoMime;
    std::optional<QString> videoExtension;
    std::optional<QString> rejectionText;

    friend bool operator==(const ImMediaRoute&, const ImMediaRoute&) = default;
};

// The canonical video format of a lower-case extension, or none when the video service does
// not take it ("mpg" gives video/mpeg with the extension "mpeg").
std::optional<ImVideoFormat> imVideoFormatOfExtension(const QString& extension);

// Whether `mime` is one of the canonical video types of the format table, exactly as written
// there: the only types the video service is ever sent.
bool isCanonicalImVideoMime(const QString& mime);

// The route of a file by its name and, for names that say nothing, the MIME type its picker or
// drop source reported. A known video extension goes to VOD; "m4a" and "aac" are audio
// documents whatever the picker says; "m4v", "ts" and any other video the table does not know
// are refused, so the video service never sees a format it cannot transcode.
ImMediaRoute routeImUpload(const QString& name, const QString& pickerMime = QString());
ImMediaRoute routeImLocalFile(const LocalFile& file);

// The texts the room's send path shows for a file it refuses.
inline const QString kImFileTooLargeText = QStringLiteral("文件超过 100MB 限制");
inline const QString kImFileEmptyText = QStringLiteral("文件为空，无法发送");
inline const QString kImFileNameInvalidText = QStringLiteral("文件名无效，请重命名后重试");
inline const QString kImVoiceInvalidText = QStringLiteral("语音文件无效，请重新录制");
inline const QString kImUnsupportedVideoText = QStringLiteral("暂不支持该视频格式");

// kImFileNameInvalidText unless the name is safe to show and to use as a file name.
std::optional<QString> imFileNamePreflightError(const LocalFile& file);

// For a file that claims a kind: kImVoiceInvalidText unless it is a voice recording the
// receivers accept ("voice", exactly "audio/mp4", an ".m4a" name, 1 to 60000 ms). A file
// without a kind always passes.
std::optional<QString> imVoicePreflightError(const LocalFile& file);

// The document service refuses a few plain-text and markup formats outright; for those the
// user is asked to zip the file ("文档服务暂不支持 .JSON 文件，请压缩为 ZIP 后上传").
std::optional<QString> docServiceUploadPreflightError(const QString& name);

// What the room's send path checks before it queues an upload, stopping at the first
// refusal: the size gate, an empty file, the name, the voice recording, the route, and for
// documents the document format.
std::optional<QString> imSendPreflightError(const LocalFile& file);

} // namespace vandrel
