#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The speech-to-text projection of a voice message. The transcript panel interprets the
// status; this record only carries it.
class ImVoiceTranscript {
public:
    ImVoiceTranscript(QString status, QString text);

    // A JSON object whose "status" is a non-empty string, with "text" string-or-empty;
    // anything else gives null.
    static std::optional<ImVoiceTranscript> tryFromProjection(const Json& value);
    // {"status", "text"}
    Json toJson() const;

    const QString& status() const { return m_status; }
    const QString& text() const { return m_text; }

    friend bool operator==(const ImVoiceTranscript&, const ImVoiceTranscript&) = default;

private:
    QString m_status;
    QString m_text;
};

} // namespace vandrel
