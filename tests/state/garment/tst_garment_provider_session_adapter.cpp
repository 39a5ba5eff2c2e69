/*
 * Checks how a bound user-centre session and its chosen tenant are turned into a wholesale
 * sign-in. The result is either a ready outcome, an "unsupported" value for the shop-diary
 * product, or a thrown sign-in error with kind, message and status. The tests start from a
 * complete session and tenant and spoil one part at a time, which shows where each value comes
 * from and which check comes first. The building of the gateway address is also tested by itself.
 */
#include "state/garment/garment_provider_session_adapter.h"

#include <QTest>

using namespace vandrel;

namespace {

// Has no query of its own, so the `_cid` added to it becomes the first parameter.
const QString kGateway = QStringLiteral("https://gw.example/pellum/api.do");

// A wholesale tenant's bound session with everything the Pellum session needs.
CustomerSession boundSession()
{
    // The spaces around the display name and the cid are intended: the expected values below have
    // them trimmed. Unit 3 and SN-1 differ from the tenant's 12 and E1001, so a test can tell
    // which source was used.
    return CustomerSession{.sessionId = QStringLiteral("S-1"),
                           .guid = 7,
                           .saasId = 29,
                           .tenantId = 41,
                           .displayName = QStringLiteral(" 王芳 "),
                           .cid = QStringLiteral(" c-9 "),
                           .bizUnitId = 3,
                           .bizTenantSn = QStringLiteral("SN-1")};
}

// Only the product type varies between callers. The tenant id matches the one in the bound
// session.
CustomerTenant tenantOf(qint64 product)
{
    return CustomerTenant{.tenantId = 41,
                          .enterpriseSn = QStringLiteral("E1001"),
                          .snName = QStringLiteral("织里服饰"),
                          .bizProductType = product,
                          .bizUnitId = 12,
                          .fullName = QStringLiteral("织里服饰 · 批发一部"),
                          .shortName = std::nullopt};
}

// Flattens a thrown sign-in error into plain values, so one table can compare kind, message and
// status.
struct Failure {
    BusinessAuthErrorKind kind;
    QString message;
    // Holds -1 when the error carries no status, which matches none of the expected codes.
    qint64 status;
};

// Catches sign-in errors only; an exception of another type goes through and fails the test.
Failure failureOf(const GarmentProviderSessionAdapter& adapter, const CustomerSession& session,
                  const CustomerTenant& tenant)
{
    try {
        adapter.adapt(session, tenant);
    } catch (const BusinessAuthException& error) {
        return Failure{error.kind(), error.message(), error.statusCode().value_or(-1)};
    }
    // Reached when nothing was thrown. No refusal row expects invalidInput, so a missing failure
    // is caught by the comparison of kinds.
    return Failure{BusinessAuthErrorKind::invalidInput, QStringLiteral("<no failure>"), 0};
}

} // namespace

// Lets the two structs be stored in a QVariant, which the test table does with its columns. The
// macro belongs outside any namespace and ahead of the first use of the types.
Q_DECLARE_METATYPE(CustomerSession)
Q_DECLARE_METATYPE(CustomerTenant)

