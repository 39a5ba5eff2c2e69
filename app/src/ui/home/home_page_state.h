#pragma once

#include "net/token/service_token_cache.h"
#include "state/assistant/provider_assistant_service_factory.h"
#include "state/desktop/desktop_sidebar_width.h"
#include "state/garment/garment_login_coordinator.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/home/home_assistant_wiring.h"
#include "state/home/home_device_hub_wiring.h"
#include "state/home/home_garment_sign_in.h"
#include "state/home/home_identity_flow.h"
#include "state/home/home_identity_resume.h"
#include "state/home/home_messaging_session.h"
#include "state/home/home_page_parts.h"
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_registrar.h"
#include "state/session/identity_resume.h"
#include "state/session/provider_bootstrap_coordinator.h"
#include "state/session/provider_runtime_lease.h"
#include "ui/desktop/desktop_shell_inputs.h"
#include "ui/home/home_dialogs.h"
#include "ui/home/home_page_environment.h"
#include "ui/picker/person_picker_presenter.h"
#include "ui/shell/desktop_workspace_selection_controller.h"
#include "ui/signin/customer_tenant_selection_page_model.h"
#include "ui/signin/login_page_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

namespace vandrel {

class AssistantBindingCoordinator;
class BusinessProviderRegistry;
class CustomerUserCenterClient;
class GarmentProviderSessionAdapter;
class ImClient;
class PraxenHubCredentialStore;
class ProviderSelectionStore;
class SecureStorage;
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
    // "configError", "loading", "garmentTenant", "login", "signedIn" or "assistantError".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString configErrorText READ configErrorText NOTIFY screenChanged)
    // The login page of the current lease: a new lease gives a fresh page.
    Q_PROPERTY(vandrel::LoginPageModel* loginPage READ loginPage NOTIFY loginPageChanged)
    Q_PROPERTY(vandrel::CustomerTenantSelectionPageModel* tenantPage READ tenantPage CONSTANT)
    // The questions the identity steps ask (sign-out, account book).
    Q_PROPERTY(vandrel::HomeDialogs* dialogs READ dialogs CONSTANT)
    // What the signed-in workspace shows of the identity.
    Q_PROPERTY(QString workspaceTitle READ workspaceTitle NOTIFY workspaceChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY workspaceChanged)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY workspaceChanged)
    // Every identity but a CRM one without a credential source may sign out.
    Q_PROPERTY(bool canSignOut READ canSignOut NOTIFY workspaceChanged)
    // What the desktop shell of the signed-in identity is given; one object for the page's life.
    Q_PROPERTY(vandrel::DesktopShellInputs* shellInputs READ shellInputs CONSTANT)
    // The people picker of a new conversation, while one is open.
    Q_PROPERTY(vandrel::PersonPickerPresenter* personPickers READ personPickers CONSTANT)
    // The main window; its exposure and the application's state make the lifecycle, and its
    // first frame starts the provider bootstrap.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // The item the system's file dialogs open over (their window and engine).
    Q_PROPERTY(QQuickItem* dialogParent READ dialogParent WRITE setDialogParent NOTIFY windowChanged)

public:
    static inline const QString kLoadingScreen = QStringLiteral("loading");
    static inline const QString kLoginScreen = QStringLiteral("login");
    static inline const QString kConfigErrorScreen = QStringLiteral("configError");
    static inline const QString kSignedInScreen = QStringLiteral("signedIn");
    static inline const QString kGarmentTenantScreen = QStringLiteral("garmentTenant");
    static inline const QString kAssistantErrorScreen = QStringLiteral("assistantError");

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
    QQuickItem* dialogParent() const { return m_dialogParent; }
    void setDialogParent(QQuickItem* item);
    // The one file desktop of the signed-in screens, the shell's and the rooms': the default
    // application, the file manager and the save dialog over the dialog parent.
    const std::shared_ptr<ImFileDesktop>& fileDesktop() const { return m_fileDesktop; }
    LoginPageModel* loginPage() const { return m_loginPage; }
    CustomerTenantSelectionPageModel* tenantPage() const { return m_tenantPage; }
    HomeDialogs* dialogs() const { return m_dialogs; }
    QString workspaceTitle() const;
    QString displayName() const;
    QString accountLabel() const;
    bool canSignOut() const;
    DesktopShellInputs* shellInputs() const { return m_shellInputs; }
    PersonPickerPresenter* personPickers() const { return m_personPickers; }
    const std::shared_ptr<DesktopSidebarWidthStore>& sidebarWidthStore() const { return m_sidebarWidthStore; }

    // The workspace's sign-out: asks, then signs out.
    Q_INVOKABLE void signOut();
    // The assistant error view's "重试".
    Q_INVOKABLE void retryAssistant();
    // Chooses the screen afresh from the page's members and brings the login and tenant pages in
    // step with them.
    void rebuild();

    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_disposed; }
    qint64 identityEpoch() const { return m_identity.identityEpoch; }
    HomeIdentityMembers& identity() { return m_identity; }
    // The device hub wiring when the page runs its own (not a substitute part).
    HomeDeviceHubWiring* deviceHubWiring() const { return m_deviceHubWiring; }
    HomeIdentityResume* identityResume() const { return m_identityResume.get(); }
    // The page's own identity steps; null when a substitute was given.
    HomeIdentityFlow* identityFlow() const { return m_identityFlow; }
    HomeGarmentSignIn* garmentSignIn() const { return m_garmentSignIn; }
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
    // The messaging session when the page runs its own (not a substitute part).
    HomeMessagingWiring* messaging() const { return m_messagingWiring; }

    static inline const QString kNewMessageNotice = QStringLiteral("你有一条新消息");
    static inline const QString kMessageNotVisibleNotice = QStringLiteral("该消息当前不可查看");
    static constexpr int kMessageNoticeDurationMs = 4000;

