#pragma once

#include "records/im/push_installation_result.h"
#include "records/im/push_installation_upsert.h"

#include <QString>

#include <QCoroTask>

#include <memory>

namespace vandrel {

class PushInstallationRevoker;

// Registering this installation for push notifications and taking it back.
class ImPushApi {
public:
    virtual ~ImPushApi() = default;

    virtual QCoro::Task<PushInstallationResult> upsertPushInstallation(PushInstallationUpsert upsert) = 0;
    virtual QCoro::Task<bool> revokePushInstallation(QString appInstanceId) = 0;
    // A revoker that still works after sign-out, or none when no token with more than a few
    // seconds left is at hand. Sends nothing.
    virtual std::shared_ptr<PushInstallationRevoker> capturePushRevoker() = 0;
};

} // namespace vandrel
