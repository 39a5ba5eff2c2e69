#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// What the signed-in user keeps with the IM service for themselves: their profile, and this
// installation's registration for push notifications together with the two ways of taking
// it back. The records the operations answer with are only declared here; a caller includes
// the records it reads.
namespace vandrel {

struct ImProfile;
struct PushInstallationResult;
struct PushInstallationUpsert;

// The user's own IM profile: avatar and personal signature.
class ImProfileApi {
public:
    virtual ~ImProfileApi() = default;

    virtual QCoro::Task<ImProfile> profileGet() = 0;
    // An empty signature clears it. Gives the stored signature, trimmed, or none.
    virtual QCoro::Task<std::optional<QString>> profileSignatureSet(QString signature) = 0;
    // Gives the stored avatar address.
    virtual QCoro::Task<QString> profileAvatarSet(QString avatarUrl) = 0;
};

// Revokes a push installation with a bearer token. The home page captures one at sign-out,
// before the token cache is cleared, so the push registrar can still revoke the installation
// of the identity that just left.
class PushInstallationRevoker {
public:
    virtual ~PushInstallationRevoker() = default;

    // True when the service says the installation is revoked.
    virtual QCoro::Task<bool> revokePushInstallation(QString appInstanceId) = 0;
};

// Revokes a push installation with the revoke lease it was registered with, without any
// signed-in identity.
class PushInstallationLeaseRevoker {
public:
    virtual ~PushInstallationLeaseRevoker() = default;

    // True when the service says the installation is revoked.
    virtual QCoro::Task<bool> revokePushInstallationWithLease(QString appInstanceId, QString revokeLease) = 0;
};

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
