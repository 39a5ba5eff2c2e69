/*
 * Sorts a room's type text into its kind by one exact, case-sensitive comparison.
 */
#include "records/im/room_type_kind.h"

namespace vandrel {

RoomTypeKind roomTypeKindOf(const QString& roomType)
{
    return roomType == QLatin1String("direct") ? RoomTypeKind::direct : RoomTypeKind::group;
}

} // namespace vandrel
