#pragma once

#include "net/upload/doc_upload_client.h"
#include "records/im/im_config.h"
#include "records/im/room_client_metadata.h"
#include "state/desktop/desktop_bridges.h"
#include "state/home/home_page_parts.h"
#include "state/messaging/click_sound.h"
#include "state/push/push_platform_bridge.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWindow;

namespace vandrel {

class SecureStorage;
class WindowActivitySource;

// What the home page is built with that it cannot make itself: the client metadata worked out
// at start, the push channel (only the start sequence may touch the host channels), secure
// storage, and the makers of the parts that come with their own work. The start sequence sets
// the process's environment before the root view loads; tests set their own.
struct HomePageEnvironment {
    RoomClientMetadata metadata = RoomClientMetadata::fallback();
    ImConfig imConfig = ImConfig::fromBuildDefines();
    // The build's provider setting unless given.
    std::optional<QString> providerConfigRaw;
    // Keychain storage unless given.
    std::shared_ptr<SecureStorage> secureStorage;
    // A bridge that reports an unconfigured platform unless given.
    std::function<std::unique_ptr<PushPlatformBridge>()> makePushBridge;
    // The window activity of the main window; the Qt window's own unless given.
    std::function<WindowActivitySource*(QWindow* window, QObject* parent)> makeWindowActivity;
    // The parts with their own work; their inert stand-ins unless given.
    std::function<std::unique_ptr<HomeDeviceHub>()> makeDeviceHub;
    std::function<std::unique_ptr<HomeMessagingSession>()> makeMessagingSession;
    // The host's desktop-status and large-text-reader channels; bridges to nowhere unless given.
    std::function<std::unique_ptr<DesktopStatusBridge>()> makeDesktopStatusBridge;
    std::function<std::unique_ptr<DesktopLargeTextReaderBridge>()> makeLargeTextReaderBridge;
    std::function<std::unique_ptr<HomeWindowBinding>()> makeWindowBinding;
    std::function<std::unique_ptr<HomeIdentitySteps>()> makeIdentitySteps;
    // The click of a notice of a new message; the system's audio output unless given.
    std::function<std::unique_ptr<ClickSound>()> makeClickSound;
    // The document service the profile card's new avatar goes to; this build's unless given.
    std::function<DocUploadSettings()> avatarUploadSettings;

    // The environment home pages are built with from now on.
    static void setCurrent(HomePageEnvironment environment);
    static const HomePageEnvironment& current();
};

// Stands in for the host's push channel where there is none: push is never configured.
class UnconfiguredPushPlatformBridge final : public PushPlatformBridge {
    Q_OBJECT

public:
    using PushPlatformBridge::PushPlatformBridge;
    QCoro::Task<PushDeviceSnapshot> prepare(bool soundEnabled) override;
    QCoro::Task<> dispose() override;
};

} // namespace vandrel
