/*
 * Decodes the content of an agent message into its answer text and chips. tryDecode parses the
 * content, requires a string "text", and only then builds the chips through ImAgentChip::fromJson.
 */
#include "records/im/im_agent_envelope.h"

#include <utility>

namespace vandrel {

ImAgentChip::ImAgentChip(QString sourceType, QString ref, QString redactionLevel)
    : m_sourceType(std::move(sourceType))
    , m_ref(std::move(ref))
    , m_redactionLevel(std::move(redactionLevel))
{
}

ImAgentChip ImAgentChip::fromJson(const Json& object)
{
    return ImAgentChip(stringOrEmpty(object, "source_type"), stringOrEmpty(object, "ref"),
                       stringOrEmpty(object, "redaction_level"));
}

Json ImAgentChip::toJson() const
{
    Json json = Json::object();
    json["source_type"] = utf8Of(m_sourceType);
    json["ref"] = utf8Of(m_ref);
    json["redaction_level"] = utf8Of(m_redactionLevel);
    return json;
}

ImAgentEnvelope::ImAgentEnvelope(QString text, QList<ImAgentChip> chips)
    : m_text(std::move(text))
    , m_chips(std::move(chips))
{
}

std::optional<ImAgentEnvelope> ImAgentEnvelope::tryDecode(const std::optional<QString>& content)
{
    if (!content)
        return std::nullopt;
    try {
        // The last argument turns off parser exceptions: malformed JSON gives a discarded value,
        // and the "text" check below decides the outcome.
        const Json json = Json::parse(utf8Of(*content), nullptr, false);
        const Json* text = imField(json, "text");
        // {"text": 5} stops here, since a number is not converted to text.
        if (text == nullptr || !text->is_string())
            return std::nullopt;
        return ImAgentEnvelope(stringOrEmptyValue(text), objectList<ImAgentChip>(json, "chips", &ImAgentChip::fromJson));
    } catch (const std::exception&) {
        // Still needed with the non-throwing parse, because the conversions and the chip decoding
        // may throw.
        return std::nullopt;
    }
}

} // namespace vandrel
