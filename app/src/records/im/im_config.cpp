#include "records/im/im_config.h"

#include <utility>

// The IM service of a build is chosen by packaging; without one, messaging stays off.
#ifndef VANDREL_IM_BASE_URL
#define VANDREL_IM_BASE_URL ""
#endif

namespace vandrel {

ImConfig::ImConfig(QString baseUrl, QString devSession)
    : m_baseUrl(std::move(baseUrl))
    , m_devSession(std::move(devSession))
{
}

ImConfig ImConfig::fromBuildDefines()
{
    return ImConfig(QString::fromUtf8(VANDREL_IM_BASE_URL), QString());
}

ImAuthMode ImConfig::selectAuth(bool hasImCapability) const
{
    return !m_baseUrl.isEmpty() && hasImCapability ? ImAuthMode::bearer : ImAuthMode::disabled;
}

QString ImConfig::toString() const
{
    const QString session = m_devSession.isEmpty() ? QStringLiteral("absent") : QStringLiteral("present");
    return QStringLiteral("ImConfig(baseUrl=") + m_baseUrl + QStringLiteral(", devSession=") + session
           + QStringLiteral(")");
}

} // namespace vandrel
