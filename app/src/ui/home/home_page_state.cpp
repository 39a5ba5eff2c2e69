#include "ui/home/home_page_state.h"

#include "base/activity/activity_registry.h"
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
#include "state/messaging/notification_coordinator.h"
#include "state/messaging/viewing_fence.h"
#include "state/push/push_registrar.h"
#include "state/session/praxen_hub_credential_store.h"
#include "state/session/provider_selection_store.h"
#include "ui/messaging/qt_window_activity_source.h"
#include "ui/shell/app_navigator.h"
#include "ui/shell/desktop_workspace_selection_controller.h"

#include <QQuickWindow>

namespace vandrel {

namespace {

const QString kHomeLogTag = QStringLiteral("home");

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

QCoro::Task<NotificationOpenResult> keepNotificationForLater(NotificationIntent, qint64)
{
    // Rooms open with the messaging session; until then a tapped notification waits.
    co_return NotificationOpenResult::retryLater;
}

QCoro::Task<> skipIdentityStep() { co_return; }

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
    m_secureStorage = m_environment.secureStorage;
    if (!m_secureStorage)
        m_secureStorage = std::make_shared<KeychainSecureStorage>();
    m_dialogs = new HomeDialogs(this);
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
    m_messaging = madeOr<HomeMessagingSession>(m_environment.makeMessagingSession,
                                               std::make_unique<InertHomeMessagingSession>());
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

    // 5: the tapped-notification holder.
    m_notificationCoordinator = new NotificationCoordinator(
        keepNotificationForLater, []() {}, this);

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
    m_desktopBridges = madeOr<HomeDesktopBridges>(m_environment.makeDesktopBridges,
                                                  std::make_unique<InertHomeDesktopBridges>());
    m_desktopBridges->setUnreadCount(0);

