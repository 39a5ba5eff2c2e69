#include "ui/room/room_bubble_background.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vandrel {

namespace {

// A rectangle with its own radius at each corner, clockwise from the top left.
QPainterPath roomBubblePath(const QRectF& rect, qreal topLeft, qreal topRight, qreal bottomRight,
                            qreal bottomLeft)
{
    QPainterPath path;
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * topRight, rect.top(), 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    path.arcTo(QRectF(rect.right() - 2 * bottomRight, rect.bottom() - 2 * bottomRight, 2 * bottomRight,
                      2 * bottomRight),
               0, -90);
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(rect.left(), rect.top() + topLeft);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

RoomBubbleBackground::RoomBubbleBackground(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoomBubbleBackground::changed()
{
    Q_EMIT lookChanged();
    update();
}

void RoomBubbleBackground::setFillColor(const QColor& color)
{
    if (color != m_fill) {
        m_fill = color;
        changed();
    }
}

void RoomBubbleBackground::setBorderColor(const QColor& color)
{
    if (color != m_border) {
        m_border = color;
        changed();
    }
}

void RoomBubbleBackground::setBorderWidth(qreal width)
{
    if (!qFuzzyCompare(width, m_borderWidth)) {
        m_borderWidth = width;
        changed();
    }
}

void RoomBubbleBackground::setRadius(qreal radius)
{
    if (!qFuzzyCompare(radius, m_radius)) {
        m_radius = radius;
        changed();
    }
}

void RoomBubbleBackground::setTightRadius(qreal radius)
{
    if (!qFuzzyCompare(radius, m_tightRadius)) {
        m_tightRadius = radius;
        changed();
    }
}

void RoomBubbleBackground::setMine(bool mine)
{
    if (mine != m_mine) {
        m_mine = mine;
        changed();
    }
}

void RoomBubbleBackground::paint(QPainter* painter)
{
    const qreal inset = m_borderWidth > 0 ? m_borderWidth / 2 : 0;
    const QRectF rect = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const qreal limit = std::min(rect.width(), rect.height()) / 2;
    const qreal round = std::min(m_radius, limit);
    const qreal tight = std::min(m_tightRadius, limit);
    const QPainterPath path = m_mine ? roomBubblePath(rect, round, round, tight, round)
                                     : roomBubblePath(rect, tight, round, round, round);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, m_fill);
    if (m_borderWidth > 0 && m_border.alpha() > 0)
        painter->strokePath(path, QPen(m_border, m_borderWidth));
}

} // namespace vandrel
