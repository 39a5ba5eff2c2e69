#include "app/app_startup.h"

#include "app/desktop_channels.h"
#include "app/development_ca.h"
#include "app/framework_error_hook.h"
#include "app/package_metadata.h"
#include "app/quick_accessibility.h"
#include "app/root_application.h"
#include "app/system_push_platform_bridge.h"
#include "app/update_channel.h"
#include "base/clock.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/media_runtime.h"
#include "base/platform/private_temporary.h"
#include "ui/home/home_page_environment.h"
#include "ui/qml_types.h"
#include "ui/shell/quick_item_accessible.h"

#include <QCoreApplication>
#include <QMetaObject>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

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

// How long work waits for a frame of a window that is shown but does not draw (mapped on
// another desktop, minimised by the window manager as it appears).
constexpr std::chrono::seconds kNextFrameWait{2};

// Runs `work` once on the UI thread, right after `window` has put its next frame on the
// screen. A window that is not shown when the event loop next turns (or that is hidden
// before it drew) gets `work` then, and one that has not drawn within kNextFrameWait gets it
// then: nobody is waiting for a frame of it. A window that goes away first takes the
// pending work with it (this object is its child, and every call here is queued or comes
// from its own timer, so none runs while the window is being torn down).
class AfterNextFrame : public QObject {
public:
    AfterNextFrame(QQuickWindow* window, std::function<void()> work, const char* site)
        : QObject(window)
        , m_window(window)
        , m_work(std::move(work))
        , m_site(site)
        , m_deadline(Clock::instance().createTimer())
    {
        // frameSwapped comes from the render thread; queued, the work runs on the UI thread
        // once the frame is out.
        connect(window, &QQuickWindow::frameSwapped, this, &AfterNextFrame::run, Qt::QueuedConnection);
        connect(window, &QWindow::visibleChanged, this, &AfterNextFrame::runIfHidden, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &AfterNextFrame::runIfHidden, Qt::QueuedConnection);
        connect(m_deadline.get(), &Timer::timeout, this, &AfterNextFrame::run);
        m_deadline->start(kNextFrameWait);
    }

private:
    void runIfHidden()
    {
        if (!m_window->isVisible())
            run();
    }

    void run()
    {
        if (!m_work)
            return;
        const std::function<void()> work = std::exchange(m_work, nullptr);
        m_deadline->stop();
        deleteLater();
        guardedCall(work, m_site);
    }

    QQuickWindow* m_window;
    std::function<void()> m_work;
    const char* m_site;
    std::unique_ptr<Timer> m_deadline;
};

// Hands the heap pages that start-up used and freed back to the system: compiling the
// first frames' shaders in the software OpenGL driver and loading the first views leave some
// megabytes free but still resident in the allocator's arenas.
void releaseFreedHeapMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

QCoro::Task<> loadRootWhenMediaReady(QPointer<QQuickWindow> window, ImMediaRuntimeAvailability availability)
{
    Log::i(QStringLiteral("app"), availability == ImMediaRuntimeAvailability::available
                                      ? QStringLiteral("media runtime available")
                                      : QStringLiteral("media runtime unavailable"));
    // Before the root view: the home page may open its first connections as it is built.
    co_await trustDevelopmentCa();
    co_await runAppWithPackageMetadata(window);
    // Once the root view has drawn, start-up has freed what it will free.
    if (window)
        new AfterNextFrame(window, &releaseFreedHeapMemory, "app.release-heap");
}

void startSequence(const VandrelEngineHandle& handle)
{
    const QPointer<QQuickWindow> window(handle.window);
    g_messenger = handle.messenger;
    // The host's messenger goes with its window, before the library's views are torn down with
    // it: from then on the channel ends find no messenger and send nothing.
    if (handle.window) {
        QObject::connect(handle.window, &QObject::destroyed, qApp, []() {
            g_messenger = nullptr;
            DesktopClipboardPasteBridge::releaseShared();
        });
    }

    registerQmlTypes();
    installQuickItemAccessibility();
    prepareQuickAccessibility();
    // The host may ask for the activity snapshot from now on; the dialog shows the host's state
    // once it has answered.
    guardedStart(ensureUpdateWiring().refresh(), "app.update-refresh");
    FrameworkErrorHook::install();
    installPlatformErrorHook();

    const PackageInfo package = readBuildPackageInfo();
    Log::i(QStringLiteral("app"),
           QStringLiteral("start version %1 build %2").arg(package.version, package.buildNumber));
    if (handle.sceneGraphNote && *handle.sceneGraphNote)
        Log::i(QStringLiteral("app"),
               QStringLiteral("scene graph ") + QString::fromUtf8(handle.sceneGraphNote));

    // The order after this: the window's first frame (its background and title bar), then
    // the media runtime's attempt, then the root view. The attempt only looks for libmpv (the
    // first player loads it), but its outcome is what the views read, so the root view follows
    // once the attempt has ended, whatever its outcome, and never sees a runtime that is still
    // starting.
    guardedStart(Log::startFileLogging(), "app.log-open");
    // Recordings, pasted images and screenshots that an earlier run made and never sent.
    startStaleTemporaryFolderSweep();
    const auto startMediaRuntime = [window] {
        guardedStart(initializeImMediaRuntime([window](ImMediaRuntimeAvailability availability) {
                         return loadRootWhenMediaReady(window, availability);
                     }),
                     "app.media-runtime");
    };
    if (window)
        new AfterNextFrame(window, startMediaRuntime, "app.media-runtime");
    else
        startMediaRuntime();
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
    // The home page is built by the root view: it gets the metadata and the host's push channel
    // from here, since nothing below this layer may touch the channels.
    HomePageEnvironment environment;
    environment.metadata = metadata;
    environment.makePushBridge = []() -> std::unique_ptr<PushPlatformBridge> {
        channels::BinaryMessenger* messenger = libraryMessenger();
        if (!messenger)
            return nullptr;
        return std::make_unique<SystemPushPlatformBridge>(*messenger);
    };
    environment.makeDesktopStatusBridge = []() -> std::unique_ptr<DesktopStatusBridge> {
        return std::make_unique<MethodChannelDesktopStatusBridge>(&libraryMessenger);
    };
    environment.makeLargeTextReaderBridge = []() -> std::unique_ptr<DesktopLargeTextReaderBridge> {
        return std::make_unique<MethodChannelDesktopLargeTextReaderBridge>(&libraryMessenger);
    };
    // The composers' paste bridge is one per process, made when the first room screen binds.
    MethodChannelDesktopClipboardPasteBridge::installShared(&libraryMessenger);
    HomePageEnvironment::setCurrent(std::move(environment));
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

} // namespace vandrel
