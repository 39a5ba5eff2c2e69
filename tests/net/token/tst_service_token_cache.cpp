/*
 * Tests a cache that exchanges for service tokens by audience, shares a running exchange among
 * callers, renews tokens early and can be invalidated or cleared for good. ScriptedFetcher stands
 * at the other end: it records each audience asked for and answers from a queue of scripts after a
 * delay on a fake clock. A test queues scripts, calls tokenFor, advances the clock and reads the
 * task through outcomeOf, which gives text for success, failure and pending alike. Time moves only
 * when a test advances it, so the order of those steps decides which exchange is running.
 */
#include "base/errors.h"
#include "fake_clock.h"
#include "net/token/service_token_cache.h"
#include "test_wait.h"

#include <QTest>

#include <deque>
#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// An exchange that answers after a delay on the fake clock, as the test scripted it.
struct Script {
    // Counts from the moment the exchange starts, on the fake clock.
    std::chrono::milliseconds delay{1000};
    // Must be set when `error` is empty, because answerLater dereferences it without a check.
    std::optional<ServiceToken> token;
    QString error; // thrown as std::runtime_error when set
};

// The script is taken by value, so the coroutine owns its copy while it sleeps. The clock is only
// pointed to and has to outlive the task.
QCoro::Task<ServiceToken> answerLater(Clock* clock, Script script)
{
    co_await clock->sleep(script.delay);
    if (!script.error.isEmpty())
        throw std::runtime_error(script.error.toStdString());
    co_return *script.token;
}

class ScriptedFetcher final : public ServiceTokenFetcher {
public:
    explicit ScriptedFetcher(Clock& clock)
        : m_clock(clock)
    {
    }

    // Not a coroutine itself: the audience is recorded and the script taken during the call,
    // before any waiting. Tests can therefore count exchanges right after tokenFor, without moving
    // the clock.
    QCoro::Task<ServiceToken> fetch(QString audience) override
    {
        audiences.append(audience);
        // With no script queued, a valid 300 s token for the requested audience comes after one
        // second. The front entry is copied before it is popped.
        Script script = scripts.empty() ? Script{1000ms, token(audience, 300), {}} : scripts.front();
        if (!scripts.empty())
            scripts.pop_front();
        return answerLater(&m_clock, script);
    }

    static ServiceToken token(const QString& audience, qint64 expiresIn,
                              const QString& access = QStringLiteral("t"))
    {
        return ServiceToken{access, audience, expiresIn, {QStringLiteral("im.read")}};
    }

    std::deque<Script> scripts;
    // One entry per exchange, so its size is how tests prove that a call was served without a new
    // one.
    QStringList audiences;

private:
    Clock& m_clock;
};

// The member order matters: the clock comes first because the scope and the fetcher refer to it,
// and the cache comes last so that it is destroyed before them.
struct Fixture {
    FakeClock clock;
    ScopedClock scoped{clock};
    std::shared_ptr<ScriptedFetcher> fetcher = std::make_shared<ScriptedFetcher>(clock);
    ServiceTokenCache cache{fetcher};

    // `audience` is what the token will claim, not what is asked for, so a mismatch can be
    // scripted.
    void script(std::chrono::milliseconds delay, const QString& access, qint64 expiresIn,
                const QString& audience = QStringLiteral("room-service"))
    {
        fetcher->scripts.push_back({delay, ScriptedFetcher::token(audience, expiresIn, access), {}});
    }
    void scriptError(const QString& error) { fetcher->scripts.push_back({1000ms, std::nullopt, error}); }
};

const QString kRoom = QStringLiteral("room-service");

