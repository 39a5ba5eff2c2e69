/*
 * Tests how a preview pane follows the binding it is given. A fixture supplies callbacks for the
 * access, the context, the opening of the cache and the building of transfer controllers, so a
 * test changes the binding by changing a fixture field and then calling the pane again. Bytes
 * travel from a fake HTTPS server through the real transport into a cache below a test documents
 * folder, and the checks read the outcome, the snapshots, the folders on disk and the requests
 * that were made. The fixture must be declared before the pane, because the callbacks point into
 * it.
 */
#include "artifact_cache_test_support.h"
#include "artifact_transfer_test_support.h"

#include "base/activity/activity_registry.h"
#include "base/errors.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "state/artifact/artifact_preview_controller.h"

#include "fake_clock.h"
#include "fake_https_server.h"
#include "test_wait.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using PreviewReply = FakeHttpServer::Reply;

// 14 bytes repeated 50 times, 700 in all. The descriptor, the resolve answer and the server's
// reply are all made from this one array, so length and hash agree throughout.
const QByteArray kPreviewBytes = QByteArray("preview-bytes-").repeated(50);

ArtifactTransferContext previewContext(const QString& conversation)
{
    return ArtifactTransferContext::create(BusinessProviderCode::pellum, QStringLiteral("ns-7"),
                                           ArtifactScope::conversation(conversation));
}

ArtifactDescriptorV1 previewDescriptor(const QString& id)
{
    return transferTestDescriptor(id, kPreviewBytes);
}

// Opens the shared cache one fake-clock millisecond later, so a test can act while the
// opening is pending.
QCoro::Task<std::shared_ptr<ManagedArtifactCache>> gatedPreviewCacheOpen()
{
    // The timer comes from the current Clock, which is the fixture's fake one, so the opening
    // stays pending until the test advances that clock by a millisecond. Real time passing does
    // not release it.
    const std::unique_ptr<Timer> gate = Clock::instance().createTimer();
    gate->start(std::chrono::milliseconds(1));
    co_await qCoro(gate.get(), &Timer::timeout);
    co_return co_await ManagedArtifactCache::open();
}

QCoro::Task<std::shared_ptr<ManagedArtifactCache>> failingPreviewCacheOpen(int* opens)
{
    // Counted at once when the opener is called, because a QCoro task runs up to its first
    // suspension without being awaited. The unreached co_return makes this a coroutine, so the
    // error is stored in the task and reaches whoever awaits the opening.
    ++*opens;
    throw StateError(QStringLiteral("The documents folder is not available"));
    co_return std::shared_ptr<ManagedArtifactCache>();
}

