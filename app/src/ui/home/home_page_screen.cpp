// The screen the home page shows: chosen afresh from the page's members on every change, with
// the login and tenant pages brought in step with it, and what the signed-in workspace shows of
// the identity and offers to do with it.

#include "ui/home/home_page_state.h"

#include "base/log/log.h"
#include "base/log/startup_milestones.h"
#include "base/platform/guarded_start.h"
#include "net/signin/business_provider_registry.h"

namespace vandrel {

namespace {

const QString kHomeScreenLogTag = QStringLiteral("home");

// A step that is already finished, for callbacks whose page or collaborator is gone. Those
// callbacks are plain lambdas that return a task, not coroutines, so none of their captures has to
// outlive a suspension.
QCoro::Task<> skipLoginPageStep() { co_return; }

} // namespace

// Prefers the configuration result the page already holds and parses the raw setting only while
// there is none. A result that holds an error answers false, so a broken configuration offers no
// choice of provider.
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

// Gathers the facts the screen choice rests on into one value, so selectHomeScreen() needs no
// access to the page. A collaborator that does not exist yet leaves its fields at their defaults.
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
    // The namespace the assistant is bound to is passed beside the identity's own and not compared
    // here.
    if (m_assistantBinding) {
        if (const auto bound = m_assistantBinding->boundNamespace())
            inputs.bindingNamespaceId = bound->id();
        inputs.hasAssistantController = m_assistantBinding->controller() != nullptr;
    }
    return inputs;
}

// Ignored before the start and after disposal. The order matters: the page models are brought in
// step first, so a view made on screenChanged finds them filled, and the shell inputs come after
// setScreen() because they read m_screen.
void HomePageState::rebuild()
{
    if (!m_started || m_disposed)
        return;
    const HomeScreen chosen = selectHomeScreen(screenInputs());
    QString screen;
    switch (chosen) {
    case HomeScreen::configurationError:
        // screenInputs() sets configurationError just when the result is present and holds an
        // error; the dereference relies on this case being chosen on that input.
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
    syncShellInputs();
    // Sent even when the screen stays the same, since the identity shown within it may have
    // changed.
    Q_EMIT workspaceChanged();
}

// Needs a lease, a selected provider and a registry; without one of them the page keeps what it
// had. Otherwise the inputs are built anew on each call, while the page itself is replaced only
// when the lease epoch differs from the one it was made for.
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
        // The old page goes through deleteLater(), so a view still bound to it keeps a live object
        // until the event loop runs again.
        m_loginPage = new LoginPageModel(this);
        m_loginPageEpoch = lease->epoch();
        // Handlers run here see the new page before its inputs are set.
        Q_EMIT loginPageChanged();
    }
    const QPointer<HomePageState> self(this);
    LoginPageInputs inputs;
    // A registry that throws for this provider must not stop the login page from showing: it then
    // gets the functions made for no client.
    try {
        inputs.auth = LoginAuthFunctions::forClient(m_providerRegistry->authClientFor(provider));
    } catch (const std::exception&) {
        inputs.auth = LoginAuthFunctions::forClient(nullptr);
    }
    inputs.auth.providerCode = provider;
    // A copy, because the guard's current lease may change while a login is under way. A login
    // begun under epoch 4 still reports epoch 4 after the guard has moved to 5.
    const ProviderRuntimeLease held = *lease;
    inputs.onLoginSuccess = [self, held](BusinessLoginOutcome outcome) -> QCoro::Task<> {
        if (!self || !self->m_identityFlow)
            return skipLoginPageStep();
        return self->m_identityFlow->onLoginSuccess(std::move(outcome), held);
    };
    const LoginBusinessTab tab =
        m_garmentSignIn ? m_garmentSignIn->loginBusinessTab() : LoginBusinessTab::garment;
    // Without provider selection the tabs and the garment callbacks keep their defaults, and the
    // page has just the login of the selected provider.
    if (selectionAllowed()) {
        inputs.businessTab = tab;
        inputs.businessTabs = {LoginBusinessTab::garment, LoginBusinessTab::crm};
        inputs.onBusinessTabChanged = [self](LoginBusinessTab changed) {
            if (self && self->m_garmentSignIn)
                self->m_garmentSignIn->onLoginBusinessTabChanged(changed);
        };
        inputs.onSendGarmentCaptcha = [self](QString mobile) -> QCoro::Task<> {
            if (!self || !self->m_garmentSignIn)
                return skipLoginPageStep();
            return self->m_garmentSignIn->sendGarmentCaptcha(std::move(mobile));
        };
        inputs.onGarmentLogin = [self](QString mobile, QString code) -> QCoro::Task<> {
            if (!self || !self->m_garmentSignIn)
                return skipLoginPageStep();
            return self->m_garmentSignIn->loginGarment(std::move(mobile), std::move(code));
        };
    }
    if (m_providerBuildConfigResult)
        inputs.debugPrefill = loginPagePrefill(*m_providerBuildConfigResult, provider, tab);
    m_loginPage->setInputs(std::move(inputs));
    // After the inputs: a form reset they cause would clear it again.
    if (m_pendingLoginError && m_pendingLoginError->first <= m_loginPageEpoch) {
        // With the page at epoch 5, an error kept for 5 is shown, one kept for 4 is dropped
        // unseen, and one for 6 does not get here and waits for the page of that lease.
        if (m_pendingLoginError->first == m_loginPageEpoch)
            m_loginPage->showError(m_pendingLoginError->second);
        m_pendingLoginError.reset();
    }
}

// An error of a lease that is no longer current is dropped, as the user has moved on from that
// attempt. If the page of this lease exists the text shows at once; otherwise it is kept for
// syncLoginPage() to deliver.
void HomePageState::showLoginError(const ProviderRuntimeLease& lease, const std::exception_ptr& error)
{
    if (m_disposed || !m_leaseGuard.isCurrent(lease))
        return;
    const QString text = LoginPageModel::errorTextFor(error);
    if (m_loginPage && m_loginPageEpoch == lease.epoch()) {
        m_loginPage->showError(text);
        return;
    }
    // One error is kept at a time: a later one replaces it.
    m_pendingLoginError.emplace(lease.epoch(), text);
}

void HomePageState::syncTenantPage()
{
    if (!m_garmentLogin || !m_garmentSignIn)
        return;
    m_tenantPage->setTenants(m_garmentSignIn->tenants());
    // An absent error is passed on as an empty text, which replaces the message of an earlier
    // attempt.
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

// A CRM identity without a credential source cannot sign out; a CRM identity with one can, and so
// can an identity that does not use the CRM runtime, provided the identity flow exists.
bool HomePageState::canSignOut() const
{
    if (!m_identity.providerContext || !m_identityFlow)
        return false;
    return !(m_identity.providerContext->usesCrmRuntime() && !m_identity.credentialSource);
}

// Returns before the logout has finished; the screen changes later, when the flow asks for a
// rebuild.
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

void HomePageState::setScreen(const QString& screen)
{
    if (m_screen == screen)
        return;
    // Stored before the pickers are dismissed and the signal goes out, so whatever they set off
    // already reads the new screen.
    m_screen = screen;
    // A picker of the signed-in workspace does not outlive it.
    if (m_screen != kSignedInScreen && m_personPickers)
        m_personPickers->dismiss();
    Log::i(kHomeScreenLogTag, QStringLiteral("screen ") + screen);
    Q_EMIT screenChanged();
    // The screen's view is made as the signal is handled: it stands from here on.
    reportStartupMilestone(QByteArray("screen " + screen.toUtf8()).constData());
}

} // namespace vandrel
