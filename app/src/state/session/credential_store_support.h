#pragma once

// What the CRM credential stores share: reading and deleting a fixed list of entries, and
// naming a failure for the log without any stored value.

#include "base/platform/secure_storage.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace vandrel {

// The log tag of the credential stores.
extern const QString kCredentialStoreTag;

// The storage's failure kind, or the error's type: never a key's value.
QString describeCredentialStoreFailure(std::exception_ptr error);

// Reads `keys` one after the other; a storage failure propagates.
QCoro::Task<QList<std::optional<QString>>> readCredentialEntries(std::shared_ptr<SecureStorage> storage,
                                                                 QStringList keys);

// Deletes `keys` one after the other, trying every key even when an earlier deletion failed,
// so that a sign-out removes whatever it can. False when any deletion failed; never throws.
// `operation` names the action in the log.
QCoro::Task<bool> removeCredentialEntries(std::shared_ptr<SecureStorage> storage, QStringList keys,
                                          QString operation);

} // namespace vandrel
