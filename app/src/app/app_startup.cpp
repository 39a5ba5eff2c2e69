#include "app/app_startup.h"

#include "base/log/log.h"
#include "base/platform/media_runtime.h"
#include "base/platform/guarded_start.h"
#include "app/framework_error_hook.h"
#include "app/package_metadata.h"
#include "app/root_application.h"
#include "ui/qml_types.h"

#include <exception>

namespace vandrel {

namespace {

channels::BinaryMessenger* g_messenger = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

// The last stop of an error nothing caught: the process cannot go on from here, but the
// day's log keeps a line of why it ended, written by the dying thread itself.
[[noreturn]] void logUncaughtAndTerminate()
{
    reportUncaughtError(std::current_exception());
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

void installPlatformErrorHook()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    g_previousTerminate = std::set_terminate(&logUncaughtAndTerminate);
}

QCoro::Task<> loadRootWhenMediaReady(QPointer<QQuickWindow> window, ImMediaRuntimeAvailability availability)
{
    Log::i(QStringLiteral("app"), availability == ImMediaRuntimeAvailability::available
                                      ? QStringLiteral("media runtime available")
                                      : QStringLiteral("media runtime unavailable"));
    co_await runAppWithPackageMetadata(window);
}

void startSequence(const VandrelEngineHandle& handle)
{
    const QPointer<QQuickWindow> window(handle.window);
    g_messenger = handle.messenger;

    registerQmlTypes();
    ensureUpdateWiring();
    FrameworkErrorHook::install();
    installPlatformErrorHook();

    const PackageInfo package = readBuildPackageInfo();
    Log::i(QStringLiteral("app"),
           QStringLiteral("start version %1 build %2").arg(package.version, package.buildNumber));

    // Neither waits: the log file opens in the background while the runtime starts, and
    // the root view follows once the runtime's attempt has ended, whatever its outcome.
    guardedStart(Log::startFileLogging(), "app.log-open");
    guardedStart(initializeImMediaRuntime([window](ImMediaRuntimeAvailability availability) {
                     return loadRootWhenMediaReady(window, availability);
                 }),
                 "app.media-runtime");
}

} // namespace

void runVandrelApp(const VandrelEngineHandle& handle)
{
    guardedCall([&] { startSequence(handle); }, "app.start");
}

QCoro::Task<RootApplication*> runAppWithPackageMetadata(QPointer<QQuickWindow> window)
{
    RoomClientMetadata metadata = resolvePackageMetadata(&readBuildPackageInfo);
    if (!window) {
        Log::w(QStringLiteral("app"), QStringLiteral("no window for the root view"));
        co_return nullptr;
    }
    auto* root = new RootApplication(window, std::move(metadata));
    if (!root->load()) {
        Log::e(QStringLiteral("app"), QStringLiteral("root view failed to load"));
        delete root;
        co_return nullptr;
    }
    Log::i(QStringLiteral("app"), QStringLiteral("root view loaded"));
    co_return root;
}

channels::BinaryMessenger* libraryMessenger() { return g_messenger; }

void ensureUpdateWiring() {}

} // namespace vandrel
