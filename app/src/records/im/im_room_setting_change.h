#pragma once

#include <optional>

namespace vandrel {

// The per-room settings one "/room.setting" call changes; only the values given are sent.
// Hiding a room names the newest sequence number the user saw, so the service can show the
// room again when something newer arrives.
struct ImRoomSettingChange {
    std::optional<bool> pinned;
    std::optional<bool> muted;
    std::optional<bool> hidden;
    std::optional<qint64> observedLastSeq;
};

} // namespace vandrel
