/*
 * Puts two gates in front of the artifact authority. PraxenArtifactAccess first obtains a
 * negotiated contract through ready(), then passes the operation to the one
 * StrictProviderArtifactAccess it keeps, which checks revision and size before calling the
 * authority. An upload runs as prepareUpload(), uploadBytes(), finalizeUpload(), and the limit
 * granted by the first step governs the later ones. Both classes keep their data in a shared State
 * that their coroutines hold by value, so a running operation outlives the access object.
 */
#include "net/praxen/praxen_artifact_access.h"

#include <utility>

namespace vandrel {

// --- the contract-enforcing access -------------------------------------------------------------

StrictProviderArtifactAccess::StrictProviderArtifactAccess(
    ArtifactContractSnapshot contract, std::shared_ptr<PraxenArtifactAuthorityTransport> authority)
    : m_state(
        std::make_shared<State>(State{.contract = std::move(contract), .authority = std::move(authority)}))
{
}

// A contract without revision or limit cannot upload at all and asks for an upgrade; only then is
// the size compared. The limit itself is still allowed: with a limit of 1000, a size of 1000
// passes and 1001 is oversize. The `false` marks the failure as not retriable.
void StrictProviderArtifactAccess::ensureUploadAllowed(const ArtifactContractSnapshot& contract, qint64 size)
{
    if (!contract.revision || !contract.maxUploadBytes)
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
    if (size > *contract.maxUploadBytes)
        throw ArtifactAccessException(ArtifactTransportErrorKind::oversize, false);
}

void StrictProviderArtifactAccess::ensureReadAllowed(const ArtifactContractSnapshot& contract)
{
    if (!contract.revision)
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
}

QCoro::Task<ResolveResultV1> StrictProviderArtifactAccess::resolve(ArtifactResolveRequestV1 request)
{
    // This is a plain function, so a refusal leaves the call itself and not the awaited task.
    // PraxenArtifactAccess calls it from within a coroutine, where both end up as a failure of
    // that coroutine's task.
    ensureReadAllowed(m_state->contract);
    return m_state->authority->resolve(std::move(request));
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
StrictProviderArtifactAccess::prepareUpload(ArtifactUploadPrepareRequestV1 request)
{
    // Checked against the limit in force now, so a size that is too large is refused without
    // asking the hub.
    ensureUploadAllowed(m_state->contract, request.expectedSize);
    return prepareStep(m_state, std::move(request));
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
StrictProviderArtifactAccess::prepareStep(std::shared_ptr<State> state,
                                          ArtifactUploadPrepareRequestV1 request)
{
    // Saved first, because the request is moved into the call on the next line and the size is
    // needed to judge the answer.
    const qint64 expectedSize = request.expectedSize;
    ArtifactUploadPrepareResponseV1 response = co_await state->authority->prepareUpload(std::move(request));
    // The grant must cover the announced size and stay within kArtifactMaxBytes. For an expected
    // size of 500, a grant of 400 is refused and one of 800 accepted; after that a preparation for
    // 900 fails in ensureUploadAllowed(). A refused grant leaves the contract as it was.
    if (response.maxBytes > kArtifactMaxBytes || response.maxBytes < expectedSize)
        throw ArtifactAccessException(ArtifactTransportErrorKind::oversize, false);
    // Replaced whole, so the next size check sees what the hub granted last.
    state->contract = ArtifactContractSnapshot::create(state->contract.revision, response.maxBytes);
    co_return response;
}

QCoro::Task<void> StrictProviderArtifactAccess::uploadBytes(ArtifactUploadBytesRequest request)
{
    ensureUploadAllowed(m_state->contract, request.size);
    // The contract holds the latest grant, while `request.prepared` holds the one for this upload.
    // The two differ when another preparation came in between, so both must cover the size.
    if (request.prepared.maxBytes < request.size)
        throw ArtifactAccessException(ArtifactTransportErrorKind::oversize, false);
    return m_state->authority->uploadBytes(std::move(request));
}

QCoro::Task<ArtifactDescriptorV1>
StrictProviderArtifactAccess::finalizeUpload(ArtifactUploadFinalizeRequestV1 request)
{
    // The request is not measured here. The size of 1 stands for "any upload", so the check asks
    // for a revision and a limit of at least one byte.
    ensureUploadAllowed(m_state->contract, 1);
    return m_state->authority->finalizeUpload(std::move(request));
}

QCoro::Task<void> StrictProviderArtifactAccess::discardDraftUpload()
{
    ensureReadAllowed(m_state->contract);
    return m_state->authority->discardDraftUpload();
}

QCoro::Task<void> StrictProviderArtifactAccess::close() { co_return; }

// --- the negotiating access --------------------------------------------------------------------

PraxenArtifactAccess::PraxenArtifactAccess(std::shared_ptr<PraxenArtifactAuthorityTransport> authority)
    : m_state(std::make_shared<State>())
{
    m_state->authority = std::move(authority);
}

ArtifactContractSnapshot PraxenArtifactAccess::contract() const
{
    // Closing does not clear the strict access, so a contract negotiated earlier is still reported
    // afterwards.
    return m_state->strict ? m_state->strict->contract() : ArtifactContractSnapshot::empty();
}

QCoro::Task<std::shared_ptr<StrictProviderArtifactAccess>>
PraxenArtifactAccess::ready(std::shared_ptr<State> state)
{
    // Must come before the look at `strict`, which stays set after close() and would otherwise
    // keep admitting operations.
    if (state->closed)
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    // A copy: QCoro moves from whatever lvalue is returned.
    if (state->strict)
        co_return std::shared_ptr<StrictProviderArtifactAccess>(state->strict);
    // Every operation waits for the one negotiation in flight; a failed one leaves the slot
    // empty for the next operation to try again.
    co_return co_await state->negotiation.run(negotiationStarter(state));
}

std::function<QCoro::Task<std::shared_ptr<StrictProviderArtifactAccess>>()>
PraxenArtifactAccess::negotiationStarter(std::shared_ptr<State> state)
{
    // The lambda is no coroutine: it passes a copy of `state` as a parameter, which the coroutine
    // negotiate() keeps for itself. Nothing then depends on how long the lambda lives.
    return [state = std::move(state)]() { return negotiate(state); };
}

QCoro::Task<std::shared_ptr<StrictProviderArtifactAccess>>
PraxenArtifactAccess::negotiate(std::shared_ptr<State> state)
{
    const std::optional<qint64> revision = co_await state->authority->negotiateArtifactContract();
    if (!revision)
        throw ArtifactAccessException(ArtifactTransportErrorKind::upgradeRequired, false);
    // Looked at again because close() may have run while the hub was answering. Without this, a
    // closed access would still take on a new contract.
    if (state->closed)
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    // The negotiation yields a revision but no size, so the limit starts at kArtifactMaxBytes
    // until the first preparation replaces it.
    auto strict = std::make_shared<StrictProviderArtifactAccess>(
        ArtifactContractSnapshot::create(*revision, kArtifactMaxBytes), state->authority);
    // Stored before the task completes, so operations that start later find it in ready() and skip
    // the negotiation. The local copy is what the return may move from, leaving the stored pointer
    // intact.
    state->strict = strict;
    co_return strict;
}

QCoro::Task<void> PraxenArtifactAccess::prepare() { return prepareContract(m_state); }

QCoro::Task<void> PraxenArtifactAccess::prepareContract(std::shared_ptr<State> state)
{
    // A closed access is passed over silently here, whereas ready() would throw.
    if (state->closed || state->strict)
        co_return;
    try {
        // The result is not needed: negotiate() has already stored it in the state.
        co_await ready(state);
    } catch (const std::exception&) {
        // Nothing negotiated: the access keeps offering nothing until a later try succeeds, and
        // the operation that needs the contract reports the failure in its own terms.
    }
}

QCoro::Task<ResolveResultV1> PraxenArtifactAccess::resolve(ArtifactResolveRequestV1 request)
{
    // The public operations only hand a copy of `m_state` to a static coroutine, which never
    // touches the object itself.
    return resolveStep(m_state, std::move(request));
}

QCoro::Task<ResolveResultV1> PraxenArtifactAccess::resolveStep(std::shared_ptr<State> state,
                                                               ArtifactResolveRequestV1 request)
{
    const auto strict = co_await ready(state);
    co_return co_await strict->resolve(std::move(request));
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
PraxenArtifactAccess::prepareUpload(ArtifactUploadPrepareRequestV1 request)
{
    return prepareStep(m_state, std::move(request));
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
PraxenArtifactAccess::prepareStep(std::shared_ptr<State> state, ArtifactUploadPrepareRequestV1 request)
{
    const auto strict = co_await ready(state);
    // All operations share the same strict access, which is how the limit granted here reaches the
    // uploadBytes() that follows.
    co_return co_await strict->prepareUpload(std::move(request));
}

QCoro::Task<void> PraxenArtifactAccess::uploadBytes(ArtifactUploadBytesRequest request)
{
    return uploadStep(m_state, std::move(request));
}

QCoro::Task<void> PraxenArtifactAccess::uploadStep(std::shared_ptr<State> state,
                                                   ArtifactUploadBytesRequest request)
{
    // Asked again in every step, so an access closed between preparing and sending refuses the
    // bytes.
    const auto strict = co_await ready(state);
    co_await strict->uploadBytes(std::move(request));
}

QCoro::Task<ArtifactDescriptorV1>
PraxenArtifactAccess::finalizeUpload(ArtifactUploadFinalizeRequestV1 request)
{
    return finalizeStep(m_state, std::move(request));
}

QCoro::Task<ArtifactDescriptorV1> PraxenArtifactAccess::finalizeStep(std::shared_ptr<State> state,
                                                                     ArtifactUploadFinalizeRequestV1 request)
{
    const auto strict = co_await ready(state);
    co_return co_await strict->finalizeUpload(std::move(request));
}

QCoro::Task<void> PraxenArtifactAccess::discardDraftUpload() { return discardStep(m_state); }

QCoro::Task<void> PraxenArtifactAccess::discardStep(std::shared_ptr<State> state)
{
    const auto strict = co_await ready(state);
    co_await strict->discardDraftUpload();
}

QCoro::Task<void> PraxenArtifactAccess::close()
{
    // A repeated close gives a task that does nothing and leaves the authority alone. The state is
    // a parameter and not a capture, since a coroutine keeps its parameters but not the lambda's
    // captures.
    if (m_state->closed)
        return [](std::shared_ptr<State>) -> QCoro::Task<void> { co_return; }(m_state);
    // Set before the authority is told to close: new operations are refused from here on, and a
    // negotiation in flight sees the flag when it resumes.
    m_state->closed = true;
    return m_state->authority->close();
}

} // namespace vandrel
