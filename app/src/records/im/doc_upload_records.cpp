/*
 * Turns document-service replies into checked values, and upload failures into a log line and a
 * text for the user. DocServiceEnvelope::fromBody parses a body; its data then goes to
 * docIdFromUploadData after an upload or to chooseDocDownloadUrl after a resolve. Neither of those
 * looks at `successful`, so that test belongs to the caller. Failures travel as
 * DocUploadException, and docUploadFailureText maps them to what the user reads.
 */
#include "records/im/doc_upload_records.h"

#include "base/log/log.h"
#include "records/im/im_errors.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QStringList>

#include <algorithm>

namespace vandrel {

namespace {

const QString kDocUploadLogTag = QStringLiteral("doc-upload");

QString describeDocUploadFailure(const DocUploadException::Details& details)
{
    QString text = QStringLiteral("code=") + details.code;
    if (details.stage)
        text += QStringLiteral(" stage=") + *details.stage;
    if (details.httpStatus)
        text += QStringLiteral(" http=") + QString::number(*details.httpStatus);
    if (details.serviceCode)
        text += QStringLiteral(" service_code=") + *details.serviceCode;
    if (details.serviceMessageId)
        text += QStringLiteral(" service_msg_id=") + *details.serviceMessageId;
    text += QStringLiteral(" ambiguous=")
            + (details.ambiguous ? QStringLiteral("true") : QStringLiteral("false"));
    return text;
}

// The text form of a scalar the service may send as a string or a number; none for other
// JSON types, which no code or id of the service takes.
std::optional<QString> docScalarText(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // dump() writes a number without quotes, so 17 becomes "17" and 1.5 becomes "1.5". Booleans,
    // null, arrays and objects give none.
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float())
        return QString::fromStdString(value.dump());
    return std::nullopt;
}

// ^-?[0-9]{1,10}$
bool looksLikeServiceCode(const QString& text)
{
    // The minus is not counted as a digit: "-12" has 2 digits, and "-" alone has 0 and is refused.
    const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = text.size() - digitsFrom;
    if (digits < 1 || digits > 10)
        return false;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        // An explicit ASCII range, because QChar::isDigit would also accept the digits of other
        // scripts.
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    }
    return true;
}

// ^[A-Za-z0-9_.-]{1,64}$
bool looksLikeServiceMessageId(const QString& text)
{
    // The empty test is needed: all_of is true for an empty range.
    if (text.isEmpty() || text.size() > 64)
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'
               || c == u'.' || c == u'-';
    });
}

bool isSuccessCode(const Json& code)
{
    // The text must match exactly; "00" and " 0" are failures.
    if (code.is_string())
        return code.get<std::string>() == "0";
    if (code.is_number_integer() || code.is_number_unsigned())
        return code.get<qint64>() == 0;
    if (code.is_number_float())
        return code.get<double>() == 0.0;
    // A boolean, null, array or object is not success, so `false` does not pass for 0.
    return false;
}

QString docFailureTextOf(const DocUploadException& failure)
{
    namespace codes = doc_upload_code;
    const QString code = failure.code();
    // The ambiguous flag outranks the code: a rejected upload that is also flagged ambiguous still
    // gets the text warning against an immediate retry.
    if (failure.ambiguous() || code == codes::kAmbiguous)
        return kImUploadAmbiguousText;
    if (code == codes::kMissingFile || code == codes::kMd5Failed)
        return QStringLiteral("本机文件无法读取，请重新选择");
    if (code == codes::kEmpty)
        return QStringLiteral("文件为空，无法发送");
    if (code == codes::kTooLarge)
        return QStringLiteral("文件超过 100MB 上限");
    if (code == codes::kCancelled)
        return QStringLiteral("已取消发送");
    if (code == codes::kUnreachable)
        return QStringLiteral("文档服务暂不可用，请稍后重试");
    if (code == codes::kRejected) {
        if (failure.serviceCode())
            return QStringLiteral("文档服务拒绝了该文件（服务码 ") + *failure.serviceCode()
                   + QStringLiteral("）");
        return QStringLiteral("文档服务拒绝了该文件");
    }
    if (code == codes::kMalformedResponse || code == codes::kMissingId)
        return QStringLiteral("文档服务返回异常，请稍后重试");
    if (code == codes::kResolveFailed)
        return QStringLiteral("文件已上传，但地址解析失败，请稍后重试");
    // Codes without a branch above end here, kNotStarted among them.
    return kImUploadFailedText;
}

} // namespace

