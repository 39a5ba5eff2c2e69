#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The fill of a question bubble: one corner radius, the bottom right corner its own (the
// bubble's tail), and either a plain colour or a diagonal gradient from the top
// left to the bottom right. Rectangle can neither round one corner apart nor run a gradient
// along the diagonal, and a shader would not draw under the software scene graph, so it is
// painted, again only when its size or look changes.
class AssistantBubbleBackground : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    // With `gradientFill` the gradient is drawn, else `fillColor`.
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY lookChanged)
    Q_PROPERTY(bool gradientFill READ gradientFill WRITE setGradientFill NOTIFY lookChanged)
    Q_PROPERTY(QColor gradientStart READ gradientStart WRITE setGradientStart NOTIFY lookChanged)
    Q_PROPERTY(QColor gradientEnd READ gradientEnd WRITE setGradientEnd NOTIFY lookChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY lookChanged)
    Q_PROPERTY(qreal tailRadius READ tailRadius WRITE setTailRadius NOTIFY lookChanged)

public:
    explicit AssistantBubbleBackground(QQuickItem* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& color);
    bool gradientFill() const { return m_gradientFill; }
    void setGradientFill(bool gradient);
    QColor gradientStart() const { return m_start; }
    void setGradientStart(const QColor& color);
    QColor gradientEnd() const { return m_end; }
    void setGradientEnd(const QColor& color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal tailRadius() const { return m_tailRadius; }
    void setTailRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void lookChanged();

private:
    void changed();

    QColor m_fill = Qt::white;
    bool m_gradientFill = true;
    QColor m_start = QColor::fromRgba(0x29D97757);
    QColor m_end = QColor::fromRgba(0x21C25E3F);
    qreal m_radius = 12;
    qreal m_tailRadius = 12;
};

} // namespace vandrel
