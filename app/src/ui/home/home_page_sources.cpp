// The home page's part of its collaborators' wiring: the sources each part of the object graph
// reads the page through. Every source holds the page weakly, so a part that outlives the page
// finds nothing rather than a dangling page, and a step of a page that is gone is skipped.

#include "ui/home/home_page_state.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "base/platform/guarded_start.h"
#include "base/platform/serial_chain.h"
#include "state/devicehub/lumadeck_mode_controller.h"
#include "state/session/provider_selection_store.h"
#include "ui/shell/app_navigator.h"

namespace vandrel {

namespace {

// Handed back in place of a step that has nothing to act on, so that a caller awaiting it simply
// goes on.
QCoro::Task<> skipHomeSourceStep() { co_return; }

} // namespace

// The getters look the page up at the time of the call, so a part built before sign-in still sees
// the identity that arrives later. What is assigned directly, such as the credential store, is
// taken as it stands now.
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
    // The cache belongs to the identity, which may drop or replace it; ask for it again at each
    // use instead of keeping the pointer.
    sources.serviceTokens = [self]() -> ServiceTokenCache* {
        return self ? self->m_identity.serviceTokens.get() : nullptr;
    };
    sources.praxenCredentials = m_praxenHubCredentialStore;
    // Counts on m_identitySteps being there by the time it is called: only the page itself is
    // checked.
    sources.clearIdentity = [self](ProviderRuntimeLease lease,
                                   AssistantIdentityLossReason reason) -> QCoro::Task<> {
        if (!self)
            return skipHomeSourceStep();
        return self->m_identitySteps->clearIdentity(std::move(lease), reason);
    };
    sources.promptsChanged = [self]() {
        if (self)
            Q_EMIT self->assistantPromptsChanged();
    };
    // Belongs to the process and not to the page, so it needs no check of self.
    sources.activityRegistry = &ActivityRegistry::instance();
    return sources;
}

HomeDeviceHubSources HomePageState::deviceHubSources()
{
    const QPointer<HomePageState> self(this);
    HomeDeviceHubSources sources;
    // A plain pointer to a member of the page, which self does not cover: it may be used only
    // while the page lives.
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
    // True between the page's start and its disposal, and false once the page is gone. A step that
    // has waited can ask this before it touches the page again.
    sources.mounted = [self]() { return self && self->m_started && !self->m_disposed; };
    // Only announces that the workspace changed: the screen is not chosen again and the shell
    // inputs are not refilled here. The identity flow's source of the same name runs the full
    // rebuild().
    sources.rebuild = [self]() {
        if (self)
            Q_EMIT self->workspaceChanged();
    };
    // The signal carries the duration as a whole number of milliseconds in an int, so two seconds
    // go out as 2000.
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
    // Borrows the identity flow's sources so that both act on the page in the same way. Each
    // borrowed function is moved out once, and the local object is not read for it again.
    HomeIdentityFlowSources steps = identityFlowSources();
    HomeIdentityResumeSources sources;
    sources.leaseGuard = &m_leaseGuard;
    sources.identity = &m_identity;
    sources.assistantBinding = std::move(steps.assistantBinding);
    sources.teardownPraxenChatFeed = std::move(steps.teardownPraxenChatFeed);
    // The flow's tear-down takes a purge flag; the resume's takes none and fixes it to false, so a
    // resume does not ask for the local messaging data to be purged.
    sources.teardownMessaging = [teardown = std::move(steps.teardownMessaging)]() { return teardown(false); };
    sources.setupMessaging = std::move(steps.setupMessaging);
    // Calls the hub's own suspension for an identity refresh, the counterpart of resumeHub below,
    // and not the suspend() task that the identity flow uses. It returns nothing to await.
    sources.suspendHub = [self]() {
        if (self && self->m_deviceHubWiring && self->m_deviceHubWiring->mode())
            self->m_deviceHubWiring->mode()->suspendHubForIdentityRefresh();
    };
    // False when the page, the hub wiring or its mode is missing, as well as when the hub itself
    // answers false, so the caller cannot tell these cases apart.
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
            return skipHomeSourceStep();
        return self->m_identitySteps->clearIdentity(std::move(lease), reason);
    };
    // From here on the functions are the identity flow's own, so rebuild means the full rebuild()
    // and mounted goes false as soon as the page is disposed.
    sources.mounted = std::move(steps.mounted);
    sources.rebuild = std::move(steps.rebuild);
    sources.showNotice = std::move(steps.showNotice);
    return sources;
}

