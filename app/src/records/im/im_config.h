#pragma once

#include "records/im/im_auth_mode.h"

#include <QString>

namespace vandrel {

// The build's IM settings: the IM service's base address and the development session,
// which release builds never carry.
class ImConfig {
public:
    ImConfig() = default;
    ImConfig(QString baseUrl, QString devSession);

    // The configuration of this build: the base address given at build time
    // (-DVANDREL_IM_BASE_URL=..., an https address whose path is "/im"; none by default,
    // which leaves messaging off) and no development session.
    static ImConfig fromBuildDefines();

    const QString& baseUrl() const { return m_baseUrl; }
    // A credential: never logged and never part of toString.
    const QString& devSession() const { return m_devSession; }

    // Bearer when a base address is configured and the identity carries the IM capability;
    // disabled otherwise.
    ImAuthMode selectAuth(bool hasImCapability) const;

    // "ImConfig(baseUrl=<base>, devSession=absent)"; a present session shows as "present".
    QString toString() const;

    friend bool operator==(const ImConfig&, const ImConfig&) = default;

private:
    QString m_baseUrl;
    QString m_devSession;
};

} // namespace vandrel