struct PreviewFixture {
    // Members are built in this order and destroyed in reverse, so the clock is in place before
    // the documents folder, the server and the registry exist, and outlasts them.
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC)};
    ScopedClock scopedClock{clock};
    ScopedArtifactDocuments documents;
    FakeHttpsServer server;
    ActivityRegistry registry;
    std::shared_ptr<FakeTransferArtifactAccess> access = std::make_shared<FakeTransferArtifactAccess>();
    bool accessAvailable = true;
    // Read again through the callback in make() whenever the pane asks for its context. Assigning
    // another conversation is therefore a change of binding, and resetting it leaves the pane with
    // none.
    std::optional<ArtifactTransferContext> context = previewContext(QStringLiteral("c_1"));
    // Whether the previous scope's folder existed when each transfer controller was built.
    QList<bool> previousScopeAtCreation;
    std::optional<ArtifactCacheScope> lastScope;
    int cacheOpens = 0;
    bool gateCacheOpen = false;
    // The disk under the cache: the local one with a fault a test may set.
    std::shared_ptr<FaultyArtifactDisk> disk = std::make_shared<FaultyArtifactDisk>();

    PreviewFixture()
    {
        const QUrl url = server.url(QStringLiteral("/artifact/content/tok_p"));
        // The URL is captured by value and the purpose is copied from the request, so one handler
        // serves both previews and downloads.
        access->handler = [url](const ArtifactResolveRequestV1& request) {
            return transferTestReady(url, request.purpose, kPreviewBytes.size());
        };
        server.setFallback("GET", QStringLiteral("/artifact/content/tok_p"),
                           PreviewReply::text(200, kPreviewBytes, "image/png"));
    }

    std::unique_ptr<ArtifactPreviewController> make()
    {
        return std::make_unique<ArtifactPreviewController>(
            [this]() -> std::shared_ptr<ArtifactAccess> { return accessAvailable ? access : nullptr; },
            [this] { return context; }, opener(), factory());
    }

    ArtifactPreviewController::CacheOpener opener()
    {
        return [this] {
            ++cacheOpens;
            // The gated opening uses the default disk, not the one in this fixture, so a fault set
            // on disk has no effect while gateCacheOpen is true. The counter above goes up in both
            // cases.
            return gateCacheOpen ? gatedPreviewCacheOpen() : ManagedArtifactCache::open(disk);
        };
    }

    ArtifactPreviewController::TransferFactory factory()
    {
        return [this](std::shared_ptr<ArtifactAccess> a, std::shared_ptr<ManagedArtifactCache> cache,
                      ArtifactTransferContext c) {
            // Looks for the previous scope's folder at the moment its successor is built, which
            // shows whether the purge came first. The first controller has no predecessor and adds
            // nothing, so two controllers give a list of one entry.
            if (lastScope)
                previousScopeAtCreation.append(QFileInfo::exists(cache->scopeDirectory(*lastScope)));
            // Must be read before the context and the cache are moved into the controller below.
            lastScope = c.cacheScope();
            return std::make_unique<ArtifactTransferController>(
                std::move(a), registry, std::move(cache), std::move(c),
                std::make_shared<IoArtifactContentTransport>(server.clientConfiguration()));
        };
    }

    QString scopeDirectory(const QString& conversation)
    {
        // Opens a cache of its own to ask for the path, so a test can find the folder of a
        // conversation whose controller is already gone. This opening does not go through opener()
        // and is not counted in cacheOpens.
        const auto cache = awaitTask(ManagedArtifactCache::open());
        return cache->scopeDirectory(previewContext(conversation).cacheScope());
    }
};

} // namespace

// Qt Test runs the private slots one by one, and each of them builds its own fixture, so no
// binding, server route or cached file is carried from one test to the next.
class TestArtifactPreviewController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewThroughCurrentBinding();
    void aPurgeTheDiskRefusesDoesNotStopTheNextBinding();
    void switchingConversationPurgesPreviousScopeFirst();
    void bindingChangedDuringFetch();
    void scopeStaysWhileAnotherPaneBindsIt();
    void noBindingShowsDenied();
    void laterSelectionWinsWhileControllerIsBuilt();
    void cacheOpenFailureReachesEveryCaller();
    void closePreview();
    void disposePurgesAndFallsSilent();
    void forAssistantFollowsTheAssistant();
};

void TestArtifactPreviewController::previewThroughCurrentBinding()
{
    PreviewFixture f;
    const auto pane = f.make();
    QSignalSpy changes(pane.get(), &ArtifactPreviewController::changed);
    const ArtifactTransferOutcome outcome =
        awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1"))));
    QVERIFY(outcome.localPath.has_value());
    QCOMPARE(pane->selectedPreviewSnapshot().phase, ArtifactPreviewPhase::directReady);
    QCOMPARE(pane->selectedPreviewSnapshot().localPath, outcome.localPath);
    QVERIFY(changes.count() >= 3); // selection, then the transfer's own changes forwarded
    QCOMPARE(f.access->resolveRequests.first().scope, ArtifactScope::conversation(QStringLiteral("c_1")));

    const ArtifactTransferOutcome download =
        awaitTask(pane->downloadOriginal(previewDescriptor(QStringLiteral("a1"))));
    QVERIFY(download.localPath.has_value());
    QCOMPARE(pane->downloadSnapshotOf(QStringLiteral("a1")).phase, ArtifactDownloadPhase::ready);
    // The preview and the download went through one opening of the cache, as both belong to the
    // same binding.
    QCOMPARE(f.cacheOpens, 1);
}

