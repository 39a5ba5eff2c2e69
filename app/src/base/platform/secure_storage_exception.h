#pragma once

#include <QString>

#include <stdexcept>

namespace vandrel {

// A failure of the platform's secure storage. The detail is English, for developers and
// logs; it names the operation and the key, never a stored value.
class SecureStorageException : public std::runtime_error {
public:
    enum class Kind {
        // No secure storage answers (no Secret Service on the session bus, no bus at all).
        unavailable,
        // The storage answered but refused: locked, or the user declined.
        denied,
        other,
    };

    SecureStorageException(Kind kind, const QString& detail);

    Kind kind() const { return m_kind; }
    QString detail() const { return QString::fromUtf8(what()); }
    // What the user sees when a secret could not be read or kept.
    QString userMessage() const;

private:
    Kind m_kind;
};

QString toString(SecureStorageException::Kind kind);

} // namespace vandrel
