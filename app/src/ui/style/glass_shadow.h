#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// A soft drop shadow of a rounded rectangle, drawn behind a glass surface. A painted item
// cannot draw outside itself, so the item covers the surface's box grown by `extent` on
// every side (the blur plus the offset) and the surface is the box inside that margin.
class GlassShadow : public QQuickPaintedItem {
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

    void paint(QPainter* painter) override;

    // The blurred shadow mask of a `size` rounded rectangle, padded by the blur on every side.
    static QImage renderShadow(QSize size, qreal cornerRadius, qreal blurRadius, const QColor& color);

Q_SIGNALS:
    void shadowChanged();

private:
    void changed();

    QColor m_color = QColor(0x20, 0x20, 0x20, 20);
    qreal m_blurRadius = 20;
    qreal m_offsetX = 0;
    qreal m_offsetY = 6;
    qreal m_radius = 12;
    QImage m_cache;
    QSize m_cacheSize;
};

} // namespace vandrel
