#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The message a message replies to, with a short excerpt of it for the quote above the reply.
class ImReplyRef {
public:
    ImReplyRef() = default;
    ImReplyRef(qint64 msgId, qint64 roomSeq, QString senderPrincipal, QString senderDisplay, QString excerpt,
               bool excerptRestricted = false, bool excerptRecalled = false, bool hasExcerptRecalledKey = false);

    // Null unless the value is a JSON object; type errors of fromJson propagate.
    static std::optional<ImReplyRef> tryFromJson(const Json& value);
    // Raises ImWireTypeError for a non-numeric "msg_id" or "room_seq".
    static ImReplyRef fromJson(const Json& object);
    // The first six keys always; "excerpt_recalled" when it was received or is true.
    Json toJson() const;

    // This reference for a replied-to message that has since been recalled: no excerpt.
    ImReplyRef asRecalled() const;

    qint64 msgId() const { return m_msgId; }
    qint64 roomSeq() const { return m_roomSeq; }
    const QString& senderPrincipal() const { return m_senderPrincipal; }
    const QString& senderDisplay() const { return m_senderDisplay; }
    const QString& excerpt() const { return m_excerpt; }
    bool excerptRestricted() const { return m_excerptRestricted; }
    bool excerptRecalled() const { return m_excerptRecalled; }
    bool hasExcerptRecalledKey() const { return m_hasExcerptRecalledKey; }

    friend bool operator==(const ImReplyRef&, const ImReplyRef&) = default;

private:
    qint64 m_msgId = 0;
    qint64 m_roomSeq = 0;
    QString m_senderPrincipal;
    QString m_senderDisplay;
    QString m_excerpt;
    bool m_excerptRestricted = false;
    bool m_excerptRecalled = false;
    bool m_hasExcerptRecalledKey = false;
};

} // namespace vandrel