Q_SIGNALS:
    void screenChanged();
    void windowChanged();
    void loginPageChanged();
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
    HomeIdentityFlowSources identityFlowSources();
    HomeGarmentSignInSources garmentSignInSources();
    HomeMessagingSources messagingSources();
    HomeScreenInputs screenInputs() const;
    void syncLoginPage();
    // Keeps `error` for the login page of `lease`, and shows it there at once when that page is
    // already made.
    void showLoginError(const ProviderRuntimeLease& lease, const std::exception_ptr& error);
    void syncTenantPage();
    bool selectionAllowed() const;
    ProviderSelectionStore& providerSelectionStore();
    void bindLifecycle();
    void onPushNotificationEvent(const PushNotificationEvent& event);
    void setScreen(const QString& screen);
    // Gives the desktop shell what the page holds now (home_page_shell.cpp).
    void syncShellInputs();
    // Sends the count to the host's status item without waiting.
    void sendUnreadCount(int count);

    HomePageEnvironment m_environment;
    bool m_started = false;
    bool m_bootstrapStarted = false;
    bool m_disposed = false;
    QString m_screen = kLoadingScreen;
    QString m_configErrorText;
    QPointer<QWindow> m_window;
    QPointer<QQuickItem> m_dialogParent;
    std::shared_ptr<ImFileDesktop> m_fileDesktop;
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
    std::unique_ptr<DesktopStatusBridge> m_desktopStatus;
    std::unique_ptr<DesktopLargeTextReaderBridge> m_largeTextReader;
    std::unique_ptr<HomeWindowBinding> m_windowBinding;
    std::optional<VandrelProviderBuildConfigResult> m_providerBuildConfigResult;
    std::unique_ptr<BusinessProviderRegistry> m_providerRegistry;
    std::optional<ProviderAssistantServiceFactory> m_assistantServiceFactory;
    std::unique_ptr<HomeAssistantWiring> m_assistantWiring;
    std::unique_ptr<AssistantBindingCoordinator> m_assistantBinding;
    std::unique_ptr<ProviderSelectionStore> m_providerSelectionStore;
    QPointer<ProviderBootstrapCoordinator> m_providerBootstrap;
    std::unique_ptr<HomeIdentitySteps> m_identitySteps;
    HomeIdentityFlow* m_identityFlow = nullptr;
    QPointer<HomeGarmentSignIn> m_garmentSignIn;
    std::shared_ptr<SecureStorage> m_secureStorage;
    QPointer<HomeDialogs> m_dialogs;
    QPointer<LoginPageModel> m_loginPage;
    // The lease epoch the login page was made for.
    qint64 m_loginPageEpoch = -1;
    // An error for the login page of a lease epoch, kept until that page is made.
    std::optional<std::pair<qint64, QString>> m_pendingLoginError;
    QPointer<CustomerTenantSelectionPageModel> m_tenantPage;
    std::unique_ptr<HomeMessagingSession> m_messaging;
    QPointer<DesktopShellInputs> m_shellInputs;
    QPointer<PersonPickerPresenter> m_personPickers;
    // The sidebar's width preference, for the page's whole life.
    std::shared_ptr<DesktopSidebarWidthStore> m_sidebarWidthStore;
    HomeMessagingWiring* m_messagingWiring = nullptr;
    std::unique_ptr<ClickSound> m_clickSound;

    // Members of the signed-in identity.
    HomeIdentityMembers m_identity;
    std::unique_ptr<HomeIdentityResume> m_identityResume;
};

} // namespace vandrel
