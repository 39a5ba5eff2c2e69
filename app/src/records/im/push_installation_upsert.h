#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// What the push registrar tells the IM service about this installation: the body of
// "/push.installation.upsert". The token and the revoke lease are secrets; toJson is for the
// request body only.
class PushInstallationUpsert {
public:
    PushInstallationUpsert(QString appInstanceId, QString platform, QString provider, QString token,
                           QString packageId, QString environment, bool notificationSoundEnabled,
                           QString revokeLease);

    // "app_instance_id", "platform", "provider", "token", "package_id", "environment",
    // "notification_sound_enabled", "revoke_lease", in that order.
    Json toJson() const;

    const QString& appInstanceId() const { return m_appInstanceId; }
    const QString& platform() const { return m_platform; }
    const QString& provider() const { return m_provider; }
    const QString& token() const { return m_token; }
    const QString& packageId() const { return m_packageId; }
    const QString& environment() const { return m_environment; }
    bool notificationSoundEnabled() const { return m_notificationSoundEnabled; }
    const QString& revokeLease() const { return m_revokeLease; }

    friend bool operator==(const PushInstallationUpsert&, const PushInstallationUpsert&) = default;

private:
    QString m_appInstanceId;
    QString m_platform;
    QString m_provider;
    QString m_token;
    QString m_packageId;
    QString m_environment;
    bool m_notificationSoundEnabled;
    QString m_revokeLease;
};

} // namespace vandrel
