#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// The reply of "/room.setting": the user's own settings of one room.
class ImRoomSetting {
public:
    ImRoomSetting() = default;
    ImRoomSetting(QString roomId, std::optional<QString> pinnedAt, bool muted, bool hidden);

    // Never raises: every malformed value degrades to its default.
    static ImRoomSetting fromJson(const Json& object);
    // {"room_id", "pinned_at", "muted", "hidden"}
    Json toJson() const;

    const QString& roomId() const { return m_roomId; }
    // Null when the room is not pinned.
    const std::optional<QString>& pinnedAt() const { return m_pinnedAt; }
    bool muted() const { return m_muted; }
    bool hidden() const { return m_hidden; }

    friend bool operator==(const ImRoomSetting&, const ImRoomSetting&) = default;

private:
    QString m_roomId;
    std::optional<QString> m_pinnedAt;
    bool m_muted = false;
    bool m_hidden = false;
};

} // namespace vandrel