void TestArtifactPreviewController::switchingConversationPurgesPreviousScopeFirst()
{
    PreviewFixture f;
    const auto pane = f.make();
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    const QString first = f.scopeDirectory(QStringLiteral("c_1"));
    QVERIFY(QFileInfo::exists(first));

    // Only the conversation changes and the artifact id stays a1, so a difference in folders comes
    // from the scope alone.
    f.context = previewContext(QStringLiteral("c_2"));
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    QVERIFY(!QFileInfo::exists(first));
    // One entry, from the second controller: the folder of c_1 was already gone when the
    // controller for c_2 was built. A purge that came after the building would have recorded true
    // here.
    QCOMPARE(f.previousScopeAtCreation, QList<bool>{false});
    QVERIFY(QFileInfo::exists(f.scopeDirectory(QStringLiteral("c_2"))));
    QCOMPARE(pane->transferController()->context(), previewContext(QStringLiteral("c_2")));
}

void TestArtifactPreviewController::bindingChangedDuringFetch()
{
    PreviewFixture f;
    // The first preview fills the scope; the second hangs at the host.
    f.server.clearRoutes();
    // The fixture's own route is cleared first. The queued reply then serves one request, and the
    // fallback leaves the next one hanging, so a1 lands in the cache while a2 stays in flight.
    f.server.enqueue("GET", QStringLiteral("/artifact/content/tok_p"),
                     PreviewReply::text(200, kPreviewBytes));
    f.server.setFallback("GET", QStringLiteral("/artifact/content/tok_p"), PreviewReply::hang());
    const auto pane = f.make();
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    QCoro::Task<ArtifactTransferOutcome> pending = pane->openPreview(previewDescriptor(QStringLiteral("a2")));
    // The change must hit a running fetch, so the test waits until the host has seen the second
    // request. The one open lease is that of a2, since the lease of a1 ended with its transfer.
    QVERIFY(f.server.waitForRequests(2));
    QCOMPARE(f.registry.openLeaseCount(), 1);

    awaitTask(pane->bindingChanged());
    // The caller that was waiting gets an ordinary unavailable outcome and does not hang. After
    // that, selection, snapshot, folder, controller and lease of the old binding are all gone.
    QCOMPARE(awaitTask(std::move(pending)).errorKind, std::optional(ArtifactTransportErrorKind::unavailable));
    QVERIFY(!pane->selected().has_value());
    QCOMPARE(pane->selectedPreviewSnapshot(), ArtifactPreviewSnapshot{});
    QVERIFY(!QFileInfo::exists(f.scopeDirectory(QStringLiteral("c_1"))));
    QCOMPARE(pane->transferController(), nullptr);
    QCOMPARE(f.registry.openLeaseCount(), 0);
}

