/*
 * Keeps one process-wide environment that home pages read by reference and that the setter
 * replaces whole, and stands in for a push platform with a bridge that answers an empty snapshot.
 */
#include "ui/home/home_page_environment.h"

namespace vandrel {

namespace {

HomePageEnvironment& processHomeEnvironment()
{
    // Made on first use, so the order of static initialisation across the program does not matter.
    static HomePageEnvironment environment;
    return environment;
}

} // namespace

void HomePageEnvironment::setCurrent(HomePageEnvironment environment)
{
    processHomeEnvironment() = std::move(environment);
}

const HomePageEnvironment& HomePageEnvironment::current() { return processHomeEnvironment(); }

QCoro::Task<PushDeviceSnapshot> UnconfiguredPushPlatformBridge::prepare(bool soundEnabled)
{
    static_cast<void>(soundEnabled);
    co_return PushDeviceSnapshot{};
}

QCoro::Task<> UnconfiguredPushPlatformBridge::dispose() { co_return; }

} // namespace vandrel
