/*
 * Decodes the replies to forward commands and writes them back under the same keys. Each fromJson
 * reads its fields through the shared wire helpers and passes them to the constructor, which
 * checks nothing further. Single numbers the reply must have raise when they are of the wrong
 * kind, while unusable list entries are dropped.
 */
#include "records/im/im_forward_results.h"

#include <utility>

namespace vandrel {

ImForwardResult::ImForwardResult(qint64 targetMessageId, qint64 roomSeq, bool replayed,
                                 std::optional<qint64> bundleId)
    : m_targetMessageId(targetMessageId)
    , m_roomSeq(roomSeq)
    , m_replayed(replayed)
    , m_bundleId(bundleId)
{
}

ImForwardResult ImForwardResult::fromJson(const Json& object)
{
    // C++ leaves the order of these argument reads open, so with two bad numbers the one reported
    // is not fixed.
    return ImForwardResult(reqInt(object, "target_message_id"), reqInt(object, "room_seq"),
                           trueOnly(object, "replayed"), optInt(object, "bundle_id"));
}

Json ImForwardResult::toJson() const
{
    Json json = Json::object();
    json["target_message_id"] = m_targetMessageId;
    json["room_seq"] = m_roomSeq;
    json["replayed"] = m_replayed;
    // An unset id leaves the key out instead of writing null.
    if (m_bundleId)
        json["bundle_id"] = *m_bundleId;
    return json;
}

ImForwardBatchResult::ImForwardBatchResult(QList<qint64> targetMessageIds, qint64 firstRoomSeq, bool replayed)
    : m_targetMessageIds(std::move(targetMessageIds))
    , m_firstRoomSeq(firstRoomSeq)
    , m_replayed(replayed)
{
}

ImForwardBatchResult ImForwardBatchResult::fromJson(const Json& object)
{
    QList<qint64> ids;
    const Json* value = imField(object, "target_message_ids");
    // A missing or non-array value gives an empty list, not an error; [5, "6", 7.9] gives 5 and 7.
    if (value != nullptr && value->is_array()) {
        for (const Json& entry : *value) {
            if (entry.is_number())
                ids.append(truncatedInteger(entry));
        }
    }
    return ImForwardBatchResult(std::move(ids), reqInt(object, "first_room_seq"), trueOnly(object, "replayed"));
}

Json ImForwardBatchResult::toJson() const
{
    Json ids = Json::array();
    for (qint64 id : m_targetMessageIds)
        ids.push_back(id);
    Json json = Json::object();
    json["target_message_ids"] = std::move(ids);
    json["first_room_seq"] = m_firstRoomSeq;
    json["replayed"] = m_replayed;
    return json;
}

ImForwardInvalidItem::ImForwardInvalidItem(qint64 sourceMsgId, QString reasonCode)
    : m_sourceMsgId(sourceMsgId)
    , m_reasonCode(std::move(reasonCode))
{
}

QList<ImForwardInvalidItem> ImForwardInvalidItem::decodeList(const Json* value)
{
    QList<ImForwardInvalidItem> items;
    if (value == nullptr || !value->is_array())
        return items;
    for (const Json& entry : *value) {
        // Entries that are not objects are skipped, but an object with a bad "source_msg_id"
        // raises and the whole list is lost.
        if (entry.is_object())
            items.append(fromJson(entry));
    }
    return items;
}

ImForwardInvalidItem ImForwardInvalidItem::fromJson(const Json& object)
{
    return ImForwardInvalidItem(reqInt(object, "source_msg_id"), stringOrEmpty(object, "reason_code"));
}

Json ImForwardInvalidItem::toJson() const
{
    Json json = Json::object();
    json["source_msg_id"] = m_sourceMsgId;
    json["reason_code"] = utf8Of(m_reasonCode);
    return json;
}

} // namespace vandrel
