#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// No complete HTTP reply: the connection failed, the deadline passed, or the reply body was
// not valid UTF-8. Carries only the failure's name, never an address or a body.
class ImTransportException : public std::runtime_error {
public:
    explicit ImTransportException(QString failureName);

    // "TimeoutException", "FormatException" or the network error's name ("ConnectionRefusedError").
    const QString& failureName() const { return m_failureName; }

private:
    QString m_failureName;
};

} // namespace vandrel
