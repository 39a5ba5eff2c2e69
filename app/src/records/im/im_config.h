#pragma once

#include "records/identity/login_result.h"

#include <QString>

#include <optional>

namespace vandrel {

// How the messaging session authenticates to the IM service. This build produces only
// disabled and bearer; the other two exist so that the messaging set-up can refuse them.
enum class ImAuthMode { disabled = 0, devSession = 1, bearer = 2, bothConfigured = 3 };

// "disabled", "devSession", "bearer", "bothConfigured".
QString imAuthModeName(ImAuthMode mode);
// "ImAuthMode." followed by the name.
QString imAuthModeText(ImAuthMode mode);

// The build's IM settings: the IM service's base address and the development session,
// which release builds never carry.
struct ImConfig {
    QString baseUrl;
    // A credential: never logged and never part of toString.
    QString devSession;

    // The configuration of this build: the base address given at build time
    // (-DVANDREL_IM_BASE_URL=..., an https address whose path is "/im"; none by default,
    // which leaves messaging off) and no development session.
    static ImConfig fromBuildDefines();

    // Bearer when a base address is configured and the identity carries the IM capability;
    // disabled otherwise.
    ImAuthMode selectAuth(bool hasImCapability) const;

    // "ImConfig(baseUrl=<base>, devSession=absent)"; a present session shows as "present".
    QString toString() const;

    friend bool operator==(const ImConfig&, const ImConfig&) = default;
};

// Whether messaging can start for a signed-in identity, and as whom. Decided afresh each
// time messaging is set up (sign-in, identity resume, provider switch).
struct ImBootstrapPlan {
    ImAuthMode authMode = ImAuthMode::disabled;
    // The signed-in user's id in messaging; present only with bearer.
    std::optional<QString> principalSub;

    // Bearer, with the principal's subject, when the build names an IM service and the stored
    // session's identity carries the IM capability; disabled (no subject) otherwise.
    static ImBootstrapPlan resolve(const ImConfig& config,
                                   const std::optional<StoredAppSession>& storedSession);

    friend bool operator==(const ImBootstrapPlan&, const ImBootstrapPlan&) = default;
};

} // namespace vandrel