// Builds what the identity flow needs to change the page: getters for its collaborators, steps
// that are awaited, and notices that are not. identityResumeSources() calls this too and takes
// over part of the result, so a change here reaches the resume as well.
HomeIdentityFlowSources HomePageState::identityFlowSources()
{
    const QPointer<HomePageState> self(this);
    HomeIdentityFlowSources sources;
    // The guard and the identity are the page's own members, shared by pointer: what the flow
    // writes to them is what screenInputs() reads at the next rebuild. Neither pointer may be used
    // after the page is gone.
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
        if (self)
            self->m_messaging->invalidatePushIdentity(epoch);
    };
    // The hub steps check the page, then its wiring, then the mode, since each is reached through
    // the one before. A page without a hub mode gets a finished step, and the identity change goes
    // on.
    sources.suspendHub = [self]() -> QCoro::Task<> {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return skipHomeSourceStep();
        return self->m_deviceHubWiring->mode()->suspend();
    };
    sources.purgeHub = [self](PrincipalCacheNamespace principalNamespace) -> QCoro::Task<> {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return skipHomeSourceStep();
        return self->m_deviceHubWiring->mode()->purgeAll(std::move(principalNamespace));
    };
    // Takes its arguments by value and moves them on, so the caller's own copies may change while
    // the step runs.
    sources.applyHubIdentity = [self](Me me, std::optional<HubConfig> hubConfig,
                                      PrincipalCacheNamespace principalNamespace) -> QCoro::Task<> {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return skipHomeSourceStep();
        return self->m_deviceHubWiring->mode()->applyIdentity(std::move(me), std::move(hubConfig),
                                                              std::move(principalNamespace));
    };
    sources.teardownPraxenChatFeed = [self]() {
        if (self)
            self->m_deviceHub->teardownPraxenChatFeed();
    };
    // The flag is passed straight on: the caller decides whether local messaging data goes with
    // the session.
    sources.teardownMessaging = [self](bool purgeLocalData) -> QCoro::Task<> {
        if (!self)
            return skipHomeSourceStep();
        return self->m_messaging->teardown(purgeLocalData);
    };
    // The set-up itself does not wait: its first load runs on in the background.
    sources.setupMessaging = [self]() -> QCoro::Task<> {
        // Checks for disposal as well as for the page, because a disposed page can still exist
        // when the flow reaches this step, and no new messaging session may be started for it.
        if (self && !self->m_disposed)
            self->m_messaging->setup();
        return skipHomeSourceStep();
    };
    sources.forgetForeignReadCursors = [self](const PrincipalCacheNamespace& current) {
        if (self)
            self->m_messaging->forgetForeignReadCursors(current);
    };
    // Answers false when there is no reader to clear.
    sources.clearLargeTextReader = [self]() -> QCoro::Task<bool> {
        if (!self || !self->m_largeTextReader)
            return readyTask(false);
        return self->m_largeTextReader->clear();
    };
    sources.popSignedInRoutes = []() {
        AppNavigator& navigator = AppNavigator::instance();
        // Leaves the root route in place: from depth 3 it pops twice and stops at 1. A pop that
        // answers false also ends the loop, which would otherwise go on for good at an unchanged
        // depth.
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
    // The lease goes along with the error, so that showLoginError() can drop one that belongs to
    // an earlier attempt or keep it for a page not made yet.
    sources.showLoginError = [self](const ProviderRuntimeLease& lease, std::exception_ptr error) {
        if (self)
            self->showLoginError(lease, error);
    };
    // Without dialogs the question cannot be put, and the answer is no: signing out needs an
    // actual confirmation.
    sources.confirmSignOut = [self](std::optional<CredSource> source) -> QCoro::Task<bool> {
        if (!self || !self->m_dialogs)
            return readyTask(false);
        return self->m_dialogs->confirmSignOut(source);
    };
    // No value means that no book was chosen, which is also the answer when the dialogs are
    // missing.
    sources.choosePellumBook =
        [self](QList<PellumAccessibleTenant> books) -> QCoro::Task<std::optional<qint64>> {
        if (!self || !self->m_dialogs)
            return readyTask(std::optional<qint64>());
        return self->m_dialogs->choosePellumBook(std::move(books));
    };
    // Runs in the background: the caller does not wait for the choice to be stored and gets no
    // result from it.
    sources.saveProviderChoice = [self](BusinessProviderCode code) {
        if (self)
            guardedStart(self->providerSelectionStore().save(code), "home.provider-selection-save");
    };
    // Falls back to the garment tab, the same default syncLoginPage() uses, so the flow and the
    // page agree while there is no garment sign-in.
    sources.loginBusinessTab = [self]() {
        return self && self->m_garmentSignIn ? self->m_garmentSignIn->loginBusinessTab()
                                             : LoginBusinessTab::garment;
    };
    sources.resetGarmentLogin = [self]() -> QCoro::Task<> {
        if (!self || !self->m_garmentLogin)
            return skipHomeSourceStep();
        return self->m_garmentLogin->reset();
    };
    // A plain value worked out once at this call, unlike the getters above: a configuration result
    // stored later does not change what the flow holds.
    sources.selectionAllowed = selectionAllowed();
    return sources;
}

