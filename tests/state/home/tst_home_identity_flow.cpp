// The home page's identity steps against recording fakes of the rest of the page and real
// credential stores: what each step asks of the page, in which order, and what it leaves.
#include "home_identity_flow_fixture.h"
#include "test_metatypes.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

class TestHomeIdentityFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartShowsTheCrmLoginPage();
};

void TestHomeIdentityFlow::firstStartShowsTheCrmLoginPage()
{
    HomeIdentityFlowFixture rig;
    QVERIFY(rig.storeCrm(homeFlowCrmResult(8)));
    rig.storage->clearOperations();
    awaitTask(rig.flow->primeDefaultProvider(BusinessProviderCode::crm));
    QCOMPARE(rig.identity.selectedProvider, std::optional(BusinessProviderCode::crm));
    QVERIFY(rig.identity.identitySettled);
    QVERIFY(!rig.identity.providerContext);
    QCOMPARE(rig.steps, (QStringList{QStringLiteral("push.invalidate(1)"), QStringLiteral("reader.clear"),
                                     QStringLiteral("routes.pop")}));
    QVERIFY(rig.storage->operations().isEmpty());
}

QTEST_MAIN(TestHomeIdentityFlow)
#include "tst_home_identity_flow.moc"
