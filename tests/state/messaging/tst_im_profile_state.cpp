// The user's own messaging profile is applied only for the identity still signed in when the
// service answers; request failures reach the caller.
#include "state/messaging/im_profile_state.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "fake_im_service.h"
#include "net/im/im_client.h"
#include "net/im/im_test_support.h"
#include "records/im/im_errors.h"
#include "records/im/room_client_metadata.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QTest>

using namespace vandrel;
using vandrel::testing::awaitTask;

namespace {

const RoomClientMetadata kProfileMetadata = RoomClientMetadata::create(7, {}, QStringLiteral("1.4.2"));

// The real IM client over the loopback IM service. `current` is what the still-current check
// answers; the check also notes whether the service had been asked by the time it ran.
struct ProfileFixture {
    // The declaration order matters: client's initialiser asks service for its address and takes a
    // raw pointer from cache, so both must be built first. Destruction runs in reverse, releasing
    // the fixture's hold on client before either goes.
    FakeImService service;
    std::shared_ptr<CountingTokenFetcher> fetcher = std::make_shared<CountingTokenFetcher>();
    std::unique_ptr<ServiceTokenCache> cache = std::make_unique<ServiceTokenCache>(fetcher);
    std::shared_ptr<ImClient> client =
        ImClient::bearer(service.url(QStringLiteral("/im")).toString(), kProfileMetadata, cache.get());
    bool current = true;
    // Counts checks that ran while the service had no record of the request; a value of 0 means
    // that no check came too early, not that one was made.
    int checksBeforeTheAnswer = 0;
    int checks = 0;

    ProfileFixture() { Log::resetForTesting(); }

    // The callback refers to this fixture, so the fixture must outlive it and stay in place.
    // `current` is read when the check runs, while method and endpoint are copied.
    std::function<bool()> stillCurrent(const QByteArray& method, const QString& endpoint)
    {
        return [this, method, endpoint] {
            ++checks;
            if (service.requestsTo(method, endpoint).isEmpty())
                ++checksBeforeTheAnswer;
            return current;
        };
    }
};

} // namespace

// Each test queues the service's reply first, runs one profile call to its end and then looks at
// the outcome and at what the still-current check counted.
class TestImProfileState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileReachesTheSinkOnlyForTheCurrentPrincipal_data();
    void profileReachesTheSinkOnlyForTheCurrentPrincipal();
    void signatureAnswerIsNormalisedOrStale_data();
    void signatureAnswerIsNormalisedOrStale();
    void requestFailuresReachTheCaller();
};

// The call asks for staff:7. `handed` needs both conditions: the identity is still current and the
// answer names the principal asked for.
void TestImProfileState::profileReachesTheSinkOnlyForTheCurrentPrincipal_data()
{
    QTest::addColumn<QString>("answeredPrincipal");
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("handed");

    QTest::newRow("current identity, its own profile") << "staff:7" << true << true;
    QTest::newRow("identity changed meanwhile") << "staff:7" << false << false;
    // Here the check answers true, so it is the principal in the answer that keeps the profile
    // out.
    QTest::newRow("someone else's profile") << "staff:8" << true << false;
}

void TestImProfileState::profileReachesTheSinkOnlyForTheCurrentPrincipal()
{
    QFETCH(QString, answeredPrincipal);
    QFETCH(bool, current);
    QFETCH(bool, handed);

    ProfileFixture fixture;
    fixture.current = current;
    fixture.service.enqueueProfile(Json{{"principal", answeredPrincipal.toStdString()},
                                        {"avatar_url", "https://cdn.example/a.png"},
                                        {"signature", " busy "}});
    QList<ImProfile> sunk;
    const bool result = awaitTask(
        loadImProfileSnapshotIfCurrent(*fixture.client, QStringLiteral("staff:7"),
                                       fixture.stillCurrent("GET", QStringLiteral("/profile.get")),
                                       [&sunk](const ImProfile& profile) { sunk.append(profile); }));

    QCOMPARE(result, handed);
    QCOMPARE(sunk.size(), handed ? 1 : 0);
    if (handed) {
        QCOMPARE(sunk.first().principal, QStringLiteral("staff:7"));
        QCOMPARE(sunk.first().signature, QStringLiteral("busy"));
    }
    QCOMPARE(fixture.checksBeforeTheAnswer, 0);
}

// An empty `failure` means that `stored` is the expected result; otherwise it is the message of
// the StateError expected instead.
void TestImProfileState::signatureAnswerIsNormalisedOrStale_data()
{
    QTest::addColumn<Json>("reply");
    QTest::addColumn<bool>("current");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("failure");

    // Row values must have the column's exact type, so a typed empty optional is streamed rather
    // than std::nullopt.
    const std::optional<QString> none;
    QTest::newRow("trimmed") << Json{{"signature", "  on leave  "}} << true
                             << std::optional<QString>(QStringLiteral("on leave")) << "";
    QTest::newRow("blank is none") << Json{{"signature", "   "}} << true << none << "";
    QTest::newRow("null is none") << Json{{"signature", nullptr}} << true << none << "";
    // The reply itself is good; the false check alone turns it into an error, unlike the profile
    // load, which returns false.
    QTest::newRow("stale answer") << Json{{"signature", "on leave"}} << false << none
                                  << "stale profile signature response";
}

void TestImProfileState::signatureAnswerIsNormalisedOrStale()
{
    QFETCH(Json, reply);
    QFETCH(bool, current);
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, failure);

    ProfileFixture fixture;
    fixture.current = current;
    fixture.service.enqueueSignatureReply(reply);
    try {
        const std::optional<QString> result = awaitTask(setImProfileSignatureIfCurrent(
            *fixture.client, fixture.stillCurrent("POST", QStringLiteral("/profile.signature.set")),
            QStringLiteral("on leave")));
        // Reaching this line in the stale row is the failure. In the other rows a StateError lands
        // in the catch, where its message is compared with the empty text.
        QVERIFY2(failure.isEmpty(), "a stale answer was applied");
        QCOMPARE(result, stored);
    } catch (const StateError& error) {
        QCOMPARE(error.message(), failure);
    }
    // One check and one request in each row: a stale answer neither stops the request nor makes
    // the call try again.
    QCOMPARE(fixture.checks, 1);
    QCOMPARE(fixture.checksBeforeTheAnswer, 0);
    const QList<FakeHttpServer::Request> sent =
        fixture.service.requestsTo("POST", QStringLiteral("/profile.signature.set"));
    QCOMPARE(sent.size(), 1);
}

void TestImProfileState::requestFailuresReachTheCaller()
{
    ProfileFixture fixture;
    fixture.service.enqueueRefusal("GET", QStringLiteral("/profile.get"), 401,
                                   QStringLiteral("SESSION_INVALID"));
    bool sunk = false;
    // The refusal must come out as ImApiException rather than as a false result. With no profile
    // to apply, neither the sink nor the check is called.
    QVERIFY_THROWS_EXCEPTION(ImApiException, awaitTask(loadImProfileSnapshotIfCurrent(
                                                 *fixture.client, QStringLiteral("staff:7"),
                                                 fixture.stillCurrent("GET", QStringLiteral("/profile.get")),
                                                 [&sunk](const ImProfile&) { sunk = true; })));
    QVERIFY(!sunk);
    QCOMPARE(fixture.checks, 0);
}

QTEST_MAIN(TestImProfileState)
#include "tst_im_profile_state.moc"
