#pragma once

#include "records/im/im_message.h"
#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The reply of "/message.recall".
class ImMessageRecallResult {
public:
    ImMessageRecallResult() = default;
    ImMessageRecallResult(QString roomId, qint64 messageId, qint64 roomSeq, bool recalled, bool replayed,
                          qint64 systemRoomSeq, std::optional<ImMessage> message);

    // Raises ImWireTypeError for a non-numeric number field, or a wrongly typed field of the
    // nested message.
    static ImMessageRecallResult fromJson(const Json& object);
    // All seven keys in wire order; "message" is null when absent.
    Json toJson() const;

    const QString& roomId() const { return m_roomId; }
    // The recalled message.
    qint64 messageId() const { return m_messageId; }
    qint64 roomSeq() const { return m_roomSeq; }
    bool recalled() const { return m_recalled; }
    bool replayed() const { return m_replayed; }
    // The system message that announces the recall.
    qint64 systemRoomSeq() const { return m_systemRoomSeq; }
    const std::optional<ImMessage>& message() const { return m_message; }

    friend bool operator==(const ImMessageRecallResult&, const ImMessageRecallResult&) = default;

private:
    QString m_roomId;
    qint64 m_messageId = 0;
    qint64 m_roomSeq = 0;
    bool m_recalled = false;
    bool m_replayed = false;
    qint64 m_systemRoomSeq = 0;
    std::optional<ImMessage> m_message;
};

} // namespace vandrel
