/*
 * Brings an artifact's bytes into the managed cache, for preview or download, and keeps a snapshot
 * per artifact for the views. openPreview and downloadOriginal enter startTransfer, which keeps
 * one flight per artifact and purpose; runTracked adds the cancellation signal, runTransfer
 * resolves access and looks in the cache, and fetchIntoCache and fetchAttempt stream into a part
 * file and commit it. Lower steps throw; runTransfer turns content and storage errors into a
 * snapshot and a matching outcome. The coroutines keep shared pointers in their frames and test a
 * QPointer after waiting, because the controller may be destroyed meanwhile.
 */
#include "state/artifact/artifact_transfer_controller.h"

#include "base/log/log.h"
#include "base/platform/private_storage.h"
#include "records/artifact/artifact_renderer_registry.h"
#include "records/artifact/managed_artifact_keys.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

namespace vandrel {

// Lets go of a response however an attempt ends: no more cancellation, connection released.
// Named outside the anonymous namespace: a coroutine frame holds one.
class ArtifactTransferResponseGuard {
public:
    ArtifactTransferResponseGuard(ArtifactContentResponse* response, ArtifactCancellationSignal* signal)
        : m_response(response)
    {
        // The lambda holds a raw pointer, so the connection must end before the response does.
        // fetchAttempt declares the guard after the response, and locals are destroyed in reverse
        // order.
        m_connection = QObject::connect(signal, &ArtifactCancellationSignal::cancelled, signal,
                                        [response] { response->abort(); });
    }
    ~ArtifactTransferResponseGuard()
    {
        // Disconnecting comes first, so a late cancel cannot abort a response that has been
        // released.
        QObject::disconnect(m_connection);
        m_response->release();
    }
    // A copy would release the same response a second time.
    ArtifactTransferResponseGuard(const ArtifactTransferResponseGuard&) = delete;
    ArtifactTransferResponseGuard& operator=(const ArtifactTransferResponseGuard&) = delete;

private:
    ArtifactContentResponse* m_response;
    QMetaObject::Connection m_connection;
};

namespace {

const QString kTransferLogTag = QStringLiteral("assistant-artifact");

// A missing file counts as 0 bytes, like an empty one, so the fetch then starts from the
// beginning.
qint64 transferPartFileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

// Decides whether the body may be written at `offset`, and throws the matching error kind if not.
// Denied access and a too large body are sorted out first, so they keep their own kind on a
// resumed request too.
void checkTransferResponse(const ArtifactContentResponse& response, qint64 offset)
{
    const int status = response.status();
    const std::optional<qint64> rangeStart = response.range().start;
    if (status == 401 || status == 403)
        throw ArtifactContentException(ArtifactTransportErrorKind::expired, true);
    if (status == 413)
        throw ArtifactContentException(ArtifactTransportErrorKind::oversize, false);
    if (offset > 0) {
        // A resumed request must be answered with exactly the range asked for. With offset 4096
        // only a 206 starting at 4096 passes; a 200 would bring the file from its first byte, and
        // appending that would spoil the part. A missing range start compares unequal.
        if (status == 206 && rangeStart == offset)
            return;
        throw ArtifactContentException(ArtifactTransportErrorKind::conflict, false);
    }
    if (status == 200 || (status == 206 && rangeStart == 0))
        return;
    if (status >= 500)
        throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
    throw ArtifactContentException(ArtifactTransportErrorKind::originMissing, false);
}

} // namespace

ArtifactTransferController::ArtifactTransferController(std::shared_ptr<ArtifactAccess> access,
                                                       ActivityRegistry& activityRegistry,
                                                       std::shared_ptr<ManagedArtifactCache> cache,
                                                       ArtifactTransferContext context,
                                                       std::shared_ptr<ArtifactContentTransport> transport,
                                                       QObject* parent)
    : QObject(parent)
    , m_access(std::move(access))
    , m_registry(&activityRegistry)
    , m_cache(std::move(cache))
    , m_context(std::move(context))
    , m_transport(transport ? std::move(transport) : std::make_shared<IoArtifactContentTransport>())
{
    // The binding made here is given back once, either by purgeAndCancel or by the destructor;
    // m_bound tells whether it is still held.
    m_cache->bindScope(m_context.cacheScope());
    m_bound = true;
}

ArtifactTransferController::~ArtifactTransferController()
{
    cancelAll();
    m_transport->close();
    if (m_bound)
        m_cache->unbindScope(m_context.cacheScope());
}

// For the id "a1" the key is "a1:" followed by the purpose's name, so a preview and a download of
// the same artifact have separate flights and signals.
QString ArtifactTransferController::transferKey(const QString& artifactId, ArtifactPurpose purpose)
{
    return artifactId + u':' + artifactEnumNameText(purpose);
}

ArtifactPreviewSnapshot ArtifactTransferController::previewStateOf(const QString& artifactId) const
{
    // An id that no transfer has touched gives a default-constructed snapshot, and asking adds no
    // entry to the map.
    return m_previews.value(artifactId);
}

ArtifactDownloadSnapshot ArtifactTransferController::downloadStateOf(const QString& artifactId) const
{
    return m_downloads.value(artifactId);
}

QCoro::Task<ArtifactTransferOutcome> ArtifactTransferController::openPreview(ArtifactDescriptorV1 descriptor)
{
    // The refusal is recorded as a snapshot as well as returned, so a view that only watches
    // changed() learns of it too. No flight or signal is made.
    if (!descriptor.canPreview()) {
        const ArtifactTransportErrorKind kind = ArtifactTransportErrorKind::previewUnsupported;
        applyError(descriptor.artifactId, ArtifactPurpose::preview, kind);
        return readyTask(ArtifactTransferOutcome::failure(kind));
    }
    return startTransfer(std::move(descriptor), ArtifactPurpose::preview);
}

QCoro::Task<ArtifactTransferOutcome>
ArtifactTransferController::downloadOriginal(ArtifactDescriptorV1 descriptor)
{
    if (descriptor.canDownload() && isArtifactSize(descriptor.size))
        return startTransfer(std::move(descriptor), ArtifactPurpose::download);
    // Size decides the refusal first: one byte over kArtifactMaxBytes is oversize even when the
    // descriptor forbids downloads, while a size at or below the maximum ends as denied with the
    // kind unavailable.
    const bool oversize = descriptor.size > kArtifactMaxBytes;
    const ArtifactTransportErrorKind kind =
        oversize ? ArtifactTransportErrorKind::oversize : ArtifactTransportErrorKind::unavailable;
    setDownload(descriptor.artifactId, ArtifactDownloadSnapshot{oversize ? ArtifactDownloadPhase::oversize
                                                                         : ArtifactDownloadPhase::denied,
                                                                std::nullopt, kind, 0, std::nullopt});
    return readyTask(ArtifactTransferOutcome::failure(kind));
}

QCoro::Task<ArtifactTransferOutcome>
ArtifactTransferController::startTransfer(ArtifactDescriptorV1 descriptor, ArtifactPurpose purpose)
{
    if (m_disposed)
        return readyTask(ArtifactTransferOutcome::failure(ArtifactTransportErrorKind::unavailable));
    // Built before the descriptor is moved into the lambda below, which leaves the local one
    // without its id.
    const QString key = transferKey(descriptor.artifactId, purpose);
    std::unique_ptr<SharedFlight<ArtifactTransferOutcome>>& flight = m_flights[key];
    // The flight is made on first use and stays in the map after its run, so a later transfer of
    // the same artifact and purpose goes through the same object.
    if (!flight)
        flight = std::make_unique<SharedFlight<ArtifactTransferOutcome>>();
    return flight->run([this, descriptor = std::move(descriptor), purpose, key]() mutable {
        return runTracked(std::move(descriptor), purpose, key);
    });
}

QCoro::Task<ArtifactTransferOutcome>
ArtifactTransferController::runTracked(ArtifactDescriptorV1 descriptor, ArtifactPurpose purpose, QString key)
{
    const QPointer<ArtifactTransferController> self(this);
    // Registered before the transfer starts, so cancel and cancelAll can reach it from the first
    // wait on.
    auto signal = std::make_shared<ArtifactCancellationSignal>();
    m_signals.insert(key, signal);
    ActivityLease lease;
    if (m_registry)
        lease = m_registry->acquire(ActivitySite::artifactTransfer);

    std::optional<ArtifactTransferOutcome> outcome;
    // The error is kept rather than thrown straight on, so that the lease is closed and the signal
    // removed on success and failure alike.
    std::exception_ptr error;
    try {
        outcome = co_await runTransfer(std::move(descriptor), purpose, signal);
    } catch (...) {
        error = std::current_exception();
    }
    lease.close();
    // Removed only if the map still holds this run's signal. Taking out one that a newer run
    // stored under the same key would leave that run beyond the reach of cancel.
    if (self && m_signals.value(key) == signal)
        m_signals.remove(key);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*outcome);
}