// The failure's text form, the token's access token, or "<pending>".
template <typename Task> QString outcomeOf(Task& task)
{
    // Checked first because time stands still in these tests, and waiting for a pending task would
    // get nowhere. A pending task is left untouched and can be read again later.
    if (!task.isReady())
        return QStringLiteral("<pending>");
    try {
        // Moves the task out, so a finished task can be read once only.
        return awaitTask(std::move(task)).accessToken;
    } catch (const ServiceTokenCacheClearedException& error) {
        return error.toString();
    } catch (const ServiceTokenCacheInvalidatedException& error) {
        return error.toString();
    } catch (const ArgumentError& error) {
        return error.toString();
    } catch (const StateError& error) {
        // The prefix tells a token the cache refused from an error that the script threw.
        return QStringLiteral("StateError: ") + error.message();
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace

class TestServiceTokenCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { drainEvents(); }
    void concurrentCallersShareOneExchange();
    void tokensAreRenewedWithSixtySecondsLeft();
    void invalidateAllDropsTheRunningExchange();
    void clearEndsTheCacheForGood();
    void aNewGenerationStartsItsOwnExchange();
    void onlyTheRejectedTokenIsDropped();
    void failedExchangesReachTheirCallersAndAreNotKept();
    void anExchangeFailingAfterInvalidationReportsTheInvalidation_data();
    void anExchangeFailingAfterInvalidationReportsTheInvalidation();
    void badTokensAreNotStored_data();
    void badTokensAreNotStored();
    void audienceIsCheckedBeforeAnything_data();
    void audienceIsCheckedBeforeAnything();
    void currentTokenSendsNothing();
    void waitersOfADestroyedCacheFailAsCleared();
};

void TestServiceTokenCache::concurrentCallersShareOneExchange()
{
    Fixture f;
    f.script(1000ms, QStringLiteral("A"), 300);
    QCoro::Task<ServiceToken> first = f.cache.tokenFor(kRoom);
    // The second caller arrives halfway, at 500 ms, and joins the running exchange. Both then
    // finish at 1000 ms, with one audience recorded.
    f.clock.advance(500ms);
    QCoro::Task<ServiceToken> second = f.cache.tokenFor(kRoom);
    QCOMPARE(f.fetcher->audiences, QStringList{kRoom});
    f.clock.advance(500ms);
    QCOMPARE(outcomeOf(first), QStringLiteral("A"));
    QCOMPARE(outcomeOf(second), QStringLiteral("A"));
    QCOMPARE(f.fetcher->audiences.size(), 1);
}

void TestServiceTokenCache::tokensAreRenewedWithSixtySecondsLeft()
{
    Fixture f;
    // Taken before the call, since expiry is measured from here: 120 s from the start, although
    // the answer arrives at 1 s.
    const QDateTime asked = f.clock.now();
    f.script(1000ms, QStringLiteral("A"), 120);
    f.script(1000ms, QStringLiteral("B"), 120);
    QCoro::Task<ServiceToken> first = f.cache.tokenFor(kRoom);
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(first), QStringLiteral("A"));
    // The expiry counts from the moment of asking, not from the answer.
    QCOMPARE(f.cache.expiresAtFor(kRoom), std::optional<QDateTime>(asked.addSecs(120)));

    // 1 s for the answer plus 58 s makes 59 s of the 120 s, which leaves 61 s.
    f.clock.advance(58s); // 61 s left
    QCoro::Task<ServiceToken> cached = f.cache.tokenFor(kRoom);
    QCOMPARE(outcomeOf(cached), QStringLiteral("A"));
    // Handing out the cached token leaves it in the cache.
    QCOMPARE(f.cache.currentToken(kRoom)->accessToken, QStringLiteral("A"));
    QCoro::Task<ServiceToken> cachedAgain = f.cache.tokenFor(kRoom);
    QCOMPARE(outcomeOf(cachedAgain), QStringLiteral("A"));
    QCOMPARE(f.fetcher->audiences.size(), 1);

    f.clock.advance(999ms); // 60 s and 1 ms left: one millisecond before the renewal margin
    QCoro::Task<ServiceToken> lastCached = f.cache.tokenFor(kRoom);
    QCOMPARE(outcomeOf(lastCached), QStringLiteral("A"));
    QCOMPARE(f.fetcher->audiences.size(), 1);

    // The margin is inclusive: with exactly 60 s left the old token is no longer handed out and a
    // second exchange starts at once.
    f.clock.advance(1ms); // exactly 60 s left
    QCoro::Task<ServiceToken> renewed = f.cache.tokenFor(kRoom);
    QCOMPARE(f.fetcher->audiences.size(), 2);
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(renewed), QStringLiteral("B"));
    // The second exchange was asked for at 60 s, so its token lasts until 180 s.
    QCOMPARE(f.cache.expiresAtFor(kRoom), std::optional<QDateTime>(asked.addSecs(60 + 120)));
}

