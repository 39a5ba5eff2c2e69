#pragma once

#include "base/platform/secure_storage_exception.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vandrel {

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
