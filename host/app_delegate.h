#pragma once

#include "host/update/update_coordinator.h"

#include <QObject>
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
class UpdateBridge;

// The host's application-wide side: the answers to the application's life-cycle questions,
// bringing the main window back, and the host ends of the push, desktop-status, reader and
// update channels that the main window asks it to install while it loads. Lives as long as
// the process.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Runs once the main window has loaded and is shown.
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

    // Install steps the main window runs while it loads, each on the engine's messenger.
    void installPushChannel(channels::BinaryMessenger& messenger);
    void installDesktopStatusChannel(channels::BinaryMessenger& messenger);
    void installLargeTextReaderChannel(channels::BinaryMessenger& messenger);
    void installUpdateChannel(channels::BinaryMessenger& messenger);

    channels::MethodChannel* pushChannel() const { return m_pushChannel.get(); }
    channels::MethodChannel* desktopStatusChannel() const { return m_desktopStatusChannel.get(); }
    channels::MethodChannel* largeTextReaderChannel() const { return m_largeTextReaderChannel.get(); }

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
    static QCoro::Task<channels::MethodResult> answerPushCall(channels::MethodCall call);

    std::unique_ptr<channels::MethodChannel> m_pushChannel;
    std::unique_ptr<channels::MethodChannel> m_desktopStatusChannel;
    std::unique_ptr<channels::MethodChannel> m_largeTextReaderChannel;
    UpdateEnvironmentProvider m_updateEnvironmentProvider;
    std::unique_ptr<UpdateCoordinator> m_updateCoordinator;
    std::unique_ptr<UpdateBridge> m_updateBridge;
};

} // namespace vandrel