QCoro::Task<ArtifactTransferOutcome>
ArtifactTransferController::runTransfer(ArtifactDescriptorV1 descriptor, ArtifactPurpose purpose,
                                        std::shared_ptr<ArtifactCancellationSignal> signal)
{
    const QPointer<ArtifactTransferController> self(this);
    // Copies of the members used across waits; the frame keeps access and cache alive even when
    // the controller is destroyed.
    const std::shared_ptr<ArtifactAccess> access = m_access;
    const std::shared_ptr<ManagedArtifactCache> cache = m_cache;
    const ArtifactCacheScope cacheScope = m_context.cacheScope();
    const ArtifactScope scope = m_context.scope;
    const QString artifactId = descriptor.artifactId;

    applyProgress(artifactId, purpose, 0, std::nullopt);
    // Allows one extra round. A first expired fetch resolves access again; a second one finds this
    // set and ends the transfer as expired.
    bool reResolved = false;
    for (;;) {
        std::optional<ResolveResultV1> result;
        std::optional<ArtifactTransportErrorKind> resolveError;
        try {
            result = co_await access->resolve(ArtifactResolveRequestV1{scope, artifactId, purpose});
        } catch (const ArtifactAccessException& e) {
            resolveError = e.kind();
        } catch (const std::exception&) {
            resolveError = ArtifactTransportErrorKind::unavailable;
        }
        // Checked before any of the apply or fail helpers, which write to members. The signal is
        // not consulted here: a cancel during the resolve takes effect once a fetch starts.
        if (!self)
            co_return ArtifactTransferOutcome::failure(ArtifactTransportErrorKind::unavailable);
        if (resolveError) {
            Log::w(kTransferLogTag,
                   QStringLiteral("artifact resolve failed: ") + artifactEnumNameText(*resolveError));
            co_return failTransfer(artifactId, purpose, *resolveError);
        }
        const ResolvedArtifactAccess* ready = result->ready();
        // Not an error: the outcome carries the resolve result with neither a path nor an error
        // kind, so the caller can read the state from it.
        if (ready == nullptr) {
            applyNotReady(artifactId, purpose, result->state());
            co_return ArtifactTransferOutcome{std::nullopt, result, std::nullopt};
        }
        const ResolvedArtifactAccess readyAccess = *ready;

        // A preview is bound by what the renderer registry allows for this descriptor and access,
        // a download by the fixed maximum. No limit at all means the preview is unsupported.
        const std::optional<qint64> limit =
            purpose == ArtifactPurpose::preview
                ? ArtifactRendererRegistry::previewByteLimit(descriptor, readyAccess)
                : std::optional<qint64>(kArtifactMaxBytes);
        if (!limit)
            co_return failTransfer(artifactId, purpose, ArtifactTransportErrorKind::previewUnsupported);
        // A declared length must lie between 1 and the limit, both included. With a limit of 1000,
        // 1 and 1000 pass and 1001 is refused before any byte is fetched. An absent length goes
        // on, and fetchAttempt enforces the limit while reading.
        if (readyAccess.contentLength
            && (*readyAccess.contentLength < 1 || *readyAccess.contentLength > *limit))
            co_return failTransfer(artifactId, purpose, ArtifactTransportErrorKind::oversize);

        // The content version takes in the etag, hash, representation and content type, so a file
        // cached for other content is looked up under another key.
        const ManagedArtifactCacheKey key = ManagedArtifactCacheKey::create(
            cacheScope, artifactId,
            managedArtifactContentVersion(readyAccess.etag, descriptor.sha256, readyAccess.representation,
                                          readyAccess.contentType),
            readyAccess.purpose);
        // The lookup comes after the resolve, so even a cached file is shown only once access has
        // been granted for this request.
        const std::optional<ManagedArtifactCacheEntry> hit = co_await cache->lookup(key);
        if (!self)
            co_return ArtifactTransferOutcome::failure(ArtifactTransportErrorKind::unavailable);
        if (hit && hit->size <= *limit) {
            applyReady(artifactId, purpose, *hit, readyAccess);
            co_return ArtifactTransferOutcome{hit->path, result, std::nullopt};
        }

        std::optional<ManagedArtifactCacheEntry> entry;
        std::optional<ArtifactContentException> fetchError;
        std::optional<StorageFault> storageFault;
        // Errors become values here because self has to be tested before a member is touched.
        // ArtifactContentIoError needs no handler, as fetchIntoCache turns it into an
        // ArtifactContentException.
        try {
            entry = co_await fetchIntoCache(descriptor, readyAccess, key, *limit, purpose, signal);
        } catch (const ArtifactContentException& e) {
            fetchError = e;
        } catch (const StorageError& e) {
            storageFault = e.fault();
        }
        if (!self)
            co_return ArtifactTransferOutcome::failure(ArtifactTransportErrorKind::unavailable);
        if (storageFault) {
            // The bytes came, the disk would not keep them: not the network's doing.
            Log::w(kTransferLogTag, QStringLiteral("artifact not kept: ") + storageFaultName(*storageFault));
            co_return failStorage(artifactId, purpose, *storageFault);
        }
        if (fetchError) {
            // Expired access gets a fresh resolve, but only once and not after a cancel.
            // `continue` starts the whole round again, so limit, cache key and lookup follow the
            // new access.
            if (fetchError->kind() == ArtifactTransportErrorKind::expired && !signal->isCancelled()
                && !reResolved) {
                reResolved = true;
                continue;
            }
            Log::w(kTransferLogTag,
                   QStringLiteral("artifact fetch failed: ") + artifactEnumNameText(fetchError->kind()));
            co_return failTransfer(artifactId, purpose, fetchError->kind());
        }
        // No entry and no error means that the cache gave out no write lease or the commit
        // returned no entry.
        if (!entry)
            co_return failTransfer(artifactId, purpose, ArtifactTransportErrorKind::unavailable);
        applyReady(artifactId, purpose, *entry, readyAccess);
        co_return ArtifactTransferOutcome{entry->path, result, std::nullopt};
    }
}

