/*
 * Checks two pure decisions of the home page with data tables: which screen a set of inputs
 * selects, and which debug values prefill the login page. The screen rows start from one of two
 * complete input sets, a settled login page or a signed-in workspace, and change only what the row
 * is about. A row that breaks two conditions at once therefore shows which rule comes first. The
 * prefill test builds its configuration from the row and repeats the call with empty values and
 * with a broken configuration. No state is shared between rows.
 */
#include "state/home/home_screen_selection.h"

#include <QtTest>

using namespace vandrel;

// These three types are stored as they are in the test tables, which look up a column's type
// through Qt's metatype system.
Q_DECLARE_METATYPE(vandrel::HomeScreenInputs)
Q_DECLARE_METATYPE(vandrel::HomeScreen)
Q_DECLARE_METATYPE(std::optional<vandrel::LoginPrefill>)

namespace {

// A selectable build that has settled on the CRM provider's login page: each row changes what
// it needs from here.
HomeScreenInputs settledLoginInputs()
{
    // Meets every condition for the login screen, so a row that changes one field and gets another
    // screen shows the effect of that field alone.
    return HomeScreenInputs{
        .configurationError = false,
        .selectionAllowed = true,
        .selectedProvider = BusinessProviderCode::crm,
        .loginBusinessTab = LoginBusinessTab::garment,
        .garmentAwaitingTenant = false,
        .holdsLease = true,
        .hasProviderRegistry = true,
        .hasProviderContext = false,
        .identitySettled = true,
        .namespaceId = std::nullopt,
        .bindingNamespaceId = std::nullopt,
        .hasAssistantController = false,
    };
}

// The same page after an identity was installed and the assistant bound to it.
HomeScreenInputs signedInInputs()
{
    // Both namespaces must be equal for the workspace to show; the rows below clear or change one
    // of them to break the match.
    HomeScreenInputs inputs = settledLoginInputs();
    inputs.hasProviderContext = true;
    inputs.namespaceId = QStringLiteral("ns-a");
    inputs.bindingNamespaceId = QStringLiteral("ns-a");
    inputs.hasAssistantController = true;
    return inputs;
}

// Takes the inputs by value, so each row changes its own copy, and returns them so the call can be
// streamed into the row.
template <typename Change> HomeScreenInputs with(HomeScreenInputs inputs, Change change)
{
    change(inputs);
    return inputs;
}

} // namespace

class TestHomeScreenSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order of the rules matters, not just each rule: several rows meet more than one
    // condition and expect the earlier one to win.
    void firstApplyingRuleChoosesTheScreen_data()
    {
        QTest::addColumn<HomeScreenInputs>("inputs");
        QTest::addColumn<HomeScreen>("screen");
        using S = HomeScreen;
        using I = HomeScreenInputs;

        QTest::newRow("settled without identity: login") << settledLoginInputs() << S::login;
        // Starts from the signed-in inputs, which would otherwise give the workspace, so the error
        // has to win over a complete identity.
        QTest::newRow("configuration error outranks everything")
            << with(signedInInputs(), [](I& i) { i.configurationError = true; }) << S::configurationError;
        QTest::newRow("first frame: no provider selected yet")
            << with(settledLoginInputs(), [](I& i) { i.selectedProvider.reset(); }) << S::loading;
        QTest::newRow("garment tab awaiting a tenant")
            << with(settledLoginInputs(), [](I& i) { i.garmentAwaitingTenant = true; }) << S::garmentTenant;
        // An unsettled identity alone gives loading, as a later row shows. With the tenant wait
        // set too, the tenant page wins, so that rule has to be tested first.
        QTest::newRow("tenant page even while an identity step runs") << with(settledLoginInputs(), [](I& i) {
            i.garmentAwaitingTenant = true;
            i.identitySettled = false;
        }) << S::garmentTenant;
        // The tenant page needs the wait flag, the garment tab and a selectable build together.
        // This row and the next take away one of the last two and fall through to login.
        QTest::newRow("tenant wait ignored on the CRM tab") << with(settledLoginInputs(), [](I& i) {
            i.garmentAwaitingTenant = true;
            i.loginBusinessTab = LoginBusinessTab::crm;
        }) << S::login;
        QTest::newRow("tenant wait ignored in a fixed build") << with(settledLoginInputs(), [](I& i) {
            i.garmentAwaitingTenant = true;
            i.selectionAllowed = false;
        }) << S::login;
        // Without a context, login needs a settled identity, a lease and a registry. This row and
        // the next two remove one each and expect loading.
        QTest::newRow("no context, identity step on its way")
            << with(settledLoginInputs(), [](I& i) { i.identitySettled = false; }) << S::loading;
        QTest::newRow("no context, no lease")
            << with(settledLoginInputs(), [](I& i) { i.holdsLease = false; }) << S::loading;
        QTest::newRow("no context, no provider registry")
            << with(settledLoginInputs(), [](I& i) { i.hasProviderRegistry = false; }) << S::loading;
        QTest::newRow("signed in and bound: workspace") << signedInInputs() << S::desktopWorkspace;
        QTest::newRow("context without namespace")
            << with(signedInInputs(), [](I& i) { i.namespaceId.reset(); }) << S::loading;
        QTest::newRow("binding not bound yet")
            << with(signedInInputs(), [](I& i) { i.bindingNamespaceId.reset(); }) << S::loading;
        // Both namespaces are present here but differ, "ns-a" against "ns-old". Testing only that
        // a binding exists would show the workspace with the previous identity's assistant.
        QTest::newRow("binding still on the old identity")
            << with(signedInInputs(), [](I& i) { i.bindingNamespaceId = QStringLiteral("ns-old"); })
            << S::loading;
        // The counterpart of the unsettled row above: the flag decides only while there is no
        // context.
        QTest::newRow("settled flag does not matter with a context")
            << with(signedInInputs(), [](I& i) { i.identitySettled = false; }) << S::desktopWorkspace;
        QTest::newRow("bound but assistant not initialised")
            << with(signedInInputs(), [](I& i) { i.hasAssistantController = false; }) << S::loading;
    }

    void firstApplyingRuleChoosesTheScreen()
    {
        QFETCH(HomeScreenInputs, inputs);
        QFETCH(HomeScreen, screen);
        // Compares names so that a failure prints readable screens. This works only as long as
        // each screen has its own name.
        QCOMPARE(homeScreenName(selectHomeScreen(inputs)), homeScreenName(screen));
    }

    void prefillOnlyForSelectableBuildsOfTheGarmentProviders_data()
    {
        QTest::addColumn<bool>("selectable");
        // Provider and tab travel as plain integers and are cast back in the test, so these two
        // enums need no metatype declaration above.
        QTest::addColumn<int>("provider");
        QTest::addColumn<int>("tab");
        QTest::addColumn<std::optional<LoginPrefill>>("prefill");
        const int crmTab = int(LoginBusinessTab::crm);
        const int garmentTab = int(LoginBusinessTab::garment);
        const std::optional<LoginPrefill> none;
        // The spaces around the password are expected to survive; prefilling must not trim the
        // secret.
        QTest::newRow("dovetta: account and password")
            << true << int(BusinessProviderCode::dovetta) << crmTab
            << std::optional(LoginPrefill{.account = "shop-7", .secret = " pw "});
        QTest::newRow("pellum: mobile and code")
            << true << int(BusinessProviderCode::pellum) << crmTab
            << std::optional(LoginPrefill{.account = "13800000000", .secret = "123456"});
        QTest::newRow("crm: nothing") << true << int(BusinessProviderCode::crm) << crmTab << none;
        // Differs from the Pellum row above only in the tab, so the tab alone suppresses the
        // prefill. The last row does the same for Dovetta with a fixed build.
        QTest::newRow("garment tab: nothing")
            << true << int(BusinessProviderCode::pellum) << garmentTab << none;
        QTest::newRow("fixed build: nothing")
            << false << int(BusinessProviderCode::dovetta) << crmTab << none;
    }

    void prefillOnlyForSelectableBuildsOfTheGarmentProviders()
    {
        QFETCH(bool, selectable);
        QFETCH(int, provider);
        QFETCH(int, tab);
        QFETCH(std::optional<LoginPrefill>, prefill);
        const auto code = BusinessProviderCode(provider);
        // The fixed build is fixed to the row's own provider, so an empty prefill there comes from
        // the build being fixed and not from a provider mismatch.
        const VandrelProviderBuildConfigResult config =
            selectable ? VandrelProviderBuildConfig::selectable() : VandrelProviderBuildConfig::fixed(code);
        const DebugLoginValues values{.dovettaAccount = "shop-7",
                                      .dovettaPassword = " pw ",
                                      .pellumMobile = "13800000000",
                                      .pellumCode = "123456"};
        QVERIFY(loginPagePrefill(config, code, LoginBusinessTab(tab), values) == prefill);
        // A developer who set nothing gets nothing, and a configuration error never prefills.
        QVERIFY(!loginPagePrefill(config, code, LoginBusinessTab(tab), DebugLoginValues{}));
        const VandrelProviderBuildConfigResult broken = VandrelProviderConfigError(
            VandrelProviderConfigErrorKind::invalidFixedProviderCode, "业务方配置无效");
        // All debug values are set in this call, so only the configuration error can explain an
        // empty result. It runs for every row, including those that prefill with a valid
        // configuration.
        QVERIFY(!debugLoginPrefill(broken, code, values));
    }
};

QTEST_MAIN(TestHomeScreenSelection)
#include "tst_home_screen_selection.moc"
