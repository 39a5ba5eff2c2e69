/*
 * Decodes the replies about messages already in a room and encodes them back. Nested messages and
 * bundle items go through their own fromJson and toJson, so an error in one of them ends the
 * decoding of the whole reply. Optional parts are written in two ways: a missing recalled message
 * becomes null, while a missing bundle id, text or file content drops its key. A bundle item
 * stores its file content raw, and the accessors interpret it at each call through one shared
 * helper.
 */
#include "records/im/im_history.h"

#include <utility>

namespace vandrel {

namespace {

// A bundle item's file content as text: an object is encoded compactly, a string taken as is.
std::optional<QString> bundleFileMetaText(const Json& fileMeta)
{
    // Values built in memory may hold text that is not UTF-8; replace it rather than throw.
    if (fileMeta.is_object())
        return qStringOf(fileMeta.dump(-1, ' ', false, Json::error_handler_t::replace));
    // The string is not parsed here; whether it holds usable content is left to the fromContent
    // functions that receive it.
    if (fileMeta.is_string())
        return qStringOf(fileMeta.get_ref<const std::string&>());
    // Null, numbers, booleans and arrays carry no file content; an item that came without
    // "file_meta" ends here too, since it is stored as null.
    return std::nullopt;
}

} // namespace

// --- ImHistoryPage ---------------------------------------------------------------------------

ImHistoryPage ImHistoryPage::fromJson(const Json& object)
{
    return ImHistoryPage{objectList<ImMessage>(object, "messages", &ImMessage::fromJson),
                         trueOnly(object, "has_more")};
}

Json ImHistoryPage::toJson() const
{
    Json messagesJson = Json::array();
    for (const ImMessage& message : messages)
        messagesJson.push_back(message.toJson());
    Json json = Json::object();
    json["messages"] = std::move(messagesJson);
    json["has_more"] = hasMore;
    return json;
}

// --- ImMessageRecallResult -------------------------------------------------------------------

ImMessageRecallResult ImMessageRecallResult::fromJson(const Json& object)
{
    ImMessageRecallResult result;
    result.roomId = stringOrEmpty(object, "room_id");
    result.messageId = reqInt(object, "message_id");
    result.roomSeq = reqInt(object, "room_seq");
    result.recalled = trueOnly(object, "recalled");
    result.replayed = trueOnly(object, "replayed");
    result.systemRoomSeq = reqInt(object, "system_room_seq");
    const Json* value = imField(object, "message");
    // An absent, null or non-object "message" leaves the optional empty instead of raising, so the
    // other recall fields are still delivered.
    if (value != nullptr && value->is_object())
        result.message = ImMessage::fromJson(*value);
    return result;
}

Json ImMessageRecallResult::toJson() const
{
    Json json = Json::object();
    json["room_id"] = utf8Of(roomId);
    json["message_id"] = messageId;
    json["room_seq"] = roomSeq;
    json["recalled"] = recalled;
    json["replayed"] = replayed;
    json["system_room_seq"] = systemRoomSeq;
    json["message"] = message ? message->toJson() : Json(nullptr);
    return json;
}

// --- forward replies -------------------------------------------------------------------------

ImForwardResult ImForwardResult::fromJson(const Json& object)
{
    return ImForwardResult{reqInt(object, "target_message_id"), reqInt(object, "room_seq"),
                           trueOnly(object, "replayed"), optInt(object, "bundle_id")};
}

Json ImForwardResult::toJson() const
{
    Json json = Json::object();
    json["target_message_id"] = targetMessageId;
    json["room_seq"] = roomSeq;
    json["replayed"] = replayed;
    // This tests whether a value is held, not what it is: a bundle id of 0 is still written.
    if (bundleId)
        json["bundle_id"] = *bundleId;
    return json;
}

ImForwardBatchResult ImForwardBatchResult::fromJson(const Json& object)
{
    QList<qint64> ids;
    const Json* value = imField(object, "target_message_ids");
    if (value != nullptr && value->is_array()) {
        for (const Json& entry : *value) {
            // With [7, "8", 9.9, null] the list becomes [7, 9]: the text and the null are skipped,
            // and 9.9 loses its fraction. Positions in the list can therefore differ from those in
            // the received array.
            if (entry.is_number())
                ids.append(truncatedInteger(entry));
        }
    }
    return ImForwardBatchResult{std::move(ids), reqInt(object, "first_room_seq"),
                                trueOnly(object, "replayed")};
}

Json ImForwardBatchResult::toJson() const
{
    Json ids = Json::array();
    for (qint64 id : targetMessageIds)
        ids.push_back(id);
    Json json = Json::object();
    json["target_message_ids"] = std::move(ids);
    json["first_room_seq"] = firstRoomSeq;
    json["replayed"] = replayed;
    return json;
}

// --- forwarded bundles -----------------------------------------------------------------------

ImBundleItem ImBundleItem::fromJson(const Json& object)
{
    const Json* fileMeta = imField(object, "file_meta");
    // The file value is copied, so the item does not depend on the source object afterwards.
    // Storing null for an absent key makes it equal to an explicit null, and toJson omits both.
    return ImBundleItem{reqInt(object, "ordinal"),        stringOrEmpty(object, "sender_display_name"),
                        stringOrEmpty(object, "sent_at"), stringOrEmpty(object, "render_type"),
                        stringOrNull(object, "text"),     fileMeta != nullptr ? *fileMeta : Json(nullptr)};
}

Json ImBundleItem::toJson() const
{
    Json json = Json::object();
    json["ordinal"] = ordinal;
    json["sender_display_name"] = utf8Of(senderDisplayName);
    json["sent_at"] = utf8Of(sentAt);
    json["render_type"] = utf8Of(renderType);
    // An empty text is still a value and is written as ""; only an item without text loses the
    // key.
    if (text)
        json["text"] = utf8Of(*text);
    if (!rawFileMeta.is_null())
        json["file_meta"] = rawFileMeta;
    return json;
}

std::optional<ImFileMeta> ImBundleItem::fileMeta() const
{
    const std::optional<QString> content = bundleFileMetaText(rawFileMeta);
    // ImFileMeta::fromContent gets a plain string, so the empty case is settled first;
    // artifactEnvelope passes the optional on instead.
    if (!content)
        return std::nullopt;
    return ImFileMeta::fromContent(*content);
}

std::optional<ImArtifactEnvelope> ImBundleItem::artifactEnvelope() const
{
    return ImArtifactEnvelope::fromContent(bundleFileMetaText(rawFileMeta));
}

std::optional<ArtifactDescriptorV1> ImBundleItem::artifactDescriptor() const
{
    const std::optional<ImArtifactEnvelope> envelope = artifactEnvelope();
    if (!envelope)
        return std::nullopt;
    return envelope->descriptor;
}

ImBundleDetail ImBundleDetail::fromJson(const Json& object)
{
    // The count is taken from the reply, not from the list: count 3 with two item objects gives
    // count 3 and two items, so it is no bound for indexing.
    return ImBundleDetail{stringOrEmpty(object, "title"), reqInt(object, "count"),
                          objectList<ImBundleItem>(object, "items", &ImBundleItem::fromJson)};
}

Json ImBundleDetail::toJson() const
{
    Json itemsJson = Json::array();
    for (const ImBundleItem& item : items)
        itemsJson.push_back(item.toJson());
    Json json = Json::object();
    json["title"] = utf8Of(title);
    json["count"] = count;
    json["items"] = std::move(itemsJson);
    return json;
}

} // namespace vandrel
