/*
 * Tests a single binding's transfer controller from resolve to stored file. A fixture joins a
 * scripted artifact access, a fake HTTPS host, a cache on disk and a lease registry; a test sets
 * the access handler and the server's replies, calls openPreview() or downloadOriginal(), and
 * compares outcome, snapshot, requests, files and leases. Cases cover resuming, renewed access,
 * size limits, shared transfers, cancelling, stalled hosts and failing disks. Tests with a _data
 * function run once for each of its rows. The clock is fake, so timeouts pass when the test
 * advances it.
 */
#include "artifact_cache_test_support.h"
#include "artifact_transfer_test_support.h"
#include "test_source_dir.h"

#include "base/activity/activity_registry.h"
#include "net/artifact/io_artifact_content_transport.h"
#include "state/artifact/artifact_transfer_controller.h"
#include "state/artifact/managed_artifact_cache.h"

#include "fake_clock.h"
#include "fake_https_server.h"
#include "test_metatypes.h"
#include "test_wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace vandrel;
using namespace vandrel::testing;

namespace {

using TransferReply = FakeHttpServer::Reply;

// 4000 bytes, ten digits repeated 400 times. The byte counts and range headers in the tests below
// follow from this length.
const QByteArray kTransferImage = QByteArray("0123456789").repeated(400);
const QString kTransferContentPath = QStringLiteral("/artifact/content/tok_img");

// One binding's transfer controller against a loopback artifact host over HTTPS.
struct TransferFixture {
    // The cache's disk: the local one unless given.
    explicit TransferFixture(std::shared_ptr<ManagedArtifactFileSystem> disk = nullptr)
        : cache(awaitTask(ManagedArtifactCache::open(std::move(disk))))
    {
    }

    // Members are initialised in the order they are declared, whatever the constructor's list
    // says. The clock and the documents folder therefore exist before the cache is opened, and the
    // server, registry, access, cache and context exist before the controller that uses them.
    // Moving a member can break this without a compile error.
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC)};
    ScopedClock scopedClock{clock};
    ScopedArtifactDocuments documents;
    FakeHttpsServer server;
    ActivityRegistry registry;
    std::shared_ptr<FakeTransferArtifactAccess> access = std::make_shared<FakeTransferArtifactAccess>();
    std::shared_ptr<ManagedArtifactCache> cache;
    ArtifactTransferContext context =
        ArtifactTransferContext::create(BusinessProviderCode::crm, QStringLiteral("ns-1"),
                                        ArtifactScope::conversation(QStringLiteral("c_1")));
    // Declared last, so it is destroyed first, while the registry it was given is still alive.
    std::unique_ptr<ArtifactTransferController> controller = std::make_unique<ArtifactTransferController>(
        access, registry, cache, context,
        std::make_shared<IoArtifactContentTransport>(server.clientConfiguration()));

    // Every resolve answers a ready original at the host, with the given declared length.
    void readyAt(std::optional<qint64> length, bool ranges = false,
                 const QString& contentType = QStringLiteral("image/png"))
    {
        const QUrl url = server.url(kTransferContentPath);
        // Values are captured by copy because the handler outlives this call. Calling readyAt()
        // again replaces the earlier handler, and any other handler a test has set.
        access->handler = [url, length, ranges, contentType](const ArtifactResolveRequestV1& request) {
            return transferTestReady(url, request.purpose, length, ranges, contentType);
        };
    }
    QList<FakeHttpServer::Request> contentRequests() const
    {
        return server.requestsTo("GET", kTransferContentPath);
    }
};

ResolveResultV1 transferTerminal(ArtifactResolveState state, ArtifactPurpose purpose)
{
    // Converting has a result type of its own that carries no purpose. The other states share the
    // terminal type, which needs the purpose the request was made for.
    if (state == ArtifactResolveState::converting)
        return ResolveResultV1{ArtifactConvertingResult{}};
    return ResolveResultV1{ArtifactTerminalResult{state, purpose}};
}

} // namespace

class TestArtifactTransferController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void previewLandsInCacheWithGoldenMetadata();
    void secondPreviewIsServedFromCache();
    void shortBodyResumesWithRange_data();
    void shortBodyResumesWithRange();
    void resumedRequestAnswered200IsConflict();
    void forbiddenReResolvesOnce_data();
    void forbiddenReResolvesOnce();
    void responseStatuses_data();
    void responseStatuses();
    void notReadyResults_data();
    void notReadyResults();
    void resolveErrors_data();
    void resolveErrors();
    void capabilityRefusals();
    void declaredLengthOutsideLimit_data();
    void declaredLengthOutsideLimit();
    void concurrentOpensShareOneTransfer();
    void twoPanesOfOneScopeBothGetTheArtifact_data();
    void twoPanesOfOneScopeBothGetTheArtifact();
    void cachedEntryOverPreviewLimitIsFetchedAgain();
    void cancelStopsPreviewNotDownload();
    void aStalledBodyEndsTheDownloadAndItsLease_data();
    void aStalledBodyEndsTheDownloadAndItsLease();
    void purgeAndCancelRemovesScope();
    void aDiskThatWillNotKeepTheBytesIsNotTheNetwork_data();
    void aDiskThatWillNotKeepTheBytesIsNotTheNetwork();
};

