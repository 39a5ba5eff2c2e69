/*
 * Sends each question as one POST and turns the streamed answer into a single reply, or into an
 * AssistantException. respondStep sets the stream reading of streamAnswer against a time limit and
 * a cancel signal, and what ends first decides the result. The two share a Flight, through which
 * the waiting side can close the connection of the reading side. The coroutines hold the State by
 * shared pointer, so an answer still in flight can wind down after the service object is gone.
 */
#include "state/assistant/pellum_ai_assistant_service.h"

#include "base/clock.h"
#include "base/errors.h"
#include "base/log/log.h"
#include "records/assistant/assistant_time.h"
#include "records/assistant/pellum_ai_stream.h"
#include "state/assistant/assistant_race.h"

#include <QCoroSignal>

namespace vandrel {

namespace {

const QString kPellumAssistantTag = QStringLiteral("assistant");

// Rethrows the stored exception to sort it by type. An AssistantException passes unchanged, so a
// kind chosen earlier, such as the one for a status, is kept; whatever has no clause of its own
// becomes unknown.
AssistantException pellumAssistantFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AssistantException& failure) {
        return failure;
    } catch (const PellumAiTransportException& failure) {
        if (failure.failure() == PellumAiTransportFailure::timeout)
            return AssistantException(AssistantErrorKind::timeout, true);
        return AssistantException(AssistantErrorKind::unavailable, true);
    } catch (const FormatError&) {
        return AssistantException(AssistantErrorKind::badResponse, false);
    } catch (...) {
        return AssistantException(AssistantErrorKind::unknown, true);
    }
}

// The specific statuses are tested before the general rule. 504 is a timeout although it is above
// 500, 503 falls through to unavailable with true, and 404 or a redirect such as 302 gives
// unavailable with false.
void throwForPellumStatus(int status)
{
    if (status >= 200 && status <= 299)
        return;
    if (status == 401)
        throw AssistantException(AssistantErrorKind::unauthenticated, false);
    if (status == 403)
        throw AssistantException(AssistantErrorKind::forbidden, false);
    if (status == 408 || status == 504)
        throw AssistantException(AssistantErrorKind::timeout, true);
    throw AssistantException(AssistantErrorKind::unavailable, status >= 500);
}

// The closed flag is read on every line, so a service closed mid-stream stops at the next one.
void readPellumLines(const bool& closed, PellumStreamAnswer& answer, const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        if (closed)
            throw AssistantException(AssistantErrorKind::unavailable, false);
        // Line ends are never inside a UTF-8 sequence, so each line decodes alone.
        if (!strictUtf8(line))
            throw AssistantException(AssistantErrorKind::badResponse, false);
        answer.readLine(line);
    }
}

} // namespace

struct PellumAiAssistantService::State {
    PellumBusinessSession session;
    Options options;
    std::unique_ptr<IoPellumAiTransport> transport;
    // By client message id. A second request under the same id replaces the entry, so
    // cancelRequest then reaches the newer one.
    QHash<QString, std::shared_ptr<AssistantCancellationSignal>> signalsInFlight;
    bool closed = false;
    // partialReplies() hands out the bare pointer, so this object stays the same one for the whole
    // life of the State.
    std::unique_ptr<AssistantPartialReplies> partials = std::make_unique<AssistantPartialReplies>();
};

// One answer's connection, so that whoever gives up on the answer can close it.
struct PellumAiAssistantService::Flight {
    // Null until postJson has answered.
    std::shared_ptr<PellumAiStreamBody> body;
    // Remembers a give-up that came before there was a body to abort; streamAnswer looks at it
    // once the response is in.
    bool abandoned = false;

    void abandon()
    {
        abandoned = true;
        if (body)
            body->abort();
    }
};

PellumAiAssistantService::PellumAiAssistantService(PellumBusinessSession session)
    : PellumAiAssistantService(std::move(session), Options{})
{
}

PellumAiAssistantService::PellumAiAssistantService(PellumBusinessSession session, Options options)
    : m_state(std::make_shared<State>(State{.session = std::move(session), .options = std::move(options)}))
{
    if (m_state->options.chatEndpoint.isEmpty())
        m_state->options.chatEndpoint = QUrl(pellumAiServiceBaseUrl() + QStringLiteral("/api/chat"));
    m_state->transport = std::make_unique<IoPellumAiTransport>(m_state->options.transport);
}

AssistantPartialReplies* PellumAiAssistantService::partialReplies() { return m_state->partials.get(); }

PellumAiAssistantService::~PellumAiAssistantService()
{
    if (!m_state->closed) {
        m_state->closed = true;
        // The map is emptied before the signals fire, because a cancel can end an answer whose
        // respondStep then removes its own entry, which must not happen to a map being walked.
        const auto inFlight = std::exchange(m_state->signalsInFlight, {});
        for (const auto& signal : inFlight)
            signal->cancel();
        m_state->transport->close();
    }
}

// Drops to zero on close, even if the cancelled answers are still winding down.
int PellumAiAssistantService::answersInFlight() const { return int(m_state->signalsInFlight.size()); }

QCoro::Task<AssistantReply> PellumAiAssistantService::respond(AssistantRequest request)
{
    return respondStep(m_state, std::move(request));
}

// An id that is unknown or already answered is ignored. The entry itself is removed by respondStep
// when the race has ended.
void PellumAiAssistantService::cancelRequest(const QString& clientMessageId)
{
    const auto found = m_state->signalsInFlight.constFind(clientMessageId);
    if (found != m_state->signalsInFlight.constEnd())
        (*found)->cancel();
}

