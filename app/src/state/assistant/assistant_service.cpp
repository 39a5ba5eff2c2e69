/*
 * Implements two one-shot switches, the race gate and the cancellation signal; each stores its new
 * state before emitting, because a listener may resume a coroutine that reads it at once.
 */
#include "state/assistant/assistant_service.h"

namespace vandrel {

void AssistantRaceGate::end(AssistantRaceEnd how)
{
    if (m_first != AssistantRaceEnd::none)
        return;
    m_first = how;
    Q_EMIT ended();
}

QCoro::Task<bool> assistantWorkAsBool(QCoro::Task<> work)
{
    co_await std::move(work);
    co_return true;
}

void AssistantCancellationSignal::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

void AssistantCancellationSignal::throwIfCancelled() const
{
    if (m_cancelled)
        throw AssistantException(AssistantErrorKind::interrupted, true);
}

} // namespace vandrel
