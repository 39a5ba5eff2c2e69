/*
 * Checks that a registry hands out one sign-in client per business provider, passes the service
 * addresses it was given on to those clients, and refuses the other providers in a fixed build.
 * The tests build a registry from a build configuration and a CRM API that points at a fake HTTP
 * server, then ask it for clients by provider code. Where traffic matters, replies are scripted on
 * the servers before the call and the recorded requests are counted after it. Servers and
 * registries are local to a test function, so no test depends on another.
 */
#include "net/signin/business_provider_registry.h"

#include "base/errors.h"
#include "net/signin/business_sign_in_kit.h"

#include <QTest>

namespace {

// The wholesale address is a constant and not a server, because the tests only look for it inside
// a request body and send nothing to it.
BusinessSignInServiceAddresses addressesOf(const FakeHttpServer& confc, const FakeHttpServer& dovetta)
{
    return BusinessSignInServiceAddresses{.confcBaseUrl = confc.url(QStringLiteral("/confc/")).toString(),
                                          .dovettaServiceBaseUrl = dovetta.url().toString(),
                                          .dovettaWholesaleBaseUrl = kWholesale};
}

} // namespace

class TestBusinessProviderRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function, and after each data row of a data-driven one.
    void cleanup() { drainEvents(); }

    void registryCachesOneClientPerProvider();
    void registryReachesTheServicesItIsGiven();
    void registryDefaultsToTheBuildsServices();
    void fixedBuildAllowsOnlyItsProvider_data();
    void fixedBuildAllowsOnlyItsProvider();
    void registryNeedsACrmApi();
};

void TestBusinessProviderRegistry::registryCachesOneClientPerProvider()
{
    FakeHttpServer crm;
    BusinessProviderRegistry registry(VandrelProviderBuildConfig::selectable(), crmApiAt(crm));
    QCOMPARE(registry.buildConfig(), VandrelProviderBuildConfig::selectable());

    QList<const BusinessAuthClient*> seen;
    // Two lookups of one code must give the same pointer, and `seen` shows that no two codes share
    // a client. The pointers in `seen` are compared and never dereferenced.
    for (const BusinessProviderCode code : kAllBusinessProviders) {
        const std::shared_ptr<const BusinessAuthClient> first = registry.authClientFor(code);
        QVERIFY(first);
        QCOMPARE(first->providerCode(), code);
        QCOMPARE(registry.authClientFor(code).get(), first.get());
        QCOMPARE(registry.selectProvider(code), code);
        QVERIFY(!seen.contains(first.get()));
        seen.append(first.get());
    }
    // Equal provider codes would not prove that the right class was made, so the dynamic type is
    // checked as well.
    QVERIFY(std::dynamic_pointer_cast<const PellumBusinessAuthClient>(
        registry.authClientFor(BusinessProviderCode::pellum)));
    QVERIFY(std::dynamic_pointer_cast<const DovettaBusinessAuthClient>(
        registry.authClientFor(BusinessProviderCode::dovetta)));
    QVERIFY(std::dynamic_pointer_cast<const CrmBusinessAuthClient>(
        registry.authClientFor(BusinessProviderCode::crm)));
}

void TestBusinessProviderRegistry::registryReachesTheServicesItIsGiven()
{
    FakeHttpServer crm;
    FakeHttpServer confc;
    FakeHttpServer dovetta;
    // Each service gets its own server, so a client wired to the wrong address shows up as a
    // missing request in the counts below.
    crm.enqueue("POST", kCrmCaptchaPath, Reply::empty(204));
    answerConfc(confc, {{kSendKey, Reply::json(200, R"({"code":0})")}});
    dovetta.setFallback("POST", kDovettaPath, Reply::json(200, dovettaOk()));
    BusinessProviderRegistry registry(VandrelProviderBuildConfig::selectable(), crmApiAt(crm),
                                      addressesOf(confc, dovetta));

    QCOMPARE(authFailureOf(registry.authClientFor(BusinessProviderCode::crm)->sendCaptcha(kMobile)),
             std::nullopt);
    QCOMPARE(crm.requestsTo("POST", kCrmCaptchaPath).size(), 1);

    QCOMPARE(authFailureOf(registry.authClientFor(BusinessProviderCode::pellum)->sendCaptcha(kMobile)),
             std::nullopt);
    QCOMPARE(confc.requestsTo("POST", kConfcPath).size(), 1);

    const BusinessLoginOutcome outcome =
        awaitTask(registry.authClientFor(BusinessProviderCode::dovetta)
                      ->login(QStringLiteral("shop-7"), QStringLiteral("pw")));
    QCOMPARE(dovetta.requestsTo("POST", kDovettaPath).size(), 1);
    // Two addresses must not be mixed up here: the request body names the wholesale address, while
    // the session that comes back carries the address of the service that was called.
    QVERIFY(dovetta.lastRequest().json().at("baseUrl") == Json(kWholesale.toStdString()));
    QCOMPARE(outcome.as<DovettaBusinessLoginOutcome>()->session().apiBaseUrl, dovetta.url().toString());
}

void TestBusinessProviderRegistry::registryDefaultsToTheBuildsServices()
{
    // A default-constructed value must already hold the build's addresses, since the other tests
    // make a registry without passing any.
    const BusinessSignInServiceAddresses addresses;
    QCOMPARE(addresses.confcBaseUrl, configurationCentreBaseUrl());
    QCOMPARE(addresses.dovettaServiceBaseUrl, dovettaServiceUrl());
    QCOMPARE(addresses.dovettaWholesaleBaseUrl, dovettaWholesaleBaseUrl());
}

void TestBusinessProviderRegistry::fixedBuildAllowsOnlyItsProvider_data()
{
    QTest::addColumn<BusinessProviderCode>("fixed");
    // Makes one row per provider, so each takes a turn as the fixed one and a failure names it by
    // its wire code.
    for (const BusinessProviderCode code : kAllBusinessProviders)
        QTest::newRow(qPrintable(wireCode(code))) << code;
}

void TestBusinessProviderRegistry::fixedBuildAllowsOnlyItsProvider()
{
    QFETCH(BusinessProviderCode, fixed);
    FakeHttpServer crm;
    BusinessProviderRegistry registry(VandrelProviderBuildConfig::fixed(fixed), crmApiAt(crm));
    for (const BusinessProviderCode code : kAllBusinessProviders) {
        if (code == fixed) {
            QCOMPARE(registry.selectProvider(code), code);
            QCOMPARE(registry.authClientFor(code)->providerCode(), code);
            continue;
        }
        // Call 0 asks for a client and call 1 selects the provider. Both must refuse, or one of
        // them would be a way round the fixed build. Each needs its own try block because the
        // first throw would skip the second call.
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0)
                    registry.authClientFor(code);
                else
                    registry.selectProvider(code);
                QFAIL("a provider outside the build was allowed");
            } catch (const BusinessProviderRegistryException& error) {
                QCOMPARE(error.kind(), BusinessProviderRegistryErrorKind::providerSwitchForbidden);
                QCOMPARE(error.message(), QStringLiteral("正式包不允许切换业务方"));
            }
        }
    }
}

void TestBusinessProviderRegistry::registryNeedsACrmApi()
{
    try {
        // The null has to be refused in the constructor itself, since no method is called on the
        // registry afterwards.
        BusinessProviderRegistry registry(VandrelProviderBuildConfig::selectable(), nullptr);
        QFAIL("a registry without a CRM API was made");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.name(), QStringLiteral("crmApi"));
    }
}

// Runs the tests with an event loop but no GUI. The moc output is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestBusinessProviderRegistry)
#include "tst_business_provider_registry.moc"
