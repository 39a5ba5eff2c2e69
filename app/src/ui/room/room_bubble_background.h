#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The fill and border of a message bubble: rounded corners of one radius except the corner
// next to the sender's avatar, which is tighter (bottom trailing for my messages, top leading
// for others). Qt Quick's Rectangle rounds all four corners alike, and a shader would not draw
// under the software scene graph, so the shape is painted; it is painted again only when the
// bubble's size or look changes.
class RoomBubbleBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY lookChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY lookChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY lookChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged)
    Q_PROPERTY(qreal tightRadius READ tightRadius WRITE setTightRadius NOTIFY lookChanged)
    // My message: the tight corner is the bottom right one, else the top left one.
    Q_PROPERTY(bool mine READ mine WRITE setMine NOTIFY lookChanged)

public:
    explicit RoomBubbleBackground(QQuickItem* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    QColor borderColor() const { return m_border; }
    void setBorderColor(const QColor& color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal tightRadius() const { return m_tightRadius; }
    void setTightRadius(qreal radius);
    bool mine() const { return m_mine; }
    void setMine(bool mine);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void lookChanged();

private:
    void changed();

    QColor m_fill = Qt::white;
    QColor m_border = Qt::transparent;
    qreal m_borderWidth = 0;
    qreal m_radius = 18;
    qreal m_tightRadius = 6;
    bool m_mine = false;
};

} // namespace vandrel
