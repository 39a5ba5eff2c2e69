/*
 * Bridges a messenger's reply callback to co_await. await_suspend() sends the message, onReply()
 * stores the answer, and await_resume() hands it over. The callback shares State with the awaiter,
 * so it can still run after the awaiter is gone. The flags are plain bools, so sending and
 * replying must happen on one thread.
 */
#include "channels/reply_awaiter.h"

#include <utility>

namespace vandrel::channels {

ReplyAwaiter::ReplyAwaiter(BinaryMessenger& messenger, QString channel, QByteArray message)
    : m_state(std::make_shared<State>())
    , m_messenger(messenger)
    , m_channel(std::move(channel))
    , m_message(std::move(message))
{
}

ReplyAwaiter::~ReplyAwaiter()
{
    // The state is null after a move, and the moved-to awaiter then owns the handle.
    if (m_state)
        m_state->awaiting = {};
}

bool ReplyAwaiter::await_suspend(std::coroutine_handle<> awaiting)
{
    m_state->awaiting = awaiting;
    m_messenger.send(m_channel, m_message,
                     [state = m_state](std::optional<QByteArray> reply) { onReply(state, std::move(reply)); });
    // A messenger that answers inside send() leaves nothing to wait for.
    if (m_state->answered)
        return false;
    // Set only after send() returned unanswered, so onReply() never resumes a coroutine that is
    // still inside await_suspend().
    m_state->suspended = true;
    return true;
}

std::optional<QByteArray> ReplyAwaiter::await_resume()
{
    return std::move(m_state->reply);
}

void ReplyAwaiter::onReply(const std::shared_ptr<State>& state, std::optional<QByteArray> reply)
{
    if (state->answered)
        return;
    // The answer is stored before resuming, because resume() runs await_resume() at once and may
    // destroy the awaiter.
    state->answered = true;
    state->reply = std::move(reply);
    if (state->suspended && state->awaiting)
        std::exchange(state->awaiting, {}).resume();
}

} // namespace vandrel::channels
