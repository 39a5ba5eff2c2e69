/*
 * Decodes a mention's kind, id and optional display name from JSON and writes them back through
 * toJson, leaving out the display key when there is no name.
 */
#include "records/im/im_mention.h"

#include <utility>

namespace vandrel {

ImMention::ImMention(QString kind, QString id, std::optional<QString> display)
    : m_kind(std::move(kind))
    , m_id(std::move(id))
    , m_display(std::move(display))
{
}

ImMention ImMention::fromJson(const Json& object)
{
    return ImMention(stringOrEmpty(object, "kind"), stringOrEmpty(object, "id"), stringOrNull(object, "display"));
}

Json ImMention::toJson() const
{
    Json json = Json::object();
    json["kind"] = utf8Of(m_kind);
    json["id"] = utf8Of(m_id);
    if (m_display)
        json["display"] = utf8Of(*m_display);
    return json;
}

} // namespace vandrel
