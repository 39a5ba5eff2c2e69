#pragma once

#include <QColor>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace vandrel {

// How a bubble's background is cut from its small image: each piece's rectangle in the bubble
// (logical pixels) and in the image (its pixels). The corners are drawn as painted, the edges
// and the middle stretch a run of the image where the edge is straight.
struct RoomBubbleSlices {
    // The image's size in pixels, and the radii it is painted with (those of the bubble,
    // bounded by half its shorter side as a painted bubble bounds them).
    QSize imagePixels;
    qreal round = 0;
    qreal tight = 0;
    // One piece (the whole image over the whole bubble) when the bubble is too small to cut,
    // else nine, row by row from the top left.
    int count = 0;
    std::array<QRectF, 9> target;
    std::array<QRectF, 9> source;
};

// The slices of a bubble of `size` with corners of `radius` (and one of `tightRadius`) and a
// border of `borderWidth`, for a screen of `dpr` device pixels per logical one.
RoomBubbleSlices roomBubbleSlicesOf(QSizeF size, qreal radius, qreal tightRadius, qreal borderWidth,
                                    qreal dpr);

// The fill and border of a message bubble: rounded corners of one radius except the corner
// next to the sender's avatar, which is tighter (bottom trailing for my messages, top leading
// for others). Qt Quick's Rectangle rounds all four corners alike, and a shader would not draw
// under the software scene graph, so the shape is painted, but only as large as its corners
// need: the bubble is drawn from pieces of that image. A bubble the size of a long message,
// painted whole, cost an image of its size (tens of megabytes, a third of a second to paint
// and copy under the software scene graph) whenever it came or changed size; its image is
// painted again only when its look changes.
class RoomBubbleBackground : public QQuickItem {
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

    // How many times the bubble's image was painted: once per look, not once per size.
    int imagesPainted() const { return m_imagesPainted; }

Q_SIGNALS:
    void lookChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changed();

    QColor m_fill = Qt::white;
    QColor m_border = Qt::transparent;
    qreal m_borderWidth = 0;
    qreal m_radius = 18;
    qreal m_tightRadius = 6;
    bool m_mine = false;
    // Bumped whenever the look changes, so the scene graph paints the image again.
    quint64 m_lookRevision = 0;
    int m_imagesPainted = 0;
};

} // namespace vandrel
