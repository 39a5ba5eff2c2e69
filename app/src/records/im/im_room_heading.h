#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The leading fields every room-list entry carries, the old list entry and the
// "/room.list.v2" one alike: which room it is, its title, its kind and, in a direct room,
// the other participant. Both entries read and write them under the same keys by the same
// rules, so they share this part; what follows it differs between the two wire forms.
struct ImRoomHeading {
    QString roomId;
    // The title as the server has it.
    QString title;
    // In a direct room, the other participant.
    std::optional<QString> directPeerPrincipal;
    std::optional<QString> directPeerAvatarUrl;
    // Trimmed; null when blank.
    std::optional<QString> directPeerSignature;
    // "direct" for a one-to-one room; anything else is a group.
    QString roomType;
    // For example "chat".
    QString scene;
    // For example "active", "disbanded", "archived".
    QString phase;

    // Lenient: a missing or mistyped text reads as empty, a nullable one as null.
    static ImRoomHeading fromJson(const Json& object);
    // Adds the eight keys to `json`, in field order.
    void writeJson(Json& json) const;

    friend bool operator==(const ImRoomHeading&, const ImRoomHeading&) = default;
};

} // namespace vandrel