void TestArtifactTransferController::previewLandsInCacheWithGoldenMetadata()
{
    TransferFixture f;
    f.readyAt(kTransferImage.size());
    // Queued for one request only, with no fallback set: the preview has to succeed with a single
    // fetch.
    f.server.enqueue("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));
    QSignalSpy changes(f.controller.get(), &ArtifactTransferController::changed);

    const ArtifactTransferOutcome outcome = awaitTask(
        f.controller->openPreview(transferTestDescriptor(QStringLiteral("art_img"), kTransferImage)));

    // Scope and storage keys of (crm, ns-1, conversation c_1) and of the image's identity,
    // computed outside the program with sha256sum.
    const QString scopeDir =
        f.documents.documents()
        + QStringLiteral("/managed_artifacts_v1/scopes/"
                         "6089c6079cea2cbad876318b703221249c7c039c8e4d3d56f372d0ad714d0a8d");
    // The expected path is a scope folder and a file stem written out as constants. A change in
    // how keys are built fails here, where a path computed by the program itself would change
    // along with it.
    const QString stem =
        scopeDir + QStringLiteral("/6f772706dc09b3ed8e8c1550be10db3722227dccc42f72c07c2868a2d3df221b");
    QCOMPARE(outcome.localPath, std::optional<QString>(stem + QStringLiteral(".png")));
    QVERIFY(!outcome.errorKind.has_value());
    QVERIFY(outcome.resolveResult && outcome.resolveResult->ready());
    QCOMPARE(readArtifactTestFile(stem + QStringLiteral(".png")), kTransferImage);
    // The metadata record is compared byte for byte with a stored one, so field order and spacing
    // count as well. Trimming lets the stored file end with a newline.
    QFile golden(VANDREL_TEST_SOURCE_DIR + QStringLiteral("/data/preview_image.meta.json"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(readArtifactTestFile(stem + QStringLiteral(".meta.json")), golden.readAll().trimmed());

    const ArtifactPreviewSnapshot snapshot = f.controller->previewStateOf(QStringLiteral("art_img"));
    QCOMPARE(snapshot.phase, ArtifactPreviewPhase::directReady);
    QCOMPARE(snapshot.localPath, outcome.localPath);
    QCOMPARE(snapshot.receivedBytes, qint64(kTransferImage.size()));
    QCOMPARE(snapshot.totalBytes, std::optional<qint64>(kTransferImage.size()));
    QCOMPARE(snapshot.contentType, std::optional<QString>(QStringLiteral("image/png")));
    QCOMPARE(snapshot.representation,
             std::optional<ArtifactRepresentation>(ArtifactRepresentation::original));
    // A lower bound, since the number of progress signals depends on how the body is split on its
    // way.
    QVERIFY(changes.count() >= 2);

    const QList<FakeHttpServer::Request> requests = f.contentRequests();
    QCOMPARE(requests.size(), 1);
    // The header given in the resolve answer must reach the host. There is no range header,
    // because a first attempt asks for the whole body.
    QCOMPARE(requests.first().header("X-Artifact-Token"), QByteArray("tok-1"));
    QVERIFY(!requests.first().hasHeader("range"));
    QCOMPARE(f.access->resolveRequests.size(), 1);
    QCOMPARE(f.access->resolveRequests.first().purpose, ArtifactPurpose::preview);
    QCOMPARE(f.access->resolveRequests.first().scope, f.context.scope);
    // The lease taken for the transfer is given back by the time the outcome is delivered.
    QCOMPARE(f.registry.openLeaseCount(), 0);
}

void TestArtifactTransferController::secondPreviewIsServedFromCache()
{
    TransferFixture f;
    f.readyAt(kTransferImage.size());
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    const auto first = awaitTask(f.controller->openPreview(descriptor));
    const auto second = awaitTask(f.controller->openPreview(descriptor));
    QCOMPARE(second.localPath, first.localPath);
    // The second preview costs a resolve but no fetch: access is asked for again, and the stored
    // file is then used in place of the network.
    QCOMPARE(f.contentRequests().size(), 1);
    QCOMPARE(f.access->resolveRequests.size(), 2);
}

void TestArtifactTransferController::shortBodyResumesWithRange_data()
{
    // The two rows fail in different ways: in one the reply ends normally but too early, in the
    // other the connection breaks in the middle.
    QTest::addColumn<bool>("connectionDrops");
    QTest::newRow("body one byte short, then closed") << false;
    QTest::newRow("connection dropped mid-body") << true;
}

void TestArtifactTransferController::shortBodyResumesWithRange()
{
    QFETCH(bool, connectionDrops);
    TransferFixture f;
    f.readyAt(kTransferImage.size(), true);
    // 1500 bytes for the dropped connection and 3999 of the 4000 for the short body, the smallest
    // shortage there can be.
    const qsizetype firstPart = connectionDrops ? 1500 : kTransferImage.size() - 1;
    TransferReply shortReply =
        connectionDrops ? TransferReply::text(200, kTransferImage, "image/png").truncatedAfter(firstPart)
                        : TransferReply::text(200, kTransferImage.left(firstPart), "image/png")
                              .withFraming(FakeHttpServer::Framing::UntilClose)
                              .closingConnection();
    f.server.enqueue("GET", kTransferContentPath, shortReply);
    // The queued short reply is used for the first request, and this handler answers the next one
    // according to its range header.
    f.server.setHandler([](const FakeHttpServer::Request& request) {
        return TransferReply::forRange(request, kTransferImage, "image/png");
    });

    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    const ArtifactTransferOutcome outcome = awaitTask(f.controller->downloadOriginal(descriptor));
    QVERIFY(outcome.localPath.has_value());
    // The whole file is compared, so a resume that repeats or skips bytes at the joint fails even
    // if the length is right.
    QCOMPARE(readArtifactTestFile(*outcome.localPath), kTransferImage);
    const QList<FakeHttpServer::Request> requests = f.contentRequests();
    QCOMPARE(requests.size(), 2);
    // The resume starts at the number of bytes already held: "bytes=1500-" after the drop,
    // "bytes=3999-" after the short body.
    QCOMPARE(requests.at(1).header("range"), "bytes=" + QByteArray::number(firstPart) + '-');
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase, ArtifactDownloadPhase::ready);
}

void TestArtifactTransferController::resumedRequestAnswered200IsConflict()
{
    TransferFixture f;
    f.readyAt(kTransferImage.size(), true);
    // The first reply stops after 100 of 4000 bytes, and ranges are allowed, so the controller
    // asks for the rest. The second reply ignores the range and sends the whole body from the
    // start.
    f.server.enqueue("GET", kTransferContentPath,
                     TransferReply::text(200, kTransferImage.left(100), "image/png")
                         .withFraming(FakeHttpServer::Framing::UntilClose)
                         .closingConnection());
    f.server.enqueue("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));

    const ArtifactTransferOutcome outcome = awaitTask(
        f.controller->openPreview(transferTestDescriptor(QStringLiteral("art_img"), kTransferImage)));
    // Adding that 200 body to the 100 bytes held would give 4100 bytes with a repeated beginning.
    // The expected result is a conflict after two requests.
    QCOMPARE(outcome.errorKind, std::optional(ArtifactTransportErrorKind::conflict));
    QCOMPARE(f.controller->previewStateOf(QStringLiteral("art_img")).phase, ArtifactPreviewPhase::failed);
    QCOMPARE(f.contentRequests().size(), 2);
    const QDir scopeDir(f.cache->scopeDirectory(f.context.cacheScope()));
    // Neither the partial bytes nor a metadata record may stay in the scope folder after the
    // failure.
    QCOMPARE(scopeDir.entryList(QDir::Files), QStringList());
}

void TestArtifactTransferController::forbiddenReResolvesOnce_data()
{
    QTest::addColumn<bool>("secondForbidden");
    QTest::addColumn<bool>("download");
    QTest::newRow("preview recovers") << false << false;
    QTest::newRow("preview expires") << true << false;
    QTest::newRow("download expires") << true << true;
}

void TestArtifactTransferController::forbiddenReResolvesOnce()
{
    QFETCH(bool, secondForbidden);
    QFETCH(bool, download);
    TransferFixture f;
    f.readyAt(kTransferImage.size());
    f.server.enqueue("GET", kTransferContentPath, TransferReply::json(403, "{}"));
    f.server.enqueue("GET", kTransferContentPath,
                     secondForbidden ? TransferReply::json(403, "{}")
                                     : TransferReply::text(200, kTransferImage, "image/png"));
    // Would answer a third request with a good body. A second renewal would thus end in success,
    // and the expired rows would fail on both the outcome and the counts.
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));

    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    const ArtifactTransferOutcome outcome = awaitTask(download ? f.controller->downloadOriginal(descriptor)
                                                               : f.controller->openPreview(descriptor));
    // The first 403 leads to one new resolve and one new fetch. A second 403 is final, so both
    // counts stay at two in all the rows.
    QCOMPARE(f.access->resolveRequests.size(), 2);
    QCOMPARE(f.contentRequests().size(), 2);
    if (!secondForbidden) {
        QVERIFY(outcome.localPath.has_value());
        return;
    }
    QCOMPARE(outcome.errorKind, std::optional(ArtifactTransportErrorKind::expired));
    // The same expired error shows up differently: a download has the denied phase for it, while a
    // preview has an expired phase.
    if (download)
        QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase,
                 ArtifactDownloadPhase::denied);
    else
        QCOMPARE(f.controller->previewStateOf(QStringLiteral("art_img")).phase,
                 ArtifactPreviewPhase::expired);
}

