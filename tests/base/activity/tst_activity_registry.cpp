/*
 * Drives an activity registry on a fake clock and checks what its listeners hear, how its revision
 * moves and what a snapshot counts while leases open and close. Opening a lease raises the
 * revision and notifies at once. Closing one raises the revision at once too, but if no other
 * lease is open the notification waits one second, and a lease opened meanwhile cancels it. The
 * later tests set a draft binding on top of the same registry, and run a resume guard that needs
 * no registry, only a coroutine sleeping on the clock.
 */
#include "base/activity/activity_registry.h"
#include "base/activity/draft_lease_binding.h"
#include "base/activity/external_activity_resume_guard.h"
#include "fake_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;

namespace {

// A registry on a fake clock with a count of the notifications its listeners received.
struct Fixture {
    // Declaration order matters: the clock exists before the scope that takes it, and the registry
    // is built after both and destroyed before them, so its timers run on the fake clock for its
    // whole life.
    FakeClock clock;
    ScopedClock scoped{clock};
    ActivityRegistry registry;
    // Connected before a test can take a lease, so the count starts at zero and includes the first
    // acquire.
    QSignalSpy told{&registry, &ActivityRegistry::changed};
};

// Stands in for an external picker. It suspends before it returns or throws, so the guard meets
// the outcome in a resumed coroutine and not during the call. The clock is held by reference and
// must outlive the task.
QCoro::Task<int> pickerClosingAfter(Clock& clock, std::chrono::milliseconds delay, bool fails)
{
    co_await clock.sleep(delay);
    if (fails)
        throw std::runtime_error("picker failed");
    // Differs from the 0 that the test starts with, so the test can tell that the value came
    // through the guard.
    co_return 7;
}

// The tests keep this task without awaiting it, so a failure is caught here and turned into a flag
// they can read. The pointers are used after the sleep and must stay valid until the task ends.
QCoro::Task<> runPicker(ExternalActivityResumeGuard* guard, Clock* clock, bool fails, int* result,
                        bool* failed)
{
    try {
        *result = co_await guard->run(pickerClosingAfter(*clock, 100ms, fails));
    } catch (const std::runtime_error&) {
        *failed = true;
    }
}

} // namespace

class TestActivityRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingTheLastLeaseIsReportedOneSecondLate();
    void aLeaseOpenedWithinTheSecondCancelsTheIdleReport();
    void closingOneOfSeveralIsReportedAtOnce();
    void closingTwiceChangesNothing();
    void leasesCloseWhenDroppedOrReplaced();
    void leaseOutlivingItsRegistryIsHarmless();
    void snapshotCountsLeasesBySiteCategory_data();
    void snapshotCountsLeasesBySiteCategory();
    void snapshotMapAndTextForm();
    void everySiteCountsInItsCategory_data();
    void everySiteCountsInItsCategory();
    void draftBindingHoldsOneLeaseWhileThereIsADraft();
    void resumeGuardSuppressesOnlyReturnsFromAPicker();
};

void TestActivityRegistry::closingTheLastLeaseIsReportedOneSecondLate()
{
    Fixture f;
    ActivityLease lease = f.registry.acquire(ActivitySite::docUpload);
    QCOMPARE(f.told.count(), 1);
    lease.close();
    // Acquire and close make two revisions, although the listeners have heard only the first. A
    // reader who asks for the state does not have to wait for the report.
    QCOMPARE(f.registry.revision(), 2);
    QCOMPARE(f.told.count(), 1);
    // The delay is pinned from both sides: nothing at 999 ms, the report at exactly 1000 ms.
    f.clock.advance(999ms);
    QCOMPARE(f.told.count(), 1);
    f.clock.advance(1ms);
    QCOMPARE(f.told.count(), 2);
    // The idle report comes once and leaves no timer running.
    f.clock.advance(10s);
    QCOMPARE(f.told.count(), 2);
    QCOMPARE(f.clock.activeTimerCount(), 0);
}

