#include "host/app_delegate.h"

#include "host/main_window.h"
#include "host/update/platform_update_environment.h"
#include "host/update/update_bridge.h"
#include "host/window_geometry.h"

#include "channels/method_channel.h"

#include <QGuiApplication>
#include <QScreen>

namespace vandrel {

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
{
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() { qInfo("VandrelAI launched"); }

QList<MainWindow*> AppDelegate::mainWindows()
{
    QList<MainWindow*> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (auto* main = qobject_cast<MainWindow*>(window))
            windows << main;
    }
    return windows;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    Q_UNUSED(hasVisibleWindows);
    std::vector<window_geometry::MainWindowState> states;
    for (MainWindow* window : mainWindows())
        states.push_back({window->isVisible(), bool(window->windowStates() & Qt::WindowMinimized)});
    if (window_geometry::reopenShowsMainWindows(states))
        showMainWindow();
    return true;
}

void AppDelegate::showMainWindow()
{
    for (MainWindow* window : mainWindows())
        window->bringToFront();
}

std::optional<QRect> AppDelegate::mainWindowVisibleFrame() const
{
    std::optional<QRect> windowScreen;
    const QList<MainWindow*> windows = mainWindows();
    if (!windows.isEmpty() && windows.first()->screen())
        windowScreen = windows.first()->screen()->availableGeometry();
    std::optional<QRect> primary;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        primary = screen->availableGeometry();
    std::vector<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    return window_geometry::chooseVisibleFrame(windowScreen, primary, screens);
}

// There is no remote push service on this platform: "prepare" is answered as a platform that is
// not configured, with no permission and no token, so the library's push registrar rests. Calls
// the host does not serve are answered "not implemented".
void AppDelegate::installPushChannel(channels::BinaryMessenger& messenger)
{
    m_pushChannel = std::make_unique<channels::MethodChannel>(
        messenger, QStringLiteral("com.tolbrine.lumadeck_mobile/push"));
    m_pushChannel->setMethodCallHandler(
        [](channels::MethodCall call) { return answerPushCall(std::move(call)); });
}

QCoro::Task<channels::MethodResult> AppDelegate::answerPushCall(channels::MethodCall call)
{
    if (call.method() != QLatin1String("prepare"))
        co_return channels::MethodResult::notImplemented();
    channels::ChannelMap status;
    status.insert(QStringLiteral("permission"), QStringLiteral("unavailable"));
    status.insert(QStringLiteral("configured"), false);
    co_return channels::MethodResult::success(channels::ChannelValue(std::move(status)));
}

// The other channel installs are filled in by the work that builds each channel's host end;
// until then the library's calls on these channels are answered "not implemented".

void AppDelegate::installDesktopStatusChannel(channels::BinaryMessenger& messenger) { Q_UNUSED(messenger); }

void AppDelegate::installLargeTextReaderChannel(channels::BinaryMessenger& messenger) { Q_UNUSED(messenger); }

// The coordinator is made once; a second load of the window binds a new bridge to it, and its
// start does nothing while the first check is pending or once the engine runs. Where updates are
// unavailable the bridge has no handler and says so to the library.
void AppDelegate::installUpdateChannel(channels::BinaryMessenger& messenger)
{
    if (!m_updateCoordinator) {
        std::optional<UpdateCoordinatorEnvironment> environment =
            m_updateEnvironmentProvider ? m_updateEnvironmentProvider() : platformUpdateEnvironment();
        if (environment) {
            if (!environment->showInFocus)
                environment->showInFocus = [this] { showMainWindow(); };
            m_updateCoordinator = std::make_unique<UpdateCoordinator>(std::move(*environment));
        }
    }
    auto bridge = std::make_unique<UpdateBridge>(messenger);
    if (m_updateCoordinator) {
        bridge->setHandler(m_updateCoordinator.get(), m_updateCoordinator.get());
        m_updateCoordinator->setBridge(bridge.get());
    }
    m_updateBridge = std::move(bridge);
    if (m_updateCoordinator)
        m_updateCoordinator->start();
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_app_delegate.cpp"