void TestArtifactTransferController::responseStatuses_data()
{
    // Enum values are stored as int in the table and cast back in the test.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("phase");
    QTest::newRow("413") << 413 << int(ArtifactTransportErrorKind::oversize)
                         << int(ArtifactPreviewPhase::failed);
    QTest::newRow("500") << 500 << int(ArtifactTransportErrorKind::unavailable)
                         << int(ArtifactPreviewPhase::offline);
    QTest::newRow("503") << 503 << int(ArtifactTransportErrorKind::unavailable)
                         << int(ArtifactPreviewPhase::offline);
    QTest::newRow("404") << 404 << int(ArtifactTransportErrorKind::originMissing)
                         << int(ArtifactPreviewPhase::failed);
    // The reply points back at the same path, so a client that followed it would send more than
    // the single request the test allows.
    QTest::newRow("302 not followed")
        << 302 << int(ArtifactTransportErrorKind::originMissing) << int(ArtifactPreviewPhase::failed);
    // A partial reply to a request that asked for no range. It is not taken as content even though
    // its status is in the 2xx group.
    QTest::newRow("206 from elsewhere")
        << 206 << int(ArtifactTransportErrorKind::originMissing) << int(ArtifactPreviewPhase::failed);
}

void TestArtifactTransferController::responseStatuses()
{
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(int, phase);
    TransferFixture f;
    // No declared length, so the result depends on the status and not on a comparison of sizes.
    f.readyAt(std::nullopt);
    TransferReply reply = TransferReply::text(status, "x");
    if (status == 302)
        reply.withHeader("Location", f.server.url(kTransferContentPath).toEncoded());
    // The range 5-5 covers one byte, which fits the one-byte body "x". The reply is consistent in
    // itself and is refused because no such part was asked for.
    if (status == 206)
        reply.withHeader("Content-Range", "bytes 5-5/10");
    f.server.setFallback("GET", kTransferContentPath, reply);

    const ArtifactTransferOutcome outcome = awaitTask(
        f.controller->openPreview(transferTestDescriptor(QStringLiteral("art_img"), kTransferImage)));
    QCOMPARE(outcome.errorKind, std::optional(ArtifactTransportErrorKind(kind)));
    const ArtifactPreviewSnapshot snapshot = f.controller->previewStateOf(QStringLiteral("art_img"));
    QCOMPARE(snapshot.phase, ArtifactPreviewPhase(phase));
    QCOMPARE(snapshot.errorKind, std::optional(ArtifactTransportErrorKind(kind)));
    // One request for each status: unlike a short body or a 403, none of these is tried again, not
    // even 500 and 503.
    QCOMPARE(f.contentRequests().size(), 1);
    QCOMPARE(QDir(f.cache->scopeDirectory(f.context.cacheScope())).entryList(QDir::Files), QStringList());
}