HomeMessagingSources HomePageState::messagingSources()
{
    const QPointer<HomePageState> self(this);
    HomeMessagingSources sources;
    sources.identity = &m_identity;
    // The environment's values are taken when the sources are built, so a later
    // HomePageEnvironment::setCurrent() does not reach them through this object.
    sources.imConfig = m_environment.imConfig;
    sources.metadata = m_environment.metadata;
    sources.notificationCoordinator = [self]() -> NotificationCoordinator* {
        return self ? self->m_notificationCoordinator.data() : nullptr;
    };
    sources.pushRegistrar = [self]() -> PushRegistrar* {
        return self ? self->m_pushRegistrar.data() : nullptr;
    };
    // Hands out shared ownership, so the client stays alive for a caller that is still using it
    // after the page has let go. The raw pointers beside it give no such hold.
    sources.pushLeaseRevoker = [self]() -> std::shared_ptr<ImClient> {
        return self ? self->m_pushLeaseRevoker : nullptr;
    };
    sources.viewingFence = [self]() -> ViewingFence* { return self ? self->m_viewingFence.data() : nullptr; };
    sources.setUnreadCount = [self](int count) {
        if (self)
            self->sendUnreadCount(count);
    };
    // Turns the announcement into a local notification and starts presenting it without waiting.
    // The room, message and sequence go with the text, so the notification stays tied to its
    // message. Without a registrar the announcement is dropped.
    sources.announceMessage = [self](const NewMessageAnnouncement& announcement) {
        if (!self || !self->m_pushRegistrar)
            return;
        guardedStart(self->m_pushRegistrar->presentNotification(
                         LocalMessageNotification{.title = announcement.title,
                                                  .body = announcement.body,
                                                  .roomId = announcement.roomId,
                                                  .messageId = announcement.messageId,
                                                  .roomSeq = announcement.roomSeq}),
                     "home.im-announce");
    };
    // The cache is reached through the hub mode, so there is none while the page has no hub mode.
    // Callers must be ready for null and should ask again later, as the mode may come after
    // messaging does.
    sources.imFileCache = [self]() -> ImFileCache* {
        if (!self || !self->m_deviceHubWiring || !self->m_deviceHubWiring->mode())
            return nullptr;
        return self->m_deviceHubWiring->mode()->imFileCache();
    };
    sources.showMessages = [self]() {
        if (self && self->m_workspaceSelection)
            self->m_workspaceSelection->showMessages();
    };
    sources.mounted = [self]() { return self && self->m_started && !self->m_disposed; };
    // As with the device hub, this announces the change without choosing the screen again.
    sources.rebuild = [self]() {
        if (self)
            Q_EMIT self->workspaceChanged();
    };
    sources.showNotice = [self](const QString& text, std::chrono::milliseconds duration) {
        if (self)
            Q_EMIT self->noticeRequested(text, static_cast<int>(duration.count()));
    };
    sources.fileDesktop = m_fileDesktop;
    // Answers false when there is no reader, so the caller can tell that the text was not shown.
    sources.showLargeText = [self](QString text) -> QCoro::Task<bool> {
        if (!self || !self->m_largeTextReader)
            return readyTask(false);
        return self->m_largeTextReader->show(std::move(text));
    };
    sources.activityRegistry = &ActivityRegistry::instance();
    sources.avatarUploadSettings = m_environment.avatarUploadSettings;
    // Refuses on a disposed page too, so no picker opens while the page is closing. No value
    // stands for no person picked. A picker left open is dismissed by setScreen() when the
    // signed-in workspace goes.
    sources.showPersonPicker = [self](HomePeoplePicker picker) -> QCoro::Task<std::optional<QString>> {
        if (!self || !self->m_personPickers || self->m_disposed)
            return readyTask(std::optional<QString>());
        return self->m_personPickers->showForHome(std::move(picker));
    };
    return sources;
}