QCoro::Task<std::optional<ManagedArtifactCacheEntry>>
ArtifactTransferController::fetchIntoCache(ArtifactDescriptorV1 descriptor, ResolvedArtifactAccess ready,
                                           ManagedArtifactCacheKey key, qint64 limit, ArtifactPurpose purpose,
                                           std::shared_ptr<ArtifactCancellationSignal> signal)
{
    const QPointer<ArtifactTransferController> self(this);
    const std::shared_ptr<ManagedArtifactCache> cache = m_cache;
    ManagedArtifactWriteStart start = co_await cache->startWrite(key, ready.supportsRange);
    if (start.fault)
        throw StorageError(*start.fault, QStringLiteral("artifact part file not made"));
    std::optional<ManagedArtifactWriteLease> lease = std::move(start.lease);
    if (!lease)
        co_return std::nullopt;
    qint64 offset = transferPartFileSize(lease->partFile);
    // Without range support the bytes already there cannot be continued. The part is deleted and
    // its lease ended before a second write is started for the same key, which then begins at 0.
    if (offset > 0 && !ready.supportsRange) {
        QFile::remove(lease->partFile);
        cache->endWrite(*lease);
        start = co_await cache->startWrite(key, false);
        if (start.fault)
            throw StorageError(*start.fault, QStringLiteral("artifact part file not made"));
        lease = std::move(start.lease);
        if (!lease)
            co_return std::nullopt;
        offset = 0;
    }
    // A second attempt is worth it only when it can resume, so without range support there is a
    // single one.
    const int attempts = ready.supportsRange ? 2 : 1;
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= attempts;
        std::optional<ArtifactContentException> failure;
        std::optional<StorageFault> storageFault;
        bool ioFailure = false;
        try {
            // The lease is passed as a copy, and this function keeps its own to clean up with if
            // the attempt throws. On success the commit inside fetchAttempt has consumed the copy.
            co_return co_await fetchAttempt(descriptor, ready, *lease, offset, limit, purpose, signal);
        } catch (const ArtifactContentException& e) {
            failure = e;
        } catch (const ArtifactContentIoError&) {
            ioFailure = true;
        } catch (const StorageError& e) {
            storageFault = e.fault();
        }
        // A disk that would not keep the bytes will not keep them on a second try either.
        if (!self || signal->isCancelled() || last || storageFault || (failure && !failure->retriable())) {
            // Reached when no further attempt follows: the part file goes and the lease ends
            // before the error is thrown, so a later transfer does not resume from these bytes.
            QFile::remove(lease->partFile);
            cache->endWrite(*lease);
            if (storageFault)
                throw StorageError(*storageFault, QStringLiteral("artifact bytes not kept"));
            // An I/O error carries no kind of its own and is reported as unavailable. The second
            // condition also guarantees that `failure` holds a value for the throw below.
            if (ioFailure || !failure)
                throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
            throw *failure;
        }
        // Measured on disk, since the failed attempt may have added bytes. If it began at 0 and
        // left 3000, the next request starts at 3000; if it left none, the whole file is asked for
        // again.
        offset = transferPartFileSize(lease->partFile);
    }
}