void TestArtifactTransferController::notReadyResults_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("previewPhase");
    using S = ArtifactResolveState;
    using P = ArtifactPreviewPhase;
    // A preview has a phase of its own for each of these states. A download shows failed for all
    // four, so the table needs no column for it.
    QTest::newRow("converting") << int(S::converting) << int(P::converting);
    QTest::newRow("unsupported") << int(S::unsupported) << int(P::unsupported);
    QTest::newRow("blocked") << int(S::blocked) << int(P::blocked);
    QTest::newRow("failed") << int(S::failed) << int(P::failed);
}

void TestArtifactTransferController::notReadyResults()
{
    QFETCH(int, state);
    QFETCH(int, previewPhase);
    TransferFixture f;
    // Answers without an access URL, so there is nothing to fetch. The server gets no routes and
    // must see no request.
    f.access->handler = [state](const ArtifactResolveRequestV1& request) {
        return transferTerminal(ArtifactResolveState(state), request.purpose);
    };
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    const ArtifactTransferOutcome preview = awaitTask(f.controller->openPreview(descriptor));
    QVERIFY(preview.resolveResult.has_value());
    QCOMPARE(preview.resolveResult->state(), ArtifactResolveState(state));
    // A result that is not ready is an answer and not a transport error: it arrives in
    // resolveResult, and errorKind stays empty.
    QVERIFY(!preview.errorKind && !preview.localPath);
    QCOMPARE(f.controller->previewStateOf(QStringLiteral("art_img")).phase,
             ArtifactPreviewPhase(previewPhase));
    awaitTask(f.controller->downloadOriginal(descriptor));
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase, ArtifactDownloadPhase::failed);
    QCOMPARE(f.server.requestCount(), 0);
}

void TestArtifactTransferController::resolveErrors_data()
{
    QTest::addColumn<int>("kind"); // -1: not an access error
    QTest::addColumn<int>("previewPhase");
    QTest::addColumn<int>("downloadPhase");
    QTest::addColumn<int>("reported");
    using K = ArtifactTransportErrorKind;
    using P = ArtifactPreviewPhase;
    using D = ArtifactDownloadPhase;
    QTest::newRow("revoked") << int(K::revoked) << int(P::denied) << int(D::denied) << int(K::revoked);
    QTest::newRow("upgrade required")
        << int(K::upgradeRequired) << int(P::denied) << int(D::denied) << int(K::upgradeRequired);
    // Previews and downloads differ here: expired is its own preview phase but a denied download.
    QTest::newRow("expired") << int(K::expired) << int(P::expired) << int(D::denied) << int(K::expired);
    QTest::newRow("unavailable") << int(K::unavailable) << int(P::offline) << int(D::failed)
                                 << int(K::unavailable);
    // The reverse case: a download has an oversize phase, while a preview shows failed.
    QTest::newRow("oversize") << int(K::oversize) << int(P::failed) << int(D::oversize) << int(K::oversize);
    QTest::newRow("preview failed") << int(K::previewFailed) << int(P::failed) << int(D::failed)
                                    << int(K::previewFailed);
    // The handler throws a format exception for -1. That carries no transport kind, so it is
    // reported as unavailable, like an access that cannot be reached.
    QTest::newRow("format error") << -1 << int(P::offline) << int(D::failed) << int(K::unavailable);
}

void TestArtifactTransferController::resolveErrors()
{
    QFETCH(int, kind);
    QFETCH(int, previewPhase);
    QFETCH(int, downloadPhase);
    QFETCH(int, reported);
    TransferFixture f;
    f.access->handler = [kind](const ArtifactResolveRequestV1&) -> ResolveResultV1 {
        if (kind < 0)
            throw ArtifactFormatException::invalid(QStringLiteral("access_url"));
        throw ArtifactAccessException(ArtifactTransportErrorKind(kind), false);
    };
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    const ArtifactTransferOutcome preview = awaitTask(f.controller->openPreview(descriptor));
    const ArtifactTransferOutcome download = awaitTask(f.controller->downloadOriginal(descriptor));
    QCOMPARE(preview.errorKind, std::optional(ArtifactTransportErrorKind(reported)));
    QCOMPARE(download.errorKind, std::optional(ArtifactTransportErrorKind(reported)));
    QCOMPARE(f.controller->previewStateOf(QStringLiteral("art_img")).phase,
             ArtifactPreviewPhase(previewPhase));
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase,
             ArtifactDownloadPhase(downloadPhase));
    // Resolve errors are never retried.
    QCOMPARE(f.access->resolveRequests.size(), 2);
}

