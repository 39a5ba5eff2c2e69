#pragma once

#include "base/json.h"
#include "records/im/im_upload.h"
#include "records/im/im_url_allow_lists.h"

#include <QByteArrayView>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace vandrel {

// What the document service answers and how a document upload fails: the reply envelope of
// "v3/upload.do" and "v3/urls.do", the two values taken out of it, and DocUploadException
// with the text the user sees for each failure.

// The failure codes of a document upload.
namespace doc_upload_code {
inline const QString kMissingFile = QStringLiteral("doc_upload_missing_file");
inline const QString kEmpty = QStringLiteral("doc_upload_empty");
inline const QString kTooLarge = QStringLiteral("doc_upload_too_large");
inline const QString kMd5Failed = QStringLiteral("doc_upload_md5_failed");
inline const QString kCancelled = QStringLiteral("doc_upload_cancelled");
inline const QString kUnreachable = QStringLiteral("doc_upload_unreachable");
inline const QString kAmbiguous = QStringLiteral("doc_upload_ambiguous");
inline const QString kRejected = QStringLiteral("doc_upload_rejected");
inline const QString kMalformedResponse = QStringLiteral("doc_upload_malformed_response");
inline const QString kMissingId = QStringLiteral("doc_upload_missing_id");
inline const QString kNotStarted = QStringLiteral("doc_upload_not_started");
inline const QString kResolveFailed = QStringLiteral("doc_resolve_failed");
} // namespace doc_upload_code

namespace doc_upload_stage {
inline const QString kUpload = QStringLiteral("upload");
inline const QString kResolve = QStringLiteral("resolve");
} // namespace doc_upload_stage

// A document upload that failed. Carries only what is safe to log: the code, the step, the
// HTTP status and the service's own code and message id when they look like codes and ids.
// Never the file name, the path or an address.
class DocUploadException : public std::runtime_error, public ImUploadFailure {
public:
    struct Details {
        QString code;
        bool ambiguous = false;
        std::optional<QString> stage;
        std::optional<int> httpStatus;
        std::optional<QString> serviceCode;
        std::optional<QString> serviceMessageId;

        friend bool operator==(const Details&, const Details&) = default;
    };

    explicit DocUploadException(Details details);
    // A failure of the local checks: no stage, no status, never ambiguous.
    static DocUploadException local(const QString& code);

    QString code() const override { return m_details.code; }
    std::optional<QString> stage() const override { return m_details.stage; }
    bool ambiguous() const override { return m_details.ambiguous; }
    // "code=doc_upload_rejected stage=upload http=200 service_code=1 service_msg_id=m-1
    // ambiguous=false": the optional parts only when present.
    QString safeDiagnostic() const override;

    std::optional<int> httpStatus() const { return m_details.httpStatus; }
    std::optional<QString> serviceCode() const { return m_details.serviceCode; }
    std::optional<QString> serviceMessageId() const { return m_details.serviceMessageId; }
    const Details& details() const { return m_details; }

    // "DocUploadException(" + safeDiagnostic + ")".
    QString toString() const;

private:
    Details m_details;
};

// The reply envelope both document-service calls share: a JSON object whose "code" is the
// number 0 or exactly the text "0" on success, with the result in "data" and an optional
// "msgId".
struct DocServiceEnvelope {
    bool successful = false;
    // "data" as sent; null when absent.
    Json data;
    // The envelope's code as text, kept only when it looks like a code (an optional minus
    // and 1 to 10 digits), so a server cannot put arbitrary text into our logs.
    std::optional<QString> serviceCode;
    // "msgId" as text, kept only when it is 1 to 64 of letters, digits, "_", "." and "-".
    std::optional<QString> serviceMessageId;

    // None when the body is not JSON or not a JSON object.
    static std::optional<DocServiceEnvelope> fromBody(QByteArrayView body);

    friend bool operator==(const DocServiceEnvelope&, const DocServiceEnvelope&) = default;
};

// The document id of a successful upload envelope's data: "id" as text (a number in its
// decimal form), trimmed; none when it is absent, of another type, or blank.
std::optional<QString> docIdFromUploadData(const Json& data);

// The download address of a successful resolve envelope's data: of the texts in "org",
// trimmed, non-empty and sorted in ascending code-unit order, the first that the receivers'
// document allow-list accepts. Receivers refuse any other address, so a file message must
// never carry one; sorting alone would pick an "http" twin before its "https" one.
std::optional<QString> chooseDocDownloadUrl(const Json& data,
                                            const ImUrlAllowLists& allowLists = ImUrlAllowLists::instance());

// The text shown for an upload that can't be told to have failed or succeeded.
inline const QString kImUploadAmbiguousText = QStringLiteral("上传结果未知，请稍后在会话里确认，勿立即重试");
// The text shown for any upload failure without a text of its own.
inline const QString kImUploadFailedText = QStringLiteral("上传失败，请稍后重试");

// The user text of any error of a document upload. An error that is not a
// DocUploadException gives kImUploadFailedText and is logged by its type only.
QString docUploadFailureText(const std::exception& error);
QString docUploadFailureText(std::exception_ptr error);

} // namespace vandrel
