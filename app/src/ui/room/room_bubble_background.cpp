/*
 * Draws a message bubble's fill and border from a small painted image, laid over the item in one
 * piece or in nine stretched ones. A changed look or size requests an update; updatePaintNode then
 * works out the slices, repaints the image if it no longer matches what is needed, and places the
 * pieces. Resizing a bubble that is large enough to cut keeps the image while the bounded radii
 * and pixel ratio stay the same.
 */
#include "ui/room/room_bubble_background.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <memory>

namespace vandrel {

namespace {

// A rectangle with its own radius at each corner, clockwise from the top left.
QPainterPath roomBubblePath(const QRectF& rect, qreal topLeft, qreal topRight, qreal bottomRight,
                            qreal bottomLeft)
{
    QPainterPath path;
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    // Qt counts arc angles counterclockwise from three o'clock, so a sweep of -90 turns clockwise
    // from one side into the next. Two neighbouring radii must fit on their shared side, which
    // clamping them to half the shorter side ensures.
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

// The straight run of the image that the edges and the middle stretch, in pixels.
constexpr int kBubbleStretchPixels = 2;

// The pieces of one bubble, over the image they share and what it was painted for.
class RoomBubbleNode final : public QSGNode {
public:
    std::unique_ptr<QSGTexture> texture;
    quint64 lookRevision = 0;
    qreal dpr = 0;
    QSize imagePixels;
    qreal round = -1;
    qreal tight = -1;
};

} // namespace

RoomBubbleSlices roomBubbleSlicesOf(QSizeF size, qreal radius, qreal tightRadius, qreal borderWidth,
                                    qreal dpr)
{
    RoomBubbleSlices slices;
    if (size.width() <= 0 || size.height() <= 0 || dpr <= 0)
        return slices;
    const qreal inset = borderWidth > 0 ? borderWidth / 2 : 0;
    // The outline runs half a border inside the edge: a 40 by 20 bubble with a border of 2 gets 10
    // - 1 = 9, so a radius of 18 becomes 9. The floor of 0 keeps the clamp's range valid under a
    // very thick border.
    const qreal limit = std::max<qreal>(0, std::min(size.width(), size.height()) / 2 - inset);
    slices.round = std::clamp<qreal>(radius, 0, limit);
    slices.tight = std::clamp<qreal>(tightRadius, 0, limit);
    // A corner piece holds the arc, the border across it and the antialiased edge, with a
    // straight pixel to spare beside the stretched run so that filtering finds the same there.
    const int corner =
        int(std::ceil((std::max(slices.round, slices.tight) + std::max<qreal>(borderWidth, 0) + 2) * dpr));
    // Taken from the whole pixel count, not the radius, so a corner covers as many device pixels
    // as its source has and is not rescaled.
    const qreal cornerSize = corner / dpr;
    if (size.width() < 2 * cornerSize || size.height() < 2 * cornerSize) {
        // Too small to cut: one image of the bubble, small as the bubble is.
        slices.imagePixels = QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
        slices.count = 1;
        slices.target[0] = QRectF(QPointF(0, 0), size);
        slices.source[0] = QRectF(QPointF(0, 0), QSizeF(slices.imagePixels));
        return slices;
    }
    // With radii of 18 and 6, no border and a ratio of 1, corner is 18 + 0 + 2 = 20 and the image
    // is 42 pixels square, however long the bubble.
    const int side = 2 * corner + kBubbleStretchPixels;
    slices.imagePixels = QSize(side, side);
    slices.count = 9;
    // For a 200 by 60 bubble with corners of 20 at a ratio of 1, the columns are cut at 0, 20, 180
    // and 200 and the image at 0, 20, 22 and 42, so 2 pixels stretch over 160.
    const std::array<qreal, 4> tx{0, cornerSize, size.width() - cornerSize, size.width()};
    const std::array<qreal, 4> ty{0, cornerSize, size.height() - cornerSize, size.height()};
    const std::array<qreal, 4> sx{0, qreal(corner), qreal(corner + kBubbleStretchPixels), qreal(side)};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int at = row * 3 + column;
            slices.target[at] = QRectF(QPointF(tx[column], ty[row]), QPointF(tx[column + 1], ty[row + 1]));
            slices.source[at] = QRectF(QPointF(sx[column], sx[row]), QPointF(sx[column + 1], sx[row + 1]));
        }
    }
    return slices;
}

