#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// An agent's profile was changed (by the actor of the system object that reports it).
class ImAgentProfileChange {
public:
    ImAgentProfileChange() = default;
    ImAgentProfileChange(QString agentId, qint64 profileVersion, bool customized, QString actorPrincipal,
                         QString actorDisplay);

    // The change of a "system" value (v 1, "system.agent_profile_changed", an
    // "agent_profile" object), the actor read from the system object's "actor"; only when
    // valid. Raises ImWireTypeError for a non-numeric "profile_version".
    static std::optional<ImAgentProfileChange> tryFromSystem(const Json& value);
    // The "agent_profile" payload: "agent_id", "profile_version", "customized".
    Json toJson() const;

    // A non-blank agent id and actor, and a positive profile version.
    bool valid() const;

    const QString& agentId() const { return m_agentId; }
    qint64 profileVersion() const { return m_profileVersion; }
    bool customized() const { return m_customized; }
    const QString& actorPrincipal() const { return m_actorPrincipal; }
    const QString& actorDisplay() const { return m_actorDisplay; }

    friend bool operator==(const ImAgentProfileChange&, const ImAgentProfileChange&) = default;

private:
    QString m_agentId;
    qint64 m_profileVersion = 0;
    bool m_customized = false;
    QString m_actorPrincipal;
    QString m_actorDisplay;
};

} // namespace vandrel
