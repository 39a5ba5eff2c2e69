/*
 * Checks how an identity's capabilities become service tokens, and how those tokens become hub
 * tickets. A test builds a Service, which puts the application on a fake clock, starts a loopback
 * server and creates the token cache for one identity. The cache posts an exchange, and the server
 * numbers its answers tok-1, tok-2 and so on, so the number tells a cached token from a new one.
 * The ticket providers sit on the same cache and ask the Service's flag whether the identity is
 * still current. The server's request count shows when nothing was allowed to go out.
 */
#include "base/errors.h"
#include "fake_clock.h"
#include "fake_http_server.h"
#include "net/identity/identity_service_token_fetcher.h"
#include "net/identity/quorlin_identity_api.h"
#include "net/token/service_ticket_providers.h"
#include "net/token/service_token_cache.h"
#include "records/identity/service_token.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

namespace {

const QString kPath = QStringLiteral("/api.do");

// Builds a staff identity whose two capabilities can be chosen independently. The result always
// goes through the strict parser once, even for im false, so principal and roles have the same
// parsed form in all four combinations.
Me identity(bool im, bool hub)
{
    Json principal = {{"sub", "staff:3"}, {"principal_type", "staff"}, {"staff_id", 3}};
    Json roles = Json::array({"staff"});
    // Hub membership is three facts at once: the user id, the extra role and the lumadeck
    // capability set further down. They change together so the identity stays consistent.
    if (hub) {
        principal["lumadeck_user_id"] = "lu-3";
        roles.push_back("team_member");
    }
    // The im capability is written as true whatever the argument says, so parsing succeeds; the
    // last line replaces the capabilities when im is false.
    const Me staff = Me::fromJsonStrict(Json{
        {"principal", principal}, {"roles", roles}, {"capabilities", {{"im", true}, {"lumadeck", hub}}}});
    // The strict parser refuses staff without messaging; build that one by hand.
    return im ? staff : Me{staff.principal, staff.roles, Capabilities{false, hub}, std::nullopt};
}

// The identity service on loopback: each token exchange answers with a numbered token for the
// audience and scopes asked for, valid for `lifetime` seconds.
struct Service {
    FakeClock clock;
    // Members are destroyed in reverse order, so the clock outlives the scope that installs it,
    // and the cache goes before the server it talks to.
    ScopedClock scoped{clock};
    FakeHttpServer server;
    // Raised before use, so the first answer is tok-1. It also counts the tokens handed out by the
    // default handler.
    int issued = 0;
    qint64 lifetime = 600;
    Me me;
    std::unique_ptr<ServiceTokenCache> cache;
    // Stands for "this identity is still signed in". Tests flip it to false to play a change of
    // identity.
    bool current = true;

    explicit Service(Me who)
        : me(std::move(who))
    {
        // The handler and isCurrent() capture this, so a Service must stay at the address where it
        // was built.
        server.setHandler([this](const FakeHttpServer::Request& request) {
            const Json params = Json::parse(request.formValue(QStringLiteral("jsonParam")).toStdString());
            const std::string audience = params.value("audience", "");
            // The echoed scopes come from serviceTokenScopesFor itself, so a granted token matches
            // what the identity may ask for. The scope strings themselves are pinned in
            // scopesFollowTheCapabilities.
            const std::optional<QStringList> scopes =
                serviceTokenScopesFor(me, QString::fromStdString(audience));
            return Reply::json(200, Json{{"code", 0},
                                         {"data",
                                          {{"access_token", "tok-" + std::to_string(++issued)},
                                           {"audience", audience},
                                           {"expires_in", lifetime},
                                           {"scope", scopes ? scopes->join(' ').toStdString() : ""}}}});
        });
        // The session text "sess" comes back as app_session in the request bodies checked below.
        auto api =
            std::make_shared<const QuorlinIdentityApi>(QStringLiteral("sess"), server.url(kPath).toString());
        cache = sharedServiceTokenCache(api, me);
    }

    IdentityCurrentCheck isCurrent()
    {
        // Reads the flag at each call instead of copying it, so a provider built earlier notices a
        // later flip.
        return [this] { return current; };
    }
};

// A QCoro task can only be moved, hence the by-value parameter. An exception from the exchange
// passes through to the test.
QString accessOf(QCoro::Task<ServiceToken> task) { return awaitTask(std::move(task)).accessToken; }

} // namespace

class TestServiceTokenExchange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, when the test's locals are
    // already gone, so leftover events are handled before the next one starts.
    void cleanup() { drainEvents(); }
    void scopesFollowTheCapabilities_data();
    void scopesFollowTheCapabilities();
    void concurrentRequestsMakeOneExchange();
    void aRejectedTokenIsExchangedAgain();
    void forbiddenAudienceIsRefusedWithoutAnExchange();
    void hubTicketsCarryTheTokenAndItsExpiry();
    void ticketsAreWithheldFromAFormerIdentity();
    void praxenForceRefreshExchangesANewToken();
    void ticketFailuresOtherThanClearingReachTheCaller();
};