void TestArtifactTransferController::capabilityRefusals()
{
    TransferFixture f;
    f.readyAt(std::nullopt);
    const ArtifactDescriptorV1 downloadOnly = transferTestDescriptor(
        QStringLiteral("art_d"), kTransferImage, ArtifactRenderType::image, {ArtifactCapability::download});
    // The descriptor lacks the preview capability, which is enough to refuse. The access is not
    // asked, as the count at the end shows.
    const ArtifactTransferOutcome preview = awaitTask(f.controller->openPreview(downloadOnly));
    QCOMPARE(preview.errorKind, std::optional(ArtifactTransportErrorKind::previewUnsupported));
    const ArtifactPreviewSnapshot previewState = f.controller->previewStateOf(QStringLiteral("art_d"));
    QCOMPARE(previewState.phase, ArtifactPreviewPhase::unsupported);
    QCOMPARE(previewState.errorKind, std::optional(ArtifactTransportErrorKind::previewUnsupported));

    ArtifactDescriptorV1 previewOnly = transferTestDescriptor(
        QStringLiteral("art_p"), kTransferImage, ArtifactRenderType::image, {ArtifactCapability::preview});
    // 5 MiB is within the size limit for downloads, so the missing download capability decides and
    // the phase is denied.
    previewOnly.size = 5 * 1024 * 1024;
    QCOMPARE(awaitTask(f.controller->downloadOriginal(previewOnly)).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_p")).phase, ArtifactDownloadPhase::denied);
    // One byte over 100 MiB (100 * 1024 * 1024 = 104857600). The capability is still missing, but
    // the result is now oversize, so the size takes precedence over the capability.
    previewOnly.size = 104857601;
    QCOMPARE(awaitTask(f.controller->downloadOriginal(previewOnly)).errorKind,
             std::optional(ArtifactTransportErrorKind::oversize));
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_p")).phase, ArtifactDownloadPhase::oversize);

    QCOMPARE(f.access->resolveRequests.size(), 0);
    QCOMPARE(f.registry.revision(), qint64(0)); // no lease was ever taken
}

void TestArtifactTransferController::declaredLengthOutsideLimit_data()
{
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<bool>("proceeds");
    QTest::newRow("zero") << qint64(0) << false;
    // The limit itself is still allowed: 5242880 bytes proceed and 5242881 do not. Zero is refused
    // as oversize too.
    QTest::newRow("at the text limit") << qint64(5 * 1024 * 1024) << true;
    QTest::newRow("over the text limit") << qint64(5 * 1024 * 1024 + 1) << false;
}

void TestArtifactTransferController::declaredLengthOutsideLimit()
{
    QFETCH(qint64, declared);
    QFETCH(bool, proceeds);
    TransferFixture f;
    // The served body is exactly 5 MiB in all the rows. The descriptor's size is taken from it as
    // well, so the length in the resolve answer is what varies.
    const QByteArray text(5 * 1024 * 1024, 't');
    f.readyAt(declared, false, QStringLiteral("text/plain"));
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, text, "text/plain"));
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(
        QStringLiteral("art_t"), text, ArtifactRenderType::text,
        {ArtifactCapability::download, ArtifactCapability::preview}, QStringLiteral("notes.txt"));
    // Given up to 60 seconds, as the allowed row moves a full 5 MiB over HTTPS.
    const ArtifactTransferOutcome outcome =
        awaitTask(f.controller->openPreview(descriptor), std::chrono::seconds(60));
    if (proceeds) {
        QVERIFY(outcome.localPath.has_value());
        QCOMPARE(QFileInfo(*outcome.localPath).size(), declared);
        return;
    }
    QCOMPARE(outcome.errorKind, std::optional(ArtifactTransportErrorKind::oversize));
    // The refusal comes from the declared length alone, before the host is contacted.
    QCOMPARE(f.server.requestCount(), 0);
}

void TestArtifactTransferController::concurrentOpensShareOneTransfer()
{
    TransferFixture f;
    f.readyAt(kTransferImage.size());
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    // Neither task is awaited yet, but QCoro tasks start when called, so the first transfer is
    // already under way when the second call comes.
    QCoro::Task<ArtifactTransferOutcome> first = f.controller->openPreview(descriptor);
    QCoro::Task<ArtifactTransferOutcome> second = f.controller->openPreview(descriptor);
    // One lease for two callers: the second joined the running transfer and took none of its own.
    // Both then receive equal outcomes from one resolve and one fetch.
    QCOMPARE(f.registry.openLeaseCount(), 1);
    const ArtifactTransferOutcome a = awaitTask(std::move(first));
    const ArtifactTransferOutcome b = awaitTask(std::move(second));
    QCOMPARE(a, b);
    QVERIFY(a.localPath.has_value());
    QCOMPARE(f.access->resolveRequests.size(), 1);
    QCOMPARE(f.contentRequests().size(), 1);
    QCOMPARE(f.registry.openLeaseCount(), 0);
}

