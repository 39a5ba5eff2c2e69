/*
 * Ties the main window to the desktop around it: the tray item, notifications, the reader window
 * and updates. The install steps take the messenger given to them and bind channels, a push host
 * or an update bridge to it, with handlers that lead back to the delegate. Channel handlers hold
 * the delegate through a QPointer, so a call that comes after its end still gets an answer. The
 * unread count is stored apart from the tray item, so either may come first. Main windows are
 * looked up afresh for each question instead of being stored.
 */
#include "host/app_delegate.h"

#include "host/main_window.h"
#include "host/push/freedesktop_notifications.h"
#include "host/push/push_channel_host.h"
#include "host/status/status_badge.h"
#include "host/update/platform_update_environment.h"
#include "host/update/update_bridge.h"
#include "host/window_geometry.h"

#include "channels/method_channel.h"

#include <QGuiApplication>
#include <QScreen>

namespace vandrel {

// Leaves `quit` and `reader` empty; an empty `quit` makes quitFromStatusItem() end the application
// itself.
DesktopServices DesktopServices::platform()
{
    DesktopServices services;
    services.makeStatusItem = [] { return makeSystemTrayStatusItem(); };
    services.makeNotificationPresenter = []() -> std::unique_ptr<NotificationPresenter> {
        return std::make_unique<FreedesktopNotificationPresenter>();
    };
    return services;
}

AppDelegate::AppDelegate(QObject* parent)
    : AppDelegate(DesktopServices::platform(), parent)
{
}

// The reader controller is built from m_services because the parameter has been moved from by
// then. This relies on m_services being declared before m_largeTextReaderController in the class.
AppDelegate::AppDelegate(DesktopServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_largeTextReaderController(std::make_unique<LargeTextReaderWindowController>(m_services.reader))
{
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

// The channels go before the services their handlers reach.
AppDelegate::~AppDelegate()
{
    m_largeTextReaderChannel.reset();
    m_desktopStatusChannel.reset();
    // The push host's environment holds a bare pointer to the notification presenter, so the host
    // must end while the presenter still exists.
    m_pushHost.reset();
}

void AppDelegate::applicationDidFinishLaunching()
{
    installStatusItem();
    qInfo("VandrelAI launched");
}

void AppDelegate::installStatusItem()
{
    // A maker that returned null leaves m_statusItem empty, so a later call tries again.
    if (m_statusItem || !m_services.makeStatusItem)
        return;
    m_statusItem = m_services.makeStatusItem();
    if (!m_statusItem)
        return;
    connect(m_statusItem.get(), &StatusItem::openRequested, this, &AppDelegate::openFromStatusItem);
    connect(m_statusItem.get(), &StatusItem::quitRequested, this, &AppDelegate::quitFromStatusItem);
    // The library sends a count only when it changes, so the one it sent before the item was
    // there is the one to show.
    setUnreadCount(m_unreadCount);
}

void AppDelegate::setUnreadCount(qint64 count)
{
    // Stored before the item is looked at: a count of 3 that arrives without an item paints
    // nothing, and installStatusItem() later passes that 3 back in here.
    m_unreadCount = count;
    if (m_statusItem)
        m_statusItem->present(StatusItemLook{.icon = status_badge::icon(count),
                                             .toolTip = status_badge::accessibleLabel(count)});
}

void AppDelegate::openFromStatusItem() { showMainWindow(); }

void AppDelegate::quitFromStatusItem()
{
    if (m_services.quit)
        m_services.quit();
    else
        QCoreApplication::quit();
}

bool AppDelegate::shouldPresentSystemNotification() const
{
    // Stays empty when there is no main window, which is a different answer from a window that is
    // hidden.
    std::optional<MainWindowFront> front;
    const QList<MainWindow*> windows = mainWindows();
    if (!windows.isEmpty()) {
        const MainWindow* window = windows.first();
        // Visibility alone is not enough, since Qt can report a minimised window as visible.
        front = MainWindowFront{.visible = window->isVisible(),
                                .minimised = bool(window->windowStates() & Qt::WindowMinimized),
                                .active = window->isActive()};
    }
    // The qualified name is needed: unqualified, it would find this member, which takes no
    // arguments.
    return vandrel::shouldPresentSystemNotification(
        QGuiApplication::applicationState() == Qt::ApplicationActive, front);
}

QList<MainWindow*> AppDelegate::mainWindows()
{
    QList<MainWindow*> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Other top-level windows give null here and are skipped. The pointers returned are
        // borrowed, so look them up again instead of keeping them.
        if (auto* main = qobject_cast<MainWindow*>(window))
            windows << main;
    }
    return windows;
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // main() passes false on each activation request, so the flag says nothing about the real
    // windows.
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
    // Empty when there is no main window or it has no screen; the primary screen and the full list
    // are then the remaining candidates.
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

channels::MethodChannel* AppDelegate::pushChannel() const
{
    return m_pushHost ? m_pushHost->channel() : nullptr;
}

void AppDelegate::installPushChannel(channels::BinaryMessenger& messenger)
{
    // A later install reuses the host and its presenter and only binds them to the new messenger.
    if (!m_pushHost) {
        if (m_services.makeNotificationPresenter)
            m_notificationPresenter = m_services.makeNotificationPresenter();
        const QPointer<AppDelegate> self(this);
        PushChannelHost::Environment environment;
        environment.presenter = m_notificationPresenter.get();
        // With the delegate gone there is no main window state to ask about, so the notification
        // is let through.
        environment.shouldPresent = [self] { return !self || self->shouldPresentSystemNotification(); };
        environment.showMainWindow = [self] {
            if (self)
                self->showMainWindow();
        };
        // Read once, when the host is made, so the desktop file name must be set before the first
        // install, as main() does.
        environment.packageId = QGuiApplication::desktopFileName();
        m_pushHost = std::make_unique<PushChannelHost>(std::move(environment));
    }
    m_pushHost->install(messenger);
}

void AppDelegate::installDesktopStatusChannel(channels::BinaryMessenger& messenger)
{
    // A repeated install replaces the channel, and the assignment destroys the earlier one.
    m_desktopStatusChannel = std::make_unique<channels::MethodChannel>(
        messenger, QStringLiteral("com.norvane.vandrel/desktop_status"));
    const QPointer<AppDelegate> self(this);
    m_desktopStatusChannel->setMethodCallHandler(
        [self](channels::MethodCall call) { return answerDesktopStatusCall(self, std::move(call)); });
}

// Static, with both parameters by value, so the coroutine frame owns what it uses and does not
// depend on the handler's captures or a living delegate.
QCoro::Task<channels::MethodResult> AppDelegate::answerDesktopStatusCall(QPointer<AppDelegate> self,
                                                                         channels::MethodCall call)
{
    if (call.method() != QLatin1String("setUnreadCount"))
        co_return channels::MethodResult::notImplemented();
    const std::optional<qint64> count = status_badge::unreadCountArgument(call.arguments());
    // A refused argument leaves the stored count and the tray item as they were.
    if (!count)
        co_return channels::MethodResult::error(QStringLiteral("invalid_unread_count"),
                                                QStringLiteral("unread_count must be an integer"));
    // A call that outlives the delegate changes nothing but is still answered with success.
    if (self)
        self->setUnreadCount(*count);
    co_return channels::MethodResult::success();
}

void AppDelegate::installLargeTextReaderChannel(channels::BinaryMessenger& messenger)
{
    m_largeTextReaderChannel =
        std::make_unique<channels::MethodChannel>(messenger, LargeTextReaderMethodHandler::kChannelName);
    const QPointer<AppDelegate> self(this);
    m_largeTextReaderChannel->setMethodCallHandler(
        [self](channels::MethodCall call) { return answerLargeTextReaderCall(self, std::move(call)); });
}

const LargeTextReaderMethodHandler& AppDelegate::largeTextReaderMethodHandler()
{
    // Kept apart from the channel, so replacing the channel does not replace this handler.
    if (!m_largeTextReaderMethodHandler) {
        const QPointer<AppDelegate> self(this);
        m_largeTextReaderMethodHandler = std::make_unique<LargeTextReaderMethodHandler>(
            [self](const QString& text) {
                // The frame is worked out on each show, so the reader follows a main window moved
                // to another screen. Without a delegate the answer is false.
                return self && self->m_largeTextReaderController->show(text, self->mainWindowVisibleFrame());
            },
            [self] { return self && self->m_largeTextReaderController->clearAndClose(); });
    }
    return *m_largeTextReaderMethodHandler;
}

QCoro::Task<channels::MethodResult> AppDelegate::answerLargeTextReaderCall(QPointer<AppDelegate> self,
                                                                           channels::MethodCall call)
{
    if (!self)
        co_return largeTextReaderResultValue(LargeTextReaderMethodResponse::readerUnavailable);
    // Nothing suspends between the check above and this use, so the delegate cannot vanish in
    // between.
    co_return largeTextReaderResultValue(
        self->largeTextReaderMethodHandler().handle(call.method(), call.arguments()));
}

// The coordinator is made once; a second load of the window binds a new bridge to it, and its
// start does nothing while the first check is pending or once the engine runs. Where updates are
// unavailable the bridge has no handler and says so to the library.
void AppDelegate::installUpdateChannel(channels::BinaryMessenger& messenger)
{
    // If no environment is given, the coordinator stays empty and the next install asks again.
    if (!m_updateCoordinator) {
        std::optional<UpdateCoordinatorEnvironment> environment =
            m_updateEnvironmentProvider ? m_updateEnvironmentProvider() : platformUpdateEnvironment();
        if (environment) {
            // A showInFocus already supplied is kept. The bare `this` relies on the delegate
            // owning the coordinator that receives the closure.
            if (!environment->showInFocus)
                environment->showInFocus = [this] { showMainWindow(); };
            m_updateCoordinator = std::make_unique<UpdateCoordinator>(std::move(*environment));
        }
    }
    auto bridge = std::make_unique<UpdateBridge>(messenger);
    if (m_updateCoordinator) {
        bridge->setHandler(m_updateCoordinator.get(), m_updateCoordinator.get());
        // The coordinator must point at the new bridge before the assignment below destroys the
        // old one.
        m_updateCoordinator->setBridge(bridge.get());
    }
    m_updateBridge = std::move(bridge);
    // Started last, so the bridge is already bound and owned when the coordinator begins.
    if (m_updateCoordinator)
        m_updateCoordinator->start();
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_app_delegate.cpp"
