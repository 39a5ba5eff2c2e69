#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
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

// The kind of the latest failure of any secure storage of this process, none before the first.
// Callers that only learn that something could not be kept (the credential stores answer
// false) tell the user by it whether the desktop has no Secret Service at all.
std::optional<SecureStorageException::Kind> latestSecureStorageFailure();

// Names a failure of a secure-storage action for the log: "secure storage " and the storage's
// failure kind, or the error's type. Never a key's value.
QString describeSecureStorageFailure(std::exception_ptr error);

// Text secrets under text keys, kept by the platform's secure storage (never in a plain
// file). Every operation is asynchronous and fails with SecureStorageException. A key that
// holds nothing reads as std::nullopt; an empty text is a value like any other. Removing a
// key that holds nothing succeeds.
//
// Operations on one storage object complete in the order they were called. Callers that
// need read-modify-write sequences still chain them themselves (the credential stores keep
// one serial chain each).
class SecureStorage {
public:
    virtual ~SecureStorage();

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;

protected:
    SecureStorage() = default;
    SecureStorage(const SecureStorage&) = delete;
    SecureStorage& operator=(const SecureStorage&) = delete;
};

} // namespace vandrel
