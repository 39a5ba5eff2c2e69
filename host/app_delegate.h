#pragma once

#include "host/reader/reader_channel.h"
#include "host/reader/reader_window_controller.h"
#include "host/status/status_item.h"
#include "host/update/update_coordinator.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vandrel::channels {
class BinaryMessenger;
class MethodCall;
class MethodChannel;
class MethodResult;
} // namespace vandrel::channels

namespace vandrel {

class MainWindow;
class NotificationPresenter;
class PushChannelHost;
class UpdateBridge;

// What the delegate shows on the desktop besides the main window, each behind a small
// interface: the platform's own by default, fakes in tests. A maker may give none (no tray, no
// notification service); the delegate then does without.
struct DesktopServices {
    std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
    std::function<std::unique_ptr<NotificationPresenter>()> makeNotificationPresenter;
    // Ends the program (the tray menu's quit); the application's quit unless given.
    std::function<void()> quit;
    // The reader window's view, screens and presenter; each the platform's unless given.
    LargeTextReaderWindowController::Dependencies reader;

    // The tray through Qt's system tray, notifications through the desktop's notification server
    // on the session bus.
    static DesktopServices platform();
};

// The host's application-wide side: the answers to the application's life-cycle questions,
// bringing the main window back, and the host ends of the push, desktop-status, reader and
// update channels that the main window asks it to install while it loads. Lives as long as
// the process.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    explicit AppDelegate(DesktopServices services, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs once the main window has loaded and is shown: adds the status item.
    void applicationDidFinishLaunching();
    // Closing or hiding the main window never ends the program.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The application is opened again: brings the main windows forward unless one is already
    // visible and not minimised. The flag is not used; the windows are looked at instead.
    // Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Brings every main window to the user: restored if minimised, shown, raised, activated.
    void showMainWindow();
    // The available area of the screen that shows the main window; none without screens.
    std::optional<QRect> mainWindowVisibleFrame() const;

    // The status item: made once (later calls do nothing), showing the last unread count the
    // library sent, whenever that came. Without a tray on the desktop there is none.
    void installStatusItem();
    StatusItem* statusItem() const { return m_statusItem.get(); }
    // Repaints the item for `count` (0 or less: no badge) and keeps it for an item made later.
    void setUnreadCount(qint64 count);
    qint64 unreadCount() const { return m_unreadCount; }
    // The item's own actions.
    void openFromStatusItem();
    void quitFromStatusItem();

    // Whether the desktop shows a notification that arrives now: not while the program is the
    // active application and its main window is shown, not minimised and active.
    bool shouldPresentSystemNotification() const;

    // Install steps the main window runs while it loads, each on the engine's messenger.
    void installPushChannel(channels::BinaryMessenger& messenger);
    void installDesktopStatusChannel(channels::BinaryMessenger& messenger);
    void installLargeTextReaderChannel(channels::BinaryMessenger& messenger);
    void installUpdateChannel(channels::BinaryMessenger& messenger);

    channels::MethodChannel* pushChannel() const;
    PushChannelHost* pushHost() const { return m_pushHost.get(); }
    NotificationPresenter* notificationPresenter() const { return m_notificationPresenter.get(); }
    channels::MethodChannel* desktopStatusChannel() const { return m_desktopStatusChannel.get(); }
    channels::MethodChannel* largeTextReaderChannel() const { return m_largeTextReaderChannel.get(); }
    // Made with the delegate, never replaced.
    LargeTextReaderWindowController& largeTextReaderController() const
    {
        return *m_largeTextReaderController;
    }
    // Made on first use: "show" puts the text into the reader placed on the main window's
    // screen, "clear" wipes and closes it.
    const LargeTextReaderMethodHandler& largeTextReaderMethodHandler();

    // The application's main windows, in the application's window order.
    static QList<MainWindow*> mainWindows();

    // Made once by the first update-channel install; none where updates are unavailable.
    UpdateCoordinator* updateCoordinator() const { return m_updateCoordinator.get(); }
    UpdateBridge* updateBridge() const { return m_updateBridge.get(); }
    // Where the update coordinator gets its engine, clock, timers and sources; none reports
    // updates as unavailable. The platform's own unless a test hands in another before the install.
    using UpdateEnvironmentProvider = std::function<std::optional<UpdateCoordinatorEnvironment>()>;
    void setUpdateEnvironmentProvider(UpdateEnvironmentProvider provider)
    {
        m_updateEnvironmentProvider = std::move(provider);
    }

private:
    static QCoro::Task<channels::MethodResult> answerDesktopStatusCall(QPointer<AppDelegate> self,
                                                                       channels::MethodCall call);
    static QCoro::Task<channels::MethodResult> answerLargeTextReaderCall(QPointer<AppDelegate> self,
                                                                         channels::MethodCall call);

    DesktopServices m_services;
    std::unique_ptr<StatusItem> m_statusItem;
    qint64 m_unreadCount = 0;
    std::unique_ptr<NotificationPresenter> m_notificationPresenter;
    std::unique_ptr<PushChannelHost> m_pushHost;
    std::unique_ptr<channels::MethodChannel> m_desktopStatusChannel;
    std::unique_ptr<LargeTextReaderWindowController> m_largeTextReaderController;
    std::unique_ptr<LargeTextReaderMethodHandler> m_largeTextReaderMethodHandler;
    std::unique_ptr<channels::MethodChannel> m_largeTextReaderChannel;
    UpdateEnvironmentProvider m_updateEnvironmentProvider;
    std::unique_ptr<UpdateCoordinator> m_updateCoordinator;
    std::unique_ptr<UpdateBridge> m_updateBridge;
};

} // namespace vandrel