void TestArtifactTransferController::twoPanesOfOneScopeBothGetTheArtifact_data()
{
    // Whether the host takes ranges must not matter to two writers of one artifact, so the same
    // scenario runs both ways.
    QTest::addColumn<bool>("ranges");
    QTest::newRow("plain replies") << false;
    QTest::newRow("the host takes ranges") << true;
}

void TestArtifactTransferController::twoPanesOfOneScopeBothGetTheArtifact()
{
    QFETCH(bool, ranges);
    TransferFixture f;
    f.readyAt(kTransferImage.size(), ranges);
    // Half of the body at once, the rest a (fake) second later: both panes are writing their
    // bytes before either has all of them.
    const qsizetype half = kTransferImage.size() / 2;
    // Ties the server's pause between the two halves to the fake clock, so the second half leaves
    // when the test advances it.
    f.server.useClock(f.clock);
    f.server.setFallback("GET", kTransferContentPath,
                         TransferReply::stream({kTransferImage.left(half), kTransferImage.mid(half)},
                                               std::chrono::seconds(1),
                                               FakeHttpServer::Framing::ContentLength)
                             .withHeader("Content-Type", "image/png"));
    // A second pane of the same conversation: its own controller on the same cache scope.
    ArtifactTransferController other(
        f.access, f.registry, f.cache, f.context,
        std::make_shared<IoArtifactContentTransport>(f.server.clientConfiguration()));
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    const QString id = QStringLiteral("art_img");

    QCoro::Task<ArtifactTransferOutcome> first = f.controller->openPreview(descriptor);
    QCoro::Task<ArtifactTransferOutcome> second = other.openPreview(descriptor);
    // Waits until both controllers report 2000 received bytes. Advancing earlier could let one
    // pane finish before the other has begun, and the overlap under test would not happen.
    QVERIFY(waitFor([&] {
        return f.controller->previewStateOf(id).receivedBytes == half
               && other.previewStateOf(id).receivedBytes == half;
    }));
    f.clock.advance(std::chrono::seconds(1));
    const ArtifactTransferOutcome a = awaitTask(std::move(first));
    const ArtifactTransferOutcome b = awaitTask(std::move(second));

    QVERIFY(a.localPath.has_value());
    QVERIFY(b.localPath.has_value());
    // Both panes end at the same stored file, and its content is whole. Had they written into one
    // shared part file, the bytes could have been mixed.
    QCOMPARE(b.localPath, a.localPath);
    QCOMPARE(readArtifactTestFile(*a.localPath), kTransferImage);
    QCOMPARE(f.controller->previewStateOf(id).phase, ArtifactPreviewPhase::directReady);
    QCOMPARE(other.previewStateOf(id).phase, ArtifactPreviewPhase::directReady);
    // Two fetches: joining a running transfer works within one controller, not between two
    // controllers of the same scope.
    QCOMPARE(f.contentRequests().size(), 2);
    QCOMPARE(f.registry.openLeaseCount(), 0);
    // No part file is left once both have committed.
    const QStringList left = ManagedArtifactFileSystem::local()->listPlainFilesRecursively(f.cache->root());
    QVERIFY2(std::none_of(left.cbegin(), left.cend(),
                          [](const QString& file) { return file.endsWith(QLatin1String(".part")); }),
             qPrintable(left.join(u' ')));
}

void TestArtifactTransferController::cachedEntryOverPreviewLimitIsFetchedAgain()
{
    TransferFixture f;
    const QByteArray small("small preview");
    const QUrl url = f.server.url(kTransferContentPath);
    f.access->handler = [url](const ArtifactResolveRequestV1& request) {
        // States no length and names the preview representation. The limit therefore cannot be
        // checked from the answer, and the size of the stored file has to give it away.
        return transferTestReady(url, request.purpose, std::nullopt, false, QStringLiteral("image/png"),
                                 ArtifactRepresentation::preview);
    };
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    // A stored preview of 20 MiB + 1, larger than an image preview may be.
    const ManagedArtifactCacheKey key = ManagedArtifactCacheKey::create(
        f.context.cacheScope(), QStringLiteral("art_img"),
        managedArtifactContentVersion(std::nullopt, descriptor.sha256, ArtifactRepresentation::preview,
                                      QStringLiteral("image/png")),
        ArtifactPurpose::preview);
    const auto lease = awaitTask(f.cache->beginWrite(key, false));
    QVERIFY(lease.has_value());
    {
        // The inner block closes the file before commit() takes it over. resize() sets the length
        // to 20971521 bytes without writing the content.
        QFile part(lease->partFile);
        QVERIFY(part.open(QIODevice::WriteOnly) && part.resize(20 * 1024 * 1024 + 1));
    }
    QVERIFY(awaitTask(f.cache->commit(*lease, std::nullopt, QStringLiteral("image/png"),
                                      QStringLiteral("chart.png")),
                      std::chrono::seconds(60))
                .has_value());
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, small, "image/png"));

    const ArtifactTransferOutcome outcome =
        awaitTask(f.controller->openPreview(descriptor), std::chrono::seconds(60));
    QVERIFY(outcome.localPath.has_value());
    QCOMPARE(readArtifactTestFile(*outcome.localPath), small);
    // The stored entry was found too large and replaced by one fetch, which brought the small
    // body.
    QCOMPARE(f.contentRequests().size(), 1);
    // previewReady and not directReady, because the answer named the preview representation and
    // not the original.
    QCOMPARE(f.controller->previewStateOf(QStringLiteral("art_img")).phase,
             ArtifactPreviewPhase::previewReady);
}

