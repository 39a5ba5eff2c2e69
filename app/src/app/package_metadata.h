#pragma once

#include "records/im/room_client_metadata.h"

#include <QString>

#include <functional>

namespace vandrel {

// The package's own description of itself: version and build number, both as text.
struct PackageInfo {
    QString version;
    QString buildNumber;
};

// Reads the package information; may throw when it cannot be read.
using PackageInfoReader = std::function<PackageInfo()>;

// The version and build number this program was built with.
PackageInfo readBuildPackageInfo();

// The client metadata of this process. Package information that cannot be read or that the
// metadata refuses gives the fallback metadata and one W "im" line naming the failure's type.
// Never throws.
RoomClientMetadata resolvePackageMetadata(const PackageInfoReader& reader);

} // namespace vandrel
