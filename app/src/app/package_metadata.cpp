#include "app/package_metadata.h"

#include "base/log/log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace vandrel {

namespace {

QString typeNameOf(std::exception_ptr error)
{
    const std::type_info* type = nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        type = &typeid(e);
    } catch (...) {
        type = abi::__cxa_current_exception_type();
    }
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : type->name());
}

} // namespace

PackageInfo readBuildPackageInfo()
{
    return {QStringLiteral(VANDREL_VERSION), QStringLiteral(VANDREL_BUILD_NUMBER)};
}

RoomClientMetadata resolvePackageMetadata(const PackageInfoReader& reader)
{
    try {
        if (!reader)
            throw std::bad_function_call();
        const PackageInfo info = reader();
        return RoomClientMetadata::package(info.buildNumber, info.version);
    } catch (...) {
        try {
            Log::w(QStringLiteral("im"),
                   QStringLiteral("package metadata unavailable: ") + typeNameOf(std::current_exception()));
        } catch (...) {
        }
        return RoomClientMetadata::fallback();
    }
}

} // namespace vandrel
