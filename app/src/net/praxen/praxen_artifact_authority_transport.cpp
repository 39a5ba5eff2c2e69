/*
 * Turns artifact operations into commands on a Praxen Hub connection. Each request becomes JSON,
 * command() sends it over the connection that transportForUse() provides, and the answer is parsed
 * into its result type. The connection is made on first use and then shared through the State,
 * which the coroutines hold by value. File bytes take another way, through the byte transport.
 * close() is final and lets go of both.
 */
#include "net/praxen/praxen_artifact_authority_transport.h"

#include "base/log/log.h"

#include <utility>

namespace vandrel {

namespace {

const QString kPraxenArtifactLogTag = QStringLiteral("assistant-artifact");

} // namespace

// Shared by the object and its running coroutines, so a command can finish after the object is
// gone.
struct PraxenArtifactAuthorityTransport::State {
    // May be empty, which transportForUse() treats like a loader that found no connection.
    PraxenArtifactHubLoader loader;
    std::shared_ptr<IoArtifactUploadByteTransport> byteTransport;
    // Null until the first command has made a connection, and null again after close().
    std::shared_ptr<PraxenArtifactHubChannel> hub;
    bool closed = false;
};

PraxenArtifactAuthorityTransport::PraxenArtifactAuthorityTransport(
    PraxenArtifactHubLoader loader, std::shared_ptr<IoArtifactUploadByteTransport> byteTransport)
    : m_state(std::make_shared<State>())
{
    m_state->loader = std::move(loader);
    // Never null after this, so uploadBytes() and close() use it without a check.
    m_state->byteTransport =
        byteTransport ? std::move(byteTransport) : std::make_shared<IoArtifactUploadByteTransport>();
}

bool PraxenArtifactAuthorityTransport::isClosed() const { return m_state->closed; }

QCoro::Task<std::shared_ptr<PraxenArtifactHubChannel>>
PraxenArtifactAuthorityTransport::transportForUse(std::shared_ptr<State> state)
{
    if (state->closed)
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    // Copies: QCoro moves from whatever lvalue is returned.
    if (state->hub)
        co_return std::shared_ptr<PraxenArtifactHubChannel>(state->hub);
    std::shared_ptr<PraxenArtifactHubChannel> loaded;
    // Other commands and close() can run during this wait, so both `closed` and `hub` are looked
    // at again after it.
    if (state->loader)
        loaded = co_await state->loader(false);
    // Nothing was stored, so the next command calls the loader anew; that is why this failure is
    // marked retriable, unlike the one for a closed transport.
    if (!loaded) {
        Log::w(kPraxenArtifactLogTag, QStringLiteral("no hub connection for artifacts"));
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, true);
    }
    if (state->closed) {
        // Closed while the connection was being made: it belongs to nobody now.
        co_await loaded->close();
        throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    }
    // Two commands can both find no connection and load one each. The first to come back stores
    // its own; the later one closes what it loaded and continues with the stored one, so all
    // commands use the same connection.
    if (!state->hub)
        state->hub = std::move(loaded);
    else
        co_await loaded->close();
    co_return std::shared_ptr<PraxenArtifactHubChannel>(state->hub);
}

QCoro::Task<Json> PraxenArtifactAuthorityTransport::command(std::shared_ptr<State> state, QString kind,
                                                            Json payload)
{
    // The local pointer keeps the connection object alive during the request, even if close()
    // removes it from the state meanwhile.
    const std::shared_ptr<PraxenArtifactHubChannel> hub = co_await transportForUse(state);
    // `kind` is not moved, because the log line for a refusal still needs it.
    const ArtifactHubCommandResult result = co_await hub->request(kind, std::move(payload));
    if (result.ok)
        co_return artifactHubCommandData(result);
    // A refusal that carries no code is mapped as an empty one. The resulting kind also decides
    // whether the caller may try again.
    const ArtifactTransportErrorKind errorKind =
        artifactTransportErrorFromCode(result.errorCode.value_or(QString()));
    Log::w(kPraxenArtifactLogTag, kind + QStringLiteral(" refused: ") + artifactEnumNameText(errorKind));
    throw ArtifactAccessException(errorKind, isArtifactHubRetriableKind(errorKind));
}