void TestServiceTokenCache::invalidateAllDropsTheRunningExchange()
{
    Fixture f;
    f.script(1000ms, QStringLiteral("A"), 300);
    f.script(1000ms, QStringLiteral("B"), 300);
    QCoro::Task<ServiceToken> waiting = f.cache.tokenFor(kRoom);
    f.clock.advance(500ms);
    // The exchange is halfway and still runs to its end, but token A now belongs to a dropped
    // generation. The waiter gets an exception instead of A, and A is not stored.
    f.cache.invalidateAll();
    f.clock.advance(500ms);
    QCOMPARE(outcomeOf(waiting), QStringLiteral("ServiceTokenCacheInvalidatedException()"));
    QCOMPARE(f.cache.expiresAtFor(kRoom), std::nullopt);

    QCoro::Task<ServiceToken> again = f.cache.tokenFor(kRoom);
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(again), QStringLiteral("B"));
    QCOMPARE(f.fetcher->audiences.size(), 2);
}

void TestServiceTokenCache::clearEndsTheCacheForGood()
{
    Fixture f;
    f.script(1000ms, QStringLiteral("A"), 300);
    QCoro::Task<ServiceToken> waiting = f.cache.tokenFor(kRoom);
    f.cache.clear();
    f.cache.clear();         // harmless
    f.cache.invalidateAll(); // does nothing once cleared
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(waiting), QStringLiteral("ServiceTokenCacheClearedException()"));
    // A call after clear() fails without the clock moving and without an exchange, unlike one
    // after invalidateAll(), which fetches afresh.
    QCoro::Task<ServiceToken> later = f.cache.tokenFor(kRoom);
    QCOMPARE(outcomeOf(later), QStringLiteral("ServiceTokenCacheClearedException()"));
    QCOMPARE(f.fetcher->audiences.size(), 1);
    QVERIFY(f.cache.isCleared());
    QCOMPARE(f.cache.expiresAtFor(kRoom), std::nullopt);
}

void TestServiceTokenCache::aNewGenerationStartsItsOwnExchange()
{
    Fixture f;
    f.script(2000ms, QStringLiteral("old"), 300);
    f.script(2000ms, QStringLiteral("new"), 300);
    // Timeline: the old exchange runs from 0 to 2000 ms, the invalidation falls at 1000 ms and the
    // new exchange runs from 1000 to 3000 ms, so the two overlap for a second.
    QCoro::Task<ServiceToken> stale = f.cache.tokenFor(kRoom);
    f.clock.advance(1000ms);
    f.cache.invalidateAll();
    QCoro::Task<ServiceToken> fresh = f.cache.tokenFor(kRoom);
    QCOMPARE(f.fetcher->audiences.size(), 2);
    f.clock.advance(1000ms); // the old exchange ends; it must not drop the new one's record
    QCOMPARE(outcomeOf(stale), QStringLiteral("ServiceTokenCacheInvalidatedException()"));
    // Asked just after the old exchange ended. If that ending had removed the new record, this
    // call would start a third exchange instead of joining the second.
    QCoro::Task<ServiceToken> joining = f.cache.tokenFor(kRoom);
    QCOMPARE(f.fetcher->audiences.size(), 2);
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(fresh), QStringLiteral("new"));
    QCOMPARE(outcomeOf(joining), QStringLiteral("new"));
}

