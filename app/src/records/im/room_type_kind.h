#pragma once

#include <QString>

namespace vandrel {

// Whether a room is a one-to-one conversation or a group.
enum class RoomTypeKind { direct, group };

// Exactly "direct" gives direct; every other value (other capitalisation and the empty text
// included) is a group.
RoomTypeKind roomTypeKindOf(const QString& roomType);

} // namespace vandrel
