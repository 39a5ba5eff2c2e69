/*
 * Paints a rounded shape whose bottom right corner has a radius of its own. The setters drop an
 * unchanged value; otherwise they store it and call changed(), which signals and schedules a
 * repaint, while a change of size schedules one directly. The drawing happens later in paint(),
 * which reads the fields as they stand then.
 */
#include "ui/assistant/assistant_bubble_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vandrel {

AssistantBubbleBackground::AssistantBubbleBackground(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, &QQuickItem::update);
    connect(this, &QQuickItem::heightChanged, this, &QQuickItem::update);
}

void AssistantBubbleBackground::changed()
{
    Q_EMIT lookChanged();
    update();
}

void AssistantBubbleBackground::setFillColor(const QColor& color)
{
    if (m_fill == color)
        return;
    m_fill = color;
    changed();
}

void AssistantBubbleBackground::setGradientFill(bool gradient)
{
    if (m_gradientFill == gradient)
        return;
    m_gradientFill = gradient;
    changed();
}

void AssistantBubbleBackground::setGradientStart(const QColor& color)
{
    if (m_start == color)
        return;
    m_start = color;
    changed();
}

void AssistantBubbleBackground::setGradientEnd(const QColor& color)
{
    if (m_end == color)
        return;
    m_end = color;
    changed();
}

void AssistantBubbleBackground::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    changed();
}

void AssistantBubbleBackground::setTailRadius(qreal radius)
{
    if (qFuzzyCompare(m_tailRadius, radius))
        return;
    m_tailRadius = radius;
    changed();
}

void AssistantBubbleBackground::paint(QPainter* painter)
{
    const qreal w = width();
    const qreal h = height();
    if (w <= 0 || h <= 0)
        return;
    // Half the shorter side is the largest radius at which two corners of one side do not overlap:
    // a 40 by 16 bubble cuts a radius of 12 down to 8. The return above keeps this limit positive,
    // since std::clamp needs an upper bound that is not below the lower one.
    const qreal limit = std::min(w, h) / 2;
    const qreal r = std::clamp(m_radius, 0.0, limit);
    const qreal tail = std::clamp(m_tailRadius, 0.0, limit);

    QPainterPath path;
    // The outline runs clockwise from the end of the top left corner. arcTo takes the box of the
    // full circle, so 2 * r wide, and counts angles counter-clockwise from three o'clock, hence
    // the sweeps of -90.
    path.moveTo(r, 0);
    path.lineTo(w - r, 0);
    path.arcTo(w - 2 * r, 0, 2 * r, 2 * r, 90, -90);
    path.lineTo(w, h - tail);
    path.arcTo(w - 2 * tail, h - 2 * tail, 2 * tail, 2 * tail, 0, -90);
    path.lineTo(r, h);
    path.arcTo(0, h - 2 * r, 2 * r, 2 * r, 270, -90);
    path.lineTo(0, r);
    path.arcTo(0, 0, 2 * r, 2 * r, 180, -90);
    path.closeSubpath();

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (!m_gradientFill) {
        painter->setBrush(m_fill);
    } else {
        QLinearGradient gradient(0, 0, w, h);
        gradient.setColorAt(0, m_start);
        gradient.setColorAt(1, m_end);
        painter->setBrush(gradient);
    }
    painter->drawPath(path);
}

} // namespace vandrel
