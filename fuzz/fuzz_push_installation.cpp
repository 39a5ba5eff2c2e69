#include "fuzz_support.h"
#include "records/im/im_errors.h"
#include "records/im/push_installation.h"
#include "records/json_input.h"

#include <cmath>
#include <string>

using namespace vandrel;

// The IM service's answer to "/push.installation.upsert", and the request body the registrar
// sends. The answer is accepted only with an installation id of at least 1, refused with the
// IM format error otherwise, and says the provider is ready only for the literal true. The
// request body, whatever text the registrar holds, parses back to the same values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::bytes(data, size));
    if (json && json->is_object()) {
        try {
            const PushInstallationResult result = PushInstallationResult::fromJson(*json);
            const auto id = json->find("installation_id");
            if (id == json->end() || !id->is_number() || !(id->get<double>() >= 1))
                __builtin_trap();
            const auto ready = json->find("provider_ready");
            if (result.providerReady != (ready != json->end() && *ready == Json(true)))
                __builtin_trap();
        } catch (const ImFormatError&) {
        }
    }

    // The same bytes as the registrar's texts (split at NUL bytes).
    const QList<QByteArray> parts = fuzz::bytes(data, size).toByteArray().split('\0');
    const auto part = [&parts](int i) { return QString::fromUtf8(parts.value(i)); };
    const PushInstallationUpsert upsert{.appInstanceId = part(0),
                                        .platform = part(1),
                                        .provider = part(2),
                                        .token = part(3),
                                        .packageId = part(4),
                                        .environment = part(5),
                                        .notificationSoundEnabled = parts.size() % 2 == 0,
                                        .revokeLease = part(6)};
    const std::string body = upsert.toJson().dump();
    const std::optional<Json> sent = parseOutsideJson(QByteArrayView(body.data(), qsizetype(body.size())));
    if (!sent || !sent->is_object() || sent->size() != 8)
        __builtin_trap();
    if (sent->at("token").get<std::string>() != upsert.token.toStdString()
        || sent->at("revoke_lease").get<std::string>() != upsert.revokeLease.toStdString()
        || sent->at("notification_sound_enabled").get<bool>() != upsert.notificationSoundEnabled)
        __builtin_trap();
    return 0;
}
