#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// The reply of "/direct.ensure": the direct room with a person.
class ImDirectRoom {
public:
    ImDirectRoom() = default;
    ImDirectRoom(QString roomId, bool created);

    // Never raises.
    static ImDirectRoom fromJson(const Json& object);
    // {"room_id", "created"}
    Json toJson() const;

    const QString& roomId() const { return m_roomId; }
    // The call created the room rather than finding it.
    bool created() const { return m_created; }

    friend bool operator==(const ImDirectRoom&, const ImDirectRoom&) = default;

private:
    QString m_roomId;
    bool m_created = false;
};

} // namespace vandrel
