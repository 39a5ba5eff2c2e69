#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// Who recalled which message. Arrives inside a "system.message_recalled" system object, as
// the "recalled" projection of the recalled message itself, or is built from a recall reply.
class ImRecallInfo {
public:
    ImRecallInfo() = default;
    ImRecallInfo(qint64 targetMessageId, qint64 targetRoomSeq, QString actorPrincipal, QString actorDisplay,
                 QString senderPrincipal, QString senderDisplay);

    // The recall of a "system" value (v 1, "system.message_recalled", a "recall" object),
    // only when valid. Raises ImWireTypeError for a non-numeric id or sequence number.
    static std::optional<ImRecallInfo> tryFromSystem(const Json& value);
    // The recall a message's own "recalled" object describes: the target is the message
    // itself (`messageId`, `roomSeq`); only when valid, so a message without an id never
    // yields one.
    static std::optional<ImRecallInfo> tryFromProjection(const Json& value, qint64 messageId, qint64 roomSeq);

    // Raises ImWireTypeError for a non-numeric "target_message_id" or "target_room_seq".
    static ImRecallInfo fromJson(const Json& object);
    // The "recall" payload: ids, actor, sender; the display names only when non-empty.
    Json toJson() const;
    // The "recalled" projection: the four principal and display fields, always.
    Json toProjectionJson() const;

    // This record with its missing fields (ids below 1, empty texts) taken from `other`.
    ImRecallInfo mergedWith(const ImRecallInfo& other) const;

    // Positive ids and both principals present.
    bool valid() const;
    // Someone other than the sender recalled the message.
    bool byOther() const { return m_actorPrincipal != m_senderPrincipal; }

    qint64 targetMessageId() const { return m_targetMessageId; }
    qint64 targetRoomSeq() const { return m_targetRoomSeq; }
    const QString& actorPrincipal() const { return m_actorPrincipal; }
    const QString& actorDisplay() const { return m_actorDisplay; }
    const QString& senderPrincipal() const { return m_senderPrincipal; }
    const QString& senderDisplay() const { return m_senderDisplay; }

    friend bool operator==(const ImRecallInfo&, const ImRecallInfo&) = default;

private:
    qint64 m_targetMessageId = 0;
    qint64 m_targetRoomSeq = 0;
    QString m_actorPrincipal;
    QString m_actorDisplay;
    QString m_senderPrincipal;
    QString m_senderDisplay;
};

// The line shown in place of a recalled message and as its room-list preview.
// `actorIsMe`: the signed-in principal recalled it; `byOther`: ImRecallInfo::byOther().
QString imRecallPlaceholderText(const QString& actorDisplay, bool actorIsMe, bool byOther,
                                const QString& senderDisplay);

} // namespace vandrel
