/*
 * Paints the round title-bar buttons of a frameless window, turns presses on them into signals,
 * and starts window-manager resizes from edge strips. A button keeps two flags, pressed and glyphs
 * shown; the mouse handlers and the setter change them and ask for a repaint, and painting reads
 * them to choose the shade and the mark. Hovering changes no flag here: it is only signalled, and
 * the listener decides which buttons show glyphs. A strip keeps just its edges, which give both
 * its cursor and the direction of the resize.
 */
#include "host/window_decorations.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace vandrel {

TitleBarButton::TitleBarButton(Kind kind, QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_kind(kind)
{
    setSize(kNaturalSize);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setAntialiasing(true);
    setTransformOrigin(QQuickItem::Center);
}

void TitleBarButton::setGlyphsShown(bool shown)
{
    if (shown != m_glyphsShown) {
        m_glyphsShown = shown;
        update();
    }
}

QColor TitleBarButton::fillColour() const
{
    QColor colour;
    switch (m_kind) {
    case Kind::close:
        colour = QColor(0xFF, 0x5F, 0x57);
        break;
    case Kind::minimise:
        colour = QColor(0xFE, 0xBC, 0x2E);
        break;
    case Kind::zoom:
        colour = QColor(0x28, 0xC8, 0x40);
        break;
    }
    return m_pressed ? colour.darker(120) : colour;
}

void TitleBarButton::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The 2 leaves a margin of one pixel on each side for the outline. At the natural 14 by 16 the
    // circle is 12 across and starts at (1, 2), and the glyph arms below reach 12 * 0.24 = 2.88
    // from its centre.
    const qreal diameter = qMin(width(), height()) - 2;
    const QRectF circle(QPointF((width() - diameter) / 2, (height() - diameter) / 2),
                        QSizeF(diameter, diameter));
    painter->setPen(QPen(fillColour().darker(115), 0.5));
    painter->setBrush(fillColour());
    painter->drawEllipse(circle);
    if (!m_glyphsShown)
        return;

    painter->setPen(QPen(QColor(0, 0, 0, 150), 1.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = circle.center();
    const qreal r = diameter * 0.24;
    switch (m_kind) {
    case Kind::close:
        painter->drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter->drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        break;
    case Kind::minimise:
        painter->drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        break;
    case Kind::zoom:
        painter->drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        painter->drawLine(c + QPointF(0, -r), c + QPointF(0, r));
        break;
    }
}

void TitleBarButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    update();
    event->accept();
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Tested against the item's rectangle, so its corners outside the circle count as inside.
    const bool inside = contains(event->position());
    m_pressed = false;
    update();
    event->accept();
    // Like any button: releasing outside after pressing cancels.
    if (inside)
        Q_EMIT clicked();
}

void TitleBarButton::mouseUngrabEvent()
{
    // The grab can be taken away before a release arrives; without this the button would stay
    // dark. No click is signalled.
    m_pressed = false;
    update();
}

void TitleBarButton::hoverEnterEvent(QHoverEvent*) { Q_EMIT hoveredChanged(true); }

void TitleBarButton::hoverLeaveEvent(QHoverEvent*) { Q_EMIT hoveredChanged(false); }

namespace {

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right share the falling diagonal; the other two corners, such as top
        // with right, get the rising one.
        const bool topLeft = (edges & Qt::TopEdge) && (edges & Qt::LeftEdge);
        const bool bottomRight = (edges & Qt::BottomEdge) && (edges & Qt::RightEdge);
        return topLeft || bottomRight ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

WindowResizeHandle::WindowResizeHandle(Qt::Edges edges, QQuickItem* parent)
    : QQuickItem(parent)
    , m_edges(edges)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(cursorFor(edges));
}

void WindowResizeHandle::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // An item that is in no scene has no window to resize.
    if (QQuickWindow* w = window())
        w->startSystemResize(m_edges);
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_window_decorations.cpp"