class TestGarmentProviderSessionAdapter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholesaleTenantBecomesAPellumSignIn()
    {
        // Kept in a named variable because `ready` and `session` below point into it.
        const GarmentProviderSessionAdaptation adaptation =
            GarmentProviderSessionAdapter(kGateway).adapt(boundSession(), tenantOf(2));
        const auto* ready = std::get_if<GarmentProviderSessionReady>(&adaptation);
        QVERIFY(ready);
        const PellumBusinessSession& session = ready->outcome.session();
        QCOMPARE(session.sessionId(), QStringLiteral("S-1"));
        // The numeric guid 7 becomes the text "7" here and the stable subject "pellum-user:7"
        // further down.
        QCOMPARE(session.userId(), QStringLiteral("7"));
        QCOMPARE(session.displayName(), QStringLiteral("王芳"));
        // The session's own unit 3 wins over the tenant's 12.
        QCOMPARE(session.bizUnitId(), 3);
        QCOMPARE(session.bizTenantSn(), std::optional<QString>(QStringLiteral("SN-1")));
        // The cid is " c-9 " in the session and appears here without its spaces.
        const QString gateway = QStringLiteral("https://gw.example/pellum/api.do?_cid=c-9");
        QCOMPARE(session.pellumBaseUrls(), QStringList{gateway});
        QCOMPARE(session.selectedPellumBaseUrl(), gateway);
        QCOMPARE(ready->outcome.stableSubject(), QStringLiteral("pellum-user:7"));
        QVERIFY(ready->outcome.accessibleTenants().isEmpty());
    }

    // What the session lacks comes from the tenant, in the order the fields are looked at.
    void missingSessionFieldsComeFromTheTenant()
    {
        CustomerSession session = boundSession();
        // Zero counts as missing, the same as no value, so the tenant's unit 12 is used.
        session.bizUnitId = 0;
        // A name of spaces only is treated as absent. The tenant's full name then comes before its
        // `snName`, which is also set.
        session.displayName = QStringLiteral("  ");
        // The enterprise number E1001 takes the place of the missing SN-1.
        session.bizTenantSn = std::nullopt;
        const auto adaptation = GarmentProviderSessionAdapter(kGateway).adapt(session, tenantOf(2));
        const auto* ready = std::get_if<GarmentProviderSessionReady>(&adaptation);
        QVERIFY(ready);
        QCOMPARE(ready->outcome.session().bizUnitId(), 12);
        QCOMPARE(ready->outcome.session().displayName(), QStringLiteral("织里服饰 · 批发一部"));
        QCOMPARE(ready->outcome.session().bizTenantSn(), std::optional<QString>(QStringLiteral("E1001")));
    }

    // Product 8 is reported as a value and not as an exception, so callers can tell "not offered
    // yet" from a broken session.
    void shopDiaryTenantHasNoProviderSignInYet()
    {
        CustomerSession session = boundSession();
        // A missing cid is an error for a wholesale tenant. Here it makes no difference, so the
        // product is looked at before the cid.
        session.cid = std::nullopt;
        const auto adaptation = GarmentProviderSessionAdapter(kGateway).adapt(session, tenantOf(8));
        QVERIFY(std::holds_alternative<GarmentProviderSessionUnsupported>(adaptation));
    }

    // Each row spoils one thing in an otherwise valid input, except the last, which spoils two to
    // fix the order of the checks.
    void refusals_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<CustomerSession>("session");
        QTest::addColumn<CustomerTenant>("tenant");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");

        const int unauthorized = int(BusinessAuthErrorKind::unauthorized);
        const int badResponse = int(BusinessAuthErrorKind::badResponse);
        const int unavailable = int(BusinessAuthErrorKind::unavailable);
        const QString incomplete = QStringLiteral("登录信息不完整，请重新登录");

        // Product 5 is refused with 403, unlike product 8, which yields the "unsupported" value
        // without throwing.
        QTest::newRow("product no provider takes")
            << kGateway << boundSession() << tenantOf(5) << unauthorized
            << QStringLiteral("该账号不能登录VandrelAI") << 403;
        CustomerSession noCid = boundSession();
        noCid.cid = std::nullopt;
        QTest::newRow("no cid") << kGateway << noCid << tenantOf(2) << badResponse << incomplete << 502;
        CustomerSession blankCid = boundSession();
        // U+3000 is the full-width space used in Chinese text; it has to count as blank just like
        // an ordinary space.
        blankCid.cid = QStringLiteral(" \u3000");
        QTest::newRow("blank cid") << kGateway << blankCid << tenantOf(2) << badResponse << incomplete << 502;
        // Both sources must be empty for this refusal, since the session's missing unit would
        // otherwise be filled from the tenant.
        CustomerSession noUnit = boundSession();
        noUnit.bizUnitId = std::nullopt;
        CustomerTenant tenantNoUnit = tenantOf(2);
        tenantNoUnit.bizUnitId = 0;
        QTest::newRow("no business unit anywhere")
            << kGateway << noUnit << tenantNoUnit << badResponse << incomplete << 502;
        // The cid and the unit are fine here. The blank id is only refused when the wholesale
        // session is built, and it gets the same message as the other incomplete sessions.
        CustomerSession blankSessionId = boundSession();
        blankSessionId.sessionId = QStringLiteral(" ");
        QTest::newRow("session the Pellum rules refuse")
            << kGateway << blankSessionId << tenantOf(2) << badResponse << incomplete << 502;
        QTest::newRow("gateway not configured") << QString() << boundSession() << tenantOf(2) << unavailable
                                                << QStringLiteral("业务方接口未配置") << 503;
        // An address that is neither http nor https is handled as if no gateway were configured.
        QTest::newRow("gateway of another scheme")
            << QStringLiteral("ftp://gw.example/pellum/api.do") << boundSession() << tenantOf(2)
            << unavailable << QStringLiteral("业务方接口未配置") << 503;
        // The cid is checked before the gateway.
        QTest::newRow("no cid and no gateway")
            << QString() << noCid << tenantOf(2) << badResponse << incomplete << 502;
    }

    void refusals()
    {
        QFETCH(QString, gateway);
        QFETCH(CustomerSession, session);
        QFETCH(CustomerTenant, tenant);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        const Failure failure = failureOf(GarmentProviderSessionAdapter(gateway), session, tenant);
        QCOMPARE(int(failure.kind), kind);
        QCOMPARE(failure.message, message);
        // The column is an int and the error's status a qint64; QCOMPARE wants both sides of one
        // type.
        QCOMPARE(failure.status, qint64(status));
    }

    void gatewayKeepsItsQueryAndGainsTheCid_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << kGateway << "c-9"
                               << "https://gw.example/pellum/api.do?_cid=c-9";
        QTest::newRow("other parameters kept") << "https://gw.example/pellum/api.do?v=2&lang=zh"
                                               << "c-9"
                                               << "https://gw.example/pellum/api.do?v=2&lang=zh&_cid=c-9";
        // The old value is removed and the new one appended at the end, so `v=2` moves to the
        // front.
        QTest::newRow("existing cid replaced") << "https://gw.example/pellum/api.do?_cid=old&v=2"
                                               << "c-9"
                                               << "https://gw.example/pellum/api.do?v=2&_cid=c-9";
        // Unescaped, the `&` would start a second parameter and the `#` a fragment; encoded as %26
        // and %23 they stay part of the value.
        QTest::newRow("cid cannot add a parameter")
            << kGateway << "a&admin=1#x"
            << "https://gw.example/pellum/api.do?_cid=a%26admin%3D1%23x";
        // Plain http with a port is accepted, and the spaces around the configured address are
        // removed.
        QTest::newRow("address trimmed") << " http://10.0.0.2:8080/pellum/api.do "
                                         << "c"
                                         << "http://10.0.0.2:8080/pellum/api.do?_cid=c";
    }

    void gatewayKeepsItsQueryAndGainsTheCid()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, cid);
        QFETCH(QString, expected);
        // The function returns an optional. The rows here use addresses that are accepted; refused
        // ones are covered through `adapt` in the refusals.
        QCOMPARE(GarmentProviderSessionAdapter::gatewayUrlFor(gateway, cid),
                 std::optional<QString>(expected));
    }
};

QTEST_GUILESS_MAIN(TestGarmentProviderSessionAdapter)
#include "tst_garment_provider_session_adapter.moc"