// The base class is initialised before m_details, so the message is built while `details` is still
// whole, and only then is it moved. what() therefore holds the same text as toString(), in UTF-8.
DocUploadException::DocUploadException(Details details)
    : std::runtime_error(
        QStringLiteral("DocUploadException(%1)").arg(describeDocUploadFailure(details)).toStdString())
    , m_details(std::move(details))
{
}

DocUploadException DocUploadException::local(const QString& code)
{
    return DocUploadException(Details{.code = code});
}

QString DocUploadException::safeDiagnostic() const { return describeDocUploadFailure(m_details); }

QString DocUploadException::toString() const
{
    return QStringLiteral("DocUploadException(%1)").arg(safeDiagnostic());
}

std::optional<DocServiceEnvelope> DocServiceEnvelope::fromBody(QByteArrayView body)
{
    std::optional<Json> parsed = parseOutsideJson(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    DocServiceEnvelope envelope;
    if (const auto code = parsed->find("code"); code != parsed->end()) {
        // Success is judged on the raw JSON value, apart from the filter for the logged text. A
        // code of 0.0 is successful, yet its text "0.0" is no plain integer and serviceCode stays
        // none. Without a "code" the envelope stays unsuccessful.
        envelope.successful = isSuccessCode(*code);
        const std::optional<QString> text = docScalarText(*code);
        if (text && looksLikeServiceCode(*text))
            envelope.serviceCode = text;
    }
    if (const auto data = parsed->find("data"); data != parsed->end())
        envelope.data = *data;
    if (const auto messageId = parsed->find("msgId"); messageId != parsed->end()) {
        const std::optional<QString> text = docScalarText(*messageId);
        // An id that fails the pattern is dropped without failing the reply.
        if (text && looksLikeServiceMessageId(*text))
            envelope.serviceMessageId = text;
    }
    return envelope;
}

std::optional<QString> docIdFromUploadData(const Json& data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto id = data.find("id");
    if (id == data.end())
        return std::nullopt;
    const std::optional<QString> text = docScalarText(*id);
    if (!text)
        return std::nullopt;
    // Trimmed before the empty test, so an id of only blanks counts as missing. A numeric id such
    // as 42 comes out as "42".
    QString trimmed = imTrimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> chooseDocDownloadUrl(const Json& data, const ImUrlAllowLists& allowLists)
{
    if (!data.is_object())
        return std::nullopt;
    const auto org = data.find("org");
    if (org == data.end() || !org->is_array())
        return std::nullopt;
    QStringList candidates;
    for (const Json& entry : *org) {
        const std::optional<QString> text = docScalarText(entry);
        // An entry that is neither text nor number is skipped, so one bad entry does not cost the
        // usable addresses beside it.
        if (!text)
            continue;
        QString trimmed = imTrimmed(*text);
        if (!trimmed.isEmpty())
            candidates.append(std::move(trimmed));
    }
    // QString's operator< compares UTF-16 code units, the order the addresses are ranked in.
    std::sort(candidates.begin(), candidates.end());
    for (const QString& candidate : candidates) {
        if (allowLists.allowsFileUrl(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString docUploadFailureText(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for other types instead of throwing.
    if (const auto* failure = dynamic_cast<const DocUploadException*>(&error))
        return docFailureTextOf(*failure);
    Log::w(kDocUploadLogTag, QStringLiteral("unexpected failure ") + imUploadUnknownFailureTag(error));
    return kImUploadFailedText;
}

QString docUploadFailureText(std::exception_ptr error)
{
    try {
        // `error` must hold an exception: rethrowing a null exception_ptr is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        // Caught by reference, so the object keeps its real type and the other overload can still
        // recognise a DocUploadException.
        return docUploadFailureText(caught);
    } catch (...) {
        // Something not derived from std::exception was thrown, so the tag is made from the
        // exception pointer itself.
        Log::w(kDocUploadLogTag, QStringLiteral("unexpected failure ") + imUploadUnknownFailureTag(error));
        return kImUploadFailedText;
    }
}

} // namespace vandrel
