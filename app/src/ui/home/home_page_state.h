#pragma once

#include "net/token/service_token_cache.h"
#include "state/assistant/provider_assistant_service_factory.h"
#include "state/garment/garment_login_coordinator.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/home/home_assistant_wiring.h"
#include "state/home/home_device_hub_wiring.h"
#include "state/home/home_identity_resume.h"
#include "state/home/home_page_parts.h"
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_registrar.h"
#include "state/session/identity_resume.h"
#include "state/session/provider_bootstrap_coordinator.h"
#include "state/session/provider_runtime_lease.h"
#include "ui/home/home_page_environment.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vandrel {

class AssistantBindingCoordinator;
class BusinessProviderRegistry;
class CustomerUserCenterClient;
class GarmentProviderSessionAdapter;
class ImClient;
class PraxenHubCredentialStore;
class ProviderSelectionStore;
class WindowActivitySource;
struct PushNotificationEvent;

// The home page: the one screen at the bottom of the navigator, and the owner of the running
// application's object graph. It makes the collaborators that live as long as the application
// when QML completes it, starts the provider bootstrap after the page's first frame, follows the
// application's lifecycle (paused writes the log and sends the read reports, resumed drains
// them; coming back refreshes nothing) and tears everything down, in order, when it goes.
//
// Every detached piece of work it starts goes through guardedStart, so nothing reaches Qt.
class HomePageState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "loading", "login", "configError" or "signedIn".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString configErrorText READ configErrorText NOTIFY screenChanged)
    // The main window; its exposure and the application's state make the lifecycle, and its
    // first frame starts the provider bootstrap.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    static inline const QString kLoadingScreen = QStringLiteral("loading");
    static inline const QString kLoginScreen = QStringLiteral("login");
    static inline const QString kConfigErrorScreen = QStringLiteral("configError");
    static inline const QString kSignedInScreen = QStringLiteral("signedIn");

    // Built with the process's environment (QML).
    explicit HomePageState(QObject* parent = nullptr);
    HomePageState(HomePageEnvironment environment, QObject* parent = nullptr);
    ~HomePageState() override;

    void classBegin() override {}
    void componentComplete() override;

    // The start: every application-long member, in its order. Runs once.
    void start();
    // The page's first frame is on screen: starts the provider bootstrap. Runs once.
    void firstFrameShown();
    // The tear-down, in its order. Runs once; the destructor runs it too.
    void dispose();
    void onLifecycleState(AppLifecycleState state);

    QString screen() const { return m_screen; }
    QString configErrorText() const { return m_configErrorText; }
    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);

    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_disposed; }
    qint64 identityEpoch() const { return m_identity.identityEpoch; }
    HomeIdentityMembers& identity() { return m_identity; }
    // The device hub wiring when the page runs its own (not a substitute part).
    HomeDeviceHubWiring* deviceHubWiring() const { return m_deviceHubWiring; }
    HomeIdentityResume* identityResume() const { return m_identityResume.get(); }
    ProviderRuntimeLeaseGuard& leaseGuard() { return m_leaseGuard; }
    ViewingFence* viewingFence() const { return m_viewingFence; }
    DesktopWorkspaceSelectionController* workspaceSelection() const { return m_workspaceSelection; }
    NotificationCoordinator* notificationCoordinator() const { return m_notificationCoordinator; }
    PushRegistrar* pushRegistrar() const { return m_pushRegistrar; }
    GarmentLoginCoordinator* garmentLogin() const { return m_garmentLogin; }
    ProviderBootstrapCoordinator* providerBootstrap() const { return m_providerBootstrap; }
    AssistantBindingCoordinator* assistantBinding() const { return m_assistantBinding.get(); }
    HomeAssistantWiring* assistantWiring() const { return m_assistantWiring.get(); }
    BusinessProviderRegistry* providerRegistry() const { return m_providerRegistry.get(); }
    const ProviderAssistantServiceFactory* assistantServiceFactory() const
    {
        return m_assistantServiceFactory ? &*m_assistantServiceFactory : nullptr;
    }
    const std::shared_ptr<ImClient>& pushLeaseRevoker() const { return m_pushLeaseRevoker; }
    AppLifecycleAdapter* lifecycleAdapter() const { return m_lifecycle; }

Q_SIGNALS:
    void screenChanged();
    void windowChanged();
    // The wholesale provider's own assistant prompts arrived.
    void assistantPromptsChanged();
    // The devices, the agent host's chat feed or the identity's confirmation changed.
    void workspaceChanged();
    // A short notice for the bottom of the page.
    void noticeRequested(const QString& text, int durationMs);

private:
    HomeAssistantSources assistantSources();
    HomeDeviceHubSources deviceHubSources();
    HomeIdentityResumeSources identityResumeSources();
    ProviderSelectionStore& providerSelectionStore();
    void bindLifecycle();
    void onBootstrapStateChanged(const ProviderBootstrapState& state);
    void onPushNotificationEvent(const PushNotificationEvent& event);
    void setScreen(const QString& screen);

    HomePageEnvironment m_environment;
    bool m_started = false;
    bool m_bootstrapStarted = false;
    bool m_disposed = false;
    QString m_screen = kLoadingScreen;
    QString m_configErrorText;
    QPointer<QWindow> m_window;
    QPointer<WindowActivitySource> m_windowActivity;
    QPointer<AppLifecycleAdapter> m_lifecycle;

    // Application-long members.
    std::unique_ptr<HomeDeviceHub> m_deviceHub;
    HomeDeviceHubWiring* m_deviceHubWiring = nullptr;
    ProviderRuntimeLeaseGuard m_leaseGuard;
    QPointer<ViewingFence> m_viewingFence;
    QPointer<DesktopWorkspaceSelectionController> m_workspaceSelection;
    std::unique_ptr<AppResumeRefreshGate> m_resumeGate;
    std::unique_ptr<CustomerUserCenterClient> m_customerClient;
    QPointer<GarmentLoginCoordinator> m_garmentLogin;
    std::unique_ptr<GarmentProviderSessionAdapter> m_garmentProviderSessionAdapter;
    std::shared_ptr<PraxenHubCredentialStore> m_praxenHubCredentialStore;
    QPointer<NotificationCoordinator> m_notificationCoordinator;
    QPointer<PushRegistrar> m_pushRegistrar;
    std::shared_ptr<ImClient> m_pushLeaseRevoker;
    QMetaObject::Connection m_pushEventsSubscription;
    QMetaObject::Connection m_viewingFenceSubscription;
    std::unique_ptr<HomeDesktopBridges> m_desktopBridges;
    std::unique_ptr<HomeWindowBinding> m_windowBinding;
    std::optional<VandrelProviderBuildConfigResult> m_providerBuildConfigResult;
    std::unique_ptr<BusinessProviderRegistry> m_providerRegistry;
    std::optional<ProviderAssistantServiceFactory> m_assistantServiceFactory;
    std::unique_ptr<HomeAssistantWiring> m_assistantWiring;
    std::unique_ptr<AssistantBindingCoordinator> m_assistantBinding;
    std::unique_ptr<ProviderSelectionStore> m_providerSelectionStore;
    QPointer<ProviderBootstrapCoordinator> m_providerBootstrap;
    std::unique_ptr<HomeIdentitySteps> m_identitySteps;
    std::unique_ptr<HomeMessagingSession> m_messaging;

    // Members of the signed-in identity.
    HomeIdentityMembers m_identity;
    std::unique_ptr<HomeIdentityResume> m_identityResume;
};

} // namespace vandrel
