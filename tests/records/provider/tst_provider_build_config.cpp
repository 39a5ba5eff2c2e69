/*
 * Checks how a build setting is turned into either a provider configuration or a configuration
 * error, and that the names of each provider stay fixed. The setting either leaves the provider
 * selectable or ties the build to a single one. Parsing returns a variant, so the tests first
 * establish which alternative it holds and then look inside. The name table is checked in both
 * directions, because the setting's text is mapped back to a provider through the wire code.
 */
#include "records/provider/business_provider.h"

#include <QTest>

using namespace vandrel;

class TestProviderBuildConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawSettingIsRead_data();
    void rawSettingIsRead();
    void unknownProviderIsAConfigurationError();
    void thisBuildReadsItsOwnSetting();
    void namesOfEveryProvider_data();
    void namesOfEveryProvider();
};

void TestProviderBuildConfig::rawSettingIsRead_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("selectionAllowed");
    QTest::addColumn<int>("fixed"); // -1: none
    // An empty setting means the same as "selectable": no provider is fixed and each of them is
    // allowed.
    QTest::newRow("empty") << "" << true << -1;
    QTest::newRow("selectable") << " selectable " << true << -1;
    QTest::newRow("crm") << "crm" << false << int(BusinessProviderCode::crm);
    QTest::newRow("pellum padded") << "\tpellum\n" << false << int(BusinessProviderCode::pellum);
    QTest::newRow("dovetta") << "dovetta" << false << int(BusinessProviderCode::dovetta);
}

void TestProviderBuildConfig::rawSettingIsRead()
{
    QFETCH(QString, raw);
    QFETCH(bool, selectionAllowed);
    QFETCH(int, fixed);
    const VandrelProviderBuildConfigResult result = VandrelProviderBuildConfig::parseRaw(raw);
    const auto* config = std::get_if<VandrelProviderBuildConfig>(&result);
    // get_if gives a null pointer when the variant holds the error, so this must come before the
    // first use of config.
    QVERIFY(config);
    QCOMPARE(config->selectionAllowed, selectionAllowed);
    // The -1 marker works because the provider codes used in the rows are not negative as
    // integers.
    QCOMPARE(config->fixedProvider.has_value(), fixed >= 0);
    // With "crm" fixed, for instance, only crm may answer true; with selection allowed, each
    // provider does.
    for (BusinessProviderCode code : kAllBusinessProviders)
        QCOMPARE(config->isProviderAllowed(code), selectionAllowed || int(code) == fixed);
}

void TestProviderBuildConfig::unknownProviderIsAConfigurationError()
{
    // The three values show that codes are case-sensitive, that an unknown name does not fall back
    // to a selectable build, and that a list of valid codes is no setting.
    for (const QString& raw :
         {QStringLiteral("CRM"), QStringLiteral("garment"), QStringLiteral("crm,pellum")}) {
        const VandrelProviderBuildConfigResult result = VandrelProviderBuildConfig::parseRaw(raw);
        const auto* error = std::get_if<VandrelProviderConfigError>(&result);
        QVERIFY2(error, qPrintable(raw));
        QCOMPARE(error->kind(), VandrelProviderConfigErrorKind::invalidFixedProviderCode);
        QCOMPARE(error->message(), QStringLiteral("业务方配置无效"));
        // Only the prefix with the kind is checked; the text after the colon is left open.
        QVERIFY(error->toString().startsWith(
            QStringLiteral("VandrelProviderConfigError(invalidFixedProviderCode): ")));
    }
}

void TestProviderBuildConfig::thisBuildReadsItsOwnSetting()
{
    // Packaging may fix the provider (-DVANDREL_PROVIDER=...), so the expectation follows the setting
    // this build was made with rather than the default.
    const VandrelProviderBuildConfigResult result = VandrelProviderBuildConfig::parseRaw();
    // Calling without an argument must be the same as passing the build macro. The macro has to
    // expand to a string literal for QStringLiteral to accept it.
    QCOMPARE(result, VandrelProviderBuildConfig::parseRaw(QStringLiteral(VANDREL_PROVIDER)));
    // Parsing ignores surrounding blanks, so they are removed here too before choosing the
    // expectation.
    const QString raw = QStringLiteral(VANDREL_PROVIDER).trimmed();
    if (raw.isEmpty() || raw == QStringLiteral("selectable"))
        QCOMPARE(result, VandrelProviderBuildConfigResult(VandrelProviderBuildConfig::selectable()));
    else if (const std::optional<BusinessProviderCode> fixed = businessProviderFromWire(raw))
        QCOMPARE(result, VandrelProviderBuildConfigResult(VandrelProviderBuildConfig::fixed(*fixed)));
}

void TestProviderBuildConfig::namesOfEveryProvider_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("display");
    // The storage code differs from the wire code for all three providers, so neither can stand in
    // for the other.
    QTest::addColumn<QString>("storage");
    // Storage codes are parts of secure-storage keys already written on users' machines: changing one
    // loses every stored session of that provider.
    QTest::newRow("dovetta") << int(BusinessProviderCode::dovetta) << "dovetta"
                             << "Dovetta"
                             << "shop_diary";
    QTest::newRow("pellum") << int(BusinessProviderCode::pellum) << "pellum"
                            << "Pellum"
                            << "wholesale";
    QTest::newRow("crm") << int(BusinessProviderCode::crm) << "crm"
                         << "CRM"
                         << "sales_crm";
}

void TestProviderBuildConfig::namesOfEveryProvider()
{
    QFETCH(int, provider);
    QFETCH(QString, wire);
    QFETCH(QString, display);
    QFETCH(QString, storage);
    const auto code = static_cast<BusinessProviderCode>(provider);
    QCOMPARE(wireCode(code), wire);
    QCOMPARE(displayName(code), display);
    QCOMPARE(storageCode(code), storage);
    // Mapping the wire code back must give the same provider, which a code shared by two providers
    // could not do for both.
    QCOMPARE(businessProviderFromWire(wire), std::optional<BusinessProviderCode>(code));
    // The table covers every provider, and no two share a name of any kind.
    QCOMPARE(std::size(kAllBusinessProviders), std::size_t(3));
    // Each provider is set against the others. The fixed count of three means that adding a
    // provider fails this test until the count is changed as well.
    for (BusinessProviderCode other : kAllBusinessProviders) {
        if (other == code)
            continue;
        QVERIFY(wireCode(other) != wire);
        QVERIFY(displayName(other) != display);
        QVERIFY(storageCode(other) != storage);
    }
}

QTEST_GUILESS_MAIN(TestProviderBuildConfig)
#include "tst_provider_build_config.moc"
