#pragma once

#include "records/identity/capabilities.h"
#include "records/identity/principal.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace vandrel {

// The signed-in CRM identity as the sign-in service and the identity service return it.
class Me {
public:
    Me() = default;
    Me(Principal principal, QStringList roles, Capabilities capabilities, std::optional<QString> asrToken);

    const Principal& principal() const { return m_principal; }
    const QStringList& roles() const { return m_roles; }
    const Capabilities& capabilities() const { return m_capabilities; }
    // Speech-recognition token passed on to the device hub configuration; never logged.
    const std::optional<QString>& asrToken() const { return m_asrToken; }

    // The only way an identity from a server becomes a Me. Throws IdentityFormatError naming
    // the first rule the JSON breaks; keys the rules do not mention are ignored, except in the
    // closed shape of an app-review identity.
    static Me fromJsonStrict(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const Me&) const = default;

private:
    Principal m_principal;
    QStringList m_roles;
    Capabilities m_capabilities;
    std::optional<QString> m_asrToken;
};

} // namespace vandrel
