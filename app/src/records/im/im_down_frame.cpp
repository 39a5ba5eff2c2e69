#include "records/im/im_down_frame.h"

#include <utility>

namespace vandrel {

ImDownFrame::ImDownFrame(QString type, std::optional<ImMessage> message, std::optional<Json> brief)
    : m_type(std::move(type))
    , m_message(std::move(message))
    , m_brief(std::move(brief))
{
}

std::optional<ImDownFrame> ImDownFrame::parse(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The parser itself is iterative, but copying, comparing and encoding a JSON value
    // recurse once per level: a frame nested thousands deep would overflow the stack far
    // from here. Such a frame is not a frame; nothing past the limit is even built.
    bool tooDeep = false;
    const Json::parser_callback_t depthGuard = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxNesting)
            tooDeep = true;
        return !tooDeep;
    };
    // No exceptions from the parser: a malformed frame is simply not a frame.
    const Json json = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), depthGuard, false);
    if (tooDeep || json.is_discarded() || !json.is_object())
        return std::nullopt;
    const Json* type = imField(json, "type");
    if (type == nullptr || !type->is_string())
        return std::nullopt;
    const QString typeText = qStringOf(type->get_ref<const std::string&>());

    if (typeText == kMessageType) {
        const Json* block = imField(json, "block");
        if (block == nullptr || !block->is_object())
            return std::nullopt;
        return ImDownFrame(typeText, ImMessage::fromJson(*block), std::nullopt);
    }
    if (typeText == kBriefUpdateType) {
        const Json* brief = imField(json, "brief");
        std::optional<Json> kept;
        if (brief != nullptr && brief->is_object())
            kept = *brief;
        return ImDownFrame(typeText, std::nullopt, std::move(kept));
    }
    return std::nullopt;
}

Json ImDownFrame::toJson() const
{
    Json json = Json::object();
    json["type"] = utf8Of(m_type);
    if (m_message)
        json["block"] = m_message->toJson();
    if (m_brief)
        json["brief"] = *m_brief;
    return json;
}

} // namespace vandrel