void TestServiceTokenExchange::scopesFollowTheCapabilities_data()
{
    QTest::addColumn<bool>("im");
    QTest::addColumn<bool>("hub");
    QTest::addColumn<QString>("audience");
    QTest::addColumn<QString>("scopes"); // "-" for none
    QTest::newRow("hub, hub member") << true << true << "lumadeck-hub"
                                     << "lumadeck.observe lumadeck.control";
    QTest::newRow("hub, no member") << true << false << "lumadeck-hub"
                                    << "-";
    QTest::newRow("room, hub member")
        << true << true << "room-service"
        << "im.read im.write agent.discover agent.room.manage agent.visibility.manage";
    // Differs from the row above only in hub membership, which adds agent.visibility.manage.
    QTest::newRow("room, staff") << true << false << "room-service"
                                 << "im.read im.write agent.discover agent.room.manage";
    // Hub membership alone does not open the room service: without messaging there is no scope
    // list at all.
    QTest::newRow("room without messaging") << false << true << "room-service"
                                            << "-";
    QTest::newRow("praxen, anyone") << false << false << "praxen-hub"
                                    << "praxen.chat.read praxen.chat.write praxen.chat.events";
    QTest::newRow("unknown audience") << true << true << "files"
                                      << "-";
}

void TestServiceTokenExchange::scopesFollowTheCapabilities()
{
    QFETCH(bool, im);
    QFETCH(bool, hub);
    QFETCH(QString, audience);
    QFETCH(QString, scopes);
    const std::optional<QStringList> found = serviceTokenScopesFor(identity(im, hub), audience);
    // A missing list becomes "-", while an empty list would join to an empty string. A row
    // expecting "-" therefore fails if an empty list is returned in place of none.
    QCOMPARE(found ? found->join(QLatin1Char(' ')) : QStringLiteral("-"), scopes);
}

void TestServiceTokenExchange::concurrentRequestsMakeOneExchange()
{
    Service service(identity(true, false));
    // Both tasks start before either is awaited, so the second request meets the first exchange
    // still in progress and has to share it.
    QCoro::Task<ServiceToken> first = service.cache->tokenFor(QStringLiteral("room-service"));
    QCoro::Task<ServiceToken> second = service.cache->tokenFor(QStringLiteral("room-service"));
    QCOMPARE(accessOf(std::move(first)), QStringLiteral("tok-1"));
    QCOMPARE(accessOf(std::move(second)), QStringLiteral("tok-1"));
    QCOMPARE(service.server.requestCount(), 1);
    const Json params =
        Json::parse(service.server.lastRequest().formValue(QStringLiteral("jsonParam")).toStdString());
    // Comparing the whole object also proves that nothing else is sent; the requested scopes, for
    // one, are not part of the body.
    QCOMPARE(params.dump(), std::string(R"({"app_session":"sess","audience":"room-service"})"));
}

void TestServiceTokenExchange::aRejectedTokenIsExchangedAgain()
{
    Service service(identity(true, false));
    const QString room = QStringLiteral("room-service");
    QCOMPARE(accessOf(service.cache->tokenFor(room)), QStringLiteral("tok-1"));
    QCOMPARE(accessOf(service.cache->tokenFor(room)), QStringLiteral("tok-1"));
    // The room service answered 401 to tok-1.
    service.cache->invalidateIfCurrent(room, QStringLiteral("tok-1"));
    QCOMPARE(accessOf(service.cache->tokenFor(room)), QStringLiteral("tok-2"));
    // A late rejection of tok-1 arrives when tok-2 is already cached. It must change nothing, or a
    // slow 401 would throw away a good token. Four requests for a token thus cost two exchanges.
    service.cache->invalidateIfCurrent(room, QStringLiteral("tok-1"));
    QCOMPARE(accessOf(service.cache->tokenFor(room)), QStringLiteral("tok-2"));
    QCOMPARE(service.server.requestCount(), 2);
}

void TestServiceTokenExchange::forbiddenAudienceIsRefusedWithoutAnExchange()
{
    Service service(identity(true, false));
    HubTicketProvider hubTicket = lumadeckHubTicketProvider(service.isCurrent(), service.cache.get());
    // The provider turns the refusal into an empty ticket, while the cache itself, asked directly
    // below, throws.
    QCOMPARE(awaitTask(hubTicket()), std::nullopt);
    try {
        awaitTask(service.cache->tokenFor(QStringLiteral("lumadeck-hub")));
        QFAIL("a staff identity got a device hub token");
    } catch (const ArgumentError& error) {
        QCOMPARE(error.message(), QStringLiteral("no service-token exchange is permitted for this identity"));
    }
    QCOMPARE(service.server.requestCount(), 0);
}

