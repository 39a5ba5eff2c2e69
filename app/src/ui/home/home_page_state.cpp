// The home page's life: the object graph it builds when QML completes it, the provider bootstrap
// after its first frame, the application's lifecycle it follows, and the tear-down in its order.

#include "ui/home/home_page_state.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "base/platform/guarded_start.h"
#include "base/platform/keychain_secure_storage.h"
#include "base/platform/serial_chain.h"
#include "net/customer/customer_user_center_client.h"
#include "net/im/im_client.h"
#include "net/signin/business_provider_registry.h"
#include "net/signin/crm_sign_in_client.h"
#include "state/garment/garment_login_coordinator.h"
#include "state/garment/garment_provider_session_adapter.h"
#include "state/home/app_lifecycle_adapter.h"
#include "state/home/home_messaging_client.h"
#include "state/home/home_window_fence.h"
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_registrar.h"
#include "state/session/praxen_hub_credential_store.h"
#include "state/session/provider_selection_store.h"
#include "ui/filecache/platform_im_file_desktop.h"
#include "ui/filedialog/desktop_file_dialog.h"
#include "ui/messaging/qt_click_sound.h"
#include "ui/messaging/qt_window_activity_source.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <QQuickWindow>

namespace vandrel {

namespace {

QCoro::Task<> homeNoDirectChat() { co_return; }

QCoro::Task<RoomAgentDirectPrepared> homeNoAgentDirect()
{
    throw StateError(QStringLiteral("agent direct is unavailable"));
    co_return RoomAgentDirectPrepared{};
}

template <typename Part>
std::unique_ptr<Part> madeOr(const std::function<std::unique_ptr<Part>()>& maker,
                             std::unique_ptr<Part> fallback)
{
    if (maker) {
        if (std::unique_ptr<Part> made = maker())
            return made;
    }
    return fallback;
}

QCoro::Task<NotificationOpenResult> openNoNotification(NotificationIntent, qint64)
{
    co_return NotificationOpenResult::retryLater;
}

} // namespace

HomePageState::HomePageState(QObject* parent)
    : HomePageState(HomePageEnvironment::current(), parent)
{
}

HomePageState::HomePageState(HomePageEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // Construction: the truth store, the lease guard (epoch 0, no lease), the viewing fence, the
    // workspace selection and the resume gate. The reader-clear and messaging-ready chains start
    // completed, which for this page means nothing is held for them yet.
    if (m_environment.makeDeviceHub)
        m_deviceHub = m_environment.makeDeviceHub();
    if (!m_deviceHub) {
        auto wiring = std::make_unique<HomeDeviceHubWiring>(deviceHubSources());
        m_deviceHubWiring = wiring.get();
        m_deviceHub = std::move(wiring);
    }
    m_viewingFence = new ViewingFence(this);
    m_workspaceSelection = new DesktopWorkspaceSelectionController(this);
    m_resumeGate = std::make_unique<AppResumeRefreshGate>();
    m_largeTextReader = madeOr<DesktopLargeTextReaderBridge>(
        m_environment.makeLargeTextReaderBridge, std::make_unique<UnconnectedDesktopLargeTextReaderBridge>());
    m_secureStorage = m_environment.secureStorage;
    if (!m_secureStorage)
        m_secureStorage = std::make_shared<KeychainSecureStorage>();
    m_dialogs = new HomeDialogs(this);
    m_shellInputs = new DesktopShellInputs(this);
    // One file desktop for the shell and the rooms, so a room's "保存" asks the same save dialog
    // as the shell's downloads.
    auto fileDesktop = std::make_shared<PlatformImFileDesktop>();
    const QPointer<HomePageState> dialogOwner(this);
    fileDesktop->setSavePathChooser([dialogOwner](QString title, QString suggestedName) {
        const QPointer<QQuickItem> over = dialogOwner ? dialogOwner->m_dialogParent : QPointer<QQuickItem>();
        return desktopSavePathChooser(over)(std::move(title), std::move(suggestedName));
    });
    m_fileDesktop = std::move(fileDesktop);
    m_personPickers = new PersonPickerPresenter(this);
    // The room information panel adds members through the session's people picker, shown where
    // the home page shows its own.
    m_shellInputs->setRoomPeople(new RoomPeopleAccess(
        [self = QPointer<HomePageState>(this)]() -> std::optional<HomePeoplePicker> {
            if (!self || self->m_disposed || !self->m_messagingWiring)
                return std::nullopt;
            return self->m_messagingWiring->makePeoplePicker(PersonPickerMode::managementAdd);
        },
        [presenter = QPointer<PersonPickerPresenter>(m_personPickers)](
            PersonPickerOptions options, PersonPickerSources sources) -> QCoro::Task<std::optional<QString>> {
            if (!presenter)
                return readyTask(std::optional<QString>());
            return presenter->show(std::move(options), std::move(sources));
        },
        this));
    // "发消息" on a member's card opens the direct chat in this workspace, creating it when needed.
    m_shellInputs->roomPeople()->setDirectChats(
        [self = QPointer<HomePageState>(this)](QString principal) -> QCoro::Task<> {
            if (!self || self->m_disposed || !self->m_messagingWiring)
                return homeNoDirectChat();
            return self->m_messagingWiring->startDirectChatWithPrincipal(std::move(principal));
        },
        [self = QPointer<HomePageState>(this)](QString agentId) -> QCoro::Task<RoomAgentDirectPrepared> {
            if (!self || self->m_disposed || !self->m_messagingWiring)
                return homeNoAgentDirect();
            return self->m_messagingWiring->prepareAgentDirectChat(std::move(agentId));
        });
    // The compose actions of the messaging list open the people picker.
    connect(m_shellInputs, &DesktopShellInputs::composeDirectChatRequested, this, [this]() {
        if (m_messagingWiring && !m_disposed)
            guardedStart(m_messagingWiring->composeDirectChat(), "home.compose-direct");
    });
    connect(m_shellInputs, &DesktopShellInputs::composeGroupChatRequested, this, [this]() {
        if (m_messagingWiring && !m_disposed)
            guardedStart(m_messagingWiring->composeGroupChat(), "home.compose-group");
    });
    // The messaging list's retry and row settings act on the session's room list; a failure
    // shows the page's notice.
    connect(m_shellInputs, &DesktopShellInputs::retryRoomsRequested, this, [this]() {
        if (m_messagingWiring && !m_disposed && m_messagingWiring->store())
            guardedStart(m_messagingWiring->store()->refresh(), "home.rooms-retry");
    });
    connect(m_shellInputs, &DesktopShellInputs::roomPinRequested, this,
            [this](const QString& rowId, bool pinned) {
                if (m_messagingWiring && !m_disposed)
                    guardedStart(m_messagingWiring->applyRoomSetting(m_messagingWiring->store(), rowId,
                                                                     std::nullopt, pinned),
                                 "home.room-pin");
            });
    connect(m_shellInputs, &DesktopShellInputs::roomMuteRequested, this,
            [this](const QString& rowId, bool muted) {
                if (m_messagingWiring && !m_disposed)
                    guardedStart(m_messagingWiring->applyRoomSetting(m_messagingWiring->store(), rowId, muted,
                                                                     std::nullopt),
                                 "home.room-mute");
            });
    connect(m_shellInputs, &DesktopShellInputs::roomHideRequested, this, [this](const QString& rowId) {
        if (m_messagingWiring && !m_disposed)
            guardedStart(m_messagingWiring->applyRoomHidden(m_messagingWiring->store(), rowId),
                         "home.room-hide");
    });
    connect(m_shellInputs, &DesktopShellInputs::roomUnhideRequested, this, [this](const QString& roomId) {
        if (m_messagingWiring && !m_disposed)
            guardedStart(
                m_messagingWiring->restoreRoomVisibilityWithFeedback(m_messagingWiring->store(), roomId),
                "home.room-unhide");
    });
    m_sidebarWidthStore = std::make_shared<DesktopSidebarWidthStore>();
    // The messaging session's changes reach the page as workspace changes only.
    connect(this, &HomePageState::workspaceChanged, this, [this]() { syncShellInputs(); });
    connect(this, &HomePageState::assistantPromptsChanged, this, [this]() { syncShellInputs(); });
    m_tenantPage = new CustomerTenantSelectionPageModel(this);
    if (m_environment.makeIdentitySteps)
        m_identitySteps = m_environment.makeIdentitySteps();
    if (!m_identitySteps) {
        auto flow = std::make_unique<HomeIdentityFlow>(identityFlowSources());
        m_identityFlow = flow.get();
        connect(m_identityFlow, &HomeIdentityFlow::assistantBindingFailedChanged, this,
                [this]() { rebuild(); });
        m_identitySteps = std::move(flow);
    }
    if (m_environment.makeMessagingSession)
        m_messaging = m_environment.makeMessagingSession();
    if (!m_messaging) {
        auto wiring = std::make_unique<HomeMessagingWiring>(messagingSources());
        m_messagingWiring = wiring.get();
        m_messaging = std::move(wiring);
    }
    m_identityResume = std::make_unique<HomeIdentityResume>(identityResumeSources());
}

HomePageState::~HomePageState()
{
    dispose();
    // Children go with the QObject; the binding coordinator's own waits hold what they need.
}

void HomePageState::componentComplete()
{
    start();
    if (!m_window)
        return;
    bindLifecycle();
}

void HomePageState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;

