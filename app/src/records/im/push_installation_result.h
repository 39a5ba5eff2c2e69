#pragma once

#include "records/wire_rules.h"

namespace vandrel {

// The IM service's answer to "/push.installation.upsert".
class PushInstallationResult {
public:
    explicit PushInstallationResult(bool providerReady);

    // "installation_id" must be a number whose integer part is at least 1 (anything else counts
    // as 0), else ImFormatError "push installation_id is missing"; "provider_ready" is true only
    // for the JSON literal true.
    static PushInstallationResult fromJson(const Json& object);

    // The push provider accepted the device token.
    bool providerReady() const { return m_providerReady; }

    friend bool operator==(const PushInstallationResult&, const PushInstallationResult&) = default;

private:
    bool m_providerReady;
};

} // namespace vandrel
