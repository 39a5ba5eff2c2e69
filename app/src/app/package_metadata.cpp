/*
 * Turns the version and build number compiled into the program into the client metadata. The
 * reader is passed in as a function, and a failure in reading or in building the metadata ends in
 * the fallback value instead of an exception.
 */
#include "app/package_metadata.h"

#include "base/errors.h"
#include "base/log/log.h"

#include <exception>
#include <functional>

namespace vandrel {

PackageInfo readBuildPackageInfo()
{
    return {QStringLiteral(VANDREL_VERSION), QStringLiteral(VANDREL_BUILD_NUMBER)};
}

RoomClientMetadata resolvePackageMetadata(const PackageInfoReader& reader)
{
    try {
        // An empty reader takes the same path as one that throws: the fallback, and a log line
        // with the exception's type.
        if (!reader)
            throw std::bad_function_call();
        const PackageInfo info = reader();
        return RoomClientMetadata::package(info.buildNumber, info.version);
    } catch (...) {
        // Writing the log line can itself throw, and that must not keep the fallback from being
        // returned.
        try {
            Log::w(QStringLiteral("im"), QStringLiteral("package metadata unavailable: ")
                                             + exceptionTypeName(std::current_exception()));
        } catch (...) {
        }
        return RoomClientMetadata::fallback();
    }
}

} // namespace vandrel
