/*
 * Converts a forwarded chat bundle and its items from and to JSON, and opens an item's file on
 * demand. ImBundleDetail decodes and encodes its list through the item's own fromJson and toJson.
 * An item keeps "file_meta" as received; its file and artifact readers all go through
 * fileMetaText(), so an object and the same object sent as JSON text meet the same checks. Nothing
 * is cached, so each call parses again.
 */
#include "records/im/im_bundle_detail.h"

#include <utility>

namespace vandrel {

ImBundleItem::ImBundleItem(qint64 ordinal, QString senderDisplayName, QString sentAt, QString renderType,
                           std::optional<QString> text, Json fileMeta)
    : m_ordinal(ordinal)
    , m_senderDisplayName(std::move(senderDisplayName))
    , m_sentAt(std::move(sentAt))
    , m_renderType(std::move(renderType))
    , m_text(std::move(text))
    , m_fileMeta(std::move(fileMeta))
{
}

ImBundleItem ImBundleItem::fromJson(const Json& object)
{
    // An absent field is stored as JSON null, which toJson() later leaves out.
    const Json* fileMeta = imField(object, "file_meta");
    return ImBundleItem(reqInt(object, "ordinal"), stringOrEmpty(object, "sender_display_name"),
                        stringOrEmpty(object, "sent_at"), stringOrEmpty(object, "render_type"),
                        stringOrNull(object, "text"), fileMeta != nullptr ? *fileMeta : Json(nullptr));
}

Json ImBundleItem::toJson() const
{
    Json json = Json::object();
    json["ordinal"] = m_ordinal;
    json["sender_display_name"] = utf8Of(m_senderDisplayName);
    json["sent_at"] = utf8Of(m_sentAt);
    json["render_type"] = utf8Of(m_renderType);
    if (m_text)
        json["text"] = utf8Of(*m_text);
    if (!m_fileMeta.is_null())
        json["file_meta"] = m_fileMeta;
    return json;
}

std::optional<QString> ImBundleItem::fileMetaText() const
{
    // Values built in memory may hold text that is not UTF-8; replace it rather than throw.
    if (m_fileMeta.is_object())
        return qStringOf(m_fileMeta.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (m_fileMeta.is_string())
        return qStringOf(m_fileMeta.get_ref<const std::string&>());
    // Null, arrays, numbers and booleans are no file content, so fileMeta() and artifactEnvelope()
    // return null for them.
    return std::nullopt;
}

std::optional<ImFileMeta> ImBundleItem::fileMeta() const
{
    const std::optional<QString> text = fileMetaText();
    if (!text)
        return std::nullopt;
    return ImFileMeta::fromContent(*text);
}

std::optional<ImArtifactEnvelope> ImBundleItem::artifactEnvelope() const
{
    return ImArtifactEnvelope::fromContent(fileMetaText());
}

std::optional<ArtifactDescriptorV1> ImBundleItem::artifactDescriptor() const
{
    const std::optional<ImArtifactEnvelope> envelope = artifactEnvelope();
    if (!envelope)
        return std::nullopt;
    return envelope->descriptor();
}

ImBundleDetail::ImBundleDetail(QString title, qint64 count, QList<ImBundleItem> items)
    : m_title(std::move(title))
    , m_count(count)
    , m_items(std::move(items))
{
}

ImBundleDetail ImBundleDetail::fromJson(const Json& object)
{
    // The count is taken as sent and not compared with the items, so the two may differ.
    return ImBundleDetail(stringOrEmpty(object, "title"), reqInt(object, "count"),
                          objectList<ImBundleItem>(object, "items", &ImBundleItem::fromJson));
}

Json ImBundleDetail::toJson() const
{
    Json items = Json::array();
    // Items are written in list order; their ordinals are neither sorted nor renumbered.
    for (const ImBundleItem& item : m_items)
        items.push_back(item.toJson());
    Json json = Json::object();
    json["title"] = utf8Of(m_title);
    json["count"] = m_count;
    json["items"] = std::move(items);
    return json;
}

} // namespace vandrel