void TestServiceTokenCache::onlyTheRejectedTokenIsDropped()
{
    Fixture f;
    f.script(10ms, QStringLiteral("A"), 300);
    f.script(10ms, QStringLiteral("B"), 300);
    QCoro::Task<ServiceToken> first = f.cache.tokenFor(kRoom);
    f.clock.advance(10ms);
    QCOMPARE(outcomeOf(first), QStringLiteral("A"));

    // A service answered 401 to A: it goes, and the next caller gets B.
    f.cache.invalidateIfCurrent(kRoom, QStringLiteral("A"));
    QCoro::Task<ServiceToken> second = f.cache.tokenFor(kRoom);
    f.clock.advance(10ms);
    QCOMPARE(outcomeOf(second), QStringLiteral("B"));

    // A late 401 for A must not throw B away.
    f.cache.invalidateIfCurrent(kRoom, QStringLiteral("A"));
    // The token text matches here but the audience does not, so B must stay as well.
    f.cache.invalidateIfCurrent(QStringLiteral("praxen-hub"), QStringLiteral("B"));
    QCOMPARE(f.cache.currentToken(kRoom)->accessToken, QStringLiteral("B"));
    QCOMPARE(f.fetcher->audiences.size(), 2);
}

void TestServiceTokenCache::failedExchangesReachTheirCallersAndAreNotKept()
{
    Fixture f;
    f.scriptError(QStringLiteral("identity service down"));
    f.script(1000ms, QStringLiteral("A"), 300);
    QCoro::Task<ServiceToken> first = f.cache.tokenFor(kRoom);
    // Joins the failing exchange, so a single scripted error has to reach both callers.
    QCoro::Task<ServiceToken> second = f.cache.tokenFor(kRoom);
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(first), QStringLiteral("identity service down"));
    QCOMPARE(outcomeOf(second), QStringLiteral("identity service down"));
    // The failure is not remembered: the retry starts a second exchange and takes the next script.
    QCoro::Task<ServiceToken> retry = f.cache.tokenFor(kRoom);
    f.clock.advance(1000ms);
    QCOMPARE(outcomeOf(retry), QStringLiteral("A"));
    QCOMPARE(f.fetcher->audiences.size(), 2);
}

void TestServiceTokenCache::anExchangeFailingAfterInvalidationReportsTheInvalidation_data()
{
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("expected");
    QTest::newRow("invalidateAll") << false << QStringLiteral("ServiceTokenCacheInvalidatedException()");
    QTest::newRow("clear") << true << QStringLiteral("ServiceTokenCacheClearedException()");
}

void TestServiceTokenCache::anExchangeFailingAfterInvalidationReportsTheInvalidation()
{
    // The exchange's own failure belongs to tokens nobody wants any more: a caller told "identity
    // service down" would report an outage, where asking again (or signing in again) is the answer.
    QFETCH(bool, clear);
    QFETCH(QString, expected);
    Fixture f;
    f.scriptError(QStringLiteral("identity service down"));
    QCoro::Task<ServiceToken> first = f.cache.tokenFor(kRoom);
    // The steps add up to the scripted second: 400 + 100 + 499 = 999 ms, then 1 ms more. The
    // invalidation falls at 500 ms, after both callers have joined.
    f.clock.advance(400ms);
    QCoro::Task<ServiceToken> second = f.cache.tokenFor(kRoom); // joins the running exchange
    f.clock.advance(100ms);
    if (clear)
        f.cache.clear();
    else
        f.cache.invalidateAll();
    f.clock.advance(499ms);
    // The waiters are not released at the invalidation. They learn of it when the exchange ends.
    QCOMPARE(outcomeOf(first), QStringLiteral("<pending>"));
    f.clock.advance(1ms); // the exchange fails now
    QCOMPARE(outcomeOf(first), expected);
    QCOMPARE(outcomeOf(second), expected);
    QCOMPARE(f.fetcher->audiences.size(), 1);
    QCOMPARE(f.cache.expiresAtFor(kRoom), std::nullopt);
}

void TestServiceTokenCache::badTokensAreNotStored_data()
{
    QTest::addColumn<QString>("audience");
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<QString>("expected");
    // The token claims another audience than the one asked for. Storing it would hand it out for
    // the wrong service.
    QTest::newRow("other audience") << "praxen-hub" << qint64(300)
                                    << "StateError: service token audience mismatch";
    QTest::newRow("no lifetime") << "room-service" << qint64(0)
                                 << "StateError: service token expiry must be positive";
}