QCoro::Task<std::optional<ManagedArtifactCacheEntry>> ArtifactTransferController::fetchAttempt(
    ArtifactDescriptorV1 descriptor, ResolvedArtifactAccess ready, ManagedArtifactWriteLease lease,
    qint64 offset, qint64 limit, ArtifactPurpose purpose, std::shared_ptr<ArtifactCancellationSignal> signal)
{
    const QPointer<ArtifactTransferController> self(this);
    const std::shared_ptr<ArtifactContentTransport> transport = m_transport;
    const std::shared_ptr<ManagedArtifactCache> cache = m_cache;
    // Offset 0 is passed as no offset, which asks for the whole content.
    const std::unique_ptr<ArtifactContentResponse> response =
        co_await transport->get(ready, offset > 0 ? std::optional<qint64>(offset) : std::nullopt, signal);
    const ArtifactTransferResponseGuard guard(response.get(), signal.get());
    if (!self || signal->isCancelled())
        throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
    checkTransferResponse(*response, offset);

    // The total comes from the resolved access, else from the range header, else from the body
    // length. That length counts only what is still to come, so the offset is added: offset 4000
    // and a body of 6000 give 10000. It may stay unknown.
    std::optional<qint64> total = ready.contentLength;
    if (!total)
        total = response->range().total;
    if (!total && response->contentLength())
        total = offset + *response->contentLength();
    if (total && (*total < 1 || *total > limit))
        throw ArtifactContentException(ArtifactTransportErrorKind::oversize, false);

    // Opened only after status and size have passed, so a refused response leaves the part file
    // untouched. An offset above 0 continues the file.
    StoredFileWriter part(cache->openPartForWriting(lease.partFile, offset > 0));
    if (!part.isOpen())
        throw StorageError(storageFaultOf(part.openError()), QStringLiteral("part file not writable"));
    // Counts from the offset, so limit, total and the progress shown refer to the whole file and
    // not to this response.
    qint64 received = offset;
    for (;;) {
        const std::optional<QByteArray> chunk = co_await response->nextChunk();
        if (!self || signal->isCancelled())
            throw ArtifactContentException(ArtifactTransportErrorKind::unavailable, true);
        if (!chunk)
            break;
        received += chunk->size();
        // Tested before the write, so the part never grows past the limit even when the total is
        // unknown or the server sends more than it declared.
        if (received > limit || (total && received > *total))
            throw ArtifactContentException(ArtifactTransportErrorKind::oversize, false);
        if (const DiskStep written = part.write(*chunk); !written)
            throw StorageError(*written.fault(), QStringLiteral("part file write failed"));
        applyProgress(descriptor.artifactId, purpose, received, total);
    }
    // Closed before the commit, and with its result checked, because buffered bytes may fail to
    // reach the disk only at this point.
    if (const DiskStep closed = part.close(); !closed)
        throw StorageError(*closed.fault(), QStringLiteral("part file close failed"));
    // A body that ended early must not be committed as a complete file. More than the total was
    // already refused in the loop, so here it can only be less.
    if (total && received != *total)
        throw ArtifactContentException(ArtifactTransportErrorKind::conflict, true);

    // The descriptor's hash describes the original file. Another representation consists of
    // different bytes, so it is committed without an expected hash.
    const std::optional<QString> expected = ready.representation == ArtifactRepresentation::original
                                                ? std::optional<QString>(descriptor.sha256)
                                                : std::nullopt;
    ManagedArtifactCommit committed =
        co_await cache->commitWrite(std::move(lease), expected, ready.contentType, descriptor.name);
    if (committed.fault)
        throw StorageError(*committed.fault, QStringLiteral("artifact not committed"));
    co_return std::move(committed.entry);
}

