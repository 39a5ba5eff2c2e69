#pragma once

// Which one of its screens the home page shows, decided afresh at every rebuild from the page's
// own members, and the small inputs that go with the login page: its business tabs and the
// development prefill of its form.

#include "records/provider/business_provider.h"

#include <QString>

#include <optional>

// Test sign-in values a developer may build in; empty in every packaged build.
#ifndef VANDREL_DEBUG_DOVETTA_ACCOUNT
#define VANDREL_DEBUG_DOVETTA_ACCOUNT ""
#endif
#ifndef VANDREL_DEBUG_DOVETTA_PASSWORD
#define VANDREL_DEBUG_DOVETTA_PASSWORD ""
#endif
#ifndef VANDREL_DEBUG_PELLUM_MOBILE
#define VANDREL_DEBUG_PELLUM_MOBILE ""
#endif
#ifndef VANDREL_DEBUG_PELLUM_CODE
#define VANDREL_DEBUG_PELLUM_CODE ""
#endif

namespace vandrel {

// The login page's business tabs, in their order: the garment products' user-centre sign-in,
// then the CRM provider's own.
enum class LoginBusinessTab { garment, crm };

// "garment" or "crm".
QString loginBusinessTabName(LoginBusinessTab tab);
// "Dovetta / Pellum" or "CRM".
QString loginBusinessTabLabel(LoginBusinessTab tab);
// "LoginBusinessTab." followed by the name.
QString toString(LoginBusinessTab tab);

enum class HomeScreen { configurationError, loading, garmentTenant, login, desktopWorkspace };

// "configurationError", "loading", ...
QString homeScreenName(HomeScreen screen);

// What the choice reads of the home page, as it stands at one rebuild.
struct HomeScreenInputs {
    bool configurationError = false;
    // The build lets the user choose the provider.
    bool selectionAllowed = false;
    // None until the first provider transition begins.
    std::optional<BusinessProviderCode> selectedProvider;
    LoginBusinessTab loginBusinessTab = LoginBusinessTab::garment;
    // The garment sign-in waits for the user to pick a tenant.
    bool garmentAwaitingTenant = false;
    bool holdsLease = false;
    bool hasProviderRegistry = false;
    bool hasProviderContext = false;
    bool identitySettled = false;
    std::optional<QString> namespaceId;
    // The namespace the assistant binding is bound to.
    std::optional<QString> bindingNamespaceId;
    bool hasAssistantController = false;
};

// The first screen whose rule applies; see the rules in the definition.
HomeScreen selectHomeScreen(const HomeScreenInputs& inputs);

// Whether an identity change is still on its way: without a context while the identity is not
// settled; with one until the assistant is bound to the current identity's namespace.
bool shouldShowIdentityTransitionLoading(const std::optional<QString>& bindingNamespaceId,
                                         bool hasProviderContext, bool identitySettled,
                                         const std::optional<QString>& namespaceId);

// The account and secret put into empty login fields.
struct LoginPrefill {
    QString account;
    QString secret;

    friend bool operator==(const LoginPrefill&, const LoginPrefill&) = default;
};

// The development setting of test sign-in values.
struct DebugLoginValues {
    QString dovettaAccount;
    QString dovettaPassword;
    QString pellumMobile;
    QString pellumCode;

    // The values this build was given.
    static DebugLoginValues built();
};

// Only a build that lets the user choose the provider prefills: the shop-diary account and
// password for dovetta, the wholesale mobile and code for pellum, nothing for crm. Values that
// are all empty give nothing.
std::optional<LoginPrefill> debugLoginPrefill(const VandrelProviderBuildConfigResult& configuration,
                                              BusinessProviderCode code,
                                              const DebugLoginValues& values = DebugLoginValues::built());

// What the home page hands the login page: nothing while the garment tab of a selectable build
// is selected, else the prefill above.
std::optional<LoginPrefill> loginPagePrefill(const VandrelProviderBuildConfigResult& configuration,
                                             BusinessProviderCode selectedProvider, LoginBusinessTab tab,
                                             const DebugLoginValues& values = DebugLoginValues::built());

// The desktop workspace's title: "AI 助手" for CRM, "你的服装经营智能助手" otherwise.
QString workspaceTitleFor(BusinessProviderCode code);

} // namespace vandrel
