#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// A soft drop shadow of a rounded rectangle, drawn behind a glass surface. An item cannot
// draw outside itself, so the item covers the surface's box grown by `extent` on every side
// (the blur plus the offset) and the surface is the box inside that margin.
//
// The shadow is drawn as a nine-patch: the blurred shadow of a rectangle just large enough
// for its corners and one row and column of its sides, which the scene graph stretches to the
// surface's size (the blur along a side is the same all the way). A shadow the size of the
// surface, kept once by the item and again by a painted item's texture, held megabytes for
// every large panel.
class GlassShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shadowChanged)
    Q_PROPERTY(int extent READ extent NOTIFY shadowChanged)

public:
    explicit GlassShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal blurRadius() const { return m_blurRadius; }
    void setBlurRadius(qreal radius);
    qreal offsetX() const { return m_offsetX; }
    void setOffsetX(qreal offset);
    qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offset);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    // How far the item reaches past the surface on each side.
    int extent() const;

    // The blurred shadow mask of a `size` rounded rectangle, padded by the blur on every side.
    static QImage renderShadow(QSize size, qreal cornerRadius, qreal blurRadius, const QColor& color);

    // The image the item draws for a surface of `surface` logical pixels at `ratio` device pixels
    // each, and the part of each of its edges (in logical pixels) that is not stretched: the
    // shadow of the smallest rounded rectangle whose corners and blur do not meet, or of the
    // surface itself where it is smaller than that (then nothing is stretched).
    struct Patch {
        QImage image;
        qreal inset = 0;
    };
    static Patch shadowPatch(QSizeF surface, qreal cornerRadius, qreal blurRadius, const QColor& color,
                             qreal ratio);

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

Q_SIGNALS:
    void shadowChanged();

private:
    void changed();

    QColor m_color = QColor(0x20, 0x20, 0x20, 20);
    qreal m_blurRadius = 20;
    qreal m_offsetX = 0;
    qreal m_offsetY = 6;
    qreal m_radius = 12;
    // Made again when the shadow's looks, the surface's fitting or the pixel ratio change.
    bool m_patchChanged = true;
    QSizeF m_patchSurface;
    qreal m_patchRatio = 0;
    qreal m_patchInset = 0;
    // Hidden when the scene graph last asked: the node was left as it stood.
    bool m_skippedWhileHidden = false;
};

} // namespace vandrel