QCoro::Task<> PellumAiAssistantService::close()
{
    if (m_state->closed)
        co_return;
    // Set first, so that new questions are refused and running streams stop while the rest is shut
    // down. It also makes a second close, and the destructor after it, do nothing.
    m_state->closed = true;
    const auto inFlight = std::exchange(m_state->signalsInFlight, {});
    for (const auto& signal : inFlight)
        signal->cancel();
    m_state->transport->close();
}

QCoro::Task<AssistantReply> PellumAiAssistantService::respondStep(std::shared_ptr<State> state,
                                                                  AssistantRequest request)
{
    if (state->closed)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    const QString clientMessageId = request.clientMessageId;
    auto signal = std::make_shared<AssistantCancellationSignal>();
    state->signalsInFlight.insert(clientMessageId, signal);
    auto flight = std::make_shared<Flight>();

    auto gate = std::make_shared<AssistantRaceGate>();
    // The gate is the context object of the connection, so the connection goes with it and the
    // bare pointer in the lambda is not used after the gate's end.
    QObject::connect(signal.get(), &AssistantCancellationSignal::cancelled, gate.get(),
                     [watched = gate.get()] { watched->end(AssistantRaceEnd::cancelled); });
    // The timer can end the race inside its own signal; it is released from the event loop.
    std::unique_ptr<Timer, DeleteLater> limit(Clock::instance().createTimer().release());
    QObject::connect(limit.get(), &Timer::timeout, gate.get(),
                     [watched = gate.get()] { watched->end(AssistantRaceEnd::timedOut); });
    // One limit for the whole answer, from sending the question to the last line; arriving pieces
    // do not extend it. The default of 180000 ms allows three minutes in total.
    limit->start(state->options.replyTimeout);

    std::exception_ptr failure;
    std::optional<AssistantReply> reply;
    AssistantRaceOutcome<AssistantReply> outcome =
        co_await raceAssistantWork<AssistantReply>(streamAnswer(state, request, flight), gate);
    limit->stop();
    // Only the first end counts. Aborting the connection can make the stream fail as well, and
    // that later error must not replace the timeout or the interruption that caused it.
    switch (gate->firstEnd()) {
    case AssistantRaceEnd::workEnded:
        if (outcome.error)
            failure = outcome.error;
        else
            reply = std::move(outcome.value);
        break;
    case AssistantRaceEnd::timedOut:
        flight->abandon();
        failure = std::make_exception_ptr(AssistantException(AssistantErrorKind::timeout, true));
        break;
    default:
        flight->abandon();
        failure = std::make_exception_ptr(AssistantException(AssistantErrorKind::interrupted, true));
        break;
    }
    // Compares the signal and not just the id: if a second request took over the same id
    // meanwhile, the end of the first must leave the second one cancellable.
    const auto current = state->signalsInFlight.constFind(clientMessageId);
    if (current != state->signalsInFlight.constEnd() && *current == signal)
        state->signalsInFlight.remove(clientMessageId);
    if (failure) {
        const AssistantException mapped = pellumAssistantFailure(failure);
        Log::i(kPellumAssistantTag, QStringLiteral("pellum answer failed: ") + mapped.toString());
        throw mapped;
    }
    co_return std::move(*reply);
}

QCoro::Task<AssistantReply> PellumAiAssistantService::streamAnswer(std::shared_ptr<State> state,
                                                                   AssistantRequest request,
                                                                   std::shared_ptr<Flight> flight)
{
    const Json body = pellumChatRequestBody(state->session, request);
    PellumAiTransportResponse response =
        co_await state->transport->postJson(state->options.chatEndpoint, body);
    // Stored before the flag is read, so a give-up from here on finds the body, and one made
    // during the POST is caught up with by the check that follows.
    flight->body = response.body;
    if (flight->abandoned)
        response.body->abort();
    try {
        // Inside the try block, so a refused status or type closes the connection too.
        throwForPellumStatus(response.status);
        // A response without a type is accepted; only a stated type other than an event stream is
        // refused.
        if (response.mimeType && *response.mimeType != QStringLiteral("text/event-stream"))
            throw AssistantException(AssistantErrorKind::badResponse, false);
        PellumStreamLineSplitter splitter;
        PellumStreamAnswer answer;
        // The text length at the last partial signal. A piece that leaves the length as it was,
        // for example one without answer text, sends none.
        qsizetype toldSize = 0;
        while (true) {
            const std::optional<QByteArray> piece = co_await response.body->nextPiece();
            if (!piece)
                break;
            readPellumLines(state->closed, answer, splitter.feed(*piece));
            // Told once per piece of the connection, however many deltas it held.
            if (answer.text().size() != toldSize && !flight->abandoned) {
                toldSize = answer.text().size();
                Q_EMIT state->partials->partialText(request.clientMessageId,
                                                    assistantBoundedPartialText(answer.text()));
            }
        }
        // The stream may end without a final line end; what the splitter still holds is then read
        // as the last line.
        if (const std::optional<QByteArray> rest = splitter.finish())
            readPellumLines(state->closed, answer, {*rest});
        co_return answer.finish(request.clientMessageId, assistantNowMicros());
    } catch (...) {
        // A failed read closes the connection rather than leaving the stream to run on.
        response.body->abort();
        throw;
    }
}

} // namespace vandrel