    // 1-2: the garment sign-in and its tenant adapter.
    m_customerClient = std::make_unique<CustomerUserCenterClient>();
    m_garmentLogin = new GarmentLoginCoordinator(*m_customerClient, this);
    m_garmentProviderSessionAdapter = std::make_unique<GarmentProviderSessionAdapter>();

    m_garmentSignIn = new HomeGarmentSignIn(garmentSignInSources(), this);
    connect(m_garmentLogin, &GarmentLoginCoordinator::changed, this, [this]() { rebuild(); });
    connect(m_garmentSignIn, &HomeGarmentSignIn::changed, this, [this]() { rebuild(); });
    connect(m_tenantPage, &CustomerTenantSelectionPageModel::selectRequested, this,
            guarded(
                [this](const CustomerTenant& tenant) {
                    if (m_garmentSignIn)
                        guardedStart(m_garmentSignIn->selectGarmentTenant(tenant), "home.tenant-select");
                },
                "home.tenant-select"));
    connect(m_tenantPage, &CustomerTenantSelectionPageModel::signOutRequested, this,
            guarded(
                [this]() {
                    if (m_garmentSignIn)
                        guardedStart(m_garmentSignIn->cancelGarmentLogin(), "home.tenant-sign-out");
                },
                "home.tenant-sign-out"));

