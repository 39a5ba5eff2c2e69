/*
 * Reduces the service's reply to a readiness flag, once the reply has proved itself with a
 * positive installation id.
 */
#include "records/im/push_installation_result.h"

#include "records/im/im_errors.h"

namespace vandrel {

PushInstallationResult::PushInstallationResult(bool providerReady)
    : m_providerReady(providerReady) {}

PushInstallationResult PushInstallationResult::fromJson(const Json& object) {
    const Json* id = imField(object, "installation_id");
    const qint64 installationId = id != nullptr && id->is_number() ? truncatedInteger(*id) : 0;
    // Absent, non-numeric and too small ids all arrive here as less than 1.
    if (installationId < 1)
        throw ImFormatError(QStringLiteral("push installation_id is missing"));
    return PushInstallationResult(trueOnly(object, "provider_ready"));
}

} // namespace vandrel