void TestArtifactTransferController::cancelStopsPreviewNotDownload()
{
    TransferFixture f;
    f.readyAt(std::nullopt);
    f.server.setFallback("GET", kTransferContentPath, TransferReply::hang());
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    QCoro::Task<ArtifactTransferOutcome> preview = f.controller->openPreview(descriptor);
    // The same artifact is previewed and downloaded at once. These are two transfers with a
    // request and a lease each, which is why the test waits for two requests.
    QCoro::Task<ArtifactTransferOutcome> download = f.controller->downloadOriginal(descriptor);
    QVERIFY(f.server.waitForRequests(2));
    // The host never answers, so both transfers are waiting when the cancel comes.
    f.controller->cancel(QStringLiteral("art_img"));
    const ArtifactTransferOutcome previewOutcome = awaitTask(std::move(preview));
    QCOMPARE(previewOutcome.errorKind, std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(f.controller->previewStateOf(QStringLiteral("art_img")).phase, ArtifactPreviewPhase::offline);
    // cancel() ends the preview and leaves the download running. The one remaining lease belongs
    // to the download.
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase,
             ArtifactDownloadPhase::downloading);
    QCOMPARE(f.registry.openLeaseCount(), 1);
    // Ends the download as well. Its caller gets an unavailable outcome and is not left waiting,
    // and the lease goes back.
    f.controller->dispose();
    QCOMPARE(awaitTask(std::move(download)).errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(f.registry.openLeaseCount(), 0);
}

void TestArtifactTransferController::aStalledBodyEndsTheDownloadAndItsLease_data()
{
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<int>("attempts");
    // Without ranges a stopped body cannot be continued, so one silence ends the download.
    QTest::newRow("no ranges: one attempt") << false << 1;
    // The second attempt resumes where the first stopped, and stalls too.
    QTest::newRow("ranges: resumed once") << true << 2;
}

// A host that sends the head and part of the body and then nothing keeps the download, and the
// lease that holds back automatic updates, no longer than 60 s of silence per attempt.
void TestArtifactTransferController::aStalledBodyEndsTheDownloadAndItsLease()
{
    QFETCH(bool, ranges);
    QFETCH(int, attempts);
    TransferFixture f;
    f.readyAt(kTransferImage.size(), ranges);
    f.server.setHandler([](const FakeHttpServer::Request& request) {
        // A ranged request is answered from byte 1000, which is where the first attempt stops.
        const qsizetype from = request.hasHeader("range") ? 1000 : 0;
        TransferReply reply =
            TransferReply::stream({kTransferImage.mid(from, 1000), kTransferImage.mid(from + 1000)},
                                  std::chrono::hours(24), FakeHttpServer::Framing::ContentLength);
        if (from > 0)
            reply.status = 206;
        reply.withHeader("Content-Type", "image/png");
        // For the 4000-byte image this is "bytes 1000-3999/4000", which matches the body sent from
        // byte 1000 on.
        if (from > 0)
            reply.withHeader("Content-Range", "bytes 1000-" + QByteArray::number(kTransferImage.size() - 1)
                                                  + '/' + QByteArray::number(kTransferImage.size()));
        return reply;
    });
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);
    // The download is collected in the background and not awaited, because the test has to look at
    // its state while it is still running.
    auto outcome = std::make_shared<vandrel::testing::detail::TaskOutcome<ArtifactTransferOutcome>>();
    vandrel::testing::detail::collectOutcome(f.controller->downloadOriginal(descriptor), outcome);

    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The count carries on across attempts: 1000 bytes after the first, and 2000 after the
        // resumed one adds its own 1000.
        const qint64 received = attempt == 1 ? 1000 : 2000;
        // The clock may move only after the bytes have arrived. If it moved earlier, the 60
        // seconds of silence would not be measured from the last byte.
        QVERIFY(waitFor([&f, received] {
            return f.controller->downloadStateOf(QStringLiteral("art_img")).receivedBytes == received;
        }));
        QCOMPARE(f.registry.openLeaseCount(), 1);
        // 59999 ms is one short of the limit. Pending events are drained first, so a timeout that
        // came too early would show up in the checks that follow.
        f.clock.advance(std::chrono::milliseconds(59999));
        drainEvents();
        QVERIFY(!outcome->done);
        QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase,
                 ArtifactDownloadPhase::downloading);
        // Completes the 60000 ms and ends this attempt. If ranges are allowed, the next turn of
        // the loop finds the resumed attempt with the lease still held.
        f.clock.advance(std::chrono::milliseconds(1));
    }
    QVERIFY(waitFor([&outcome] { return outcome->done; }));
    QCOMPARE(outcome->value->errorKind, std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(f.controller->downloadStateOf(QStringLiteral("art_img")).phase, ArtifactDownloadPhase::failed);
    QCOMPARE(f.registry.openLeaseCount(), 0);
    // After the last attempt the download fails for good. No further request follows, and the
    // lease is released.
    QCOMPARE(f.contentRequests().size(), attempts);
}

