/*
 * Decides from a file's name, MIME type, size, kind and duration whether a room may queue it,
 * which service it goes to and how its pending send is shown. The routing function is the common
 * base: the preflight asks it once size, name and voice have passed, and the presentation choice
 * asks it after ruling out voice and image. Extensions are lower-cased before they are compared,
 * so the tables must hold lower-case entries.
 */
#include "state/room/room_file_rules.h"

#include <QStringList>

#include <array>
#include <utility>

namespace vandrel {

namespace {

struct RoomVideoFormat {
    const char* extension;
    const char* mime;
};

// The video types the video service takes, by extension, with the MIME type it is told.
constexpr std::array<RoomVideoFormat, 10> kRoomVideoFormats{{
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"3gp", "video/3gpp"},
    {"flv", "video/x-flv"},
    {"wmv", "video/x-ms-wmv"},
}};

// Text-like formats the document service does not convert; the user is asked to zip them.
const QStringList kRoomDocRefusedExtensions{
    QStringLiteral("txt"), QStringLiteral("md"),   QStringLiteral("csv"),
    QStringLiteral("tsv"), QStringLiteral("ods"),  QStringLiteral("html"),
    QStringLiteral("htm"), QStringLiteral("json"), QStringLiteral("rtf"),
};

// All parts must hold together. The MIME comparison is exact, while the extension ignores case; a
// missing duration fails before it is dereferenced, and 1 ms and kMaxVoiceDurationMs themselves
// both pass.
bool isRoomVoiceRecording(const LocalFile& file)
{
    return file.kind == LocalFile::kVoiceKind && file.mime == QLatin1String("audio/mp4")
           && roomFileExtension(file.name) == QLatin1String("m4a") && file.durationMs && *file.durationMs >= 1
           && *file.durationMs <= im_file_content::kMaxVoiceDurationMs;
}

} // namespace

QString roomFileExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "clip." has nothing after its dot and gives an empty string; "a.tar.GZ" gives "gz", and
    // ".mp4" gives "mp4".
    if (dot < 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

RoomFileRouting roomFileRouteOf(const QString& name, const QString& pickerMime)
{
    const QString extension = roomFileExtension(name);
    // The extension outranks the picker: "clip.MP4" becomes vod with "video/mp4" whatever
    // pickerMime says.
    for (const RoomVideoFormat& format : kRoomVideoFormats) {
        if (extension == QLatin1String(format.extension))
            return RoomFileRouting{RoomFileRoute::vod, QString::fromLatin1(format.mime)};
    }
    // Must stand before the picker check below, or "note.m4a" reported as "video/mp4" would be
    // refused as a video.
    if (extension == QLatin1String("m4a") || extension == QLatin1String("aac"))
        return RoomFileRouting{RoomFileRoute::doc, std::nullopt};
    if (extension == QLatin1String("m4v") || extension == QLatin1String("ts")
        || pickerMime.trimmed().toLower().startsWith(QLatin1String("video/")))
        return RoomFileRouting{RoomFileRoute::unsupportedVideo, std::nullopt};
    return RoomFileRouting{RoomFileRoute::doc, std::nullopt};
}

RoomFileRouting roomFileRouteOf(const LocalFile& file) { return roomFileRouteOf(file.name, file.mime); }

std::optional<RoomFileRejection> roomFilePreflight(const LocalFile& file)
{
    // The limit itself passes: 104857600 bytes go on, 104857601 are refused.
    if (file.size > kRoomFileMaxBytes)
        return RoomFileRejection{kRoomFileTooLargeText,
                                 QStringLiteral(" size=") + QString::number(file.size)};
    if (file.size <= 0)
        return RoomFileRejection{kRoomFileEmptyText, QStringLiteral(" reason=empty")};
    if (!isSafeImMediaDisplayName(file.name))
        return RoomFileRejection{kRoomFileBadNameText, QStringLiteral(" reason=invalid_name")};
    // Any kind that is set must pass the voice check, not just kVoiceKind; a file without a kind
    // skips it.
    if (file.kind && !isRoomVoiceRecording(file))
        return RoomFileRejection{kRoomFileBadVoiceText, QStringLiteral(" reason=invalid_voice")};
    const RoomFileRouting routing = roomFileRouteOf(file);
    if (routing.route == RoomFileRoute::unsupportedVideo)
        return RoomFileRejection{kRoomFileUnsupportedVideoText, QStringLiteral(" reason=unsupported_video")};
    if (routing.route == RoomFileRoute::doc) {
        // A name without an extension gives an empty string here, which is not in the list, so the
        // file passes.
        const QString extension = roomFileExtension(file.name);
        if (kRoomDocRefusedExtensions.contains(extension)) {
            return RoomFileRejection{QStringLiteral("文档服务暂不支持 .") + extension.toUpper()
                                         + QStringLiteral(" 文件，请压缩为 ZIP 后上传"),
                                     QStringLiteral(" reason=doc_service_format")};
        }
    }
    return std::nullopt;
}

ImMediaPresentationKind roomFilePresentationKind(const LocalFile& file)
{
    if (file.kind == LocalFile::kVoiceKind && isRoomVoiceRecording(file))
        return ImMediaPresentationKind::voice;
    const QString mime = file.mime.trimmed().toLower();
    // "image/" is six characters long, so a subtype must follow: "image/png" is an image, a bare
    // "image/" goes on to the route.
    if (mime.startsWith(QLatin1String("image/")) && mime.size() > 6)
        return ImMediaPresentationKind::image;
    if (roomFileRouteOf(file).isVod())
        return ImMediaPresentationKind::video;
    return ImMediaPresentationKind::file;
}

} // namespace vandrel