QCoro::Task<std::optional<qint64>> PraxenArtifactAuthorityTransport::negotiateArtifactContract()
{
    return negotiateStep(m_state);
}

QCoro::Task<std::optional<qint64>>
PraxenArtifactAuthorityTransport::negotiateStep(std::shared_ptr<State> state)
{
    // The status command takes no parameters and serves as the negotiation. Being an ordinary
    // command, it also makes the hub connection if there is none yet.
    const Json data = co_await command(state, kStatusRequest, Json::object());
    // An answer without a revision is no failure at this level; PraxenArtifactAccess::negotiate()
    // turns the empty value into upgradeRequired.
    co_return artifactContractRevisionOf(data);
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
PraxenArtifactAuthorityTransport::prepareUpload(ArtifactUploadPrepareRequestV1 request)
{
    // Converted to JSON before the coroutine starts, so the step needs only the state and the
    // payload.
    return prepareStep(m_state, request.toJson());
}

QCoro::Task<ArtifactUploadPrepareResponseV1>
PraxenArtifactAuthorityTransport::prepareStep(std::shared_ptr<State> state, Json payload)
{
    const Json data = co_await command(state, kUploadPrepare, std::move(payload));
    co_return ArtifactUploadPrepareResponseV1::fromJson(data);
}

QCoro::Task<void> PraxenArtifactAuthorityTransport::uploadBytes(ArtifactUploadBytesRequest request)
{
    // Sends no hub command: the request already carries the hub's answer to the preparation in
    // `prepared`, and the byte transport takes it from there.
    return m_state->byteTransport->put(std::move(request));
}

QCoro::Task<ArtifactDescriptorV1>
PraxenArtifactAuthorityTransport::finalizeUpload(ArtifactUploadFinalizeRequestV1 request)
{
    return finalizeStep(m_state, request.toJson());
}

QCoro::Task<ArtifactDescriptorV1> PraxenArtifactAuthorityTransport::finalizeStep(std::shared_ptr<State> state,
                                                                                 Json payload)
{
    const Json data = co_await command(state, kUploadFinalize, std::move(payload));
    co_return ArtifactDescriptorV1::fromJson(data);
}

QCoro::Task<ResolveResultV1> PraxenArtifactAuthorityTransport::resolve(ArtifactResolveRequestV1 request)
{
    return resolveStep(m_state, request.toJson());
}

QCoro::Task<ResolveResultV1> PraxenArtifactAuthorityTransport::resolveStep(std::shared_ptr<State> state,
                                                                           Json payload)
{
    const Json data = co_await command(state, kResolve, std::move(payload));
    co_return ResolveResultV1::fromJson(data);
}

QCoro::Task<void> PraxenArtifactAuthorityTransport::discardDraftUpload()
{
    // The hub offers no discard through this class, so the call fails for good. The co_return
    // below is never reached, but it makes this function a coroutine, so the exception arrives
    // when the task is awaited and not at the call.
    throw ArtifactAccessException(ArtifactTransportErrorKind::unavailable, false);
    co_return;
}

QCoro::Task<> PraxenArtifactAuthorityTransport::close()
{
    // A second close has nothing left to release; the null pointer gives a task that simply
    // completes.
    if (m_state->closed)
        return closeStep(nullptr);
    // The flag is set and the connection detached before this function returns, not when the task
    // is awaited. A command still loading its connection sees the flag on resuming and closes that
    // connection itself.
    m_state->closed = true;
    std::shared_ptr<PraxenArtifactHubChannel> hub = std::move(m_state->hub);
    m_state->hub.reset();
    m_state->byteTransport->close();
    return closeStep(std::move(hub));
}

// Owns the connection through its parameter, since the state no longer refers to it while it
// closes.
QCoro::Task<> PraxenArtifactAuthorityTransport::closeStep(std::shared_ptr<PraxenArtifactHubChannel> hub)
{
    if (hub)
        co_await hub->close();
}

} // namespace vandrel