void TestArtifactTransferController::purgeAndCancelRemovesScope()
{
    TransferFixture f;
    f.readyAt(kTransferImage.size());
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));
    const auto outcome = awaitTask(
        f.controller->openPreview(transferTestDescriptor(QStringLiteral("art_img"), kTransferImage)));
    QVERIFY(outcome.localPath.has_value());
    // Awaited to its end, so the folder can be checked directly without polling.
    awaitTask(f.controller->purgeAndCancel());
    QVERIFY(!QFileInfo::exists(f.cache->scopeDirectory(f.context.cacheScope())));
    f.controller->dispose();
    // Attached after dispose(), so it counts just what the refused call emits. The host and the
    // access would still serve the artifact, so the refusal comes from the disposed controller.
    QSignalSpy changes(f.controller.get(), &ArtifactTransferController::changed);
    QCOMPARE(awaitTask(
                 f.controller->openPreview(transferTestDescriptor(QStringLiteral("art_img"), kTransferImage)))
                 .errorKind,
             std::optional(ArtifactTransportErrorKind::unavailable));
    QCOMPARE(changes.count(), 0);
}

// The bytes arrive but the disk will not keep them: the state names the disk, not the network,
// no second request is sent for them, and nothing of the attempt is left in the cache.
void TestArtifactTransferController::aDiskThatWillNotKeepTheBytesIsNotTheNetwork_data()
{
    using Fault = FaultyArtifactDisk::Fault;
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<StorageFault>("expected");
    // The number of requests tells when the disk is found out: 0 if no new file can be made, since
    // that happens before the host is asked, and 1 if the failure comes with the bytes or
    // afterwards.
    QTest::addColumn<int>("requests");
    QTest::newRow("preview, full while the bytes arrive")
        << Fault::fullWhileBytesArrive << true << StorageFault::noSpace << 1;
    QTest::newRow("preview, no room for its record")
        << Fault::fullForRecords << true << StorageFault::noSpace << 1;
    QTest::newRow("preview, no room for a new file")
        << Fault::fullForNewFiles << true << StorageFault::noSpace << 0;
    // A read-only disk is not a full one: the expected fault is failed, and a preview then shows
    // storageFailed where a full disk shows noSpace.
    QTest::newRow("preview, a read-only disk")
        << Fault::readOnlyForNewFiles << true << StorageFault::failed << 0;
    QTest::newRow("download, full while the bytes arrive")
        << Fault::fullWhileBytesArrive << false << StorageFault::noSpace << 1;
    QTest::newRow("download, a read-only disk")
        << Fault::readOnlyForNewFiles << false << StorageFault::failed << 0;
}

void TestArtifactTransferController::aDiskThatWillNotKeepTheBytesIsNotTheNetwork()
{
    QFETCH(FaultyArtifactDisk::Fault, fault);
    QFETCH(bool, preview);
    QFETCH(StorageFault, expected);
    QFETCH(int, requests);
    // The test keeps its own pointer to the disk the cache uses, so it can clear the fault later
    // without opening the cache again. The fault is already set when the cache is opened, so that
    // opening has to succeed under all the faults in the table.
    auto disk = std::make_shared<FaultyArtifactDisk>();
    disk->fault = fault;
    TransferFixture f(disk);
    // A server that takes ranged requests: a retry would resume, and must not be tried.
    f.readyAt(kTransferImage.size(), true);
    f.server.setFallback("GET", kTransferContentPath, TransferReply::text(200, kTransferImage, "image/png"));
    const ArtifactDescriptorV1 descriptor = transferTestDescriptor(QStringLiteral("art_img"), kTransferImage);

    const ArtifactTransferOutcome outcome = awaitTask(preview ? f.controller->openPreview(descriptor)
                                                              : f.controller->downloadOriginal(descriptor));

    QVERIFY(!outcome.localPath);
    QCOMPARE(outcome.storageFault, std::optional(expected));
    if (preview) {
        const ArtifactPreviewSnapshot snapshot = f.controller->previewStateOf(QStringLiteral("art_img"));
        // A preview has separate phases for a full disk and for other disk errors.
        QCOMPARE(snapshot.phase, expected == StorageFault::noSpace ? ArtifactPreviewPhase::noSpace
                                                                   : ArtifactPreviewPhase::storageFailed);
        QVERIFY(!snapshot.localPath);
    } else {
        const ArtifactDownloadSnapshot snapshot = f.controller->downloadStateOf(QStringLiteral("art_img"));
        // A download has the one failed phase for both, and the storageFault beside it holds the
        // difference.
        QCOMPARE(snapshot.phase, ArtifactDownloadPhase::failed);
        QCOMPARE(snapshot.storageFault, std::optional(expected));
    }
    QCOMPARE(f.contentRequests().size(), requests);
    const QStringList left = ManagedArtifactFileSystem::local()->listPlainFilesRecursively(f.cache->root());
    // Covers the whole cache root: no part file, content file or record may remain, or a later
    // transfer could find traces of the failed one.
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u',')));
    QCOMPARE(f.registry.openLeaseCount(), 0);

    // Once the disk has room again, the same transfer keeps the bytes.
    disk->fault = FaultyArtifactDisk::Fault::none;
    const ArtifactTransferOutcome again = awaitTask(preview ? f.controller->openPreview(descriptor)
                                                            : f.controller->downloadOriginal(descriptor));
    QVERIFY(again.localPath);
    // The retry uses the same controller and descriptor, so the failure has left no lasting state
    // behind in them.
    QCOMPARE(readArtifactTestFile(*again.localPath), kTransferImage);
    QVERIFY(!again.storageFault);
}

// Provides main() with a QCoreApplication and no GUI. The moc output is included after it because
// the test class with its Q_OBJECT macro lives in this source file.
QTEST_GUILESS_MAIN(TestArtifactTransferController)
#include "tst_artifact_transfer_controller.moc"
