#pragma once

#include <QQuickItem>
#include <QQuickPaintedItem>

// The decorations the frameless main window draws over its own content, where a window
// manager would otherwise put them: the title-bar buttons and the resize handles.
namespace vandrel {

// One of the three round window buttons the frameless main window draws in its title bar.
// Its frame is the button's full size; the window scales it down about its centre.
class TitleBarButton : public QQuickPaintedItem {
    Q_OBJECT

public:
    enum class Kind { close, minimise, zoom };

    // The size of a standard window button before the title-bar layout shrinks it.
    static constexpr QSizeF kNaturalSize{14, 16};

    TitleBarButton(Kind kind, QQuickItem* parent);

    Kind kind() const { return m_kind; }
    // The group shows its glyphs while the pointer is over any of its buttons.
    void setGlyphsShown(bool shown);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void clicked();
    void hoveredChanged(bool hovered);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    QColor fillColour() const;

    Kind m_kind;
    bool m_pressed = false;
    bool m_glyphsShown = false;
};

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
