#pragma once

// What the CRM credential stores share: reading and deleting a fixed list of entries.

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

// Reads `keys` one after the other; a storage failure propagates.
QCoro::Task<QList<std::optional<QString>>> readCredentialEntries(std::shared_ptr<SecureStorage> storage,
                                                                 QStringList keys);

// Deletes `keys` one after the other, trying every key even when an earlier deletion failed,
// so that a sign-out removes whatever it can. False when any deletion failed; never throws.
// `operation` names the action in the log.
QCoro::Task<bool> removeCredentialEntries(std::shared_ptr<SecureStorage> storage, QStringList keys,
                                          QString operation);

} // namespace vandrel
