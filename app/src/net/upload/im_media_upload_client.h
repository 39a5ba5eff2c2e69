#pragma once

#include "net/upload/doc_upload_client.h"
#include "net/upload/upload_http_exchange.h"
#include "records/im/attachment_rules.h"
#include "records/im/im_upload.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vandrel {

// The failure codes of the media upload router's own checks.
namespace im_media_code {
inline const QString kUnsupportedVideo = QStringLiteral("im_media_unsupported_video");
inline const QString kNameEmpty = QStringLiteral("im_media_name_empty");
inline const QString kNameTooLong = QStringLiteral("im_media_name_too_long");
inline const QString kMissingFile = QStringLiteral("im_media_missing_file");
inline const QString kEmpty = QStringLiteral("im_media_empty");
inline const QString kSizeDrift = QStringLiteral("im_media_size_drift");
inline const QString kTooLarge = QStringLiteral("im_media_too_large");
inline const QString kVodLegWrongStorage = QStringLiteral("im_media_vod_leg_wrong_storage");
inline const QString kLengthDrift = QStringLiteral("im_media_length_drift");
} // namespace im_media_code

// A file the router refused before or after its upload leg. Never ambiguous: a check before
// the leg means nothing was sent, and a leg's own failures are passed on unwrapped.
class ImMediaUploadException : public std::runtime_error, public ImUploadFailure {
public:
    ImMediaUploadException(QString code, QString stage);

    QString code() const override { return m_code; }
    std::optional<QString> stage() const override { return m_stage; }
    bool ambiguous() const override { return false; }
    // "code=im_media_empty stage=preflight ambiguous=false".
    QString safeDiagnostic() const override;
    // "ImMediaUploadException(" + safeDiagnostic + ")".
    QString toString() const;

    friend bool operator==(const ImMediaUploadException& a, const ImMediaUploadException& b)
    {
        return a.m_code == b.m_code && a.m_stage == b.m_stage;
    }

private:
    QString m_code;
    QString m_stage;
};

// The document leg: DocUploadClient::upload's parameters and result.
using ImDocumentUploadLeg = std::function<QCoro::Task<DocUploadResult>(
    QString filePath, QString fileName, QString mime, ImUploadProgressCallback onProgress,
    std::optional<ImUploadCancelToken> cancelToken)>;
// The video leg: the VOD upload client's parameters (the canonical video type and the byte
// count the router probed) and its result.
using ImVideoUploadLeg = std::function<QCoro::Task<ImFileUploadResult>(
    QString filePath, QString fileName, QString mime, qint64 expectedSize,
    ImUploadProgressCallback onProgress, std::optional<ImUploadCancelToken> cancelToken)>;
// The length of the file at a path in bytes, or -1 when no file is there.
using ImFileLengthProbe = std::function<QCoro::Task<qint64>(QString path)>;

// The length probe of the running system: a regular file's size, else -1.
QCoro::Task<qint64> probeImFileLength(QString path);

// The router's name and route checks (the disk is not touched): an unsupported video, a name
// that is blank or longer than 255 code points. None when the file may go on.
std::optional<ImMediaUploadException> imMediaPreflightError(const ImMediaRoute& route,
                                                            const QString& fileName);

// The one entry through which the messaging state uploads a file sent into a room. It repeats
// the cheap checks just before the upload (the file may have changed since it was picked),
// routes the file to the document service or to VOD, and hands back one validated
// ImFileUploadResult whatever the route. It holds no mutable state: several uploads may run
// through it at once, and cancelling is the legs' business.
class ImMediaUploadClient {
public:
    ImMediaUploadClient(ImDocumentUploadLeg documentLeg, ImVideoUploadLeg videoLeg,
                        ImFileLengthProbe lengthProbe = probeImFileLength);

    // A document leg bound to `client`, which must outlive every upload started through it.
    static ImDocumentUploadLeg documentLegOf(const DocUploadClient& client);

    // Fails with ImMediaUploadException for its own checks, or with a leg's failure unchanged.
    QCoro::Task<ImFileUploadResult> upload(QString filePath, QString fileName, QString mime,
                                           qint64 expectedSize, ImUploadProgressCallback onProgress = {},
                                           std::optional<ImUploadCancelToken> cancelToken = {}) const;

private:
    ImDocumentUploadLeg m_documentLeg;
    ImVideoUploadLeg m_videoLeg;
    ImFileLengthProbe m_lengthProbe;
};

// The text the messaging state shows for any failure of a media upload: an ambiguous failure
// gets kImUploadAmbiguousText, a router refusal its own text, a document failure
// docUploadFailureText's, anything else kImUploadFailedText (logged by its type only).
QString imMediaUploadFailureText(const std::exception& error);
QString imMediaUploadFailureText(std::exception_ptr error);

} // namespace vandrel
