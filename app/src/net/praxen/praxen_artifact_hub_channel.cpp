/*
 * Wraps a hub client transport as the channel the artifact authority talks to. A loader call
 * yields a transport handle, which one channel then holds; commands and close go straight to that
 * transport, and each result is moved field by field into the artifact side's own type. The
 * coroutines here take what they need by value, so none of them reads the channel or the loader's
 * closure after a wait. The last function joins loader, authority transport and access into one
 * object.
 */
#include "net/praxen/praxen_artifact_hub_channel.h"

#include <utility>

namespace vandrel {

namespace {

QCoro::Task<std::shared_ptr<PraxenArtifactHubChannel>>
loadPraxenArtifactHubChannel(PraxenHubTransportLoader loader, bool forceRefresh)
{
    PraxenHubTransportHandle transport;
    if (loader)
        transport = co_await loader(forceRefresh);
    // A missing loader and a loader that finds no credential end the same way, as an empty channel
    // pointer instead of an exception.
    if (!transport)
        co_return std::shared_ptr<PraxenArtifactHubChannel>();
    co_return std::make_shared<PraxenHubArtifactChannel>(std::move(transport));
}

} // namespace

PraxenHubArtifactChannel::PraxenHubArtifactChannel(PraxenHubTransportHandle transport)
    : m_transport(std::move(transport))
{
}

QCoro::Task<ArtifactHubCommandResult> PraxenHubArtifactChannel::request(QString kind, Json payload)
{
    // The handle travels with the call: the channel may be let go while the command waits.
    return forward(m_transport, std::move(kind), std::move(payload));
}

QCoro::Task<ArtifactHubCommandResult> PraxenHubArtifactChannel::forward(PraxenHubTransportHandle transport,
                                                                        QString kind, Json payload)
{
    PraxenHubCommandResult result = co_await transport->request(std::move(kind), std::move(payload));
    co_return ArtifactHubCommandResult{
        .ok = result.ok, .errorCode = std::move(result.errorCode), .data = std::move(result.data)};
}

QCoro::Task<> PraxenHubArtifactChannel::close() { return closeTransport(m_transport); }

QCoro::Task<> PraxenHubArtifactChannel::closeTransport(PraxenHubTransportHandle transport)
{
    co_await transport->close();
}

PraxenArtifactHubLoader praxenArtifactHubLoader(PraxenHubTransportLoader loader)
{
    // The call copies the captured loader into the coroutine's own parameter, so this closure may
    // go while a load still waits.
    return [loader = std::move(loader)](bool forceRefresh) {
        return loadPraxenArtifactHubChannel(loader, forceRefresh);
    };
}

std::shared_ptr<PraxenArtifactAccess>
makePraxenArtifactAccess(PraxenHubTransportLoader loader,
                         std::shared_ptr<IoArtifactUploadByteTransport> byteTransport)
{
    return std::make_shared<PraxenArtifactAccess>(std::make_shared<PraxenArtifactAuthorityTransport>(
        praxenArtifactHubLoader(std::move(loader)), std::move(byteTransport)));
}

} // namespace vandrel