    // 3: the Praxen Hub credentials over the platform's secure storage.
    const std::shared_ptr<SecureStorage>& storage = m_secureStorage;
    m_praxenHubCredentialStore = std::make_shared<PraxenHubCredentialStore>(storage);

    // 4: the lifecycle comes from the window once it is known (bindLifecycle).

    // 5: the tapped-notification holder, which opens through the messaging session.
    {
        const QPointer<HomePageState> self(this);
        m_notificationCoordinator = new NotificationCoordinator(
            [self](NotificationIntent intent, qint64 epoch) -> QCoro::Task<NotificationOpenResult> {
                if (!self || self->m_disposed)
                    return openNoNotification(std::move(intent), epoch);
                return self->m_messaging->openNotificationIntent(std::move(intent), epoch);
            },
            [self]() {
                if (self && self->m_started && !self->m_disposed)
                    Q_EMIT self->noticeRequested(kMessageNotVisibleNotice, kMessageNoticeDurationMs);
            },
            this);
    }

    // 6: the push registrar, over the host's push channel.
    std::unique_ptr<PushPlatformBridge> bridge =
        m_environment.makePushBridge ? m_environment.makePushBridge() : nullptr;
    if (!bridge)
        bridge = std::make_unique<UnconfiguredPushPlatformBridge>();
    m_pushRegistrar = new PushRegistrar(storage, std::move(bridge), this);

    // 7: the lease-only client revokes what earlier sign-outs still owe.
    m_pushLeaseRevoker = makePushLeaseRevoker(m_environment.imConfig, m_environment.metadata);
    guardedStart(m_pushRegistrar->retryPendingLeaseRevokes(m_pushLeaseRevoker), "home.push-lease-revokes");

    // 8: push notifications.
    m_pushEventsSubscription =
        connect(m_pushRegistrar, &PushRegistrar::notificationEvents, this,
                guarded([this](const PushNotificationEvent& event) { onPushNotificationEvent(event); },
                        "home.push-event"));

    // 9: the host starts with a clear badge.
    m_desktopStatus = madeOr<DesktopStatusBridge>(m_environment.makeDesktopStatusBridge,
                                                  std::make_unique<UnconnectedDesktopStatusBridge>());
    sendUnreadCount(0);

