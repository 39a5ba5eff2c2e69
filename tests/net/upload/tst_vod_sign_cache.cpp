/*
 * Tests how long a signature cache serves a signature, when it fetches a new one, and how callers
 * share a fetch. A fake signature service counts its fetches and hands out strings with a chosen
 * expiry; each test passes it to the cache and judges the outcome by that count and by the
 * fromCache flag on the returned lease. Time comes from a fake clock installed for the length of
 * each test, so a hold can be checked to the millisecond without real waiting. The fake service
 * has to outlive the tasks that use it, because they hold a plain pointer to it.
 */
#include "net/upload/vod_sign_cache.h"

#include "fake_clock.h"
#include "test_wait.h"

#include <QTest>

#include <memory>
#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// A signature whose signed query expires at `expireTime` (none: it names no expiry).
QString vodCacheSignature(std::optional<qint64> expireTime, char tag = 'a')
{
    QByteArray query = "secretId=AKID&random=" + QByteArray(1, tag);
    if (expireTime)
        query += "&expireTime=" + QByteArray::number(*expireTime);
    // The query follows 20 filler bytes and the whole is base64, so the expiry can be read only
    // after decoding. The tag changes both the filler and the random value, which gives two
    // signatures with the same expiry different text.
    return QString::fromLatin1((QByteArray(20, tag) + query).toBase64());
}

// The signature service as the cache sees it: counts its fetches, hands out the next signature,
// and can be held open until a test releases it.
struct VodCacheFetcher {
    int fetches = 0;
    QString signature;
    bool fail = false;
    std::shared_ptr<bool> gate;

    // The coroutine is static and takes the fetcher as a parameter, because parameters are kept in
    // the coroutine frame. A capturing lambda that was itself the coroutine would lose its
    // captures once the lambda object was destroyed.
    static QCoro::Task<QString> serve(VodCacheFetcher* self)
    {
        ++self->fetches;
        if (self->gate) {
            // The local copy keeps the flag alive while the coroutine sleeps, even if the test
            // replaces the member in the meantime.
            std::shared_ptr<bool> gate = self->gate;
            while (!*gate)
                co_await Clock::instance().sleep(1ms);
        }
        // Tested after the gate, so a failing fetch is still counted and a held one can be made to
        // fail late.
        if (self->fail)
            throw std::runtime_error("signature service down");
        co_return QString(self->signature);
    }

    VodSignCache::Fetch fetch()
    {
        return [this] { return serve(this); };
    }
};

} // namespace

class TestVodSignCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void holdsBySignedExpiry_data();
    void holdsBySignedExpiry();
    void concurrentCallersShareOneFetch();
    void failedFetchKeepsWhatIsHeld();
    void invalidateForgetsTheSignature();
};

void TestVodSignCache::holdsBySignedExpiry_data()
{
    QTest::addColumn<std::optional<qint64>>("expiresIn");
    QTest::addColumn<qint64>("heldFor");

    // The expected hold is the time to expiry less 300 s, capped at 14400 s: 600 - 300 = 300, 300
    // - 300 = 0, and 86400 - 300 = 86100 is cut to 14400.
    QTest::newRow("ten minutes ahead: five minutes") << std::optional<qint64>(600) << qint64(300);
    QTest::newRow("five minutes ahead: not held") << std::optional<qint64>(300) << qint64(0);
    QTest::newRow("a day ahead: four hours") << std::optional<qint64>(86400) << qint64(14400);
    QTest::newRow("no expiry: not held") << std::optional<qint64>() << qint64(0);
}

