/*
 * Turns failed IM calls into typed exceptions and short texts for logs. ImErrorBody::parse reads
 * the reply's body, ImApiException::kindFor classifies its status and code, and
 * ImErrorBody::retryAfterSeconds finds the wait; these results match what the ImApiException
 * constructor takes. The constructor only stores the kind it is given, so the caller must classify
 * first. Failures that are not API replies are named by errorTypeName, which the upload tags build
 * on.
 */
#include "records/im/im_errors.h"

#include "base/errors.h"
#include "records/json_input.h"

#include <QHash>

#include <typeinfo>

namespace vandrel {

namespace {

// Shared by the exception's what() text and toString(), so the two read the same. Absent values
// print as null: a network failure with nothing else known gives
// "ImApiException(ImErrorKind.network, status=null, code=null, error=null)".
QString describe(ImErrorKind kind, const std::optional<int>& status, const std::optional<QString>& code,
                 const std::optional<QString>& error)
{
    const QString null = QStringLiteral("null");
    // The texts go into a single arg call, which replaces all the markers in one pass; with
    // chained calls, a "%1" inside the server's error text could be taken for a marker.
    return QStringLiteral("ImApiException(%1, status=%2, code=%3, error=%4)")
        .arg(imErrorKindText(kind), status ? QString::number(*status) : null, code.value_or(null),
             error.value_or(null));
}

// The table is built on the first call and lives until the program ends, so the returned reference
// and iterators into it stay valid. Keys match by exact case, and both upper-case and lower-case
// codes occur.
const QHash<QString, ImErrorKind>& kindsByCode()
{
    static const QHash<QString, ImErrorKind> kinds = {
        {QStringLiteral("REQUEST_PAYLOAD_CONFLICT"), ImErrorKind::requestPayloadConflict},
        {QStringLiteral("STALE_MEMBERSHIP_EPOCH"), ImErrorKind::staleState},
        {QStringLiteral("STALE_OWNER_VERSION"), ImErrorKind::staleState},
        {QStringLiteral("STALE_TERMINAL_RECEIPT"), ImErrorKind::staleTerminalReceipt},
        {QStringLiteral("ROOM_DISBANDED"), ImErrorKind::roomDisbanded},
        {QStringLiteral("INVALID_READ_CURSOR"), ImErrorKind::invalidReadCursor},
        {QStringLiteral("DEPENDENCY_UNAVAILABLE"), ImErrorKind::dependencyUnavailable},
        {QStringLiteral("CAPABILITY_DENIED"), ImErrorKind::capabilityDenied},
        {QStringLiteral("message_not_recallable"), ImErrorKind::messageNotRecallable},
        {QStringLiteral("room_unavailable"), ImErrorKind::roomUnavailable},
    };
    return kinds;
}

QString className(const std::type_info& type)
{
    QString name = readableTypeName(&type);
    const qsizetype separator = name.lastIndexOf(QLatin1String("::"));
    // Keeps what follows the last "::", so "vandrel::ImFormatError" becomes "ImFormatError"; the 2
    // skips the separator itself.
    return separator < 0 ? name : name.mid(separator + 2);
}

} // namespace

// Compares names without regard to case. When a header occurs more than once, the first one in the
// list wins.
std::optional<QString> ImHttpResponse::header(const QString& name) const
{
    const QString wanted = name.toLower();
    for (const auto& [headerName, value] : headers) {
        if (headerName.toLower() == wanted)
            return value;
    }
    return std::nullopt;
}

QString imErrorKindName(ImErrorKind kind)
{
    switch (kind) {
    case ImErrorKind::requestPayloadConflict:
        return QStringLiteral("requestPayloadConflict");
    case ImErrorKind::staleState:
        return QStringLiteral("staleState");
    case ImErrorKind::staleTerminalReceipt:
        return QStringLiteral("staleTerminalReceipt");
    case ImErrorKind::roomDisbanded:
        return QStringLiteral("roomDisbanded");
    case ImErrorKind::invalidReadCursor:
        return QStringLiteral("invalidReadCursor");
    case ImErrorKind::dependencyUnavailable:
        return QStringLiteral("dependencyUnavailable");
    case ImErrorKind::capabilityDenied:
        return QStringLiteral("capabilityDenied");
    case ImErrorKind::messageNotRecallable:
        return QStringLiteral("messageNotRecallable");
    case ImErrorKind::roomUnavailable:
        return QStringLiteral("roomUnavailable");
    case ImErrorKind::sessionInvalid:
        return QStringLiteral("sessionInvalid");
    case ImErrorKind::notMember:
        return QStringLiteral("notMember");
    case ImErrorKind::notFound:
        return QStringLiteral("notFound");
    case ImErrorKind::conflict:
        return QStringLiteral("conflict");
    case ImErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case ImErrorKind::badRequest:
        return QStringLiteral("badRequest");
    case ImErrorKind::authUnavailable:
        return QStringLiteral("authUnavailable");
    case ImErrorKind::server:
        return QStringLiteral("server");
    case ImErrorKind::network:
        return QStringLiteral("network");
    case ImErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    // Catches values outside the enumeration; a new enumerator needs its own case above or it
    // prints as unknown.
    return QStringLiteral("unknown");
}

QString imErrorKindText(ImErrorKind kind) { return QStringLiteral("ImErrorKind.") + imErrorKindName(kind); }

bool isRetriableImErrorKind(ImErrorKind kind)
{
    switch (kind) {
    case ImErrorKind::authUnavailable:
    case ImErrorKind::dependencyUnavailable:
    case ImErrorKind::network:
    case ImErrorKind::rateLimited:
    case ImErrorKind::server:
        return true;
    // Kinds not listed above, including unknown, are not worth repeating unchanged.
    default:
        return false;
    }
}

QList<ImForwardInvalidItem> ImForwardInvalidItem::decodeList(const Json* value)
{
    QList<ImForwardInvalidItem> items;
    if (value == nullptr || !value->is_array())
        return items;
    for (const Json& entry : *value) {
        // Entries that are not objects are skipped, but an ImWireTypeError raised while reading an
        // object is not caught here: it abandons the whole list and reaches ImErrorBody::parse.
        if (entry.is_object())
            items.append(fromJson(entry));
    }
    return items;
}

ImForwardInvalidItem ImForwardInvalidItem::fromJson(const Json& object)
{
    return ImForwardInvalidItem{reqInt(object, "source_msg_id"), stringOrEmpty(object, "reason_code")};
}

Json ImForwardInvalidItem::toJson() const
{
    Json json = Json::object();
    json["source_msg_id"] = sourceMsgId;
    json["reason_code"] = utf8Of(reasonCode);
    return json;
}

// Tries the body as a JSON object first and falls back to its raw text. An empty or blank body
// gives a result with no fields set, and a JSON array or a bare number is treated as raw text.
ImErrorBody ImErrorBody::parse(const QString& body)
{
    ImErrorBody result;
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return result;

    const std::optional<Json> decoded = parseOutsideJson(trimmed);
    if (decoded && decoded->is_object()) {
        try {
            const Json* invalid = imField(*decoded, "invalid_items");
            const Json* details = imField(*decoded, "details");
            // The list may stand at the top level or inside details. The top level wins unless it
            // is absent or null.
            if ((invalid == nullptr || invalid->is_null()) && details != nullptr && details->is_object())
                invalid = imField(*details, "invalid_items");
            // Read before the other fields; if it raises, they are lost as well, because the
            // handler below starts over with an empty result.
            result.invalidItems = ImForwardInvalidItem::decodeList(invalid);
            result.error = stringOrNull(*decoded, "error");
            if (!result.error)
                result.error = stringOrNull(*decoded, "message");
            result.code = stringOrNull(*decoded, "code");
            if (details != nullptr && details->is_object())
                result.details = *details;
            return result;
        } catch (const ImWireTypeError&) {
            result = ImErrorBody();
        }
    }
    // Keeps only the start of a long body, such as a proxy's HTML page: 500 characters are cut to
    // 200.
    result.error = trimmed.left(kMaxRawErrorLength);
    return result;
}

std::optional<qint64> ImErrorBody::retryAfterSeconds(const ImHttpResponse& response,
                                                     const std::optional<Json>& details)
{
    if (const std::optional<QString> header = response.header(QStringLiteral("Retry-After"))) {
        bool ok = false;
        const qint64 seconds = header->trimmed().toLongLong(&ok, 10);
        // The header takes precedence over the details. "0" is accepted and means no wait; a
        // negative, fractional or non-numeric header is ignored and the details are tried.
        if (ok && seconds >= 0)
            return seconds;
    }
    if (details) {
        const Json* value = imField(*details, "retry_after_seconds");
        if (value != nullptr && value->is_number())
            return truncatedInteger(*value);
    }
    return std::nullopt;
}

// The base class is initialized before the members, so describe reads code and error while they
// still hold their text; the moves into the members come afterwards.
ImApiException::ImApiException(ImErrorKind kind, std::optional<int> status, std::optional<QString> error,
                               std::optional<QString> code, std::optional<Json> details,
                               std::optional<qint64> retryAfterSeconds,
                               QList<ImForwardInvalidItem> invalidItems)
    : std::runtime_error(describe(kind, status, code, error).toStdString())
    , m_kind(kind)
    , m_status(status)
    , m_error(std::move(error))
    , m_code(std::move(code))
    , m_details(std::move(details))
    , m_retryAfterSeconds(retryAfterSeconds)
    , m_invalidItems(std::move(invalidItems))
{
}

// Picks the kind from a known code whatever the status is: 409 with STALE_OWNER_VERSION gives
// staleState, while 409 with an unlisted code falls through to conflict.
ImErrorKind ImApiException::kindFor(int status, const std::optional<QString>& code)
{
    if (code) {
        const auto found = kindsByCode().constFind(*code);
        if (found != kindsByCode().constEnd())
            return *found;
    }
    // The exact statuses must be tested before the ranges below. Otherwise 429 would become
    // badRequest, which is not retriable, and 503 would become server.
    if (status == 401)
        return ImErrorKind::sessionInvalid;
    // A 403 without a code is taken as missing membership; a code other than NOT_MEMBER that the
    // table does not list means a denied capability.
    if (status == 403)
        return !code || *code == QLatin1String("NOT_MEMBER") ? ImErrorKind::notMember
                                                             : ImErrorKind::capabilityDenied;
    if (status == 404)
        return ImErrorKind::notFound;
    if (status == 409)
        return ImErrorKind::conflict;
    if (status == 429)
        return ImErrorKind::rateLimited;
    if (status == 503)
        return ImErrorKind::authUnavailable;
    if (status >= 400 && status <= 499)
        return ImErrorKind::badRequest;
    if (status >= 500)
        return ImErrorKind::server;
    // Left for statuses below 400, such as a 302 that was not expected.
    return ImErrorKind::unknown;
}

QString ImApiException::toString() const { return describe(m_kind, m_status, m_code, m_error); }

ImFormatError::ImFormatError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

ImTransportException::ImTransportException(QString failureName)
    : std::runtime_error("IM transport failed: " + failureName.toStdString())
    , m_failureName(std::move(failureName))
{
}

// A transport failure reports the name it was created with instead of its own class. For the rest,
// typeid on the reference yields the type actually thrown, not std::exception.
QString errorTypeName(const std::exception& error)
{
    if (const auto* transport = dynamic_cast<const ImTransportException*>(&error))
        return transport->failureName();
    return className(typeid(error));
}

QString errorTypeName(std::exception_ptr error)
{
    try {
        // The pointer must not be null, as rethrow_exception requires. Rethrowing is the way to
        // reach the exception's type, and objects not derived from std::exception end as unknown.
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return errorTypeName(caught);
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Carries only the type's name and leaves out the exception's message: an ImFormatError gives
// "type=ImFormatError" whatever its text says.
QString imUploadUnknownFailureTag(const std::exception& error)
{
    return QStringLiteral("type=") + errorTypeName(error);
}

QString imUploadUnknownFailureTag(std::exception_ptr error)
{
    return QStringLiteral("type=") + errorTypeName(std::move(error));
}

} // namespace vandrel