    // 10: the viewing fence, bound to the main window; a window that gains the focus refreshes
    // the room list.
    m_viewingFenceSubscription = connect(m_viewingFence, &ViewingFence::changed, this, []() {});
    m_windowBinding =
        madeOr<HomeWindowBinding>(m_environment.makeWindowBinding, std::make_unique<HomeWindowFence>());
    {
        const QPointer<HomePageState> self(this);
        m_windowBinding->bind(*m_viewingFence, [self]() {
            if (self && !self->m_disposed)
                self->m_messaging->refreshOnWindowFocus();
        });
    }

    // 11: the provider configuration; with an error there is no registry and no assistant factory.
    m_providerBuildConfigResult = m_environment.providerConfigRaw
                                      ? VandrelProviderBuildConfig::parseRaw(*m_environment.providerConfigRaw)
                                      : VandrelProviderBuildConfig::parseRaw();
    if (const auto* config = std::get_if<VandrelProviderBuildConfig>(&*m_providerBuildConfigResult)) {
        m_providerRegistry =
            std::make_unique<BusinessProviderRegistry>(*config, std::make_shared<const CrmSignInClient>());
        m_assistantServiceFactory = makeHomeAssistantServiceFactory(*config);
    }

    // 12: the device hub's mode controller.
    m_deviceHub->openMode();

    // 13: the assistant binding.
    m_assistantWiring = std::make_unique<HomeAssistantWiring>(assistantSources());
    m_assistantBinding = AssistantBindingCoordinator::neutral(m_assistantWiring->controllerFactory());

    // 14: the provider bootstrap.
    ProviderBootstrapCallbacks callbacks;
    callbacks.resolveProviderSession = [this](BusinessProviderCode code) {
        return m_identitySteps->resolveProviderSession(code);
    };
    callbacks.primeDefaultProvider = [this](BusinessProviderCode code) {
        return m_identitySteps->primeDefaultProvider(code);
    };
    callbacks.loadSelection = [this]() {
        return readyTask<std::optional<BusinessProviderCode>>(providerSelectionStore().load());
    };
    callbacks.saveSelection = [this](BusinessProviderCode code) {
        guardedStart(providerSelectionStore().save(code), "home.provider-selection-save");
    };
    // The page reads only its own members, never the coordinator's state.
    callbacks.onBootstrapStateChanged = [this](const ProviderBootstrapState&) { rebuild(); };
    m_providerBootstrap =
        new ProviderBootstrapCoordinator(*m_providerBuildConfigResult, std::move(callbacks), this);

    // 15: the truth store.
    {
        const QPointer<HomePageState> self(this);
        m_deviceHub->listenToStore([self]() {
            if (self)
                Q_EMIT self->workspaceChanged();
        });
    }

    // 16: the bootstrap waits for the page's first frame (firstFrameShown).
    if (m_window)
        bindLifecycle();
    rebuild();
}

void HomePageState::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
    if (m_started)
        bindLifecycle();
}

void HomePageState::setDialogParent(QQuickItem* item)
{
    if (m_dialogParent == item)
        return;
    m_dialogParent = item;
    Q_EMIT windowChanged();
}

void HomePageState::bindLifecycle()
{
    if (!m_window || m_lifecycle || m_disposed)
        return;
    m_windowActivity = m_environment.makeWindowActivity ? m_environment.makeWindowActivity(m_window, this)
                                                        : new QtWindowActivitySource(m_window, this);
    m_lifecycle = new AppLifecycleAdapter(m_windowActivity, this);
    if (m_windowBinding)
        m_windowBinding->attach(m_windowActivity);
    connect(m_lifecycle, &AppLifecycleAdapter::lifecycleStateChanged, this,
            guarded([this](AppLifecycleState state) { onLifecycleState(state); }, "home.lifecycle"));
    if (m_lifecycle->state())
        m_viewingFence->setAppResumed(*m_lifecycle->state() == AppLifecycleState::resumed);
    // The messages pane's room screen follows it too.
    syncShellInputs();

    if (auto* quickWindow = qobject_cast<QQuickWindow*>(m_window.data())) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(quickWindow, &QQuickWindow::frameSwapped, this,
                              guarded(
                                  [this, connection]() {
                                      disconnect(*connection);
                                      firstFrameShown();
                                  },
                                  "home.first-frame"),
                              Qt::QueuedConnection);
        quickWindow->update();
    }
}

void HomePageState::firstFrameShown()
{
    if (!m_started || m_disposed || m_bootstrapStarted || !m_providerBootstrap)
        return;
    m_bootstrapStarted = true;
    guardedStart(m_providerBootstrap->start(), "home.provider-bootstrap");
}

