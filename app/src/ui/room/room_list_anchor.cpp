/*
 * Runs the callback given at construction whenever Qt polishes the item; an empty callback is
 * skipped.
 */
#include "ui/room/room_list_anchor.h"

#include <utility>

namespace vandrel {

RoomListAnchor::RoomListAnchor(std::function<void()> hold, QQuickItem* parent)
    : QQuickItem(parent)
    , m_hold(std::move(hold))
{
    setObjectName(QStringLiteral("room-list-anchor"));
}

void RoomListAnchor::updatePolish()
{
    if (m_hold)
        m_hold();
}

} // namespace vandrel
