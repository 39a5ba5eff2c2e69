#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vandrel {

// How IM service calls fail: the reply the request pipeline hands over, what an error reply
// says, the kinds of failure and the exceptions that carry them, and the log names of errors.

// One HTTP reply of the IM service as the request pipeline sees it: status, the whole body as
// text, and the reply headers (several values of one name already joined).
struct ImHttpResponse {
    using Headers = QList<std::pair<QString, QString>>;

    int status = 0;
    QString body;
    Headers headers;

    // The value of the first header whose name equals `name`, both lower-cased; none when absent.
    std::optional<QString> header(const QString& name) const;

    friend bool operator==(const ImHttpResponse&, const ImHttpResponse&) = default;
};

// Why an IM service call failed. Classified from the server's error code first and the HTTP
// status second (ImApiException::kindFor).
enum class ImErrorKind {
    requestPayloadConflict,
    staleState,
    staleTerminalReceipt,
    roomDisbanded,
    invalidReadCursor,
    dependencyUnavailable,
    capabilityDenied,
    messageNotRecallable,
    roomUnavailable,
    sessionInvalid,
    notMember,
    notFound,
    conflict,
    rateLimited,
    badRequest,
    authUnavailable,
    server,
    network,
    unknown,
};

// The kind's bare name ("network").
QString imErrorKindName(ImErrorKind kind);
// The kind as logs and text forms print it ("ImErrorKind.network").
QString imErrorKindText(ImErrorKind kind);
// Whether a call that failed this way may be tried again: the service or the way to it was
// unavailable for a while, not the request itself wrong.
bool isRetriableImErrorKind(ImErrorKind kind);

// One message the service refused to forward, from "invalid_items" of an error body.
struct ImForwardInvalidItem {
    qint64 sourceMsgId = 0;
    QString reasonCode;

    // An object list; a value that is not an array (or nullptr) gives none.
    static QList<ImForwardInvalidItem> decodeList(const Json* value);
    static QList<ImForwardInvalidItem> decodeList(const Json& value) { return decodeList(&value); }
    // Raises ImWireTypeError for a non-numeric "source_msg_id".
    static ImForwardInvalidItem fromJson(const Json& object);
    // {"source_msg_id", "reason_code"}
    Json toJson() const;

    friend bool operator==(const ImForwardInvalidItem&, const ImForwardInvalidItem&) = default;
};

// What an IM error reply says about the failure. Error replies are read without trust: any
// body that is not the expected object becomes a short error text and nothing else.
struct ImErrorBody {
    // Longest piece of a non-object body kept as the error text (UTF-16 code units).
    static constexpr qsizetype kMaxRawErrorLength = 200;

    std::optional<QString> error;
    std::optional<QString> code;
    std::optional<Json> details;
    QList<ImForwardInvalidItem> invalidItems;

    static ImErrorBody parse(const QString& body);

    // The Retry-After header when it is a whole number of seconds (0 or more), else the
    // "retry_after_seconds" number of `details`, truncated; none otherwise. A header holding an
    // HTTP date does not count.
    static std::optional<qint64> retryAfterSeconds(const ImHttpResponse& response,
                                                   const std::optional<Json>& details);

    friend bool operator==(const ImErrorBody&, const ImErrorBody&) = default;
};

// The failure of every IM service call: what kind of failure it was, and whatever the server
// said about it. Callers decide on retries with isRetriable() and show texts by kind.
class ImApiException : public std::runtime_error {
public:
    explicit ImApiException(ImErrorKind kind, std::optional<int> status = std::nullopt,
                            std::optional<QString> error = std::nullopt,
                            std::optional<QString> code = std::nullopt,
                            std::optional<Json> details = std::nullopt,
                            std::optional<qint64> retryAfterSeconds = std::nullopt,
                            QList<ImForwardInvalidItem> invalidItems = {});

    // The server's code decides first (exact, case-sensitive), the HTTP status second.
    static ImErrorKind kindFor(int status, const std::optional<QString>& code);

    ImErrorKind kind() const { return m_kind; }
    // The HTTP status; none when no reply arrived.
    std::optional<int> status() const { return m_status; }
    // The server's error text, or the start of a body that was not an error object.
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& code() const { return m_code; }
    // The server's "details" object.
    const std::optional<Json>& details() const { return m_details; }
    // How long the server asked the client to wait before trying again.
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    // Rows of a forward that the server refused.
    const QList<ImForwardInvalidItem>& invalidItems() const { return m_invalidItems; }

    bool isRetriable() const { return isRetriableImErrorKind(m_kind); }

    // "ImApiException(ImErrorKind.<kind>, status=<status>, code=<code>, error=<error>)", absent
    // values as "null".
    QString toString() const;

private:
    ImErrorKind m_kind;
    std::optional<int> m_status;
    std::optional<QString> m_error;
    std::optional<QString> m_code;
    std::optional<Json> m_details;
    std::optional<qint64> m_retryAfterSeconds;
    QList<ImForwardInvalidItem> m_invalidItems;
};

// An IM reply decoded but broke a rule its operation cannot do without (a missing key, a value
// of the wrong kind). The message is a fixed English text naming the rule.
class ImFormatError : public std::runtime_error {
public:
    explicit ImFormatError(const QString& message);

    QString message() const { return QString::fromStdString(what()); }
};

// No complete HTTP reply: the connection failed, the deadline passed, or the reply body was
// not valid UTF-8. Carries only the failure's name, never an address or a body.
class ImTransportException : public std::runtime_error {
public:
    explicit ImTransportException(QString failureName);

    // "TimeoutException", "FormatException", "ReplyTooLargeException" or the network error's name
    // ("ConnectionRefusedError").
    const QString& failureName() const { return m_failureName; }

private:
    QString m_failureName;
};

// The name of an error's type for log lines, which must never carry the error's message (it
// may hold an address, a body or a token). A transport failure gives its failure name
// ("TimeoutException"); other errors their class name without the namespace.
QString errorTypeName(const std::exception& error);
// The same for a caught exception of any type ("unknown" for one that is not std::exception).
QString errorTypeName(std::exception_ptr error);

// The log tag of an upload error that is not an ImUploadFailure: "type=" followed by the
// error's type name, and never its message, which may hold an address or a token.
QString imUploadUnknownFailureTag(const std::exception& error);
// The same for any caught exception ("type=unknown" for one that is not std::exception).
QString imUploadUnknownFailureTag(std::exception_ptr error);

} // namespace vandrel