void TestActivityRegistry::aLeaseOpenedWithinTheSecondCancelsTheIdleReport()
{
    Fixture f;
    // The temporary lease opens and closes in one statement, which leaves the registry idle with
    // its report due in a second.
    f.registry.acquire(ActivitySite::vodUpload).close();
    QCOMPARE(f.told.count(), 1);
    // At 900 ms the idle report still has 100 ms to go when the next lease arrives.
    f.clock.advance(900ms);
    ActivityLease next = f.registry.acquire(ActivitySite::docUpload);
    QCOMPARE(f.told.count(), 2); // the new lease, at once
    f.clock.advance(5s);
    QCOMPARE(f.told.count(), 2); // and never the cancelled idle report
    // Acquire, close and acquire give three revisions against two notifications: the cancelled
    // report drops a message, not a change.
    QCOMPARE(f.registry.revision(), 3);
    QCOMPARE(f.registry.snapshot().transferCount, 1);
}

void TestActivityRegistry::closingOneOfSeveralIsReportedAtOnce()
{
    Fixture f;
    ActivityLease first = f.registry.acquire(ActivitySite::chatComposerDraft);
    ActivityLease second = f.registry.acquire(ActivitySite::docUpload);
    QCOMPARE(f.told.count(), 2);
    // The upload lease is still open, so this close does not make the registry idle and gets no
    // delay.
    first.close();
    QCOMPARE(f.told.count(), 3);
    QCOMPARE(f.registry.openLeaseCount(), 1);
    // The id can still be read after the lease was closed.
    QVERIFY(first.id() != second.id());
}

void TestActivityRegistry::closingTwiceChangesNothing()
{
    Fixture f;
    ActivityLease lease = f.registry.acquire(ActivitySite::docUpload);
    // A second lease keeps the registry busy, so the close below is reported at once and no
    // delayed report can blur the count taken after it.
    ActivityLease other = f.registry.acquire(ActivitySite::docUpload);
    lease.close();
    const qint64 revision = f.registry.revision();
    const int told = f.told.count();
    // Both leases are for the same site, so a close that counted twice would show up as the other
    // lease missing.
    lease.close();
    QCOMPARE(f.registry.revision(), revision);
    QCOMPARE(f.told.count(), told);
    QVERIFY(lease.isClosed());
    QCOMPARE(f.registry.openLeaseCount(), 1);
}

void TestActivityRegistry::leasesCloseWhenDroppedOrReplaced()
{
    Fixture f;
    {
        ActivityLease scoped = f.registry.acquire(ActivitySite::imFileCacheDownload);
        // The move hands the lease over. The source then reads as closed, so its destructor at the
        // end of the block has nothing to release.
        ActivityLease moved = std::move(scoped);
        QVERIFY(scoped.isClosed());
        QCOMPARE(f.registry.openLeaseCount(), 1);
        // The right side is evaluated first, so for a moment two leases are open and the registry
        // does not go idle during the exchange.
        moved = f.registry.acquire(ActivitySite::docUpload); // the first one closes here
        QCOMPARE(f.registry.openLeaseCount(), 1);
        QCOMPARE(f.registry.snapshot().activeSiteIds, QStringList{QStringLiteral("docUpload")});
    }
    QCOMPARE(f.registry.openLeaseCount(), 0);
    // acquire, acquire, close (by assignment), close (by scope end)
    QCOMPARE(f.registry.revision(), 4);
}

void TestActivityRegistry::leaseOutlivingItsRegistryIsHarmless()
{
    FakeClock clock;
    ScopedClock scoped(clock);
    // Held by pointer so that it can be destroyed in the middle of the test, before the lease and
    // the clock.
    auto registry = std::make_unique<ActivityRegistry>();
    ActivityLease lease = registry->acquire(ActivitySite::docUpload);
    lease.close();
    ActivityLease open = registry->acquire(ActivitySite::docUpload);
    registry.reset(); // with an idle timer pending and a lease open
    // With the registry gone, closing may only mark the lease itself as closed.
    open.close();
    // Goes past the one-second delay, so a timer left behind by the dead registry would fire here.
    clock.advance(2s);
    QVERIFY(open.isClosed());
}

