#pragma once

#include "base/platform/secure_storage.h"

namespace vandrel {

// The production secure storage: the desktop's Secret Service (or KWallet) through
// qtkeychain, under one service name. Entries stay on this machine: no back-end of this
// platform synchronises them, and the plain-file fallback of qtkeychain is never enabled.
//
// Where no Secret Service answers, every operation fails with the kind `unavailable`, so
// nothing is persisted and callers keep what they must for this run only; one warning
// (never a value) is logged per process. Finding out whether one answers waits on the bus
// without blocking the calling thread.
class KeychainSecureStorage final : public SecureStorage {
public:
    static inline const QString kServiceName = QStringLiteral("VandrelAI");

    explicit KeychainSecureStorage(QString serviceName = kServiceName);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_serviceName;
};

} // namespace vandrel
