/*
 * Carries a voice message's transcript between JSON and a value type. A projection becomes a
 * record only if it has a status, while a missing text is tolerated.
 */
#include "records/im/im_voice_transcript.h"

#include <utility>

namespace vandrel {

ImVoiceTranscript::ImVoiceTranscript(QString status, QString text)
    : m_status(std::move(status))
    , m_text(std::move(text))
{
}

std::optional<ImVoiceTranscript> ImVoiceTranscript::tryFromProjection(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    QString status = stringOrEmpty(value, "status");
    // One test covers a status that is missing, not a string or empty.
    if (status.isEmpty())
        return std::nullopt;
    return ImVoiceTranscript(std::move(status), stringOrEmpty(value, "text"));
}

Json ImVoiceTranscript::toJson() const
{
    Json json = Json::object();
    json["status"] = utf8Of(m_status);
    json["text"] = utf8Of(m_text);
    return json;
}

} // namespace vandrel