    // 10: the viewing fence, bound to the main window.
    m_viewingFenceSubscription = connect(m_viewingFence, &ViewingFence::changed, this, []() {});
    m_windowBinding = madeOr<HomeWindowBinding>(m_environment.makeWindowBinding,
                                                std::make_unique<InertHomeWindowBinding>());
    m_windowBinding->bind(*m_viewingFence);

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

void HomePageState::bindLifecycle()
{
    if (!m_window || m_lifecycle || m_disposed)
        return;
    m_windowActivity = m_environment.makeWindowActivity ? m_environment.makeWindowActivity(m_window, this)
                                                        : new QtWindowActivitySource(m_window, this);
    m_lifecycle = new AppLifecycleAdapter(m_windowActivity, this);
    connect(m_lifecycle, &AppLifecycleAdapter::lifecycleStateChanged, this,
            guarded([this](AppLifecycleState state) { onLifecycleState(state); }, "home.lifecycle"));
    if (m_lifecycle->state())
        m_viewingFence->setAppResumed(*m_lifecycle->state() == AppLifecycleState::resumed);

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

HomeAssistantSources HomePageState::assistantSources()
{
    const QPointer<HomePageState> self(this);
    HomeAssistantSources sources;
    sources.currentLease = [self]() -> std::optional<ProviderRuntimeLease> {
        return self ? self->m_leaseGuard.currentLease() : std::nullopt;
    };
    sources.serviceFactory = [self]() -> const ProviderAssistantServiceFactory* {
        return self ? self->assistantServiceFactory() : nullptr;
    };
    sources.providerContext = [self]() -> std::optional<ProviderRuntimeContext> {
        return self ? self->m_identity.providerContext : std::nullopt;
    };
    // A page that is gone answers an epoch no step captured.
    sources.identityEpoch = [self]() -> qint64 { return self ? self->m_identity.identityEpoch : -1; };
    sources.confirmedMe = [self]() -> std::optional<Me> {
        return self ? self->m_identity.confirmedMe : std::nullopt;
    };
    sources.serviceTokens = [self]() -> ServiceTokenCache* {
        return self ? self->m_identity.serviceTokens.get() : nullptr;
    };
    sources.praxenCredentials = m_praxenHubCredentialStore;
    sources.clearIdentity = [self](ProviderRuntimeLease lease,
                                   AssistantIdentityLossReason reason) -> QCoro::Task<> {
        if (!self)
            return skipIdentityStep();
        return self->m_identitySteps->clearIdentity(std::move(lease), reason);
    };
    sources.promptsChanged = [self]() {
        if (self)
            Q_EMIT self->assistantPromptsChanged();
    };
    sources.activityRegistry = &ActivityRegistry::instance();
    return sources;
}

HomeDeviceHubSources HomePageState::deviceHubSources()
{
    const QPointer<HomePageState> self(this);
    HomeDeviceHubSources sources;
    sources.leaseGuard = &m_leaseGuard;
    sources.identityEpoch = [self]() -> qint64 { return self ? self->m_identity.identityEpoch : -1; };
    sources.principalNamespace = [self]() -> std::optional<PrincipalCacheNamespace> {
        return self ? self->m_identity.principalNamespace : std::nullopt;
    };
    sources.serviceTokens = [self]() -> ServiceTokenCache* {
        return self ? self->m_identity.serviceTokens.get() : nullptr;
    };
    sources.credentialSource = [self]() -> std::optional<CredSource> {
        return self ? self->m_identity.credentialSource : std::nullopt;
    };
    sources.mounted = [self]() { return self && self->m_started && !self->m_disposed; };
    sources.rebuild = [self]() {
        if (self)
            Q_EMIT self->workspaceChanged();
    };
    sources.showNotice = [self](const QString& text, std::chrono::milliseconds duration) {
        if (self)
            Q_EMIT self->noticeRequested(text, static_cast<int>(duration.count()));
    };
    return sources;
}

HomeIdentityResumeSources HomePageState::identityResumeSources()
{
    // The resume does to the page what the identity steps do, with a few steps of its own.
    const QPointer<HomePageState> self(this);
    HomeIdentityFlowSources steps = identityFlowSources();
    HomeIdentityResumeSources sources;
    sources.leaseGuard = &m_leaseGuard;
    sources.identity = &m_identity;
    sources.assistantBinding = std::move(steps.assistantBinding);
    sources.teardownPraxenChatFeed = std::move(steps.teardownPraxenChatFeed);
    sources.teardownMessaging = [teardown = std::move(steps.teardownMessaging)]() { return teardown(false); };
    sources.setupMessaging = std::move(steps.setupMessaging);
    sources.suspendHub = [self]() {
        if (self && self->m_deviceHubWiring && self->m_deviceHubWiring->mode())
            self->m_deviceHubWiring->mode()->suspendHubForIdentityRefresh();
    };
    sources.resumeHub = [self](const Me& me, const std::optional<HubConfig>& hubConfig,
                               const PrincipalCacheNamespace& principalNamespace) {
        return self && self->m_deviceHubWiring && self->m_deviceHubWiring->mode()
               && self->m_deviceHubWiring->mode()->resumeHubAfterIdentityRefresh(me, hubConfig,
                                                                                 principalNamespace);
    };
    sources.applyHubIdentity = std::move(steps.applyHubIdentity);
    sources.popSignedInRoutes = std::move(steps.popSignedInRoutes);
    sources.clearIdentity = [self](ProviderRuntimeLease lease,
                                   AssistantIdentityLossReason reason) -> QCoro::Task<> {
        if (!self)
            return skipIdentityStep();
        return self->m_identitySteps->clearIdentity(std::move(lease), reason);
    };
    sources.mounted = std::move(steps.mounted);
    sources.rebuild = std::move(steps.rebuild);
    return sources;
}

HomeIdentityFlowSources HomePageState::identityFlowSources()
{
    const QPointer<HomePageState> self(this);
    HomeIdentityFlowSources sources;
    sources.leaseGuard = &m_leaseGuard;
    sources.identity = &m_identity;
    sources.providerRegistry = [self]() -> BusinessProviderRegistry* {
        return self ? self->m_providerRegistry.get() : nullptr;
    };
    sources.secureStorage = m_secureStorage;
    sources.assistantBinding = [self]() -> AssistantBindingCoordinator* {
        return self ? self->m_assistantBinding.get() : nullptr;
    };
    sources.identityResume = [self]() -> HomeIdentityResume* {
        return self ? self->m_identityResume.get() : nullptr;
    };
    sources.invalidatePushIdentity = [self](qint64 epoch) {
        if (self && self->m_notificationCoordinator)
            self->m_notificationCoordinator->invalidateIdentity(epoch);
    };
    sources.suspendHub = [self]() -> QCoro::Task<> {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return skipIdentityStep();
        return self->m_deviceHubWiring->mode()->suspend();
    };
    sources.purgeHub = [self](PrincipalCacheNamespace principalNamespace) -> QCoro::Task<> {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return skipIdentityStep();
        return self->m_deviceHubWiring->mode()->purgeAll(std::move(principalNamespace));
    };
    sources.applyHubIdentity = [self](Me me, std::optional<HubConfig> hubConfig,
                                      PrincipalCacheNamespace principalNamespace) -> QCoro::Task<> {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return skipIdentityStep();
        return self->m_deviceHubWiring->mode()->applyIdentity(std::move(me), std::move(hubConfig),
                                                              std::move(principalNamespace));
    };
    sources.teardownPraxenChatFeed = [self]() {
        if (self)
            self->m_deviceHub->teardownPraxenChatFeed();
    };
    sources.teardownMessaging = [self](bool purgeLocalData) -> QCoro::Task<> {
        if (!self)
            return skipIdentityStep();
        return self->m_messaging->teardown(purgeLocalData);
    };
    sources.popSignedInRoutes = []() {
        AppNavigator& navigator = AppNavigator::instance();
        while (navigator.depth() > 1 && navigator.pop()) {
        }
    };
    sources.mounted = [self]() { return self && self->m_started && !self->m_disposed; };
    sources.rebuild = [self]() {
        if (self)
            self->rebuild();
    };
    sources.showNotice = [self](const QString& text, std::chrono::milliseconds duration) {
        if (self)
            Q_EMIT self->noticeRequested(text, static_cast<int>(duration.count()));
    };
    sources.confirmSignOut = [self](std::optional<CredSource> source) -> QCoro::Task<bool> {
        if (!self || !self->m_dialogs)
            return readyTask(false);
        return self->m_dialogs->confirmSignOut(source);
    };
    sources.choosePellumBook =
        [self](QList<PellumAccessibleTenant> books) -> QCoro::Task<std::optional<qint64>> {
        if (!self || !self->m_dialogs)
            return readyTask(std::optional<qint64>());
        return self->m_dialogs->choosePellumBook(std::move(books));
    };
    sources.saveProviderChoice = [self](BusinessProviderCode code) {
        if (self)
            guardedStart(self->providerSelectionStore().save(code), "home.provider-selection-save");
    };
    sources.loginBusinessTab = [self]() {
        return self && self->m_garmentSignIn ? self->m_garmentSignIn->loginBusinessTab()
                                             : LoginBusinessTab::garment;
    };
    sources.resetGarmentLogin = [self]() -> QCoro::Task<> {
        if (!self || !self->m_garmentLogin)
            return skipIdentityStep();
        return self->m_garmentLogin->reset();
    };
    sources.selectionAllowed = selectionAllowed();
    return sources;
}

HomeGarmentSignInSources HomePageState::garmentSignInSources()
{
    const QPointer<HomePageState> self(this);
    HomeGarmentSignInSources sources;
    sources.coordinator = m_garmentLogin;
    sources.adapter = *m_garmentProviderSessionAdapter;
    sources.beginProviderTransition = [self](BusinessProviderCode code) -> HomeProviderTransition {
        if (!self || !self->m_identityFlow)
            throw StateError(QStringLiteral("provider registry is unavailable for invalid config"));
        return self->m_identityFlow->beginProviderTransition(code);
    };
    sources.leaseCurrent = [self](const ProviderRuntimeLease& lease) {
        return self && self->m_leaseGuard.isCurrent(lease);
    };
    sources.onLoginSuccess = [self](BusinessLoginOutcome outcome,
                                    ProviderRuntimeLease lease) -> QCoro::Task<> {
        if (!self || !self->m_identityFlow)
            return skipIdentityStep();
        return self->m_identityFlow->onLoginSuccess(std::move(outcome), std::move(lease));
    };
    sources.selectedProvider = [self]() -> std::optional<BusinessProviderCode> {
        return self ? self->m_identity.selectedProvider : std::nullopt;
    };
    sources.onProviderSelected = [self](BusinessProviderCode code) {
        if (self && self->m_providerBootstrap)
            guardedStart(self->m_providerBootstrap->selectProvider(code), "home.provider-select");
    };
    sources.rebuild = [self]() {
        if (self)
            self->rebuild();
    };
    return sources;
}

bool HomePageState::selectionAllowed() const
{
    const auto allowed = [](const VandrelProviderBuildConfigResult& configuration) {
        const auto* config = std::get_if<VandrelProviderBuildConfig>(&configuration);
        return config && config->selectionAllowed;
    };
    if (m_providerBuildConfigResult)
        return allowed(*m_providerBuildConfigResult);
    return allowed(m_environment.providerConfigRaw
                       ? VandrelProviderBuildConfig::parseRaw(*m_environment.providerConfigRaw)
                       : VandrelProviderBuildConfig::parseRaw());
}

HomeScreenInputs HomePageState::screenInputs() const
{
    HomeScreenInputs inputs;
    inputs.configurationError =
        m_providerBuildConfigResult
        && std::holds_alternative<VandrelProviderConfigError>(*m_providerBuildConfigResult);
    inputs.selectionAllowed = selectionAllowed();
    inputs.selectedProvider = m_identity.selectedProvider;
    if (m_garmentSignIn)
        inputs.loginBusinessTab = m_garmentSignIn->loginBusinessTab();
    inputs.garmentAwaitingTenant = m_garmentLogin && m_garmentLogin->isAwaitingTenant();
    inputs.holdsLease = m_leaseGuard.currentLease().has_value();
    inputs.hasProviderRegistry = m_providerRegistry != nullptr;
    inputs.hasProviderContext = m_identity.providerContext.has_value();
    inputs.identitySettled = m_identity.identitySettled;
    if (m_identity.principalNamespace)
        inputs.namespaceId = m_identity.principalNamespace->id();
    if (m_assistantBinding) {
        if (const auto bound = m_assistantBinding->boundNamespace())
            inputs.bindingNamespaceId = bound->id();
        inputs.hasAssistantController = m_assistantBinding->controller() != nullptr;
    }
    return inputs;
}

void HomePageState::rebuild()
{
    if (!m_started || m_disposed)
        return;
    const HomeScreen chosen = selectHomeScreen(screenInputs());
    QString screen;
    switch (chosen) {
    case HomeScreen::configurationError:
        if (const auto* error = std::get_if<VandrelProviderConfigError>(&*m_providerBuildConfigResult))
            m_configErrorText = error->message();
        screen = kConfigErrorScreen;
        break;
    case HomeScreen::loading:
        // A bind that failed would keep the loading view for good: its error view offers a retry
        // and the sign-out instead.
        screen = m_identity.providerContext && m_identityFlow && m_identityFlow->assistantBindingFailed()
                     ? kAssistantErrorScreen
                     : kLoadingScreen;
        break;
    case HomeScreen::garmentTenant:
        screen = kGarmentTenantScreen;
        break;
    case HomeScreen::login:
        screen = kLoginScreen;
        break;
    case HomeScreen::desktopWorkspace:
        screen = kSignedInScreen;
        break;
    }
    if (screen == kLoginScreen)
        syncLoginPage();
    if (screen == kGarmentTenantScreen)
        syncTenantPage();
    setScreen(screen);
    Q_EMIT workspaceChanged();
}

void HomePageState::syncLoginPage()
{
    const std::optional<ProviderRuntimeLease>& lease = m_leaseGuard.currentLease();
    if (!lease || !m_identity.selectedProvider || !m_providerRegistry)
        return;
    const BusinessProviderCode provider = *m_identity.selectedProvider;
    if (!m_loginPage || m_loginPageEpoch != lease->epoch()) {
        // Keyed by the lease: every new lease gives a fresh page.
        if (m_loginPage)
            m_loginPage->deleteLater();
        m_loginPage = new LoginPageModel(this);
        m_loginPageEpoch = lease->epoch();
        Q_EMIT loginPageChanged();
    }
    const QPointer<HomePageState> self(this);
    LoginPageInputs inputs;
    try {
        inputs.auth = LoginAuthFunctions::forClient(m_providerRegistry->authClientFor(provider));
    } catch (const std::exception&) {
        inputs.auth = LoginAuthFunctions::forClient(nullptr);
    }
    inputs.auth.providerCode = provider;
    const ProviderRuntimeLease held = *lease;
    inputs.onLoginSuccess = [self, held](BusinessLoginOutcome outcome) -> QCoro::Task<> {
        if (!self || !self->m_identityFlow)
            return skipIdentityStep();
        return self->m_identityFlow->onLoginSuccess(std::move(outcome), held);
    };
    const LoginBusinessTab tab =
        m_garmentSignIn ? m_garmentSignIn->loginBusinessTab() : LoginBusinessTab::garment;
    if (selectionAllowed()) {
        inputs.businessTab = tab;
        inputs.businessTabs = {LoginBusinessTab::garment, LoginBusinessTab::crm};
        inputs.onBusinessTabChanged = [self](LoginBusinessTab changed) {
            if (self && self->m_garmentSignIn)
                self->m_garmentSignIn->onLoginBusinessTabChanged(changed);
        };
        inputs.onSendGarmentCaptcha = [self](QString mobile) -> QCoro::Task<> {
            if (!self || !self->m_garmentSignIn)
                return skipIdentityStep();
            return self->m_garmentSignIn->sendGarmentCaptcha(std::move(mobile));
        };
        inputs.onGarmentLogin = [self](QString mobile, QString code) -> QCoro::Task<> {
            if (!self || !self->m_garmentSignIn)
                return skipIdentityStep();
            return self->m_garmentSignIn->loginGarment(std::move(mobile), std::move(code));
        };
    }
    if (m_providerBuildConfigResult)
        inputs.debugPrefill = loginPagePrefill(*m_providerBuildConfigResult, provider, tab);
    m_loginPage->setInputs(std::move(inputs));
}

void HomePageState::syncTenantPage()
{
    if (!m_garmentLogin || !m_garmentSignIn)
        return;
    m_tenantPage->setTenants(m_garmentSignIn->tenants());
    m_tenantPage->setErrorMessage(m_garmentSignIn->tenantPageError().value_or(QString()));
    m_tenantPage->setSelectingTenantId(m_garmentSignIn->selectingTenantId());
}

QString HomePageState::workspaceTitle() const
{
    return m_identity.providerContext ? workspaceTitleFor(m_identity.providerContext->providerCode())
                                      : QString();
}

QString HomePageState::displayName() const
{
    return m_identity.providerContext ? m_identity.providerContext->displayName() : QString();
}

QString HomePageState::accountLabel() const
{
    return m_identity.providerContext ? m_identity.providerContext->accountLabel() : QString();
}

bool HomePageState::canSignOut() const
{
    if (!m_identity.providerContext || !m_identityFlow)
        return false;
    return !(m_identity.providerContext->usesCrmRuntime() && !m_identity.credentialSource);
}

void HomePageState::signOut()
{
    if (m_identityFlow && !m_disposed)
        guardedStart(m_identityFlow->logout(), "home.sign-out");
}

void HomePageState::retryAssistant()
{
    if (m_identityFlow && !m_disposed)
        m_identityFlow->retryAssistantBinding();
}

ProviderSelectionStore& HomePageState::providerSelectionStore()
{
    if (!m_providerSelectionStore)
        m_providerSelectionStore = std::make_unique<ProviderSelectionStore>();
    return *m_providerSelectionStore;
}

void HomePageState::onPushNotificationEvent(const PushNotificationEvent& event)
{
    if (m_disposed || !event.opened)
        return;
    m_notificationCoordinator->receive(event.intent);
}

void HomePageState::setScreen(const QString& screen)
{
    if (m_screen == screen)
        return;
    m_screen = screen;
    Log::i(kHomeLogTag, QStringLiteral("screen ") + screen);
    Q_EMIT screenChanged();
}

} // namespace vandrel