void TestArtifactPreviewController::scopeStaysWhileAnotherPaneBindsIt()
{
    PreviewFixture f;
    const auto pane = f.make();
    const auto sidebar = f.make();
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    QVERIFY(awaitTask(sidebar->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    QCOMPARE(f.server.requestCount(), 1); // the second pane found the first pane's copy

    awaitTask(pane->bindingChanged());
    // The folder outlives the first pane because the sidebar still uses the scope, and the
    // sidebar's snapshot still points at an existing file. It is removed when the sidebar, the
    // last user, lets go of it below.
    QVERIFY(QFileInfo::exists(f.scopeDirectory(QStringLiteral("c_1"))));
    QCOMPARE(sidebar->selectedPreviewSnapshot().phase, ArtifactPreviewPhase::directReady);
    QVERIFY(QFileInfo::exists(*sidebar->selectedPreviewSnapshot().localPath));

    awaitTask(sidebar->bindingChanged());
    QVERIFY(!QFileInfo::exists(f.scopeDirectory(QStringLiteral("c_1"))));
}

void TestArtifactPreviewController::noBindingShowsDenied()
{
    PreviewFixture f;
    f.accessAvailable = false;
    const auto pane = f.make();
    const ArtifactTransferOutcome outcome =
        awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1"))));
    // Two different kinds on purpose: the caller's outcome says unavailable, while the snapshot
    // shown in the pane is denied with upgradeRequired.
    QCOMPARE(outcome.errorKind, std::optional(ArtifactTransportErrorKind::unavailable));
    const ArtifactPreviewSnapshot snapshot = pane->selectedPreviewSnapshot();
    QCOMPARE(snapshot.phase, ArtifactPreviewPhase::denied);
    QCOMPARE(snapshot.errorKind, std::optional(ArtifactTransportErrorKind::upgradeRequired));
    QCOMPARE(awaitTask(pane->downloadOriginal(previewDescriptor(QStringLiteral("a1")))).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    // A download without a binding is reported through its outcome alone, and the download
    // snapshot stays the default one.
    QCOMPARE(pane->downloadSnapshotOf(QStringLiteral("a1")), ArtifactDownloadSnapshot{});

    f.accessAvailable = true;
    // The other half of a missing binding: the access is there but the context is not. The result
    // must be the same, and still without a resolve or a request to the host.
    f.context.reset();
    QCOMPARE(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(pane->selectedPreviewSnapshot().phase, ArtifactPreviewPhase::denied);
    QCOMPARE(f.access->resolveRequests.size(), 0);
    QCOMPARE(f.server.requestCount(), 0);
}

void TestArtifactPreviewController::laterSelectionWinsWhileControllerIsBuilt()
{
    PreviewFixture f;
    f.gateCacheOpen = true;
    const auto pane = f.make();
    // Both calls are made while the cache opening is held back, so neither has a transfer
    // controller yet. Advancing the clock by 1 ms releases the one opening they share.
    QCoro::Task<ArtifactTransferOutcome> first = pane->openPreview(previewDescriptor(QStringLiteral("a1")));
    QCoro::Task<ArtifactTransferOutcome> second = pane->openPreview(previewDescriptor(QStringLiteral("a2")));
    f.clock.advance(std::chrono::milliseconds(1));
    const ArtifactTransferOutcome a = awaitTask(std::move(first));
    const ArtifactTransferOutcome b = awaitTask(std::move(second));
    // The overtaken call ends as unavailable and never reaches resolve: the single recorded
    // request is for a2.
    QCOMPARE(a.errorKind, std::optional(ArtifactTransportErrorKind::unavailable));
    QVERIFY(b.localPath.has_value());
    QCOMPARE(f.access->resolveRequests.size(), 1);
    QCOMPARE(f.access->resolveRequests.first().artifactId, QStringLiteral("a2"));
    QCOMPARE(pane->selected()->artifactId, QStringLiteral("a2"));
    QCOMPARE(f.cacheOpens, 1);
}

void TestArtifactPreviewController::cacheOpenFailureReachesEveryCaller()
{
    PreviewFixture f;
    int opens = 0;
    // This pane gets a failing opener in place of f.opener(), but the fixture's access, context
    // and factory. The variables it captures by reference are declared before it and so outlive
    // it.
    ArtifactPreviewController pane([&f]() -> std::shared_ptr<ArtifactAccess> { return f.access; },
                                   [&f] { return f.context; },
                                   [&opens] { return failingPreviewCacheOpen(&opens); }, f.factory());
    QVERIFY_THROWS_EXCEPTION(StateError,
                             awaitTask(pane.openPreview(previewDescriptor(QStringLiteral("a1")))));
    QVERIFY_THROWS_EXCEPTION(StateError,
                             awaitTask(pane.downloadOriginal(previewDescriptor(QStringLiteral("a1")))));
    // Two calls, one opening: the second caller gets the failure of the first opening, and the
    // opener is not run again.
    QCOMPARE(opens, 1);
    QCOMPARE(pane.transferController(), nullptr);
    QCOMPARE(f.access->resolveRequests.size(), 0);
}

void TestArtifactPreviewController::closePreview()
{
    PreviewFixture f;
    const auto pane = f.make();
    QSignalSpy changes(pane.get(), &ArtifactPreviewController::changed);
    // Closing with nothing selected is no change and must not emit. The later close has a
    // selection to drop and emits exactly once.
    pane->closePreview();
    QCOMPARE(changes.count(), 0);
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    changes.clear();
    pane->closePreview();
    QCOMPARE(changes.count(), 1);
    QVERIFY(!pane->selected().has_value());
    QCOMPARE(pane->selectedPreviewSnapshot(), ArtifactPreviewSnapshot{});
}

void TestArtifactPreviewController::disposePurgesAndFallsSilent()
{
    PreviewFixture f;
    const auto pane = f.make();
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    QSignalSpy changes(pane.get(), &ArtifactPreviewController::changed);
    pane->dispose();
    // The access, the context and the server would still allow a preview here, so the refusal
    // comes from dispose() itself. The spy was attached after the first preview, so it counts what
    // dispose() and the later calls emit, which must be nothing.
    QCOMPARE(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(awaitTask(pane->downloadOriginal(previewDescriptor(QStringLiteral("a1")))).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(changes.count(), 0);
    const QString scope = f.scopeDirectory(QStringLiteral("c_1"));
    // dispose() gives the test no task to await, so the removal of the folder is polled for.
    QVERIFY(waitFor([&scope] { return !QFileInfo::exists(scope); }));
    QCOMPARE(f.access->resolveRequests.size(), 1);
}

void TestArtifactPreviewController::forAssistantFollowsTheAssistant()
{
    PreviewFixture f;
    bool canPresent = false;
    bool sessionStale = false;
    QString conversation = QStringLiteral("c_9");
    // The callbacks capture the test's variables by reference, so changing canPresent or
    // sessionStale below changes what the pane sees on its next call. The variables must outlive
    // the pane.
    AssistantArtifactSource source{
        [&canPresent, &sessionStale] {
            if (sessionStale)
                throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
            return canPresent;
        },
        [&f]() -> std::shared_ptr<ArtifactAccess> { return f.access; },
        [] { return BusinessProviderCode::crm; },
        [] { return QStringLiteral("ns-assistant"); },
        [&conversation] { return conversation; },
    };
    // The pane is built while canPresent is false. The first preview is therefore treated as
    // having no binding, and the same pane works once the value turns true.
    const auto pane = ArtifactPreviewController::forAssistant(source, f.opener(), f.factory());

    QCOMPARE(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(pane->selectedPreviewSnapshot().errorKind,
             std::optional(ArtifactTransportErrorKind::upgradeRequired));
    QCOMPARE(f.access->resolveRequests.size(), 0);

    canPresent = true;
    QVERIFY(awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1")))).localPath.has_value());
    QCOMPARE(f.access->resolveRequests.last().scope, ArtifactScope::conversation(QStringLiteral("c_9")));
    QCOMPARE(pane->transferController()->context(),
             ArtifactTransferContext::create(BusinessProviderCode::crm, QStringLiteral("ns-assistant"),
                                             ArtifactScope::conversation(QStringLiteral("c_9"))));

    sessionStale = true;
    // An exception from the source is passed on to the caller and is not turned into an outcome.
    // The snapshot is then the default one, with neither the earlier ready state of a1 nor a state
    // for a2.
    QVERIFY_THROWS_EXCEPTION(ArtifactAccessException,
                             awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a2")))));
    QCOMPARE(pane->selectedPreviewSnapshot(), ArtifactPreviewSnapshot{});
}

// Switching conversation on a full disk: the previous scope cannot be tombstoned, so it stays
// for a later purge, and the next conversation's preview still runs and names the full disk
// when its bytes cannot be kept.
void TestArtifactPreviewController::aPurgeTheDiskRefusesDoesNotStopTheNextBinding()
{
    PreviewFixture f;
    const auto pane = f.make();
    const ArtifactTransferOutcome first =
        awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a1"))));
    QVERIFY(first.localPath);

    // The fault is set after a1 was stored, so it meets both the purge of c_1 and the storing of
    // a2 for c_2.
    f.disk->fault = FaultyArtifactDisk::Fault::fullForRecords;
    f.context = previewContext(QStringLiteral("c_2"));
    const ArtifactTransferOutcome second =
        awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a2"))));
    QVERIFY(!second.localPath);
    QCOMPARE(second.storageFault, std::optional(StorageFault::noSpace));
    QCOMPARE(pane->selectedPreviewSnapshot().phase, ArtifactPreviewPhase::noSpace);
    // The refused purge did not keep the pane on the old binding: it has a controller, and that
    // controller belongs to c_2.
    QVERIFY(pane->transferController());
    QCOMPARE(pane->transferController()->context(), *f.context);
    // The first conversation's files wait for a purge the disk takes.
    QVERIFY(QFileInfo::exists(*first.localPath));

    // With room again, the retry keeps the bytes.
    f.disk->fault = FaultyArtifactDisk::Fault::none;
    const ArtifactTransferOutcome retried =
        awaitTask(pane->openPreview(previewDescriptor(QStringLiteral("a2"))));
    QVERIFY(retried.localPath);
    QCOMPARE(pane->selectedPreviewSnapshot().phase, ArtifactPreviewPhase::directReady);
}

// Starts a QCoreApplication without a GUI, which gives the awaited tasks an event loop. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestArtifactPreviewController)
#include "tst_artifact_preview_controller.moc"
