/*
 * Decides from a snapshot of the page's state which screen shows, and which values the login form
 * starts with. The screen choice is a chain of rules where the first match wins, so the order of
 * the checks matters as much as the checks themselves. The prefill passes two gates:
 * `loginPagePrefill` looks at the tab, then `debugLoginPrefill` looks at the build and the
 * provider. Nothing is remembered between calls, so equal inputs give equal answers.
 */
#include "state/home/home_screen_selection.h"

namespace vandrel {

QString loginBusinessTabName(LoginBusinessTab tab)
{
    switch (tab) {
    case LoginBusinessTab::garment:
        return QStringLiteral("garment");
    case LoginBusinessTab::crm:
        return QStringLiteral("crm");
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can point out a new tab that has no name here.
    return {};
}

QString loginBusinessTabLabel(LoginBusinessTab tab)
{
    switch (tab) {
    case LoginBusinessTab::garment:
        return QStringLiteral("Dovetta / Pellum");
    case LoginBusinessTab::crm:
        return QStringLiteral("CRM");
    }
    return {};
}

QString toString(LoginBusinessTab tab)
{
    return QStringLiteral("LoginBusinessTab.") + loginBusinessTabName(tab);
}

QString homeScreenName(HomeScreen screen)
{
    switch (screen) {
    case HomeScreen::configurationError:
        return QStringLiteral("configurationError");
    case HomeScreen::loading:
        return QStringLiteral("loading");
    case HomeScreen::garmentTenant:
        return QStringLiteral("garmentTenant");
    case HomeScreen::login:
        return QStringLiteral("login");
    case HomeScreen::desktopWorkspace:
        return QStringLiteral("desktopWorkspace");
    }
    return {};
}

HomeScreen selectHomeScreen(const HomeScreenInputs& inputs)
{
    if (inputs.configurationError)
        return HomeScreen::configurationError;
    // No provider transition has begun yet.
    if (!inputs.selectedProvider)
        return HomeScreen::loading;
    // The tenant choice outranks the identity loading: the garment sign-in runs before any
    // identity step and must not be hidden by one.
    if (inputs.selectionAllowed && inputs.loginBusinessTab == LoginBusinessTab::garment
        && inputs.garmentAwaitingTenant)
        return HomeScreen::garmentTenant;
    // Past this check, a page without a context has a settled identity, and a page with one has an
    // assistant binding in the same namespace. The rules below rely on both.
    if (shouldShowIdentityTransitionLoading(inputs.bindingNamespaceId, inputs.hasProviderContext,
                                            inputs.identitySettled, inputs.namespaceId))
        return HomeScreen::loading;
    if (!inputs.hasProviderContext) {
        // Settled with nobody signed in: the login page still waits for both the lease and the
        // registry.
        if (!inputs.holdsLease || !inputs.hasProviderRegistry)
            return HomeScreen::loading;
        return HomeScreen::login;
    }
    // The workspace waits for an assistant that is bound and initialised.
    return inputs.hasAssistantController ? HomeScreen::desktopWorkspace : HomeScreen::loading;
}

bool shouldShowIdentityTransitionLoading(const std::optional<QString>& bindingNamespaceId,
                                         bool hasProviderContext, bool identitySettled,
                                         const std::optional<QString>& namespaceId)
{
    // Namespaces play no part without a context: unsettled gives true, settled gives false and
    // lets the login rule decide.
    if (!hasProviderContext)
        return !identitySettled;
    // A missing namespace on either side counts as still changing, and is tested before the values
    // are read. "n1" against "n2" or against none gives true; "n1" against "n1" gives false.
    return !namespaceId || !bindingNamespaceId || *namespaceId != *bindingNamespaceId;
}

DebugLoginValues DebugLoginValues::built()
{
    // QStringLiteral works at compile time, so each macro must expand to a string literal; a
    // variable or function call would not compile.
    return DebugLoginValues{
        .dovettaAccount = QStringLiteral(VANDREL_DEBUG_DOVETTA_ACCOUNT),
        .dovettaPassword = QStringLiteral(VANDREL_DEBUG_DOVETTA_PASSWORD),
        .pellumMobile = QStringLiteral(VANDREL_DEBUG_PELLUM_MOBILE),
        .pellumCode = QStringLiteral(VANDREL_DEBUG_PELLUM_CODE),
    };
}

std::optional<LoginPrefill> debugLoginPrefill(const VandrelProviderBuildConfigResult& configuration,
                                              BusinessProviderCode code, const DebugLoginValues& values)
{
    // Null when the result holds something other than a configuration, which then counts like a
    // build without provider choice.
    const auto* config = std::get_if<VandrelProviderBuildConfig>(&configuration);
    if (!config || !config->selectionAllowed)
        return std::nullopt;
    LoginPrefill prefill;
    switch (code) {
    case BusinessProviderCode::dovetta:
        prefill = LoginPrefill{.account = values.dovettaAccount, .secret = values.dovettaPassword};
        break;
    case BusinessProviderCode::pellum:
        prefill = LoginPrefill{.account = values.pellumMobile, .secret = values.pellumCode};
        break;
    case BusinessProviderCode::crm:
        return std::nullopt;
    }
    // One filled value is enough: an account "a" with an empty secret is still returned, and the
    // secret stays empty.
    if (prefill.account.isEmpty() && prefill.secret.isEmpty())
        return std::nullopt;
    return prefill;
}

std::optional<LoginPrefill> loginPagePrefill(const VandrelProviderBuildConfigResult& configuration,
                                             BusinessProviderCode selectedProvider, LoginBusinessTab tab,
                                             const DebugLoginValues& values)
{
    const auto* config = std::get_if<VandrelProviderBuildConfig>(&configuration);
    // A result without a configuration, or a build without provider choice, passes this test and
    // gets its empty answer from `debugLoginPrefill`.
    if (config && config->selectionAllowed && tab == LoginBusinessTab::garment)
        return std::nullopt;
    return debugLoginPrefill(configuration, selectedProvider, values);
}

QString workspaceTitleFor(BusinessProviderCode code)
{
    // Every code but crm takes the second title, so a provider added later would get it too.
    return code == BusinessProviderCode::crm ? QStringLiteral("AI 助手")
                                             : QStringLiteral("你的服装经营智能助手");
}

} // namespace vandrel
