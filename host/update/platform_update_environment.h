#pragma once

#include "host/update/update_coordinator.h"

#include <optional>

namespace vandrel {

// The update set-up of this build and installation: none when the build names no feed or key,
// or when the installation folder cannot be replaced, and the library then shows updates as
// unavailable.
std::optional<UpdateCoordinatorEnvironment> platformUpdateEnvironment();

// Short version, "+" and build version; the one that is there when the other is empty.
QString combinedBundleVersion(const QString& shortVersion, const QString& buildVersion);

// Starts the program in `installDir` once this process has ended (so the new one can claim
// the single instance), then asks this one to quit.
bool relaunchInstalledProgram(const QString& installDir);

} // namespace vandrel