void TestVodSignCache::holdsBySignedExpiry()
{
    QFETCH(std::optional<qint64>, expiresIn);
    QFETCH(qint64, heldFor);
    FakeClock clock;
    const ScopedClock scoped(clock);
    VodSignCache cache;
    const qint64 now = clock.nowMs() / 1000;
    VodCacheFetcher fetcher;
    fetcher.signature = vodCacheSignature(expiresIn ? std::optional<qint64>(now + *expiresIn) : std::nullopt);

    const VodSignLease first = awaitTask(cache.get(fetcher.fetch()));
    QCOMPARE(first.signature, fetcher.signature);
    QVERIFY(!first.fromCache);
    QCOMPARE(fetcher.fetches, 1);

    if (heldFor > 0) {
        // Stops one millisecond short of the hold to show that the signature is still served, then
        // the last millisecond below ends it.
        clock.advance(std::chrono::seconds(heldFor) - 1ms);
        const VodSignLease cached = awaitTask(cache.get(fetcher.fetch()));
        QVERIFY(cached.fromCache);
        QCOMPARE(cached.signature, fetcher.signature);
        QCOMPARE(fetcher.fetches, 1);
        clock.advance(1ms);
    }
    // Past its hold (or never held), the signature is fetched again.
    const VodSignLease again = awaitTask(cache.get(fetcher.fetch()));
    QVERIFY(!again.fromCache);
    QCOMPARE(fetcher.fetches, 2);
    QCOMPARE(again.toString(), QStringLiteral("VodSignLease(fromCache=false)"));
}

void TestVodSignCache::concurrentCallersShareOneFetch()
{
    FakeClock clock;
    const ScopedClock scoped(clock);
    VodSignCache cache;
    VodCacheFetcher fetcher;
    fetcher.signature = vodCacheSignature(clock.nowMs() / 1000 + 86400);
    fetcher.gate = std::make_shared<bool>(false);

    auto first = std::make_shared<std::optional<VodSignLease>>();
    auto second = std::make_shared<std::optional<VodSignLease>>();
    const auto collect = [](QCoro::Task<VodSignLease> task,
                            std::shared_ptr<std::optional<VodSignLease>> into) -> QCoro::Task<> {
        *into = co_await std::move(task);
    };
    // QCoro tasks start at once, so both calls reach the cache while the gate is still closed.
    // That overlap is what makes them share a fetch.
    QCoro::Task<> a = collect(cache.get(fetcher.fetch()), first);
    QCoro::Task<> b = collect(cache.get(fetcher.fetch()), second);
    *fetcher.gate = true;
    // The fetch looks at the gate again only after its 1 ms sleep on the fake clock, so opening
    // the gate is not enough by itself.
    clock.advance(1ms);
    QVERIFY(waitFor([&] { return first->has_value() && second->has_value(); }));

    QCOMPARE(fetcher.fetches, 1);
    QVERIFY(!(*first)->fromCache);
    QVERIFY(!(*second)->fromCache);
    QCOMPARE((*second)->signature, fetcher.signature);
}

void TestVodSignCache::failedFetchKeepsWhatIsHeld()
{
    FakeClock clock;
    const ScopedClock scoped(clock);
    VodSignCache cache;
    VodCacheFetcher fetcher;
    fetcher.fail = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(cache.get(fetcher.fetch())));
    QVERIFY(!cache.holdsSignature());

    fetcher.fail = false;
    fetcher.signature = vodCacheSignature(clock.nowMs() / 1000 + 86400);
    QVERIFY(!awaitTask(cache.get(fetcher.fetch())).fromCache);
    QVERIFY(cache.holdsSignature());
    // A later fetch that fails (the held one was invalidated meanwhile) leaves nothing behind,
    // and the next caller fetches anew rather than sharing the failed flight.
    cache.invalidate();
    fetcher.fail = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(cache.get(fetcher.fetch())));
    fetcher.fail = false;
    QVERIFY(!awaitTask(cache.get(fetcher.fetch())).fromCache);
    // Two failures and two successes make four: a failure is neither held nor repeated for the
    // next caller.
    QCOMPARE(fetcher.fetches, 4);
}

void TestVodSignCache::invalidateForgetsTheSignature()
{
    FakeClock clock;
    const ScopedClock scoped(clock);
    VodSignCache cache;
    VodCacheFetcher fetcher;
    fetcher.signature = vodCacheSignature(clock.nowMs() / 1000 + 86400);
    awaitTask(cache.get(fetcher.fetch()));
    QVERIFY(awaitTask(cache.get(fetcher.fetch())).fromCache);
    cache.invalidate();
    QCOMPARE(cache.expiresAt(), 0.0);
    QVERIFY(!awaitTask(cache.get(fetcher.fetch())).fromCache);
    QCOMPARE(fetcher.fetches, 2);
}

QTEST_GUILESS_MAIN(TestVodSignCache)
#include "test_metatypes.h"
#include "tst_vod_sign_cache.moc"