// Records the snapshot and builds the outcome from the same kind, so views and the awaiting caller
// cannot disagree.
ArtifactTransferOutcome ArtifactTransferController::failTransfer(const QString& artifactId,
                                                                 ArtifactPurpose purpose,
                                                                 ArtifactTransportErrorKind kind)
{
    applyError(artifactId, purpose, kind);
    return ArtifactTransferOutcome::failure(kind);
}

// The outcome's kind is unavailable, but storageFault is set beside it, which lets a caller tell a
// disk problem from a network one.
ArtifactTransferOutcome ArtifactTransferController::failStorage(const QString& artifactId,
                                                                ArtifactPurpose purpose, StorageFault fault)
{
    if (purpose == ArtifactPurpose::preview)
        setPreview(artifactId, ArtifactPreviewSnapshot{artifactPreviewPhaseForStorage(fault)});
    else
        setDownload(artifactId,
                    ArtifactDownloadSnapshot{.phase = ArtifactDownloadPhase::failed, .storageFault = fault});
    ArtifactTransferOutcome outcome =
        ArtifactTransferOutcome::failure(ArtifactTransportErrorKind::unavailable);
    outcome.storageFault = fault;
    return outcome;
}

// A preview under way is shown as checking, a download as downloading. A total of none means the
// full size is not known yet.
void ArtifactTransferController::applyProgress(const QString& artifactId, ArtifactPurpose purpose,
                                               qint64 received, std::optional<qint64> total)
{
    if (purpose == ArtifactPurpose::preview)
        setPreview(artifactId,
                   ArtifactPreviewSnapshot{ArtifactPreviewPhase::checking, std::nullopt, std::nullopt,
                                           received, total, std::nullopt, std::nullopt});
    else
        setDownload(artifactId, ArtifactDownloadSnapshot{ArtifactDownloadPhase::downloading, std::nullopt,
                                                         std::nullopt, received, total});
}

