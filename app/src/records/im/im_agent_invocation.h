#pragma once

#include "records/im/im_agent_invocation_status_kind.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// One agent run triggered by a message, from "/agent.invocation.status" and
// "/agent.invocation.retry".
class ImAgentInvocation {
public:
    // The stored fields, in the order the wire form reads them.
    struct Fields {
        QString invocationId;
        // The message that started the run and its room sequence number.
        qint64 triggerMsgId = 0;
        qint64 triggerRoomSeq = 0;
        QString agentId;
        qint64 agentMembershipEpoch = 0;
        // "queued", "running", "succeeded", "failed", "cancelled" or another word.
        QString status;
        // Why a queued run waits.
        std::optional<QString> waitReason;
        qint64 attempt = 0;
        // The service allows a retry of a failed run.
        bool retryable = false;
        std::optional<QString> failureCode;
        // Earliest time of a retry.
        std::optional<QString> retryAfterAt;
        // The agent's reply, once there is one.
        std::optional<qint64> replyMsgId;
        std::optional<qint64> replyRoomSeq;
        // ISO 8601.
        QString updatedAt;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImAgentInvocation() = default;
    explicit ImAgentInvocation(Fields fields);

    // Raises ImWireTypeError for a non-numeric id, sequence number, epoch or attempt.
    static ImAgentInvocation fromJson(const Json& object);
    // The "invocations" of an "/agent.invocation.status" reply, an object list; one broken
    // invocation fails the whole reply.
    static QList<ImAgentInvocation> listFromStatusReply(const Json& reply);
    // Nullable texts and numbers only when set; see the field order above.
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    const QString& invocationId() const { return m_fields.invocationId; }
    qint64 triggerMsgId() const { return m_fields.triggerMsgId; }
    qint64 triggerRoomSeq() const { return m_fields.triggerRoomSeq; }
    const QString& agentId() const { return m_fields.agentId; }
    qint64 agentMembershipEpoch() const { return m_fields.agentMembershipEpoch; }
    const QString& status() const { return m_fields.status; }
    const std::optional<QString>& waitReason() const { return m_fields.waitReason; }
    qint64 attempt() const { return m_fields.attempt; }
    bool retryable() const { return m_fields.retryable; }
    const std::optional<QString>& failureCode() const { return m_fields.failureCode; }
    const std::optional<QString>& retryAfterAt() const { return m_fields.retryAfterAt; }
    std::optional<qint64> replyMsgId() const { return m_fields.replyMsgId; }
    std::optional<qint64> replyRoomSeq() const { return m_fields.replyRoomSeq; }
    const QString& updatedAt() const { return m_fields.updatedAt; }

    ImAgentInvocationStatusKind statusKind() const { return imAgentInvocationStatusKindOf(m_fields.status); }
    // Still queued or running: the room keeps polling it.
    bool needsPolling() const;
    // Failed and retryable; no other status may be retried, whatever "retryable" says.
    bool canRetry() const;

    friend bool operator==(const ImAgentInvocation&, const ImAgentInvocation&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