HomeGarmentSignInSources HomePageState::garmentSignInSources()
{
    const QPointer<HomePageState> self(this);
    HomeGarmentSignInSources sources;
    sources.coordinator = m_garmentLogin;
    // Dereferenced here and not at the time of use, so the adapter must have been made before this
    // method is called.
    sources.adapter = *m_garmentProviderSessionAdapter;
    // Throws where other steps are skipped: the caller needs a real transition to go on with, and
    // there is no empty one to hand back.
    sources.beginProviderTransition = [self](BusinessProviderCode code) -> HomeProviderTransition {
        if (!self || !self->m_identityFlow)
            throw StateError(QStringLiteral("provider registry is unavailable for invalid config"));
        return self->m_identityFlow->beginProviderTransition(code);
    };
    // A page that is gone answers false, so a sign-in that ends after it counts its lease as out
    // of date.
    sources.leaseCurrent = [self](const ProviderRuntimeLease& lease) {
        return self && self->m_leaseGuard.isCurrent(lease);
    };
    // Leads to the same onLoginSuccess() as the login page's callback, but the caller supplies the
    // lease, which is the one its own transition worked under.
    sources.onLoginSuccess = [self](BusinessLoginOutcome outcome,
                                    ProviderRuntimeLease lease) -> QCoro::Task<> {
        if (!self || !self->m_identityFlow)
            return skipHomeSourceStep();
        return self->m_identityFlow->onLoginSuccess(std::move(outcome), std::move(lease));
    };
    sources.selectedProvider = [self]() -> std::optional<BusinessProviderCode> {
        return self ? self->m_identity.selectedProvider : std::nullopt;
    };
    // Goes through the provider bootstrap in the background; nothing is selected if the bootstrap
    // does not exist.
    sources.onProviderSelected = [self](BusinessProviderCode code) {
        if (self && self->m_providerBootstrap)
            guardedStart(self->m_providerBootstrap->selectProvider(code), "home.provider-select");
    };
    // The failure goes to the identity flow and not straight to showLoginError(), because by then
    // the provider transition has already been made and the flow is what began it.
    sources.signInFailedAfterTransition = [self](const ProviderRuntimeLease& lease,
                                                 std::exception_ptr error) {
        if (self && self->m_identityFlow)
            self->m_identityFlow->failSignInAfterTransition(lease, std::move(error));
    };
    // The full rebuild() is needed here: whether a tenant is awaited takes part in the choice of
    // screen, and the tenant list, its error and the tenant being selected reach their page
    // through syncTenantPage().
    sources.rebuild = [self]() {
        if (self)
            self->rebuild();
    };
    return sources;
}

} // namespace vandrel
