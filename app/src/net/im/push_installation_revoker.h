#pragma once

#include <QString>

#include <QCoroTask>

namespace vandrel {

// Revokes a push installation with a bearer token. The home page captures one at sign-out,
// before the token cache is cleared, so the push registrar can still revoke the installation
// of the identity that just left.
class PushInstallationRevoker {
public:
    virtual ~PushInstallationRevoker() = default;

    // True when the service says the installation is revoked.
    virtual QCoro::Task<bool> revokePushInstallation(QString appInstanceId) = 0;
};

} // namespace vandrel
