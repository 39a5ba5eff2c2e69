/*
 * Maps each authentication mode to fixed text, the prefixed form being built from the plain one.
 */
#include "records/im/im_auth_mode.h"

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
    // Only a value outside the enumerators, such as a cast 7, gets here.
    return QStringLiteral("disabled");
}

QString imAuthModeText(ImAuthMode mode)
{
    return QStringLiteral("ImAuthMode.") + imAuthModeName(mode);
}

} // namespace vandrel
