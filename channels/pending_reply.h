#pragma once

#include "channels/binary_messenger.h"

namespace vandrel::channels {

// The sender's side of one message in flight. The first answer is queued to the sender on
// the event loop; later answers are ignored. Destroyed unanswered, it answers with no bytes.
class PendingReply {
public:
    explicit PendingReply(BinaryMessenger::Reply callback);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(std::optional<QByteArray> reply);
    bool isAnswered() const noexcept { return m_answered; }

private:
    BinaryMessenger::Reply m_callback;
    bool m_answered = false;
};

} // namespace vandrel::channels