void TestServiceTokenCache::badTokensAreNotStored()
{
    QFETCH(QString, audience);
    QFETCH(qint64, expiresIn);
    QFETCH(QString, expected);
    Fixture f;
    f.script(10ms, QStringLiteral("X"), expiresIn, audience);
    QCoro::Task<ServiceToken> call = f.cache.tokenFor(kRoom);
    f.clock.advance(10ms);
    QCOMPARE(outcomeOf(call), expected);
    // No expiry on record means that nothing was stored, so the refused token cannot reach a later
    // caller.
    QCOMPARE(f.cache.expiresAtFor(kRoom), std::nullopt);
}

void TestServiceTokenCache::audienceIsCheckedBeforeAnything_data()
{
    QTest::addColumn<QString>("audience");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("blank inside") << "room service" << false;
    // In the cleared rows two errors apply at once, and the argument error has to win over the
    // cleared one.
    QTest::newRow("blank inside, cleared cache") << "room service" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("tab") << "room\tservice" << true;
}

void TestServiceTokenCache::audienceIsCheckedBeforeAnything()
{
    QFETCH(QString, audience);
    QFETCH(bool, cleared);
    Fixture f;
    if (cleared)
        f.cache.clear();
    QCoro::Task<ServiceToken> call = f.cache.tokenFor(audience);
    // Read without advancing the clock: the refusal is immediate and no exchange was started.
    QCOMPARE(outcomeOf(call), QStringLiteral("Invalid argument (audience): must be one non-empty token"));
    QVERIFY(f.fetcher->audiences.isEmpty());
}

void TestServiceTokenCache::currentTokenSendsNothing()
{
    Fixture f;
    QCOMPARE(f.cache.currentToken(kRoom), std::nullopt);
    // A 10 s lifetime lies inside the 60 s renewal margin, yet currentToken and useCurrentToken
    // still give the token, as they go by their own minimum.
    f.script(0ms, QStringLiteral("A"), 10);
    QCoro::Task<ServiceToken> call = f.cache.tokenFor(kRoom);
    f.clock.advance(0ms);
    QCOMPARE(outcomeOf(call), QStringLiteral("A"));

    // The whole 10 s are left and more than the required 6 s, so the callback runs and its return
    // value comes back in an optional.
    QCOMPARE(f.cache.useCurrentToken(
                 kRoom, [](const ServiceToken& t) { return t.accessToken; }, 6s),
             std::optional<QString>(QStringLiteral("A")));
    f.clock.advance(4s); // 6 s left: not more than the minimum
    QCOMPARE(f.cache.useCurrentToken(
                 kRoom, [](const ServiceToken& t) { return t.accessToken; }, 6s),
             std::nullopt);
    // The token was only too short-lived for that minimum and was not dropped. Without a minimum
    // it is still given.
    QCOMPARE(f.cache.currentToken(kRoom)->accessToken, QStringLiteral("A"));
    QVERIFY_THROWS_EXCEPTION(ArgumentError, f.cache.currentToken(kRoom, -1ms));
    f.cache.clear();
    QCOMPARE(f.cache.currentToken(kRoom), std::nullopt);
    // None of the lookups above started an exchange; the one on record is from tokenFor.
    QCOMPARE(f.fetcher->audiences.size(), 1);
}

void TestServiceTokenCache::waitersOfADestroyedCacheFailAsCleared()
{
    // Fixture is not used here because the cache must go away while the clock and the fetcher live
    // on.
    FakeClock clock;
    ScopedClock scoped(clock);
    auto fetcher = std::make_shared<ScriptedFetcher>(clock);
    auto cache = std::make_unique<ServiceTokenCache>(fetcher);
    QCoro::Task<ServiceToken> waiting = cache->tokenFor(kRoom);
    // Destroys the cache with its exchange still running. The waiter must not touch the dead
    // object when the exchange ends a second later, and it fails just as after clear().
    cache.reset();
    clock.advance(1000ms);
    QCOMPARE(outcomeOf(waiting), QStringLiteral("ServiceTokenCacheClearedException()"));
}

QTEST_GUILESS_MAIN(TestServiceTokenCache)
#include "tst_service_token_cache.moc"
