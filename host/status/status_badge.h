#pragma once

#include "channels/channel_value.h"

#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

// What the status item shows for an unread count, as plain functions of the count, so the rules
// hold without a tray on the desktop.
namespace vandrel::status_badge {

// The count of a "setUnreadCount" call: its arguments are a map whose "unread_count" is a number
// (a fraction is cut off, a boolean counts as 0 or 1, a number past 64 bits as the nearest end of
// that range). None for anything else, NaN included.
std::optional<qint64> unreadCountArgument(const channels::ChannelValue& arguments);

// The text of the badge: empty for 0 or less, the number up to 99, "99+" above.
QString badgeText(qint64 count);

// What the item says of itself to a screen reader and in its tooltip: "VandrelAI，无未读消息" for 0
// or less, else "VandrelAI，<count> 条未读消息" with the count not capped.
QString accessibleLabel(qint64 count);

// The item's picture at `size` × `size` device pixels: two chat bubbles and, for a count above
// 0, the badge text on a red disc (a pill for wider texts) in the top right corner. Drawn on the
// processor; the same under every scene graph and on every panel.
QImage iconImage(qint64 count, int size);

// The picture at the sizes panels ask for (16 to 64 pixels).
QIcon icon(qint64 count);

} // namespace vandrel::status_badge
