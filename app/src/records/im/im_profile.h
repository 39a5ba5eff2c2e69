#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The user's own IM profile, the reply of "/profile.get".
class ImProfile {
public:
    ImProfile() = default;
    ImProfile(QString principal, std::optional<QString> avatarUrl, std::optional<QString> signature);

    // Never raises; the signature is trimmed and a blank one is null.
    static ImProfile fromJson(const Json& object);
    // {"principal", "avatar_url", "signature"}
    Json toJson() const;

    const QString& principal() const { return m_principal; }
    const std::optional<QString>& avatarUrl() const { return m_avatarUrl; }
    const std::optional<QString>& signature() const { return m_signature; }

    friend bool operator==(const ImProfile&, const ImProfile&) = default;

private:
    QString m_principal;
    std::optional<QString> m_avatarUrl;
    std::optional<QString> m_signature;
};

} // namespace vandrel
