#pragma once

#include <QString>

#include <QCoroTask>

namespace vandrel {

// Revokes a push installation with the revoke lease it was registered with, without any
// signed-in identity.
class PushInstallationLeaseRevoker {
public:
    virtual ~PushInstallationLeaseRevoker() = default;

    // True when the service says the installation is revoked.
    virtual QCoro::Task<bool> revokePushInstallationWithLease(QString appInstanceId, QString revokeLease) = 0;
};

} // namespace vandrel
