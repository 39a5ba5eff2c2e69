/*
 * Turns a press on a window-edge strip into a resize that the window manager runs. The edges given
 * at construction choose the cursor and go along with the press; no move or release is handled
 * here, since the system follows the pointer from then on.
 */
#include "host/window_resize_handle.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace vandrel {

namespace {

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool topLeft = (edges & Qt::TopEdge) && (edges & Qt::LeftEdge);
        const bool bottomRight = (edges & Qt::BottomEdge) && (edges & Qt::RightEdge);
        return topLeft || bottomRight ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

WindowResizeHandle::WindowResizeHandle(Qt::Edges edges, QQuickItem* parent) : QQuickItem(parent), m_edges(edges)
{
    // Items take no mouse buttons by default, so without this no press would arrive.
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(cursorFor(edges));
}

void WindowResizeHandle::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // An item outside a scene has no window.
    if (QQuickWindow* w = window())
        w->startSystemResize(m_edges);
}

} // namespace vandrel

// Compiled here so each class links on its own; tests take only the parts they use.
#include "moc_window_resize_handle.cpp"
