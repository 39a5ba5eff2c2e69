// The commands of the Praxen Hub client and the frames that answer them: each command waits,
// under its own time-out, for the result that carries its correlation id. Every inbound frame
// is decoded strictly; one the client cannot make sense of ends the connection.

#include "net/praxen/praxen_hub_client.h"

#include "base/errors.h"
#include "base/log/log.h"
#include "net/websocket/web_socket_client.h"
#include "records/im/im_errors.h"

namespace vandrel {

namespace {

const QString kPraxenHubFramesTag = QStringLiteral("praxen-hub");

} // namespace

// The generated correlation id, not a fixed one, is used here, so several of these commands can
// wait side by side.
QCoro::Task<PraxenHubCommandResult> PraxenHubClient::request(QString kind, Json payload)
{
    return requestWithin(std::move(kind), std::move(payload), kRequestTimeout);
}

// Sends one command and suspends until its shot is completed by the matching result, the deadline
// or failPending(). The argument checks come before the connection is touched, so a refused
// command sends nothing. The time-out covers only the wait for the answer: the timer starts after
// the connection is up and the frame is handed over.
QCoro::Task<PraxenHubCommandResult> PraxenHubClient::requestWithin(QString kind, Json payload,
                                                                   std::chrono::milliseconds timeout,
                                                                   std::optional<QString> fixedCorrelationId)
{
    if (!isPraxenHubCommandKind(kind))
        throw ArgumentError(QStringLiteral("kind"), QStringLiteral("unsupported Praxen Hub kind"));
    if (payload.is_object() && payload.contains("staff_id"))
        throw ArgumentError(QStringLiteral("payload"),
                            QStringLiteral("dynamic clients must not self-assert staff_id"));
    if (timeout.count() <= 0)
        throw ArgumentError(QStringLiteral("timeout"), QStringLiteral("must be positive"));

    // The client can be destroyed while this coroutine is suspended, so members may be used after
    // an await only once this pointer has been checked.
    QPointer<PraxenHubClient> self(this);
    co_await ensureConnected();
    if (!self)
        throw PraxenHubClientException(PraxenHubClientFailure::closed);
    throwIfTerminal();

    // The clock value is in milliseconds and is scaled by 1000; the counter tells apart commands
    // made within the same millisecond.
    const QString corrId =
        fixedCorrelationId
            ? *fixedCorrelationId
            : praxenHubCommandCorrelationId(Clock::instance().nowMs() * 1000, m_correlationCounter++);
    // Answers are matched by id alone, so a second command under an id still waiting is refused.
    // This can happen with a fixed id, which is the same on each use.
    if (pendingIndex(corrId) >= 0)
        throw PraxenHubClientException(PraxenHubClientFailure::unavailable);
    auto shot = std::make_shared<PraxenHubOneShot>();
    // The entry is listed before the frame is sent, so that an answer or a connection failure
    // finds it from the first moment on.
    m_pending.append(Pending{corrId, kind, shot});
    try {
        m_sequence += 1;
        send(praxenHubCommandEnvelope(kind, corrId, m_sequence, nowSeconds(), payload));
    } catch (...) {
        // The shot is compared as well as the id, because a fixed id may by now belong to a later
        // command whose entry must stay.
        if (const qsizetype index = pendingIndex(corrId); index >= 0 && m_pending.at(index).shot == shot)
            m_pending.removeAt(index);
        throw;
    }

    std::unique_ptr<Timer> deadline = Clock::instance().createTimer();
    // The shot is the connection's context object and is captured as a plain pointer, so the timer
    // does not keep it alive and the handler is dropped with it.
    connect(deadline.get(), &Timer::timeout, shot.get(), [watched = shot.get()] {
        watched->fail(std::make_exception_ptr(PraxenHubClientException(PraxenHubClientFailure::timeout)));
    });
    deadline->setSingleShot(true);
    deadline->start(timeout);

    // The failure is held back so that success and failure share the clean-up below before it is
    // rethrown.
    std::exception_ptr failure;
    PraxenHubCommandResult result;
    try {
        result = co_await PraxenHubOneShot::outcome(shot);
    } catch (...) {
        failure = std::current_exception();
    }
    deadline->stop();
    // An answered command has already been taken off the list; this removal serves the time-out,
    // after which a late answer finds no entry and is ignored.
    if (self) {
        if (const qsizetype index = pendingIndex(corrId); index >= 0 && m_pending.at(index).shot == shot)
            m_pending.removeAt(index);
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

qsizetype PraxenHubClient::pendingIndex(const QString& corrId) const
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).corrId == corrId)
            return i;
    }
    return -1;
}

