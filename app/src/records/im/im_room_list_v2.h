#pragma once

#include "records/im/im_room_summary_v2.h"
#include "records/wire_rules.h"

#include <QList>
#include <QString>

namespace vandrel {

// The reply of "/room.list.v2": the user's rooms in the server's order.
class ImRoomListV2 {
public:
    ImRoomListV2() = default;
    ImRoomListV2(qint64 schemaVersion, QString serverTime, QList<ImRoomSummaryV2> rooms);

    // "rooms" entries that are not objects are skipped, a "rooms" that is not an array gives
    // no rooms; one entry with a non-numeric counter fails the whole list (ImWireTypeError).
    static ImRoomListV2 fromJson(const Json& object);
    // {"schema_version", "server_time", "rooms"}
    Json toJson() const;

    qint64 schemaVersion() const { return m_schemaVersion; }
    const QString& serverTime() const { return m_serverTime; }
    const QList<ImRoomSummaryV2>& rooms() const { return m_rooms; }

    friend bool operator==(const ImRoomListV2&, const ImRoomListV2&) = default;

private:
    qint64 m_schemaVersion = 0;
    QString m_serverTime;
    QList<ImRoomSummaryV2> m_rooms;
};

} // namespace vandrel
