#pragma once

#include "records/identity/login_result.h"
#include "records/im/im_auth_mode.h"
#include "records/im/im_config.h"

#include <QString>

#include <optional>

namespace vandrel {

// Whether messaging can start for a signed-in identity, and as whom. Decided afresh each
// time messaging is set up (sign-in, identity resume, provider switch).
class ImBootstrapPlan {
public:
    ImBootstrapPlan() = default;

    // Bearer, with the principal's subject, when the build names an IM service and the stored
    // session's identity carries the IM capability; disabled (no subject) otherwise.
    static ImBootstrapPlan resolve(const ImConfig& config, const std::optional<StoredAppSession>& storedSession);

    ImAuthMode authMode() const { return m_authMode; }
    // The signed-in user's id in messaging; present only with bearer.
    const std::optional<QString>& principalSub() const { return m_principalSub; }

    bool operator==(const ImBootstrapPlan&) const = default;

private:
    ImBootstrapPlan(ImAuthMode authMode, std::optional<QString> principalSub);

    ImAuthMode m_authMode = ImAuthMode::disabled;
    std::optional<QString> m_principalSub;
};

} // namespace vandrel
