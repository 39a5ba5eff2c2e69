#pragma once

#include <QString>

namespace vandrel {

// How the messaging session authenticates to the IM service. This build produces only
// disabled and bearer; the other two exist so that the messaging set-up can refuse them.
enum class ImAuthMode { disabled = 0, devSession = 1, bearer = 2, bothConfigured = 3 };

// "disabled", "devSession", "bearer", "bothConfigured".
QString imAuthModeName(ImAuthMode mode);
// "ImAuthMode." followed by the name.
QString imAuthModeText(ImAuthMode mode);

} // namespace vandrel
