/*
 * Classifies failed IM calls and carries the result as an exception with readable text. kindFor
 * turns a server code and an HTTP status into a kind; the constructor does not call it, so whoever
 * throws passes the kind in. One helper builds the text for both what() and toString(), which
 * keeps the two alike.
 */
#include "records/im/im_api_exception.h"

#include <QHash>

namespace vandrel {

namespace {

QString describe(ImErrorKind kind, const std::optional<int>& status, const std::optional<QString>& code,
                 const std::optional<QString>& error) {
    const QString null = QStringLiteral("null");
    // The arg() overload with several texts fills all the places in one pass, so a "%1" inside the
    // server's error text stays as it is.
    return QStringLiteral("ImApiException(%1, status=%2, code=%3, error=%4)")
        .arg(imErrorKindText(kind), status ? QString::number(*status) : null, code.value_or(null),
             error.value_or(null));
}

const QHash<QString, ImErrorKind>& kindsByCode() {
    // Built on the first call and shared afterwards. The keys mix upper and lower case and are
    // matched exactly.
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

} // namespace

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
    , m_invalidItems(std::move(invalidItems)) {}

ImErrorKind ImApiException::kindFor(int status, const std::optional<QString>& code) {
    // A code missing from the table falls through to the status: 409 with "ROOM_DISBANDED" gives
    // roomDisbanded, 409 with an unlisted code gives conflict.
    if (code) {
        const auto found = kindsByCode().constFind(*code);
        if (found != kindsByCode().constEnd())
            return *found;
    }
    if (status == 401)
        return ImErrorKind::sessionInvalid;
    // Without a code a 403 is read as missing membership; a code other than "NOT_MEMBER", even an
    // empty one, means a denied capability.
    if (status == 403)
        return !code || *code == QLatin1String("NOT_MEMBER") ? ImErrorKind::notMember
                                                             : ImErrorKind::capabilityDenied;
    if (status == 404)
        return ImErrorKind::notFound;
    if (status == 409)
        return ImErrorKind::conflict;
    if (status == 429)
        return ImErrorKind::rateLimited;
    // This and the single 4xx statuses above must stay ahead of the range checks, which would
    // otherwise claim them: 503 would become server and 429 badRequest.
    if (status == 503)
        return ImErrorKind::authUnavailable;
    if (status >= 400 && status <= 499)
        return ImErrorKind::badRequest;
    if (status >= 500)
        return ImErrorKind::server;
    // Reached by statuses below 400, such as 302, when no listed code was given.
    return ImErrorKind::unknown;
}

QString ImApiException::toString() const {
    return describe(m_kind, m_status, m_code, m_error);
}

} // namespace vandrel