RoomBubbleBackground::RoomBubbleBackground(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RoomBubbleBackground::changed()
{
    // The node keeps no colours, border width or side to compare, so without a new revision
    // updatePaintNode would reuse the old image.
    ++m_lookRevision;
    Q_EMIT lookChanged();
    update();
}

void RoomBubbleBackground::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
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

QSGNode* RoomBubbleBackground::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    QQuickWindow* shown = window();
    const qreal dpr = shown ? shown->effectiveDevicePixelRatio() : 1;
    const RoomBubbleSlices slices = roomBubbleSlicesOf(size(), m_radius, m_tightRadius, m_borderWidth, dpr);
    // The old node must be deleted here, since returning null does not free it.
    if (!shown || slices.count == 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<RoomBubbleNode*>(old);
    if (!node)
        node = new RoomBubbleNode;

    // A resize also lands here when it changes the bounded radii, or when the bubble is too small
    // to cut and its image follows its size.
    if (!node->texture || node->lookRevision != m_lookRevision || node->dpr != dpr
        || node->imagePixels != slices.imagePixels || node->round != slices.round
        || node->tight != slices.tight) {
        QImage image(slices.imagePixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDevicePixelRatio(dpr);
        const qreal inset = m_borderWidth > 0 ? m_borderWidth / 2 : 0;
        // The image carries the pixel ratio, so painting is in logical units. A stroke is centred
        // on its path, and the inset keeps its outer half inside the image.
        const QRectF rect =
            QRectF(QPointF(0, 0), QSizeF(slices.imagePixels) / dpr).adjusted(inset, inset, -inset, -inset);
        if (rect.width() > 0 && rect.height() > 0) {
            const QPainterPath path =
                m_mine ? roomBubblePath(rect, slices.round, slices.round, slices.tight, slices.round)
                       : roomBubblePath(rect, slices.tight, slices.round, slices.round, slices.round);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(path, m_fill);
            if (m_borderWidth > 0 && m_border.alpha() > 0)
                painter.strokePath(path, QPen(m_border, m_borderWidth));
        }
        std::unique_ptr<QSGTexture> texture(
            shown->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel));
        // The pieces only borrow the texture, so they must point at the new one before the
        // assignment below destroys the old one.
        for (QSGNode* child = node->firstChild(); child; child = child->nextSibling())
            static_cast<QSGImageNode*>(child)->setTexture(texture.get());
        node->texture = std::move(texture);
        node->lookRevision = m_lookRevision;
        node->dpr = dpr;
        node->imagePixels = slices.imagePixels;
        node->round = slices.round;
        node->tight = slices.tight;
        ++m_imagesPainted;
    }

    // The count moves between nine and one when a resize crosses the smallest size that can be
    // cut. Removing a child does not delete it.
    while (node->childCount() > slices.count) {
        QSGNode* last = node->lastChild();
        node->removeChildNode(last);
        delete last;
    }
    while (node->childCount() < slices.count) {
        QSGImageNode* piece = shown->createImageNode();
        piece->setOwnsTexture(false);
        piece->setFiltering(QSGTexture::Linear);
        piece->setTexture(node->texture.get());
        node->appendChildNode(piece);
    }
    int at = 0;
    // A child's position in the list picks its slice, and the rectangles are set on each pass
    // because a resize moves them even when the image stays.
    for (QSGNode* child = node->firstChild(); child; child = child->nextSibling(), ++at) {
        auto* piece = static_cast<QSGImageNode*>(child);
        piece->setRect(slices.target[at]);
        piece->setSourceRect(slices.source[at]);
    }
    return node;
}

} // namespace vandrel
