/*
 * Converts the quoted reference of a reply between JSON and a value type, and derives the form
 * used once the quoted message is recalled. It remembers whether the recalled key was received, so
 * that toJson can tell a received false from a missing key.
 */
#include "records/im/im_reply_ref.h"

#include <utility>

namespace vandrel {

ImReplyRef::ImReplyRef(qint64 msgId, qint64 roomSeq, QString senderPrincipal, QString senderDisplay,
                       QString excerpt, bool excerptRestricted, bool excerptRecalled, bool hasExcerptRecalledKey)
    : m_msgId(msgId)
    , m_roomSeq(roomSeq)
    , m_senderPrincipal(std::move(senderPrincipal))
    , m_senderDisplay(std::move(senderDisplay))
    , m_excerpt(std::move(excerpt))
    , m_excerptRestricted(excerptRestricted)
    , m_excerptRecalled(excerptRecalled)
    , m_hasExcerptRecalledKey(hasExcerptRecalledKey)
{
}

std::optional<ImReplyRef> ImReplyRef::tryFromJson(const Json& value)
{
    // A null or missing reply thus gives none, while an object with a bad number still raises in
    // fromJson.
    if (!value.is_object())
        return std::nullopt;
    return fromJson(value);
}

ImReplyRef ImReplyRef::fromJson(const Json& object)
{
    return ImReplyRef(reqInt(object, "msg_id"), reqInt(object, "room_seq"), stringOrEmpty(object, "sender_principal"),
                      stringOrEmpty(object, "sender_display"), stringOrEmpty(object, "excerpt"),
                      trueOnly(object, "excerpt_restricted"), trueOnly(object, "excerpt_recalled"),
                      imField(object, "excerpt_recalled") != nullptr);
}

Json ImReplyRef::toJson() const
{
    Json json = Json::object();
    json["msg_id"] = m_msgId;
    json["room_seq"] = m_roomSeq;
    json["sender_principal"] = utf8Of(m_senderPrincipal);
    json["sender_display"] = utf8Of(m_senderDisplay);
    json["excerpt"] = utf8Of(m_excerpt);
    json["excerpt_restricted"] = m_excerptRestricted;
    // A received false is written back as false; with no key received and no recall, the key stays
    // out.
    if (m_hasExcerptRecalledKey || m_excerptRecalled)
        json["excerpt_recalled"] = m_excerptRecalled;
    return json;
}

// Returns a new reference and leaves this one unchanged. The key flag is copied as it is, since
// the true value alone makes toJson write the key.
ImReplyRef ImReplyRef::asRecalled() const
{
    return ImReplyRef(m_msgId, m_roomSeq, m_senderPrincipal, m_senderDisplay, QString(), m_excerptRestricted, true,
                      m_hasExcerptRecalledKey);
}

} // namespace vandrel
