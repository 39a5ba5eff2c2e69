#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// The room of an "/agent.direct.ensure" reply. The reply also names its title, type, scene
// and phase; the room list refresh brings those, so only the id is kept.
class ImAgentRoom {
public:
    ImAgentRoom() = default;
    explicit ImAgentRoom(QString roomId);

    // Never raises.
    static ImAgentRoom fromJson(const Json& object);

    const QString& roomId() const { return m_roomId; }

    friend bool operator==(const ImAgentRoom&, const ImAgentRoom&) = default;

private:
    QString m_roomId;
};

} // namespace vandrel
