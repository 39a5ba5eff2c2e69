#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// An @-mention inside a message: a person or, with kind "agent", an agent of the room.
class ImMention {
public:
    static inline const QString kAgentKind = QStringLiteral("agent");

    ImMention() = default;
    ImMention(QString kind, QString id, std::optional<QString> display = std::nullopt);

    static ImMention fromJson(const Json& object);
    // "kind" and "id" always, "display" only when not null.
    Json toJson() const;

    const QString& kind() const { return m_kind; }
    // The principal id of a person or the agent id of an agent.
    const QString& id() const { return m_id; }
    // The name as written in the text.
    const std::optional<QString>& display() const { return m_display; }

    bool isAgent() const { return m_kind == kAgentKind && !m_id.isEmpty(); }

    friend bool operator==(const ImMention&, const ImMention&) = default;

private:
    QString m_kind;
    QString m_id;
    std::optional<QString> m_display;
};

} // namespace vandrel
