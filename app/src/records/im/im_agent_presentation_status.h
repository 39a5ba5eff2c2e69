#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The state of one agent invocation, shown as a status row under the message that
// triggered it.
class ImAgentPresentationStatus {
public:
    static inline const QString kThinking = QStringLiteral("thinking");
    static inline const QString kDone = QStringLiteral("done");
    static inline const QString kFailed = QStringLiteral("failed");

    ImAgentPresentationStatus() = default;
    ImAgentPresentationStatus(QString invocationId, qint64 attempt, QString agentId, QString triggerEventId,
                              qint64 triggerRoomSeq, QString state, bool dismissed);

    // The status of a "system" value (v 1, "system.agent_status", an "agent_status" object),
    // only when valid. Raises ImWireTypeError for a non-numeric "attempt" or
    // "trigger_room_seq".
    static std::optional<ImAgentPresentationStatus> tryFromSystem(const Json& value);
    static ImAgentPresentationStatus fromJson(const Json& object);
    // "dismissed" is written only when true.
    Json toJson() const;

    // All ids present, positive attempt and trigger, a known state, and only a finished
    // invocation may be dismissed.
    bool valid() const;

    const QString& invocationId() const { return m_invocationId; }
    qint64 attempt() const { return m_attempt; }
    const QString& agentId() const { return m_agentId; }
    const QString& triggerEventId() const { return m_triggerEventId; }
    qint64 triggerRoomSeq() const { return m_triggerRoomSeq; }
    const QString& state() const { return m_state; }
    bool dismissed() const { return m_dismissed; }

    friend bool operator==(const ImAgentPresentationStatus&, const ImAgentPresentationStatus&) = default;

private:
    QString m_invocationId;
    qint64 m_attempt = 0;
    QString m_agentId;
    QString m_triggerEventId;
    qint64 m_triggerRoomSeq = 0;
    QString m_state;
    bool m_dismissed = false;
};

} // namespace vandrel