void TestActivityRegistry::snapshotCountsLeasesBySiteCategory_data()
{
    QTest::addColumn<QList<int>>("sites");
    QTest::addColumn<int>("transfers");
    QTest::addColumn<int>("drafts");
    QTest::addColumn<int>("blocking");
    QTest::addColumn<QStringList>("ids");
    using S = ActivitySite;
    QTest::newRow("empty") << QList<int>{} << 0 << 0 << 0 << QStringList{};
    // Leases are counted singly but sites are listed once: two leases at one site give a draft
    // count of 2 and one id.
    QTest::newRow("two composer drafts") << QList<int>{int(S::chatComposerDraft), int(S::chatComposerDraft)}
                                         << 0 << 2 << 0 << QStringList{"chatComposerDraft"};
    // Two transfers (vodUpload, artifactTransfer), two drafts (profileEditDraft,
    // assistantAttachmentDraft) and one blocking turn. The ids come back in alphabetical order,
    // not in the order of acquiring.
    QTest::newRow("one of each, sorted")
        << QList<int>{int(S::vodUpload), int(S::assistantProviderTurn), int(S::profileEditDraft),
                      int(S::artifactTransfer), int(S::assistantAttachmentDraft)}
        << 2 << 2 << 1
        << QStringList{"artifactTransfer", "assistantAttachmentDraft", "assistantProviderTurn",
                       "profileEditDraft", "vodUpload"};
}

void TestActivityRegistry::snapshotCountsLeasesBySiteCategory()
{
    QFETCH(QList<int>, sites);
    QFETCH(int, transfers);
    QFETCH(int, drafts);
    QFETCH(int, blocking);
    QFETCH(QStringList, ids);
    Fixture f;
    // Keeps the leases open until the snapshot is taken; a lease that is not stored closes at the
    // end of its statement.
    std::vector<ActivityLease> leases;
    for (int site : sites)
        leases.push_back(f.registry.acquire(ActivitySite(site)));
    const ActivitySnapshotData snapshot = f.registry.snapshot();
    QCOMPARE(snapshot.transferCount, transfers);
    QCOMPARE(snapshot.draftCount, drafts);
    QCOMPARE(snapshot.blockingOperationCount, blocking);
    QCOMPARE(snapshot.activeSiteIds, ids);
    // Nothing has been closed, so the revision equals the number of acquires: 0, 2 and 5 for the
    // three rows.
    QCOMPARE(snapshot.revision, qint64(sites.size()));
    QVERIFY(snapshot.ready);
}

void TestActivityRegistry::snapshotMapAndTextForm()
{
    Fixture f;
    // Comparing the dumped text pins the order of the keys as well as their values.
    const vandrel::Json empty = f.registry.snapshot().toMap();
    QCOMPARE(empty.dump(), std::string(R"({"revision":0,"ready":true,"transferCount":0,"draftCount":0,)"
                                       R"("blockingOperationCount":0,"activeSiteIds":[]})"));
    // Takes no site: the lease shows up under assistantProviderTurn in the ids below.
    ActivityLease turn = f.registry.acquireBlockingOperation();
    ActivityLease upload = f.registry.acquire(ActivitySite::docUpload);
    QCOMPARE(
        f.registry.snapshot().toMap().dump(),
        std::string(R"({"revision":2,"ready":true,"transferCount":1,"draftCount":0,)"
                    R"("blockingOperationCount":1,"activeSiteIds":["assistantProviderTurn","docUpload"]})"));
    QCOMPARE(
        f.registry.snapshot().toString(),
        QStringLiteral("ActivitySnapshotData(revision: 2, ready: true, transfer: 1, draft: 0, blocking: 1, "
                       "sites: [assistantProviderTurn, docUpload])"));
    // A registry reports ready even with no leases, as above; the placeholder is the form that
    // says not ready.
    QCOMPARE(ActivitySnapshotData::placeholder().toMap()["ready"].get<bool>(), false);
}

void TestActivityRegistry::everySiteCountsInItsCategory_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("category");
    // The ids are the sites' names on the update channel; the categories decide what the exit prompt
    // and the idle report count, so a transfer filed as a draft would let a window close mid-upload.
    using S = ActivitySite;
    using C = ActivityCategory;
    const auto row = [](S site, const char* id, C category) {
        QTest::newRow(id) << int(site) << QString::fromLatin1(id) << int(category);
    };
    row(S::artifactTransfer, "artifactTransfer", C::transfer);
    row(S::assistantArtifactUpload, "assistantArtifactUpload", C::transfer);
    row(S::assistantAttachmentDraft, "assistantAttachmentDraft", C::draft);
    row(S::assistantDocDownload, "assistantDocDownload", C::transfer);
    row(S::assistantProviderTurn, "assistantProviderTurn", C::blockingOperation);
    row(S::chatComposerDraft, "chatComposerDraft", C::draft);
    row(S::composeOrRenameDraft, "composeOrRenameDraft", C::draft);
    row(S::desktopAssistantDraft, "desktopAssistantDraft", C::draft);
    row(S::docUpload, "docUpload", C::transfer);
    row(S::imFileCacheDownload, "imFileCacheDownload", C::transfer);
    row(S::profileEditDraft, "profileEditDraft", C::draft);
    row(S::vodUpload, "vodUpload", C::transfer);
}