void TestServiceTokenExchange::hubTicketsCarryTheTokenAndItsExpiry()
{
    Service service(identity(true, true));
    // The fake clock does not move by itself, so the expiry can be compared exactly: this time
    // plus the 600 seconds of the reply.
    const QDateTime asked = service.clock.now();
    HubTicketProvider hubTicket = lumadeckHubTicketProvider(service.isCurrent(), service.cache.get());
    const std::optional<HubTicket> ticket = awaitTask(hubTicket());
    QVERIFY(ticket);
    QCOMPARE(ticket->accessToken, QStringLiteral("tok-1"));
    QCOMPARE(ticket->expiresAt, asked.addSecs(600));
    QCOMPARE(service.server.lastRequest().formValue(QStringLiteral("jsonParam")),
             QStringLiteral(R"({"app_session":"sess","audience":"lumadeck-hub"})"));
    // A second ticket reuses the cached token.
    QCOMPARE(awaitTask(hubTicket())->accessToken, QStringLiteral("tok-1"));
    QCOMPARE(service.server.requestCount(), 1);

    // After clearing, the provider yields nothing and does not start another exchange: the count
    // stays at 1.
    service.cache->clear();
    QCOMPARE(awaitTask(hubTicket()), std::nullopt);
    QCOMPARE(service.server.requestCount(), 1);
}

void TestServiceTokenExchange::ticketsAreWithheldFromAFormerIdentity()
{
    Service service(identity(true, true));
    PraxenHubTicketProvider praxenTicket = praxenHubTicketProvider(service.isCurrent(), service.cache.get());
    // With the identity already gone, the check has to come before the exchange, which the count
    // of 0 proves.
    service.current = false;
    QCOMPARE(awaitTask(praxenTicket(false)), std::nullopt);
    QCOMPARE(service.server.requestCount(), 0);

    // The identity changes while the exchange runs: the token is not handed out.
    service.current = true;
    // Flips the flag while answering. The token in the reply is in order, so only a second check
    // after the exchange can withhold it.
    service.server.setHandler([&service](const FakeHttpServer::Request&) {
        service.current = false;
        return Reply::json(200, Json{{"code", 0},
                                     {"data",
                                      {{"access_token", "late"},
                                       {"audience", "praxen-hub"},
                                       {"expires_in", 600},
                                       {"scope", "praxen.chat.read praxen.chat.write praxen.chat.events"}}}});
    });
    QCOMPARE(awaitTask(praxenTicket(false)), std::nullopt);
    QCOMPARE(service.server.requestCount(), 1);

    // A provider whose cache is gone hands out nothing.
    service.current = true;
    // The flag is true again, so the missing cache is the only reason left for an empty ticket.
    // The provider was given a plain pointer and must still notice that the object is gone.
    service.cache.reset();
    QCOMPARE(awaitTask(praxenTicket(false)), std::nullopt);
}

void TestServiceTokenExchange::praxenForceRefreshExchangesANewToken()
{
    Service service(identity(false, false));
    PraxenHubTicketProvider praxenTicket = praxenHubTicketProvider(service.isCurrent(), service.cache.get());
    QCOMPARE(awaitTask(praxenTicket(false))->accessToken, QStringLiteral("tok-1"));
    QCOMPARE(awaitTask(praxenTicket(false))->accessToken, QStringLiteral("tok-1"));
    const QDateTime refreshed = service.clock.now();
    // The cached tok-1 is still valid here, as the clock has not moved; only the true argument
    // forces a new exchange.
    const std::optional<PraxenHubTicket> fresh = awaitTask(praxenTicket(true));
    QCOMPARE(fresh->accessToken, QStringLiteral("tok-2"));
    QCOMPARE(fresh->expiresAt, refreshed.addSecs(600));
    QCOMPARE(service.server.requestCount(), 2);
}

void TestServiceTokenExchange::ticketFailuresOtherThanClearingReachTheCaller()
{
    Service service(identity(true, true));
    // An empty ticket means "none for this identity". A service failure must stay distinct from
    // that, so it is expected as an exception carrying the status.
    service.server.setHandler([](const FakeHttpServer::Request&) { return Reply::empty(503); });
    HubTicketProvider hubTicket = lumadeckHubTicketProvider(service.isCurrent(), service.cache.get());
    try {
        awaitTask(hubTicket());
        QFAIL("the failure was swallowed");
    } catch (const IdentityApiException& error) {
        QCOMPARE(error.kind(), IdentityApiErrorKind::unavailable);
        QCOMPARE(error.statusCode(), std::optional<int>(503));
    }
}

// Runs on QCoreApplication without a GUI. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestServiceTokenExchange)
#include "tst_service_token_exchange.moc"
