/*
 * Carries artifact operations to a provider's service, or refuses them when the provider has none
 * or its session has passed. A refusing access fails each resolve, upload step and discard inside
 * the returned task, so callers meet the failure on co_await, as with a real service. The guarded
 * access wraps an inner access and sends operations through one routine: check the session, await
 * the inner task, check again, hand over the result. Contract values are validated before a
 * snapshot is built, and a cancel is a flag plus one signal for whoever is transferring.
 */
#include "net/artifact/artifact_access.h"

namespace vandrel {

namespace {

// The co_return after each call to this is never reached, but it makes the caller a coroutine.
// Without it the exception would leave the plain call instead of being kept in the task until it
// is awaited.
[[noreturn]] void throwUpgradeRequired()
{
    throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
}

} // namespace

// The text goes into what() as UTF-8, which is why toString() can decode it back with fromUtf8 and
// needs no stored copy.
ArtifactAccessException::ArtifactAccessException(ArtifactTransportErrorKind kind, bool retriable)
    : std::runtime_error(
        QStringLiteral("ArtifactAccessException(kind: %1, retriable: %2)")
            .arg(artifactEnumDebugText(kind), retriable ? QLatin1String("true") : QLatin1String("false"))
            .toStdString())
    , m_kind(kind)
    , m_retriable(retriable)
{
}

QString ArtifactAccessException::toString() const { return QString::fromUtf8(what()); }

ArtifactContractSnapshot ArtifactContractSnapshot::create(std::optional<qint64> revision,
                                                          std::optional<qint64> maxUploadBytes)
{
    // Absent values skip their checks, so a service that reports neither passes. A revision of 0
    // is refused, 1 is accepted. A limit without a revision also passes, but canUpload() stays
    // false for it.
    if (revision && *revision < 1)
        throw ArtifactFormatException::invalid(QStringLiteral("contract_revision"));
    if (maxUploadBytes && !isArtifactSize(*maxUploadBytes))
        throw ArtifactFormatException::invalid(QStringLiteral("max_bytes"));
    return ArtifactContractSnapshot{revision, maxUploadBytes};
}

const ArtifactContractSnapshot& ArtifactContractSnapshot::empty()
{
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // for callers.
    static const ArtifactContractSnapshot none;
    return none;
}

void ArtifactCancellationSignal::cancel()
{
    if (m_cancelled)
        return;
    // The flag is set before the signal goes out: a slot that asks isCancelled() already reads
    // true, and one that calls cancel() again returns at once instead of emitting a second time.
    m_cancelled = true;
    Q_EMIT cancelled();
}

// --- the access of providers without an artifact service ------------------------------------

QCoro::Task<void> ArtifactAccess::prepare() { co_return; }

std::shared_ptr<UnavailableArtifactAccess> UnavailableArtifactAccess::instance()
{
    static const std::shared_ptr<UnavailableArtifactAccess> shared =
        std::make_shared<UnavailableArtifactAccess>();
    return shared;
}

QCoro::Task<ResolveResultV1> UnavailableArtifactAccess::resolve(ArtifactResolveRequestV1)
{
    throwUpgradeRequired();
    co_return ResolveResultV1{};
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
UnavailableArtifactAccess::prepareUpload(ArtifactUploadPrepareRequestV1)
{
    throwUpgradeRequired();
    co_return ArtifactUploadPrepareResponseV1{};
}

QCoro::Task<void> UnavailableArtifactAccess::uploadBytes(ArtifactUploadBytesRequest)
{
    // Unreachable through the intended order (a prepare must succeed first); refused alike.
    throwUpgradeRequired();
    co_return;
}

QCoro::Task<ArtifactDescriptorV1> UnavailableArtifactAccess::finalizeUpload(ArtifactUploadFinalizeRequestV1)
{
    throwUpgradeRequired();
    co_return ArtifactDescriptorV1{};
}

QCoro::Task<void> UnavailableArtifactAccess::discardDraftUpload()
{
    throwUpgradeRequired();
    co_return;
}

// Nothing is held, so one holder closing the shared instance changes nothing for the others.
QCoro::Task<void> UnavailableArtifactAccess::close() { co_return; }

// --- the session-guarded access -------------------------------------------------------------

SessionGuardedArtifactAccess::SessionGuardedArtifactAccess(std::shared_ptr<ArtifactAccess> inner,
                                                           SessionCheck sessionCheck)
    : m_inner(std::move(inner))
    , m_sessionCheck(std::move(sessionCheck))
{
}

// An empty check counts as a stale session. Calling an empty std::function would raise
// std::bad_function_call, which callers of an access do not expect.
void SessionGuardedArtifactAccess::checkLease(const SessionCheck& check)
{
    if (!check || !check())
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
}

// The check and the start travel as parameters: the coroutine owns its copies, so neither the
// guard nor the caller's request needs to outlive the operation.
template <typename T> QCoro::Task<T> SessionGuardedArtifactAccess::guarded(SessionCheck check, Start<T> start)
{
    checkLease(check);
    T result = co_await start();
    // The session may have changed while the inner operation was suspended. The result is then
    // dropped and the caller gets unavailable, so data of an old session does not reach the new
    // one. When the inner operation throws, this line is skipped and its own exception goes on.
    checkLease(check);
    co_return result;
}

QCoro::Task<void> SessionGuardedArtifactAccess::guardedVoid(SessionCheck check, Start<void> start)
{
    checkLease(check);
    co_await start();
    checkLease(check);
}

ArtifactContractSnapshot SessionGuardedArtifactAccess::contract() const
{
    // Not a coroutine, so a stale session throws here directly, before any task exists.
    checkLease(m_sessionCheck);
    return m_inner->contract();
}

QCoro::Task<void> SessionGuardedArtifactAccess::prepare()
{
    // A stale session's transport must not be opened again just to learn what it offers.
    if (!m_sessionCheck || !m_sessionCheck())
        return ArtifactAccess::prepare();
    // Handed on without a second check, unlike the guarded operations, so a session that goes
    // stale meanwhile adds no failure here.
    return m_inner->prepare();
}

QCoro::Task<ResolveResultV1> SessionGuardedArtifactAccess::resolve(ArtifactResolveRequestV1 request)
{
    // Plain lambdas, not coroutines: each only starts the inner operation with its own copies.
    return guarded<ResolveResultV1>(m_sessionCheck, [inner = m_inner, request = std::move(request)]() {
        // The captured m_inner keeps the inner access alive until the operation ends, even if the
        // guard is destroyed first.
        return inner->resolve(request);
    });
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
SessionGuardedArtifactAccess::prepareUpload(ArtifactUploadPrepareRequestV1 request)
{
    return guarded<ArtifactUploadPrepareResponseV1>(
        m_sessionCheck,
        [inner = m_inner, request = std::move(request)]() { return inner->prepareUpload(request); });
}

QCoro::Task<void> SessionGuardedArtifactAccess::uploadBytes(ArtifactUploadBytesRequest request)
{
    // Copying the request copies shared pointers: the stream and the cancel signal remain the
    // caller's own objects, so a later cancel() still reaches the running upload.
    return guardedVoid(m_sessionCheck, [inner = m_inner, request = std::move(request)]() {
        return inner->uploadBytes(request);
    });
}

QCoro::Task<ArtifactDescriptorV1>
SessionGuardedArtifactAccess::finalizeUpload(ArtifactUploadFinalizeRequestV1 request)
{
    return guarded<ArtifactDescriptorV1>(m_sessionCheck, [inner = m_inner, request = std::move(request)]() {
        return inner->finalizeUpload(request);
    });
}

QCoro::Task<void> SessionGuardedArtifactAccess::discardDraftUpload()
{
    return guardedVoid(m_sessionCheck, [inner = m_inner]() { return inner->discardDraftUpload(); });
}

// m_inner is kept after closing, so a later operation still reaches the inner access, which
// decides how to answer.
QCoro::Task<void> SessionGuardedArtifactAccess::close() { return m_inner->close(); }

} // namespace vandrel