void ArtifactTransferController::applyReady(const QString& artifactId, ArtifactPurpose purpose,
                                            const ManagedArtifactCacheEntry& entry,
                                            const ResolvedArtifactAccess& ready)
{
    // The phase tells the view whether it has the original file or a converted representation.
    // Received and total are both the entry's size, so a cache hit also reads as complete.
    if (purpose == ArtifactPurpose::preview) {
        const ArtifactPreviewPhase phase = ready.representation == ArtifactRepresentation::original
                                               ? ArtifactPreviewPhase::directReady
                                               : ArtifactPreviewPhase::previewReady;
        setPreview(artifactId, ArtifactPreviewSnapshot{phase, entry.path, std::nullopt, entry.size,
                                                       entry.size, ready.contentType, ready.representation});
    } else {
        setDownload(artifactId, ArtifactDownloadSnapshot{ArtifactDownloadPhase::ready, entry.path,
                                                         std::nullopt, entry.size, entry.size});
    }
}

void ArtifactTransferController::applyError(const QString& artifactId, ArtifactPurpose purpose,
                                            ArtifactTransportErrorKind kind)
{
    if (purpose == ArtifactPurpose::preview)
        setPreview(artifactId, ArtifactPreviewSnapshot{artifactPreviewPhaseForError(kind), std::nullopt, kind,
                                                       0, std::nullopt, std::nullopt, std::nullopt});
    else
        setDownload(artifactId, ArtifactDownloadSnapshot{artifactDownloadPhaseForError(kind), std::nullopt,
                                                         kind, 0, std::nullopt});
}

