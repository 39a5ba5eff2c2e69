/*
 * Checks how a bootstrap plan becomes a messaging client. The table test feeds
 * makeHomeMessagingClient an auth mode with or without a token cache, then compares availability,
 * principal and the log lines that explain a refusal. A development session throws instead, and
 * the client for revoking push leases is built without an identity. The tests share the
 * process-wide log, so it is reset around each of them. No request is sent; the clients are judged
 * by their settings.
 */
#include "base/errors.h"
#include "base/log/log.h"
#include "net/im/im_client.h"
#include "net/token/service_token_cache.h"
#include "state/home/home_messaging_client.h"

#include "test_metatypes.h"

#include <QtTest>

using namespace vandrel;

namespace {

const QString kMessagingBase = QStringLiteral("https://im.example.com/im");

// The token cache needs a fetcher to be built on. No check depends on the token it gives.
class UnusedMessagingTokenFetcher final : public ServiceTokenFetcher {
public:
    QCoro::Task<ServiceToken> fetch(QString audience) override
    {
        co_return ServiceToken{QStringLiteral("room-token"), audience, 3600, {QStringLiteral("im.read")}};
    }
};

// Keeps the lines of the im tag and cuts each after its first space, so that "x W [im] disabled"
// becomes "W [im] disabled" and the varying start drops out.
QStringList messagingLogLines()
{
    QStringList found;
    for (const QString& line : Log::pendingLinesForTesting()) {
        if (line.contains(QStringLiteral(" [im] ")))
            found.append(line.mid(line.indexOf(QLatin1Char(' ')) + 1));
    }
    return found;
}

} // namespace

class TestHomeMessagingClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Log::resetForTesting(); }
    void cleanup() { Log::resetForTesting(); }

    void clientFromThePlan_data()
    {
        QTest::addColumn<ImAuthMode>("mode");
        QTest::addColumn<bool>("withTokens");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("bearer with the identity's tokens")
            << ImAuthMode::bearer << true << true << QStringList();
        // A bearer plan alone is not enough: without the cache there is nothing to take tokens
        // from, so the client is refused with a warning.
        QTest::newRow("bearer without a token cache")
            << ImAuthMode::bearer << false << false
            << QStringList{QStringLiteral("W [im] disabled: v2 identity has no shared token cache")};
        QTest::newRow("disabled") << ImAuthMode::disabled << true << false
                                  << QStringList{
                                         QStringLiteral("I [im] disabled: no authenticated identity")};
        // The log masks the word after "Bearer" wherever it appears, as it would a token.
        QTest::newRow("both configured")
            << ImAuthMode::bothConfigured << true << false
            << QStringList{QStringLiteral("W [im] disabled: Bearer *** dev session are mutually exclusive")};
    }

    void clientFromThePlan()
    {
        QFETCH(ImAuthMode, mode);
        QFETCH(bool, withTokens);
        QFETCH(bool, available);
        QFETCH(QStringList, lines);

        ServiceTokenCache tokens(std::make_shared<UnusedMessagingTokenFetcher>());
        // The principal is set for the bearer mode alone, the one mode here that can yield a
        // client.
        const ImBootstrapPlan plan{.authMode = mode,
                                   .principalSub = mode == ImAuthMode::bearer
                                                       ? std::optional<QString>(QStringLiteral("staff-sub"))
                                                       : std::nullopt};
        const HomeMessagingClient made =
            makeHomeMessagingClient(plan, ImConfig{.baseUrl = kMessagingBase}, RoomClientMetadata::fallback(),
                                    withTokens ? &tokens : nullptr);
        QCOMPARE(made.isAvailable(), available);
        QCOMPARE(messagingLogLines(), lines);
        if (available) {
            QCOMPARE(made.client->baseUrl(), kMessagingBase);
            QCOMPARE(made.client->requestTimeout(), ImClient::kBearerTimeout);
            QCOMPARE(made.principalSub, std::optional<QString>(QStringLiteral("staff-sub")));
        } else {
            // A refused client must not name a principal either.
            QVERIFY(!made.principalSub);
        }
    }

    void developmentSessionIsRefused()
    {
        const ImBootstrapPlan plan{.authMode = ImAuthMode::devSession, .principalSub = std::nullopt};
        // Unlike the disabled modes, which return an unavailable client and log why, this mode
        // throws.
        QVERIFY_THROWS_EXCEPTION(StateError,
                                 makeHomeMessagingClient(plan, ImConfig{.baseUrl = kMessagingBase},
                                                         RoomClientMetadata::fallback(), nullptr));
    }

    void leaseOnlyRevokerIsUnauthenticated()
    {
        const std::shared_ptr<ImClient> revoker =
            makePushLeaseRevoker(ImConfig{.baseUrl = kMessagingBase}, RoomClientMetadata::fallback());
        QVERIFY(revoker);
        QCOMPARE(revoker->baseUrl(), kMessagingBase);
        // Its timeout is the lease one, not the bearer one that the client of a signed-in identity
        // gets.
        QCOMPARE(revoker->requestTimeout(), ImClient::kLeaseTimeout);
    }
};

QTEST_MAIN(TestHomeMessagingClient)
#include "tst_home_messaging_client.moc"
