#pragma once

#include <QQuickItem>

namespace vandrel {

// A thin strip along an edge (or a corner) of the frameless main window: it shows the
// resize cursor and hands a press to the window manager to resize the window from there.
class WindowResizeHandle : public QQuickItem {
    Q_OBJECT

public:
    WindowResizeHandle(Qt::Edges edges, QQuickItem* parent);

    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Qt::Edges m_edges;
};

} // namespace vandrel
