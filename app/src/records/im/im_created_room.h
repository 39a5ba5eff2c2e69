#pragma once

#include "records/wire_rules.h"

#include <QString>

namespace vandrel {

// The reply of "/group.create": the new group room.
class ImCreatedRoom {
public:
    ImCreatedRoom() = default;
    ImCreatedRoom(QString roomId, QString phase, QString createdAt);

    // Never raises.
    static ImCreatedRoom fromJson(const Json& object);
    // {"room_id", "phase", "created_at"}
    Json toJson() const;

    const QString& roomId() const { return m_roomId; }
    const QString& phase() const { return m_phase; }
    const QString& createdAt() const { return m_createdAt; }

    friend bool operator==(const ImCreatedRoom&, const ImCreatedRoom&) = default;

private:
    QString m_roomId;
    QString m_phase;
    QString m_createdAt;
};

} // namespace vandrel