void ArtifactTransferController::applyNotReady(const QString& artifactId, ArtifactPurpose purpose,
                                               ArtifactResolveState state)
{
    // A preview gets a phase of its own for the resolve state; a download is marked failed
    // whatever the state was.
    if (purpose == ArtifactPurpose::preview)
        setPreview(artifactId, ArtifactPreviewSnapshot{artifactPreviewPhaseForState(state)});
    else
        setDownload(artifactId, ArtifactDownloadSnapshot{ArtifactDownloadPhase::failed});
}

void ArtifactTransferController::setPreview(const QString& artifactId, ArtifactPreviewSnapshot snapshot)
{
    // The map is updated before the signal, so a slot that reads the snapshot gets the new one.
    // After dispose changes are still recorded but no longer announced.
    m_previews.insert(artifactId, std::move(snapshot));
    if (!m_disposed)
        Q_EMIT changed();
}

void ArtifactTransferController::setDownload(const QString& artifactId, ArtifactDownloadSnapshot snapshot)
{
    m_downloads.insert(artifactId, std::move(snapshot));
    if (!m_disposed)
        Q_EMIT changed();
}

void ArtifactTransferController::cancel(const QString& artifactId)
{
    // Looks up the preview key only, so a download of the same artifact keeps running. With no
    // preview in progress the map gives null and nothing happens.
    if (const std::shared_ptr<ArtifactCancellationSignal> signal =
            m_signals.value(transferKey(artifactId, ArtifactPurpose::preview)))
        signal->cancel();
}

void ArtifactTransferController::cancelAll()
{
    // Works on a copy of the list: cancelling can run slots and resume transfers at once, and a
    // finishing transfer removes its entry from m_signals.
    const QList<std::shared_ptr<ArtifactCancellationSignal>> running = m_signals.values();
    for (const std::shared_ptr<ArtifactCancellationSignal>& signal : running)
        signal->cancel();
}

QCoro::Task<void> ArtifactTransferController::purgeAndCancel()
{
    cancelAll();
    const std::shared_ptr<ManagedArtifactCache> cache = m_cache;
    const ArtifactCacheScope scope = m_context.cacheScope();
    // m_bound is cleared before the wait, so neither a second call nor the destructor gives the
    // binding back again. If it was already given back, the scope is purged only when nobody else
    // is bound to it, which spares another controller's files.
    if (m_bound) {
        m_bound = false;
        co_await cache->releaseScope(scope);
    } else if (cache->bindingCount(scope) == 0) {
        co_await cache->purgeManagedCache(scope);
    }
}

// Stops transfers and makes startTransfer refuse new ones, but does not touch the cache binding;
// purgeAndCancel or the destructor sees to that. Snapshots stay readable.
void ArtifactTransferController::dispose()
{
    if (m_disposed)
        return;
    cancelAll();
    m_transport->close();
    m_disposed = true;
}

} // namespace vandrel
