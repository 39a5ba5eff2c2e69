#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// A failed call to the hub sign-in service. The message is Chinese and fit to show as it
// stands; the status is the HTTP status, 0 when no reply was read or it could not be decoded,
// and 502 with "服务返回数据异常，请稍后再试" for a reply that breaks the contract.
class AuthException : public std::runtime_error {
public:
    AuthException(int statusCode, const QString& message);

    int statusCode() const { return m_statusCode; }
    const QString& message() const { return m_message; }
    // "AuthException(<status>): <message>"
    QString toString() const;

private:
    int m_statusCode;
    QString m_message;
};

} // namespace vandrel
