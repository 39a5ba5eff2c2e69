#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// An AI agent the user may talk to, one entry of an "/agent.list" page.
class ImAgent {
public:
    struct Fields {
        // The agent's principal is "agent:" followed by this id.
        QString agentId;
        QString displayName;
        std::optional<QString> avatarUrl;
        QString runtimeKind;
        // Shared with the user by somebody else.
        bool shared = false;
        qint64 visibilityVersion = 0;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    ImAgent() = default;
    explicit ImAgent(Fields fields);

    // Raises ImWireTypeError for a non-numeric "visibility_version".
    static ImAgent fromJson(const Json& object);
    // "agent_id", "display_name", "avatar_url" only when set, "runtime_kind", "shared",
    // "visibility_version".
    Json toJson() const;

    const Fields& fields() const { return m_fields; }
    const QString& agentId() const { return m_fields.agentId; }
    const QString& displayName() const { return m_fields.displayName; }
    const std::optional<QString>& avatarUrl() const { return m_fields.avatarUrl; }
    const QString& runtimeKind() const { return m_fields.runtimeKind; }
    bool shared() const { return m_fields.shared; }
    qint64 visibilityVersion() const { return m_fields.visibilityVersion; }

    friend bool operator==(const ImAgent&, const ImAgent&) = default;

private:
    Fields m_fields;
};

} // namespace vandrel
