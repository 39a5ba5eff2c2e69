#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// The reply of "/message.forward" and "/message.forward.bundle".
class ImForwardResult {
public:
    ImForwardResult() = default;
    ImForwardResult(qint64 targetMessageId, qint64 roomSeq, bool replayed, std::optional<qint64> bundleId);

    // Raises ImWireTypeError for a non-numeric id or sequence number.
    static ImForwardResult fromJson(const Json& object);
    // "target_message_id", "room_seq", "replayed", then "bundle_id" only when set.
    Json toJson() const;

    // The new message in the target room.
    qint64 targetMessageId() const { return m_targetMessageId; }
    qint64 roomSeq() const { return m_roomSeq; }
    // The service answered from an earlier identical request.
    bool replayed() const { return m_replayed; }
    // Set for a bundle forward.
    std::optional<qint64> bundleId() const { return m_bundleId; }

    friend bool operator==(const ImForwardResult&, const ImForwardResult&) = default;

private:
    qint64 m_targetMessageId = 0;
    qint64 m_roomSeq = 0;
    bool m_replayed = false;
    std::optional<qint64> m_bundleId;
};

// The reply of "/message.forward.batch".
class ImForwardBatchResult {
public:
    ImForwardBatchResult() = default;
    ImForwardBatchResult(QList<qint64> targetMessageIds, qint64 firstRoomSeq, bool replayed);

    // "target_message_ids" keeps the array's numbers (integer parts) in order and skips
    // anything else. Raises ImWireTypeError for a non-numeric "first_room_seq".
    static ImForwardBatchResult fromJson(const Json& object);
    // {"target_message_ids", "first_room_seq", "replayed"}
    Json toJson() const;

    const QList<qint64>& targetMessageIds() const { return m_targetMessageIds; }
    qint64 firstRoomSeq() const { return m_firstRoomSeq; }
    bool replayed() const { return m_replayed; }

    friend bool operator==(const ImForwardBatchResult&, const ImForwardBatchResult&) = default;

private:
    QList<qint64> m_targetMessageIds;
    qint64 m_firstRoomSeq = 0;
    bool m_replayed = false;
};

// One message the service refused to forward, from "invalid_items" of an error body.
class ImForwardInvalidItem {
public:
    ImForwardInvalidItem() = default;
    ImForwardInvalidItem(qint64 sourceMsgId, QString reasonCode);

    // An object list; a value that is not an array (or nullptr) gives none.
    static QList<ImForwardInvalidItem> decodeList(const Json* value);
    static QList<ImForwardInvalidItem> decodeList(const Json& value) { return decodeList(&value); }
    // Raises ImWireTypeError for a non-numeric "source_msg_id".
    static ImForwardInvalidItem fromJson(const Json& object);
    // {"source_msg_id", "reason_code"}
    Json toJson() const;

    qint64 sourceMsgId() const { return m_sourceMsgId; }
    const QString& reasonCode() const { return m_reasonCode; }

    friend bool operator==(const ImForwardInvalidItem&, const ImForwardInvalidItem&) = default;

private:
    qint64 m_sourceMsgId = 0;
    QString m_reasonCode;
};

} // namespace vandrel
