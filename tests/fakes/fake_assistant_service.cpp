/*
 * Plays an assistant provider from a script queue and a few public fields. respond() checks the
 * front of the queue and respondStep() consumes it, working on a State held by shared pointer, so
 * a running answer does not need the service object to stay alive. A scripted hang waits on a
 * pending object stored under its client message id until a release, a cancellation, close() or
 * the destructor ends it. The remote service adds history, renames and archives, whose hanging
 * calls share one pending object finished by the same ending path.
 */
#include "fake_assistant_service.h"

#include "base/clock.h"

#include <QCoroSignal>

#include <stdexcept>
#include <utility>

namespace vandrel::testing {

namespace {

enum class FakeAnswerKind { reply, failure, plainError, hang, immediateThrow };

struct FakeAnswer {
    FakeAnswerKind kind = FakeAnswerKind::reply;
    std::optional<AssistantReply> reply;
    std::optional<AssistantException> failure;
};

// A hanging answer the test ends: the outcome is set, then `released` fires.
class FakeAssistantPending : public QObject {
    Q_OBJECT
public:
    std::optional<AssistantReply> reply;
    std::optional<AssistantException> failure;
    bool done = false;

    void finish()
    {
        // Set before the signal, because a signal sent while nobody waits is lost;
        // awaitFakeRelease() reads this flag first and then does not wait.
        done = true;
        Q_EMIT released();
    }

Q_SIGNALS:
    void released();
};

QCoro::Task<AssistantReply> awaitFakeRelease(std::shared_ptr<FakeAssistantPending> pending)
{
    if (!pending->done)
        co_await qCoro(pending.get(), &FakeAssistantPending::released);
    // The failure wins if both outcomes are set. One of them must be set before finish(), since
    // the reply is read without a check.
    if (pending->failure)
        throw *pending->failure;
    co_return *pending->reply;
}

// Does not end while the fake lives: a server that does not answer.
QCoro::Task<> fakeAssistantForever(std::shared_ptr<FakeAssistantPending> pending)
{
    if (!pending->done)
        co_await qCoro(pending.get(), &FakeAssistantPending::released);
    // There is no normal end, so the code after a co_await of this task does not run.
    throw AssistantException(AssistantErrorKind::unavailable, false);
}

} // namespace

struct FakeAssistantService::State {
    std::deque<FakeAnswer> script;
    QList<AssistantRequest> requests;
    QStringList cancelled;
    int closeCount = 0;
    bool closed = false;
    // A second insert with the same id replaces the first, so answers that hang together need
    // distinct ids.
    QHash<QString, std::shared_ptr<FakeAssistantPending>> hanging;
    QHash<QString, std::shared_ptr<AssistantCancellationSignal>> cancelSignals;
    // Once finished it stays done, so a call told to hang after close() fails at once with
    // unavailable.
    std::shared_ptr<FakeAssistantPending> neverReleased = std::make_shared<FakeAssistantPending>();
};

FakeAssistantService::FakeAssistantService()
    : m_state(std::make_shared<State>())
{
}

FakeAssistantService::~FakeAssistantService() { endEverythingPending(m_state); }

void FakeAssistantService::streamPartial(const QString& clientMessageId, const QString& text)
{
    Q_EMIT m_partials->partialText(clientMessageId, text);
}

void FakeAssistantService::endEverythingPending(const std::shared_ptr<State>& state)
{
    // A copy, because an answer woken by cancel() removes its own entry, and the hash being walked
    // must not change.
    const auto pendingSignals = state->cancelSignals;
    for (const auto& signal : pendingSignals)
        signal->cancel();
    // Copied after the cancellations, with the live hash cleared first: an answer that wakes now
    // finds no entry in its catch block and does not finish the same object twice.
    const auto hanging = state->hanging;
    state->hanging.clear();
    for (const auto& pending : hanging) {
        pending->failure = AssistantException(AssistantErrorKind::interrupted, true);
        pending->finish();
    }
    if (!state->neverReleased->done)
        state->neverReleased->finish();
}

void FakeAssistantService::enqueueReply(AssistantReply reply)
{
    m_state->script.push_back(FakeAnswer{FakeAnswerKind::reply, std::move(reply), std::nullopt});
}

void FakeAssistantService::enqueueFailure(AssistantException failure)
{
    m_state->script.push_back(FakeAnswer{FakeAnswerKind::failure, std::nullopt, failure});
}

void FakeAssistantService::enqueuePlainError()
{
    m_state->script.push_back(FakeAnswer{FakeAnswerKind::plainError});
}

void FakeAssistantService::enqueueHang() { m_state->script.push_back(FakeAnswer{FakeAnswerKind::hang}); }

void FakeAssistantService::enqueueImmediateThrow()
{
    m_state->script.push_back(FakeAnswer{FakeAnswerKind::immediateThrow});
}

bool FakeAssistantService::releaseReply(const QString& clientMessageId, AssistantReply reply)
{
    // take() removes the entry at once, so hangingCount() drops and a second release of the same
    // id returns false.
    const auto pending = m_state->hanging.take(clientMessageId);
    if (!pending)
        return false;
    pending->reply = std::move(reply);
    pending->finish();
    return true;
}

bool FakeAssistantService::releaseFailure(const QString& clientMessageId, AssistantException failure)
{
    const auto pending = m_state->hanging.take(clientMessageId);
    if (!pending)
        return false;
    pending->failure = failure;
    pending->finish();
    return true;
}

AssistantReply FakeAssistantService::echoReply(const AssistantRequest& request)
{
    // The time is the installed clock's nowMs() times 1000: a clock at 5 gives 5000.
    return AssistantReply::create(request.clientMessageId, QStringLiteral("答复：") + request.text,
                                  AssistantResultState::success, Clock::instance().nowMs() * 1000);
}

QList<AssistantRequest> FakeAssistantService::requests() const { return m_state->requests; }

QStringList FakeAssistantService::cancelledIds() const { return m_state->cancelled; }

int FakeAssistantService::closeCount() const { return m_state->closeCount; }

bool FakeAssistantService::isClosed() const { return m_state->closed; }

int FakeAssistantService::hangingCount() const { return int(m_state->hanging.size()); }

QCoro::Task<AssistantReply> FakeAssistantService::respond(AssistantRequest request)
{
    // This method is not a coroutine, so the throw reaches the caller directly instead of being
    // stored in a task. A closed service skips it, and respondStep() then fails with unavailable
    // and leaves the script as it was.
    if (!m_state->closed && !m_state->script.empty()
        && m_state->script.front().kind == FakeAnswerKind::immediateThrow) {
        m_state->script.pop_front();
        m_state->requests.append(request);
        throw std::runtime_error("provider broke before answering");
    }
    return respondStep(m_state, std::move(request));
}

QCoro::Task<AssistantReply> FakeAssistantService::respondStep(std::shared_ptr<State> state,
                                                              AssistantRequest request)
{
    // Recorded before the closed check, so refused requests show up in requests() too.
    state->requests.append(request);
    if (state->closed)
        throw AssistantException(AssistantErrorKind::unavailable, false);
    FakeAnswer answer;
    if (!state->script.empty()) {
        answer = std::move(state->script.front());
        state->script.pop_front();
    } else {
        answer.reply = echoReply(request);
    }
    switch (answer.kind) {
    case FakeAnswerKind::reply:
    // respond() takes these entries out before this step runs, so the label completes the switch
    // and is not reached.
    case FakeAnswerKind::immediateThrow:
        co_return *answer.reply;
    case FakeAnswerKind::failure:
        throw *answer.failure;
    case FakeAnswerKind::plainError:
        throw std::runtime_error("provider broke");
    case FakeAnswerKind::hang:
        break;
    }
    const QString id = request.clientMessageId;
    auto pending = std::make_shared<FakeAssistantPending>();
    auto signal = std::make_shared<AssistantCancellationSignal>();
    state->hanging.insert(id, pending);
    state->cancelSignals.insert(id, signal);
    try {
        AssistantReply reply = co_await signal->race(awaitFakeRelease(pending));
        state->cancelSignals.remove(id);
        co_return reply;
    } catch (...) {
        // A provider stops the work of an answer it gave up on.
        state->cancelSignals.remove(id);
        // Null when a release or endEverythingPending() already took the entry; otherwise
        // finishing it lets awaitFakeRelease() run to its end instead of staying suspended.
        if (const auto abandoned = state->hanging.take(id)) {
            abandoned->failure = AssistantException(AssistantErrorKind::interrupted, true);
            abandoned->finish();
        }
        throw;
    }
}

QCoro::Task<> FakeAssistantService::close()
{
    ++m_state->closeCount;
    // Set before the waits end, so a caller that wakes and asks again is refused.
    m_state->closed = true;
    // Closing ends whatever still waits, answers and server calls alike.
    endEverythingPending(m_state);
    co_return;
}

void FakeAssistantService::cancelRequest(const QString& clientMessageId)
{
    // Noted even when nothing hangs under this id; value() then gives a null pointer and nothing
    // is cancelled.
    m_state->cancelled.append(clientMessageId);
    if (const auto signal = m_state->cancelSignals.value(clientMessageId))
        signal->cancel();
}

FakeRemoteAssistantService::FakeRemoteAssistantService() = default;

FakeRemoteAssistantService::~FakeRemoteAssistantService() = default;

void FakeRemoteAssistantService::sendTitle(const AssistantTitleUpdate& update)
{
    Q_EMIT m_titles.titleUpdated(update);
}

QCoro::Task<QList<AssistantConversation>> FakeRemoteAssistantService::listConversations()
{
    ++listCount;
    if (listFailure)
        throw *listFailure;
    co_return serverConversations;
}

QCoro::Task<QList<AssistantMessage>>
FakeRemoteAssistantService::loadConversationMessages(QString conversationId)
{
    messageLoads.append(conversationId);
    if (messagesHang)
        co_await fakeAssistantForever(m_state->neverReleased);
    if (messagesThrowPlain)
        throw std::runtime_error("history server broke");
    // contains() keeps a conversation with an empty history, which answers an empty list, apart
    // from one the server does not know.
    if (!serverMessages.contains(conversationId))
        throw AssistantException(AssistantErrorKind::unavailable, true);
    co_return serverMessages.value(conversationId);
}

QCoro::Task<> FakeRemoteAssistantService::mutate(QStringList call)
{
    // Recorded first, so a call that hangs or fails is in the list as well. With both flags set
    // the hang decides, and the call ends as not retriable.
    mutations.append(std::move(call));
    if (mutationsHang)
        co_await fakeAssistantForever(m_state->neverReleased);
    if (mutationsFail)
        throw AssistantException(AssistantErrorKind::unavailable, true);
}

QCoro::Task<> FakeRemoteAssistantService::renameRemoteConversation(QString conversationId, QString title)
{
    return mutate({QStringLiteral("rename"), std::move(conversationId), std::move(title)});
}

QCoro::Task<> FakeRemoteAssistantService::archiveRemoteConversation(QString conversationId)
{
    return mutate({QStringLiteral("archive"), std::move(conversationId)});
}

QCoro::Task<> FakeRemoteAssistantService::close()
{
    // Waiting calls are ended before the titles report that they are finished.
    co_await FakeAssistantService::close();
    Q_EMIT m_titles.finished();
}

} // namespace vandrel::testing

#include "fake_assistant_service.moc"