void TestActivityRegistry::everySiteCountsInItsCategory()
{
    QFETCH(int, site);
    QFETCH(QString, id);
    QFETCH(int, category);
    QCOMPARE(std::size(kAllActivitySites), std::size_t(12)); // a new site needs its own row above
    const auto activitySite = ActivitySite(site);
    QCOMPARE(activitySiteId(activitySite), id);
    QCOMPARE(int(activitySiteCategory(activitySite)), category);
    Fixture f;
    ActivityLease lease = f.registry.acquire(activitySite);
    const ActivitySnapshotData snapshot = f.registry.snapshot();
    // Exactly one of the three counts may be 1, so a site counted in two categories fails as well
    // as one in the wrong category.
    QCOMPARE(snapshot.transferCount, category == int(ActivityCategory::transfer) ? 1 : 0);
    QCOMPARE(snapshot.draftCount, category == int(ActivityCategory::draft) ? 1 : 0);
    QCOMPARE(snapshot.blockingOperationCount, category == int(ActivityCategory::blockingOperation) ? 1 : 0);
    QCOMPARE(snapshot.activeSiteIds, QStringList{id});
}

void TestActivityRegistry::draftBindingHoldsOneLeaseWhileThereIsADraft()
{
    Fixture f;
    DraftLeaseBinding unscoped(ActivitySite::composeOrRenameDraft);
    // Without a registry a draft simply goes unreported: sync takes no lease and does not fail.
    unscoped.bind(nullptr);
    unscoped.sync(true);
    QVERIFY(!unscoped.holdsLease());

    DraftLeaseBinding binding(ActivitySite::chatComposerDraft);
    binding.sync(false); // nothing held, nothing to do
    binding.bind(&f.registry);
    binding.sync(true);
    // sync states whether there is a draft, so it can be called on each edit; repeating the same
    // answer opens no second lease.
    binding.sync(true);
    QCOMPARE(f.registry.openLeaseCount(), 1);
    QCOMPARE(f.told.count(), 1);
    binding.sync(false);
    QCOMPARE(f.registry.openLeaseCount(), 0);
    binding.sync(false);
    // One acquire and one close; the repeated calls added no revision.
    QCOMPARE(f.registry.revision(), 2);

    {
        DraftLeaseBinding editor(ActivitySite::desktopAssistantDraft);
        editor.bind(&f.registry);
        editor.sync(true);
        QCOMPARE(f.registry.snapshot().draftCount, 1);
    } // an editor that goes away gives its lease back
    QCOMPARE(f.registry.openLeaseCount(), 0);
}

void TestActivityRegistry::resumeGuardSuppressesOnlyReturnsFromAPicker()
{
    FakeClock clock;
    ExternalActivityResumeGuard guard;
    int result = 0;
    bool failed = false;

    // The application leaves the foreground while the picker is open.
    QCoro::Task<> picker = runPicker(&guard, &clock, false, &result, &failed);
    // The task runs up to its sleep as soon as it is called, so the guard already counts the
    // picker here.
    QCOMPARE(guard.runningCount(), 1);
    // Leaving while a picker is running is what makes the next return one to suppress.
    guard.noteBackgrounded();
    clock.advance(200ms);
    QCOMPARE(result, 7);
    QCOMPARE(guard.runningCount(), 0);
    // The mark outlasts the picker, since the return may be handled after the result has arrived.
    // Asking for it also clears it, so one trip suppresses one return.
    QVERIFY(guard.consumeResumeSuppression());
    QVERIFY(!guard.consumeResumeSuppression());

    // A picker during which the application never left leaves nothing behind, even if it fails.
    QCoro::Task<> failing = runPicker(&guard, &clock, true, &result, &failed);
    clock.advance(200ms);
    // The guard passes the picker's exception on to its caller and still lowers its running count.
    QVERIFY(failed);
    QCOMPARE(guard.runningCount(), 0);
    QVERIFY(!guard.consumeResumeSuppression());

    // Going to the background with no picker open is an ordinary trip away.
    guard.noteBackgrounded();
    QVERIFY(!guard.consumeResumeSuppression());
}

QTEST_GUILESS_MAIN(TestActivityRegistry)
#include "tst_activity_registry.moc"
