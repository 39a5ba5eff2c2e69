/*
 * Decodes, merges and encodes the record of a recall, and words the line shown for it. A recall
 * read from a system object names its target itself, while one read from a message's projection is
 * given the target by the caller. Both paths return a record only if valid() accepts it; fromJson,
 * the constructor and mergedWith do not check.
 */
#include "records/im/im_recall_info.h"

#include "records/im/im_system_gate.h"

#include <utility>

namespace vandrel {

ImRecallInfo::ImRecallInfo(qint64 targetMessageId, qint64 targetRoomSeq, QString actorPrincipal,
                           QString actorDisplay, QString senderPrincipal, QString senderDisplay)
    : m_targetMessageId(targetMessageId)
    , m_targetRoomSeq(targetRoomSeq)
    , m_actorPrincipal(std::move(actorPrincipal))
    , m_actorDisplay(std::move(actorDisplay))
    , m_senderPrincipal(std::move(senderPrincipal))
    , m_senderDisplay(std::move(senderDisplay))
{
}

std::optional<ImRecallInfo> ImRecallInfo::tryFromSystem(const Json& value)
{
    const Json* payload = imSystemPayload(value, kImSystemMessageRecalled, "recall");
    if (payload == nullptr)
        return std::nullopt;
    // A number of the wrong type raises here and is not turned into none; only a record that
    // decodes but fails valid() gives none.
    ImRecallInfo info = fromJson(*payload);
    if (!info.valid())
        return std::nullopt;
    return info;
}

std::optional<ImRecallInfo> ImRecallInfo::tryFromProjection(const Json& value, qint64 messageId, qint64 roomSeq)
{
    if (!value.is_object())
        return std::nullopt;
    // Only texts are read from the value, so there is no numeric field that could raise as in
    // tryFromSystem.
    ImRecallInfo info(messageId, roomSeq, stringOrEmpty(value, "actor_principal"),
                      stringOrEmpty(value, "actor_display"), stringOrEmpty(value, "sender_principal"),
                      stringOrEmpty(value, "sender_display"));
    if (!info.valid())
        return std::nullopt;
    return info;
}

ImRecallInfo ImRecallInfo::fromJson(const Json& object)
{
    return ImRecallInfo(reqInt(object, "target_message_id"), reqInt(object, "target_room_seq"),
                        stringOrEmpty(object, "actor_principal"), stringOrEmpty(object, "actor_display"),
                        stringOrEmpty(object, "sender_principal"), stringOrEmpty(object, "sender_display"));
}

Json ImRecallInfo::toJson() const
{
    Json json = Json::object();
    json["target_message_id"] = m_targetMessageId;
    json["target_room_seq"] = m_targetRoomSeq;
    json["actor_principal"] = utf8Of(m_actorPrincipal);
    // An empty name is left out, and a missing one decodes to empty, so the round trip holds.
    if (!m_actorDisplay.isEmpty())
        json["actor_display"] = utf8Of(m_actorDisplay);
    json["sender_principal"] = utf8Of(m_senderPrincipal);
    if (!m_senderDisplay.isEmpty())
        json["sender_display"] = utf8Of(m_senderDisplay);
    return json;
}

// The target ids are left out because the enclosing message carries them; tryFromProjection takes
// them as arguments.
Json ImRecallInfo::toProjectionJson() const
{
    Json json = Json::object();
    json["actor_principal"] = utf8Of(m_actorPrincipal);
    json["actor_display"] = utf8Of(m_actorDisplay);
    json["sender_principal"] = utf8Of(m_senderPrincipal);
    json["sender_display"] = utf8Of(m_senderDisplay);
    return json;
}

// Each field is chosen separately, with this record winning. Ids 0 and 7 merged with 12 and 9 give
// 12 and 7, so both records should describe the same recall. The result can still be invalid if
// both lack a field.
ImRecallInfo ImRecallInfo::mergedWith(const ImRecallInfo& other) const
{
    const auto pickId = [](qint64 mine, qint64 theirs) { return mine < 1 ? theirs : mine; };
    const auto pickText = [](const QString& mine, const QString& theirs) {
        return mine.isEmpty() ? theirs : mine;
    };
    return ImRecallInfo(pickId(m_targetMessageId, other.m_targetMessageId),
                        pickId(m_targetRoomSeq, other.m_targetRoomSeq),
                        pickText(m_actorPrincipal, other.m_actorPrincipal),
                        pickText(m_actorDisplay, other.m_actorDisplay),
                        pickText(m_senderPrincipal, other.m_senderPrincipal),
                        pickText(m_senderDisplay, other.m_senderDisplay));
}

// The display names are not required; imRecallPlaceholderText has a wording for when they are
// empty.
bool ImRecallInfo::valid() const
{
    return m_targetMessageId > 0 && m_targetRoomSeq > 0 && !m_actorPrincipal.isEmpty()
           && !m_senderPrincipal.isEmpty();
}

QString imRecallPlaceholderText(const QString& actorDisplay, bool actorIsMe, bool byOther,
                                const QString& senderDisplay)
{
    if (actorIsMe && !byOther)
        return QStringLiteral("你撤回了一条消息");
    if (byOther) {
        const QString actorName = actorIsMe ? QStringLiteral("你") : actorDisplay;
        // Both names are needed, since an empty one would leave a gap in the sentence. When the
        // actor is the user the actor name is fixed, so only the sender's can be missing.
        if (!senderDisplay.isEmpty() && !actorName.isEmpty())
            return actorName + QStringLiteral("撤回了") + senderDisplay + QStringLiteral("的一条消息");
        return QStringLiteral("有人撤回了一条消息");
    }
    // Here the sender recalled their own message and is not the user, so the sender's name also
    // names the actor.
    if (!senderDisplay.isEmpty())
        return senderDisplay + QStringLiteral("撤回了一条消息");
    return QStringLiteral("有人撤回了一条消息");
}

} // namespace vandrel