void HomePageState::onLifecycleState(AppLifecycleState state)
{
    if (m_disposed)
        return;
    m_viewingFence->setAppResumed(state == AppLifecycleState::resumed);
    // The desktop workspace never refreshes on the way back: the gate is still told, so that it
    // keeps its own account of trips to the background.
    static_cast<void>(shouldRefreshIdentityOnResume(m_resumeGate->onLifecycleState(state)));
    if (state == AppLifecycleState::paused) {
        guardedStart(Log::flush(), "home.log-flush");
        if (m_messaging->hasReadCoordinator())
            guardedStart(m_messaging->flushReadReports(), "home.read-flush");
    } else if (state == AppLifecycleState::resumed) {
        if (m_messaging->hasReadCoordinator())
            guardedStart(m_messaging->drainReadReports(), "home.read-drain");
    }
}

void HomePageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (!m_started) {
        m_deviceHub->stopListening();
        return;
    }
    // 1: every step still on its way finds its epoch moved on.
    ++m_identity.identityEpoch;
    // Open questions answer no: the steps waiting on them find their epoch moved on.
    if (m_dialogs)
        m_dialogs->dismissAll();
    if (m_personPickers)
        m_personPickers->dismiss();
    // 2: the garment sign-in.
    if (m_garmentLogin) {
        disconnect(m_garmentLogin, nullptr, this, nullptr);
        m_garmentLogin->dispose();
        delete m_garmentLogin.data();
    }
    // 3-4: nothing pending survives, nothing is looked at.
    m_notificationCoordinator->invalidateIdentity(m_identity.identityEpoch);
    m_viewingFence->setImActive(false);
    m_viewingFence->setDisplayedRoom(std::nullopt);
    // 5: no lease is current any more.
    m_leaseGuard.invalidate();
    // 6: the assistant binding lets go in the background.
    guardedStart(m_assistantBinding->dispose(), "home.assistant-dispose");
    // 7: the identity resume.
    m_identitySteps->cancelResume();
    m_identityResume->cancel();
    // 8: the lifecycle and the window's events.
    if (m_lifecycle)
        disconnect(m_lifecycle, nullptr, this, nullptr);
    m_windowBinding->unbind();
    // 9: the viewing fence and the push events.
    disconnect(m_viewingFenceSubscription);
    disconnect(m_pushEventsSubscription);
    // 10: push, then the notification holder.
    m_pushRegistrar->dispose();
    m_notificationCoordinator->dispose();
    delete m_notificationCoordinator.data();
    // 11: the selection and the fence.
    delete m_workspaceSelection.data();
    delete m_viewingFence.data();
    // 12: the truth store stays; only the page stops listening.
    m_deviceHub->stopListening();
    // 13: the Praxen chat feed.
    m_deviceHub->teardownPraxenChatFeed();
    // 14: messaging, keeping the identity's local data.
    guardedStart(m_messaging->teardown(false), "home.messaging-teardown");
    // 15: the device hub's mode controller.
    m_deviceHub->disposeMode();
}

ProviderSelectionStore& HomePageState::providerSelectionStore()
{
    if (!m_providerSelectionStore)
        m_providerSelectionStore = std::make_unique<ProviderSelectionStore>();
    return *m_providerSelectionStore;
}

void HomePageState::sendUnreadCount(int count)
{
    if (m_desktopStatus)
        guardedStart(m_desktopStatus->setUnreadCount(count), "home.unread-count");
}

void HomePageState::onPushNotificationEvent(const PushNotificationEvent& event)
{
    if (!m_started || m_disposed)
        return;
    if (event.opened) {
        // Opened once the identity is active and messaging ready.
        m_notificationCoordinator->receive(event.intent);
        return;
    }
    m_messaging->refreshRoomList();
    // The user already looks at the room, or the application is not in front: nothing to say.
    if (m_viewingFence->isViewingRoom(event.intent.roomId) || !m_viewingFence->state().appResumed)
        return;
    if (m_pushRegistrar->settings().soundEnabled) {
        if (!m_clickSound)
            m_clickSound =
                m_environment.makeClickSound ? m_environment.makeClickSound() : makeSystemClickSound();
        if (m_clickSound)
            m_clickSound->play();
    }
    Q_EMIT noticeRequested(kNewMessageNotice, kMessageNoticeDurationMs);
}

} // namespace vandrel
