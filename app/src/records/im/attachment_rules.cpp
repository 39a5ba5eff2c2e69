/*
 * Judges an outgoing file by its name, reported type, size and duration alone, without opening it.
 * The lower-cased extension drives most answers: it is looked up in constant tables for the MIME
 * type, the video format and the document refusals. imSendPreflightError chains the single checks
 * and then asks routeImUpload for the service, which decides whether the document-format check
 * applies. In the checks that return an optional text, none means the file passes.
 * LocalFile::presentationKind reuses the voice check and the route to choose how the file is
 * shown.
 */
#include "records/im/attachment_rules.h"

#include "records/wire_rules.h"

#include <QHash>
#include <QSet>

namespace vandrel {

namespace {

const QString kOctetStreamMime = QStringLiteral("application/octet-stream");
const QString kVoiceMime = QStringLiteral("audio/mp4");
// Lower case and without the dot, because it is compared with the result of imFileExtension.
const QString kVoiceExtension = QStringLiteral("m4a");

// Extension -> canonical format the video service is told about.
const QHash<QString, ImVideoFormat>& videoFormatTable()
{
    // Keys must be lower case: lookups are case-sensitive and routeImUpload passes a lower-cased
    // extension. The values matter too, since isCanonicalImVideoMime accepts exactly the types
    // listed here.
    static const QHash<QString, ImVideoFormat> table = {
        {QStringLiteral("mp4"), {QStringLiteral("video/mp4"), QStringLiteral("mp4")}},
        {QStringLiteral("mov"), {QStringLiteral("video/quicktime"), QStringLiteral("mov")}},
        {QStringLiteral("avi"), {QStringLiteral("video/x-msvideo"), QStringLiteral("avi")}},
        {QStringLiteral("mkv"), {QStringLiteral("video/x-matroska"), QStringLiteral("mkv")}},
        {QStringLiteral("webm"), {QStringLiteral("video/webm"), QStringLiteral("webm")}},
        {QStringLiteral("mpeg"), {QStringLiteral("video/mpeg"), QStringLiteral("mpeg")}},
        {QStringLiteral("mpg"), {QStringLiteral("video/mpeg"), QStringLiteral("mpeg")}},
        {QStringLiteral("3gp"), {QStringLiteral("video/3gpp"), QStringLiteral("3gp")}},
        {QStringLiteral("flv"), {QStringLiteral("video/x-flv"), QStringLiteral("flv")}},
        {QStringLiteral("wmv"), {QStringLiteral("video/x-ms-wmv"), QStringLiteral("wmv")}},
    };
    return table;
}

const QHash<QString, QString>& mimeByExtensionTable()
{
    // This table only names types and has no say in routing. A video format added here alone would
    // still not go to the video service; that takes a row in videoFormatTable, and the two should
    // give the same type for an extension.
    static const QHash<QString, QString> table = {
        // Office documents.
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("ods"), QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")},
        {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
        {QStringLiteral("pptx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
        // Text and data.
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("md"), QStringLiteral("text/markdown")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("tsv"), QStringLiteral("text/tab-separated-values")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        // Images.
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        // Audio.
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral("aac"), QStringLiteral("audio/aac")},
        {QStringLiteral("flac"), QStringLiteral("audio/flac")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("amr"), QStringLiteral("audio/amr")},
        // Video.
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
        {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
        {QStringLiteral("wmv"), QStringLiteral("video/x-ms-wmv")},
        {QStringLiteral("flv"), QStringLiteral("video/x-flv")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mpeg"), QStringLiteral("video/mpeg")},
        {QStringLiteral("mpg"), QStringLiteral("video/mpeg")},
        {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},
        // Archives and packages.
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("rar"), QStringLiteral("application/vnd.rar")},
        {QStringLiteral("7z"), QStringLiteral("application/x-7z-compressed")},
        {QStringLiteral("tar"), QStringLiteral("application/x-tar")},
        {QStringLiteral("gz"), QStringLiteral("application/gzip")},
        {QStringLiteral("apk"), QStringLiteral("application/vnd.android.package-archive")},
    };
    return table;
}

// Formats the document service turns away; the user is asked to zip them.
const QSet<QString>& docServiceRefusedExtensions()
{
    // Matched by extension only, so a row in the MIME table is not needed: "rtf" is refused here
    // although mimeOfName gives it the octet-stream fallback.
    static const QSet<QString> refused = {
        QStringLiteral("txt"), QStringLiteral("md"),   QStringLiteral("csv"),
        QStringLiteral("tsv"), QStringLiteral("ods"),  QStringLiteral("html"),
        QStringLiteral("htm"), QStringLiteral("json"), QStringLiteral("rtf"),
    };
    return refused;
}

// The extension as written in the name (its letter case kept), by the same rule as
// imFileExtension.
QString rawExtensionOf(const QString& name)
{
    // The last dot decides, so "backup.tar.gz" gives "gz". A name without a dot, an empty name and
    // one such as "report." give an empty string.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

ImMediaRoute documentRoute() { return ImMediaRoute{.route = ImUploadRoute::doc}; }

ImMediaRoute unsupportedVideoRoute()
{
    // The text has to be set together with the route: imSendPreflightError returns it as its
    // answer, and an unset one would read as "no error" and let the video through.
    return ImMediaRoute{.route = ImUploadRoute::unsupportedVideo, .rejectionText = kImUnsupportedVideoText};
}

} // namespace

QString imFileExtension(const QString& name) { return rawExtensionOf(name).toLower(); }

QString mimeOfName(const QString& name)
{
    const QString extension = imFileExtension(name);
    if (extension.isEmpty())
        return kOctetStreamMime;
    return mimeByExtensionTable().value(extension, kOctetStreamMime);
}

ImFilePickResult gateImFiles(const QList<LocalFile>& files)
{
    ImFilePickResult result;
    for (const LocalFile& file : files) {
        // Only the upper bound is tested: 104857600 bytes pass and 104857601 do not. An empty file
        // is accepted here too and is turned away later by imSendPreflightError.
        if (file.size <= kImFileSizeLimit)
            result.accepted.append(file);
        else
            result.rejected.append(file);
    }
    return result;
}

std::optional<ImVideoFormat> imVideoFormatOfExtension(const QString& extension)
{
    // The extension is not lower-cased here, so "MP4" finds nothing; callers pass the result of
    // imFileExtension.
    const auto found = videoFormatTable().constFind(extension);
    if (found == videoFormatTable().constEnd())
        return std::nullopt;
    return *found;
}

bool isCanonicalImVideoMime(const QString& mime)
{
    // Iterating a QHash visits its values, so this compares against each format's type and not the
    // extension keys. The comparison is exact: "Video/MP4" is not canonical.
    for (const ImVideoFormat& format : videoFormatTable()) {
        if (format.mime == mime)
            return true;
    }
    return false;
}

ImMediaRoute routeImUpload(const QString& name, const QString& pickerMime)
{
    const QString extension = imFileExtension(name);
    // A known extension settles the route before the picker's type is read: "clip.mpg" goes to the
    // video service as "video/mpeg" with "mpeg", even if the picker reported something else.
    if (const std::optional<ImVideoFormat> format = imVideoFormatOfExtension(extension)) {
        return ImMediaRoute{
            .route = ImUploadRoute::vod, .videoMime = format->mime, .videoExtension = format->extension};
    }
    // Must come before the picker check below: a recording named "a.m4a" but reported as
    // "video/mp4" would otherwise be refused as an unsupported video.
    if (extension == QLatin1String("m4a") || extension == QLatin1String("aac"))
        return documentRoute();
    // Refused by name alone, so these do not slip through as documents when the picker reports no
    // type.
    if (extension == QLatin1String("m4v") || extension == QLatin1String("ts"))
        return unsupportedVideoRoute();
    // Reached only by names not settled above, and the picker's type is normalised first:
    // "clip.xyz" reported as " Video/Foo" is refused. The same holds for a "notes.pdf" reported as
    // a video.
    if (imTrimmed(pickerMime).toLower().startsWith(QLatin1String("video/")))
        return unsupportedVideoRoute();
    return documentRoute();
}

ImMediaRoute routeImLocalFile(const LocalFile& file) { return routeImUpload(file.name, file.mime); }

std::optional<QString> imFileNamePreflightError(const LocalFile& file)
{
    if (isSafeImMediaDisplayName(file.name))
        return std::nullopt;
    return kImFileNameInvalidText;
}

std::optional<QString> imVoicePreflightError(const LocalFile& file)
{
    // No kind means the file makes no claim to be a voice recording, so an ordinary "song.m4a" is
    // not held to the voice rules.
    if (!file.kind)
        return std::nullopt;
    // The duration is tested for presence before it is dereferenced, so keep that order. The type
    // must match exactly while the extension is lower-cased first: "rec.M4A" can pass, "Audio/MP4"
    // cannot. A duration of 0 fails and one of exactly kMaxVoiceDurationMs passes.
    const bool acceptable = *file.kind == LocalFile::kVoiceKind && file.mime == kVoiceMime
                            && imFileExtension(file.name) == kVoiceExtension && file.durationMs
                            && *file.durationMs >= 1
                            && *file.durationMs <= im_file_content::kMaxVoiceDurationMs;
    if (acceptable)
        return std::nullopt;
    return kImVoiceInvalidText;
}

std::optional<QString> docServiceUploadPreflightError(const QString& name)
{
    if (!docServiceRefusedExtensions().contains(imFileExtension(name)))
        return std::nullopt;
    return QStringLiteral("文档服务暂不支持 .") + rawExtensionOf(name).toUpper()
           + QStringLiteral(" 文件，请压缩为 ZIP 后上传");
}

std::optional<QString> imSendPreflightError(const LocalFile& file)
{
    if (file.size > kImFileSizeLimit)
        return kImFileTooLargeText;
    // Catches a negative size as well as zero.
    if (file.size < 1)
        return kImFileEmptyText;
    if (std::optional<QString> error = imFileNamePreflightError(file))
        return error;
    // Checked before the route, so a file that claims to be a voice but is named "rec.mp4" gets
    // the voice text instead of going on as a video.
    if (std::optional<QString> error = imVoicePreflightError(file))
        return error;
    const ImMediaRoute route = routeImLocalFile(file);
    if (route.route == ImUploadRoute::unsupportedVideo)
        return route.rejectionText;
    // The refused formats concern the document service only; a file bound for the video service
    // skips this and passes.
    if (route.route == ImUploadRoute::doc)
        return docServiceUploadPreflightError(file.name);
    return std::nullopt;
}

ImMediaPresentationKind LocalFile::presentationKind() const
{
    // The preflight returns none for a good recording, hence the negation. A voice that fails it
    // falls through to the checks below: "rec.m4a" of type "audio/mp4" with a duration of 0 ends
    // up as a plain file.
    if (isVoice() && !imVoicePreflightError(*this))
        return ImMediaPresentationKind::voice;
    const QString normalisedMime = imTrimmed(mime).toLower();
    // "image/" is 6 characters long, so a type with nothing after the slash does not count as an
    // image. The reported type is asked before the name, so "a.mp4" reported as "image/png" is
    // shown as an image.
    if (normalisedMime.startsWith(QLatin1String("image/")) && normalisedMime.size() > 6)
        return ImMediaPresentationKind::image;
    // Only videos the video service takes are shown as video; an unsupported one such as "a.m4v"
    // is presented as a file.
    if (routeImLocalFile(*this).route == ImUploadRoute::vod)
        return ImMediaPresentationKind::video;
    return ImMediaPresentationKind::file;
}

} // namespace vandrel
