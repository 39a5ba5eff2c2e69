/*
 * Decides whether a file goes to the document service or to video storage, checks it first, and
 * turns failures into text for the user. Routing and name checks need no file access and come
 * first; the length probe follows, and one of two injected upload functions then does the
 * transfer. A video result is checked against the measured length before it is handed back. The
 * text functions at the end take whatever exception such an upload threw and map it to one
 * sentence, logging failures that have no specific text of their own where they fall through.
 */
#include "net/upload/im_media_upload_client.h"

#include "base/log/log.h"
#include "records/im/im_errors.h"
#include "records/wire_rules.h"

#include <QFileInfo>

namespace vandrel {

namespace {

const QString kMediaUploadLogTag = QStringLiteral("im-upload");
const QString kMediaStageRoute = QStringLiteral("route");
const QString kMediaStagePreflight = QStringLiteral("preflight");
const QString kMediaStageVod = QStringLiteral("vod");
constexpr qsizetype kMediaMaxNameCodePoints = 255;

// Built from the code and stage alone, so neither a file name nor a path gets into logs or
// exception texts.
QString describeMediaFailure(const QString& code, const QString& stage)
{
    return QStringLiteral("code=%1 stage=%2 ambiguous=false").arg(code, stage);
}

// Codes without a sentence of their own, such as a wrong storage kind or a length drift after a
// video upload, give none, and the caller falls back to the general failure text.
std::optional<QString> mediaRefusalText(const QString& code)
{
    namespace codes = im_media_code;
    if (code == codes::kUnsupportedVideo)
        return kImUnsupportedVideoText;
    if (code == codes::kNameEmpty)
        return QStringLiteral("文件名为空，无法发送");
    if (code == codes::kNameTooLong)
        return QStringLiteral("文件名过长，请重命名后重试");
    if (code == codes::kMissingFile)
        return QStringLiteral("本机文件无法读取，请重新选择");
    if (code == codes::kEmpty)
        return kImFileEmptyText;
    if (code == codes::kSizeDrift)
        return QStringLiteral("文件在发送前被修改，请重新选择");
    if (code == codes::kTooLarge)
        return kImFileTooLargeText;
    return std::nullopt;
}

QCoro::Task<ImFileUploadResult> routeMediaUpload(ImDocumentUploadLeg documentLeg, ImVideoUploadLeg videoLeg,
                                                 ImFileLengthProbe lengthProbe, QString filePath,
                                                 QString fileName, QString mime, qint64 expectedSize,
                                                 ImUploadProgressCallback onProgress,
                                                 std::optional<ImUploadCancelToken> cancelToken)
{
    namespace codes = im_media_code;
    const ImMediaRoute route = routeImUpload(fileName, mime);
    // Thrown before the probe runs, so a refused type or name costs no file access.
    if (std::optional<ImMediaUploadException> refusal = imMediaPreflightError(route, fileName))
        throw *refusal;

    const qint64 length = co_await lengthProbe(filePath);
    // The probe reports a missing file as a negative length, so this test has to precede the
    // others; otherwise -1 would be taken for a changed size.
    if (length < 0)
        throw ImMediaUploadException(codes::kMissingFile, kMediaStagePreflight);
    if (length == 0)
        throw ImMediaUploadException(codes::kEmpty, kMediaStagePreflight);
    // The file must still have the size the caller recorded: 1000 expected and 1200 found is
    // refused as drift. Coming before the limit check, this also decides the code for a file that
    // has both changed and grown too large.
    if (length != expectedSize)
        throw ImMediaUploadException(codes::kSizeDrift, kMediaStagePreflight);
    if (length > kImFileSizeLimit)
        throw ImMediaUploadException(codes::kTooLarge, kMediaStagePreflight);

    if (route.route == ImUploadRoute::doc) {
        // The document leg is not given the measured length, so the result below combines its id
        // and address with the length from the probe. Moving the callback and token is fine here
        // because this branch returns.
        const DocUploadResult stored =
            co_await documentLeg(filePath, fileName, mime, std::move(onProgress), std::move(cancelToken));
        co_return ImFileUploadResult::doc(stored.docId, length, stored.url);
    }

    // The video leg gets the type chosen by routing, not the caller's mime; it is an empty string
    // when routing named none.
    ImFileUploadResult stored = co_await videoLeg(filePath, fileName, route.videoMime.value_or(QString()),
                                                  length, std::move(onProgress), std::move(cancelToken));
    // The leg is injected, so its answer is checked: a result of another storage kind is refused
    // even though the leg reported success.
    if (stored.storage != ImFileStorage::vod)
        throw ImMediaUploadException(codes::kVodLegWrongStorage, kMediaStageVod);
    // With 5000 bytes measured and 4096 reported as uploaded, the result is dropped and a length
    // drift is thrown.
    if (stored.uploadedBytes != length)
        throw ImMediaUploadException(codes::kLengthDrift, kMediaStageVod);
    co_return stored;
}

} // namespace

// The base class is initialised first and reads both strings, so they may be moved into the
// members only afterwards.
ImMediaUploadException::ImMediaUploadException(QString code, QString stage)
    : std::runtime_error(
        QStringLiteral("ImMediaUploadException(%1)").arg(describeMediaFailure(code, stage)).toStdString())
    , m_code(std::move(code))
    , m_stage(std::move(stage))
{
}

QString ImMediaUploadException::safeDiagnostic() const { return describeMediaFailure(m_code, m_stage); }

QString ImMediaUploadException::toString() const
{
    return QStringLiteral("ImMediaUploadException(%1)").arg(safeDiagnostic());
}

QCoro::Task<qint64> probeImFileLength(QString path)
{
    const QFileInfo info(path);
    // A directory counts as missing and gives -1, while an existing empty file gives 0; the caller
    // reports the two differently.
    co_return info.exists() && info.isFile() ? info.size() : -1;
}

std::optional<ImMediaUploadException> imMediaPreflightError(const ImMediaRoute& route,
                                                            const QString& fileName)
{
    // The route is judged before the name, so an unsupported video with a blank name is still
    // reported as unsupported.
    if (route.route == ImUploadRoute::unsupportedVideo)
        return ImMediaUploadException(im_media_code::kUnsupportedVideo, kMediaStageRoute);
    if (imTrimmed(fileName).isEmpty())
        return ImMediaUploadException(im_media_code::kNameEmpty, kMediaStagePreflight);
    // The whole name is counted, with its outer blanks, in code points: 255 pass and 256 are
    // refused. A character stored as a surrogate pair counts once.
    if (codePointCount(fileName) > kMediaMaxNameCodePoints)
        return ImMediaUploadException(im_media_code::kNameTooLong, kMediaStagePreflight);
    return std::nullopt;
}

ImMediaUploadClient::ImMediaUploadClient(ImDocumentUploadLeg documentLeg, ImVideoUploadLeg videoLeg,
                                         ImFileLengthProbe lengthProbe)
    : m_documentLeg(std::move(documentLeg))
    , m_videoLeg(std::move(videoLeg))
    , m_lengthProbe(std::move(lengthProbe))
{
}

ImDocumentUploadLeg ImMediaUploadClient::documentLegOf(const DocUploadClient& client)
{
    // Not a coroutine: the client's upload copies its settings into the task it returns, so
    // the leg needs the client only while it starts an upload.
    return [client = &client](QString filePath, QString fileName, QString mime,
                              ImUploadProgressCallback onProgress,
                              std::optional<ImUploadCancelToken> cancelToken) {
        // The leg keeps a plain pointer, so the client must still exist whenever the leg is
        // called.
        return client->upload(std::move(filePath), std::move(fileName), std::move(mime),
                              std::move(onProgress), std::move(cancelToken));
    };
}

QCoro::Task<ImFileUploadResult>
ImMediaUploadClient::upload(QString filePath, QString fileName, QString mime, qint64 expectedSize,
                            ImUploadProgressCallback onProgress,
                            std::optional<ImUploadCancelToken> cancelToken) const
{
    // Both legs and the probe are copied into the coroutine, so the task does not refer back to
    // this object.
    return routeMediaUpload(m_documentLeg, m_videoLeg, m_lengthProbe, std::move(filePath),
                            std::move(fileName), std::move(mime), expectedSize, std::move(onProgress),
                            std::move(cancelToken));
}

QString imMediaUploadFailureText(const std::exception& error)
{
    // Own refusals and document failures are recognised by type first; the general upload failure
    // comes after them.
    if (const auto* refusal = dynamic_cast<const ImMediaUploadException*>(&error)) {
        if (std::optional<QString> text = mediaRefusalText(refusal->code()))
            return *text;
        return kImUploadFailedText;
    }
    if (dynamic_cast<const DocUploadException*>(&error))
        return docUploadFailureText(error);
    if (const ImUploadFailure* failure = ImUploadFailure::of(error)) {
        // An ambiguous outcome gets its own text, since the file may have arrived and a plain
        // failure message would mislead.
        if (failure->ambiguous())
            return kImUploadAmbiguousText;
        Log::w(kMediaUploadLogTag, QStringLiteral("upload failed ") + failure->safeDiagnostic());
        return kImUploadFailedText;
    }
    Log::w(kMediaUploadLogTag, QStringLiteral("unexpected failure ") + imUploadUnknownFailureTag(error));
    return kImUploadFailedText;
}

QString imMediaUploadFailureText(std::exception_ptr error)
{
    try {
        // The pointer must hold an exception, as std::rethrow_exception requires. Rethrowing gives
        // access to its type; anything not derived from std::exception gets the general text.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return imMediaUploadFailureText(caught);
    } catch (...) {
        Log::w(kMediaUploadLogTag, QStringLiteral("unexpected failure ") + imUploadUnknownFailureTag(error));
        return kImUploadFailedText;
    }
}

} // namespace vandrel
