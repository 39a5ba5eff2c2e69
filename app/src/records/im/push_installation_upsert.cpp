/*
 * Holds one registration request, filled completely at construction and written out as a JSON
 * object for the request body.
 */
#include "records/im/push_installation_upsert.h"

namespace vandrel {

// Seven of the eight parameters are QStrings, so swapped arguments still compile; callers must
// keep to this order. Each is taken by value and moved into its member.
PushInstallationUpsert::PushInstallationUpsert(QString appInstanceId, QString platform, QString provider,
                                               QString token, QString packageId, QString environment,
                                               bool notificationSoundEnabled, QString revokeLease)
    : m_appInstanceId(std::move(appInstanceId))
    , m_platform(std::move(platform))
    , m_provider(std::move(provider))
    , m_token(std::move(token))
    , m_packageId(std::move(packageId))
    , m_environment(std::move(environment))
    , m_notificationSoundEnabled(notificationSoundEnabled)
    , m_revokeLease(std::move(revokeLease)) {}

// Nothing is checked or skipped: a field left empty still appears in the body.
Json PushInstallationUpsert::toJson() const {
    Json json = Json::object();
    json["app_instance_id"] = utf8Of(m_appInstanceId);
    json["platform"] = utf8Of(m_platform);
    json["provider"] = utf8Of(m_provider);
    json["token"] = utf8Of(m_token);
    json["package_id"] = utf8Of(m_packageId);
    json["environment"] = utf8Of(m_environment);
    json["notification_sound_enabled"] = m_notificationSoundEnabled;
    json["revoke_lease"] = utf8Of(m_revokeLease);
    return json;
}

} // namespace vandrel
