/*
 * Builds the registration body and checks the reply to it. The reply is accepted only with a
 * usable installation id, which is then dropped: callers get the readiness flag alone.
 */
#include "records/im/push_installation.h"

#include "records/im/im_errors.h"

namespace vandrel {

Json PushInstallationUpsert::toJson() const
{
    Json json = Json::object();
    json["app_instance_id"] = utf8Of(appInstanceId);
    json["platform"] = utf8Of(platform);
    json["provider"] = utf8Of(provider);
    json["token"] = utf8Of(token);
    json["package_id"] = utf8Of(packageId);
    json["environment"] = utf8Of(environment);
    json["notification_sound_enabled"] = notificationSoundEnabled;
    json["revoke_lease"] = utf8Of(revokeLease);
    return json;
}

PushInstallationResult PushInstallationResult::fromJson(const Json& object)
{
    const Json* id = imField(object, "installation_id");
    // The null test has to come before is_number. A fraction is cut off before the comparison
    // below, so 1.9 passes as 1 while 0.9 fails as 0.
    const qint64 installationId = id != nullptr && id->is_number() ? truncatedInteger(*id) : 0;
    if (installationId < 1)
        throw ImFormatError(QStringLiteral("push installation_id is missing"));
    return PushInstallationResult{trueOnly(object, "provider_ready")};
}

} // namespace vandrel
