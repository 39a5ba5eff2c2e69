#pragma once

#include "records/im/im_room_records.h"

#include <QString>

#include <QCoroTask>

namespace vandrel {

// The user's rooms and the per-room state the list shows: read position and settings.
class ImRoomStateApi {
public:
    virtual ~ImRoomStateApi() = default;

    virtual QCoro::Task<ImRoomListV2> roomListV2() = 0;
    // Reports the read position `seq` of a room.
    virtual QCoro::Task<ImRoomReadResult> roomRead(QString roomId, qint64 seq) = 0;
    // Throws ArgumentError when `observedLastSeq` is missing for hiding, negative, or given
    // without hiding.
    virtual QCoro::Task<ImRoomSetting> roomSetting(QString roomId, ImRoomSettingChange change) = 0;
};

} // namespace vandrel
