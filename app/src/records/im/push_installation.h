#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// Registering this installation for push notifications with the IM service: the request body
// of "/push.installation.upsert" and the service's answer to it.

// What the push registrar tells the IM service about this installation. The token and the
// revoke lease are secrets; toJson is for the request body only.
struct PushInstallationUpsert {
    QString appInstanceId;
    QString platform;
    QString provider;
    QString token;
    QString packageId;
    QString environment;
    bool notificationSoundEnabled = false;
    QString revokeLease;

    // "app_instance_id", "platform", "provider", "token", "package_id", "environment",
    // "notification_sound_enabled", "revoke_lease", in that order.
    Json toJson() const;

    friend bool operator==(const PushInstallationUpsert&, const PushInstallationUpsert&) = default;
};

// The IM service's answer to "/push.installation.upsert".
struct PushInstallationResult {
    // The push provider accepted the device token.
    bool providerReady = false;

    // "installation_id" must be a number whose integer part is at least 1 (anything else counts
    // as 0), else ImFormatError "push installation_id is missing"; "provider_ready" is true only
    // for the JSON literal true.
    static PushInstallationResult fromJson(const Json& object);

    friend bool operator==(const PushInstallationResult&, const PushInstallationResult&) = default;
};

} // namespace vandrel
