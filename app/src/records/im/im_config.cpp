/*
 * Holds the build's IM settings and decides from them and the stored session whether messaging
 * starts. fromBuildDefines supplies the settings, and ImBootstrapPlan::resolve asks selectAuth for
 * the mode and adds the user's id. Nothing is cached here, so a changed session needs a new call
 * to resolve.
 */
#include "records/im/im_config.h"

#include "base/standin_ports.h"

// The IM service of a build is chosen by packaging; without one, messaging stays off.
#ifndef VANDREL_IM_BASE_URL
#define VANDREL_IM_BASE_URL ""
#endif

namespace vandrel {

QString imAuthModeName(ImAuthMode mode)
{
    switch (mode) {
    case ImAuthMode::disabled:
        return QStringLiteral("disabled");
    case ImAuthMode::devSession:
        return QStringLiteral("devSession");
    case ImAuthMode::bearer:
        return QStringLiteral("bearer");
    case ImAuthMode::bothConfigured:
        return QStringLiteral("bothConfigured");
    }
    // Reached only by a value outside the enumerators, such as one cast from 7.
    return QStringLiteral("disabled");
}

QString imAuthModeText(ImAuthMode mode) { return QStringLiteral("ImAuthMode.") + imAuthModeName(mode); }

ImConfig ImConfig::fromBuildDefines()
{
    return ImConfig{serviceSetting(QString::fromUtf8(VANDREL_IM_BASE_URL)), QString()};
}

ImAuthMode ImConfig::selectAuth(bool hasImCapability) const
{
    // devSession is not consulted, so setting one does not change the mode.
    return !baseUrl.isEmpty() && hasImCapability ? ImAuthMode::bearer : ImAuthMode::disabled;
}

QString ImConfig::toString() const
{
    const QString session = devSession.isEmpty() ? QStringLiteral("absent") : QStringLiteral("present");
    return QStringLiteral("ImConfig(baseUrl=") + baseUrl + QStringLiteral(", devSession=") + session
           + QStringLiteral(")");
}

ImBootstrapPlan ImBootstrapPlan::resolve(const ImConfig& config,
                                         const std::optional<StoredAppSession>& storedSession)
{
    const bool hasImCapability = storedSession && storedSession->me.capabilities.im;
    const ImAuthMode mode = config.selectAuth(hasImCapability);
    // Bearer implies that storedSession holds a value, because the capability flag is false
    // without one; that makes the dereference below valid.
    if (mode == ImAuthMode::bearer)
        return ImBootstrapPlan{mode, storedSession->me.principal.sub};
    return ImBootstrapPlan{mode, std::nullopt};
}

} // namespace vandrel
