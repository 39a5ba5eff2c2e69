#pragma once

#include "channels/binary_messenger.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace vandrel::channels {

// Awaitable that sends one message and resumes the awaiting coroutine with the raw reply.
// If the coroutine's frame is destroyed first, a late reply is dropped instead of resuming it.
class ReplyAwaiter {
public:
    ReplyAwaiter(BinaryMessenger& messenger, QString channel, QByteArray message);
    ~ReplyAwaiter();
    ReplyAwaiter(ReplyAwaiter&& other) noexcept = default;
    ReplyAwaiter(const ReplyAwaiter&) = delete;
    ReplyAwaiter& operator=(const ReplyAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> awaiting);
    std::optional<QByteArray> await_resume();

private:
    struct State {
        std::coroutine_handle<> awaiting;
        std::optional<QByteArray> reply;
        bool answered = false;
        bool suspended = false;
    };

    static void onReply(const std::shared_ptr<State>& state, std::optional<QByteArray> reply);

    std::shared_ptr<State> m_state;
    BinaryMessenger& m_messenger;
    QString m_channel;
    QByteArray m_message;
};

} // namespace vandrel::channels
