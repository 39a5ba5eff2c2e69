/*
 * Formats status and message into one line, so 401 with "x" gives "AuthException(401): x", shared
 * by what() and toString(); the bare message is kept separately.
 */
#include "net/signin/auth_exception.h"

namespace vandrel {

namespace {

QString describe(int statusCode, const QString& message)
{
    // The message is filled in last, so percent marks inside it are not taken for placeholders.
    return QStringLiteral("AuthException(%1): %2").arg(statusCode).arg(message);
}

} // namespace

AuthException::AuthException(int statusCode, const QString& message)
    : std::runtime_error(describe(statusCode, message).toStdString())
    , m_statusCode(statusCode)
    , m_message(message)
{
}

QString AuthException::toString() const { return describe(m_statusCode, m_message); }

} // namespace vandrel
