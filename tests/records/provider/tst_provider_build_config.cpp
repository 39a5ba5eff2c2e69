#include "records/provider/business_provider.h"

#include <QTest>

using namespace vandrel;

class TestProviderBuildConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rawSettingIsRead_data();
    void rawSettingIsRead();
    void unknownProviderIsAConfigurationError();
    void thisBuildLetsTheUserChoose();
};

void TestProviderBuildConfig::rawSettingIsRead_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("selectionAllowed");
    QTest::addColumn<int>("fixed"); // -1: none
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
    QVERIFY(config);
    QCOMPARE(config->selectionAllowed, selectionAllowed);
    QCOMPARE(config->fixedProvider.has_value(), fixed >= 0);
    for (BusinessProviderCode code : kAllBusinessProviders)
        QCOMPARE(config->isProviderAllowed(code), selectionAllowed || int(code) == fixed);
}

void TestProviderBuildConfig::unknownProviderIsAConfigurationError()
{
    for (const QString& raw : {QStringLiteral("CRM"), QStringLiteral("garment"), QStringLiteral("crm,pellum")}) {
        const VandrelProviderBuildConfigResult result = VandrelProviderBuildConfig::parseRaw(raw);
        const auto* error = std::get_if<VandrelProviderConfigError>(&result);
        QVERIFY2(error, qPrintable(raw));
        QCOMPARE(error->kind(), VandrelProviderConfigErrorKind::invalidFixedProviderCode);
        QVERIFY(error->message().contains(raw));
        QVERIFY(error->toString().startsWith(QStringLiteral("VandrelProviderConfigError(invalidFixedProviderCode): ")));
    }
}

void TestProviderBuildConfig::thisBuildLetsTheUserChoose()
{
    const VandrelProviderBuildConfigResult result = VandrelProviderBuildConfig::parseRaw();
    QCOMPARE(result, VandrelProviderBuildConfigResult(VandrelProviderBuildConfig::selectable()));
}

QTEST_GUILESS_MAIN(TestProviderBuildConfig)
#include "tst_provider_build_config.moc"