void PraxenHubClient::onFrame(WebSocketClient* socket, const QString* text)
{
    // A frame from a socket that is no longer the current channel is dropped, so it can neither
    // answer a command nor end the newer connection.
    if (socket != m_channel)
        return;
    try {
        // A null text stands for a binary frame, which counts as a protocol violation.
        if (text == nullptr)
            throw PraxenHubProtocolError(PraxenHubViolation::binaryFrame);
        dispatch(PraxenHubEnvelope::fromFrameText(*text));
    } catch (const PraxenHubProtocolError& error) {
        Log::w(kPraxenHubFramesTag, QStringLiteral("Praxen Hub protocol failure: %1").arg(error.message()));
        failConnection(socket);
    } catch (...) {
        Log::w(kPraxenHubFramesTag,
               QStringLiteral("Praxen Hub frame failure: %1").arg(errorTypeName(std::current_exception())));
        failConnection(socket);
    }
}

// A kind that passes the check but matches none of the branches has no effect.
void PraxenHubClient::dispatch(const PraxenHubEnvelope& envelope)
{
    requirePraxenHubInboundKind(envelope.kind);
    if (envelope.kind == QLatin1String("command_result"))
        onCommandResult(envelope);
    else if (envelope.kind == QLatin1String("praxen_chat_event"))
        onPraxenEvent(envelope);
    else if (envelope.kind == QLatin1String("status_response"))
        onStatusResponse(envelope);
}

void PraxenHubClient::onCommandResult(const PraxenHubEnvelope& envelope)
{
    if (!envelope.corrId)
        throw PraxenHubProtocolError(PraxenHubViolation::missingCorrId);
    const qsizetype index = pendingIndex(*envelope.corrId);
    // No entry means the command timed out or failed earlier; that is no protocol error, and the
    // connection stays up.
    if (index < 0)
        return;
    // Decoding needs the kind of the command that was sent, and it comes before the entry is
    // taken: if it throws, the command is still pending when onFrame() fails the connection.
    const PraxenHubCommandResult result =
        decodePraxenHubCommandResult(envelope, m_pending.at(index).kind, routingKey());
    // The entry leaves the list before the shot completes, so code resumed by it no longer sees
    // the command as pending.
    const std::shared_ptr<PraxenHubOneShot> shot = m_pending.takeAt(index).shot;
    shot->succeed(result);
}

void PraxenHubClient::onStatusResponse(const PraxenHubEnvelope& envelope)
{
    if (!envelope.corrId)
        throw PraxenHubProtocolError(PraxenHubViolation::missingCorrId);
    const qsizetype index = pendingIndex(*envelope.corrId);
    if (index < 0)
        return;
    // Unlike an unknown id, an id that belongs to another kind of command is a violation and ends
    // the connection.
    if (m_pending.at(index).kind != QLatin1String("status_request"))
        throw PraxenHubProtocolError(PraxenHubViolation::statusCorrelationMismatch);
    const auto contracts = envelope.payload.find("contracts");
    // Missing contracts reach the validator as a JSON null instead of being skipped.
    validatePraxenHubStatusContracts(contracts == envelope.payload.end() ? Json() : *contracts);
    const std::shared_ptr<PraxenHubOneShot> shot = m_pending.takeAt(index).shot;
    shot->succeed(
        PraxenHubCommandResult{QStringLiteral("status_request"), true, std::nullopt, envelope.payload});
}

void PraxenHubClient::failPending(PraxenHubClientFailure failure)
{
    // The list is emptied first: waiters resumed by a failure may change m_pending, and commands
    // they add must not be failed in this pass.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending& entry : pending)
        entry.shot->fail(std::make_exception_ptr(PraxenHubClientException(failure)));
}

} // namespace vandrel
