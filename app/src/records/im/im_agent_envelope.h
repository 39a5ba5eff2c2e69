#pragma once

#include "records/wire_rules.h"

#include <QList>
#include <QString>

#include <optional>

namespace vandrel {

// A source reference an agent attached to its answer.
class ImAgentChip {
public:
    ImAgentChip() = default;
    ImAgentChip(QString sourceType, QString ref, QString redactionLevel);

    static ImAgentChip fromJson(const Json& object);
    // {"source_type", "ref", "redaction_level"}
    Json toJson() const;

    const QString& sourceType() const { return m_sourceType; }
    const QString& ref() const { return m_ref; }
    const QString& redactionLevel() const { return m_redactionLevel; }

    friend bool operator==(const ImAgentChip&, const ImAgentChip&) = default;

private:
    QString m_sourceType;
    QString m_ref;
    QString m_redactionLevel;
};

// The JSON object an "agent" message carries as its content: the answer text and its chips.
class ImAgentEnvelope {
public:
    // The envelope of content that is a JSON object with a string "text"; null for anything
    // else (no content, not JSON, no text). Never raises: a malformed agent answer is shown
    // as its raw content instead.
    static std::optional<ImAgentEnvelope> tryDecode(const std::optional<QString>& content);

    const QString& text() const { return m_text; }
    const QList<ImAgentChip>& chips() const { return m_chips; }

private:
    ImAgentEnvelope(QString text, QList<ImAgentChip> chips);

    QString m_text;
    QList<ImAgentChip> m_chips;
};

} // namespace vandrel
