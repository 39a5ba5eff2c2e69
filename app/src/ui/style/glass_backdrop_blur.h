#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>

namespace vandrel {

// The frosted part of a glass surface: what lies behind it (the backdrop), blurred and cut
// to the surface's rounded rectangle. The backdrop is copied at a reduced size and blurred
// once on the processor, again only when its size or its children change; moving the
// surface over it only picks another part of that copy. So it draws the same under the
// software scene graph and the OpenGL one, and a still page costs nothing per frame.
// The backdrop must not contain this item.
class GlassBackdropBlur : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    // The Gaussian's deviation in item pixels; zero or less blurs nothing.
    Q_PROPERTY(qreal sigma READ sigma WRITE setSigma NOTIFY sigmaChanged)
    // The corner radius of the surface.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // The part of the backdrop under this item, in the backdrop's coordinates.
    Q_PROPERTY(QRectF sourceRect READ sourceRect NOTIFY sourceRectChanged)
    // How many blurred copies of the backdrop have been made.
    Q_PROPERTY(int copies READ copies NOTIFY copiesChanged)

public:
    explicit GlassBackdropBlur(QQuickItem* parent = nullptr);
    ~GlassBackdropBlur() override;

    QQuickItem* backdrop() const { return m_backdrop; }
    void setBackdrop(QQuickItem* backdrop);
    qreal sigma() const { return m_sigma; }
    void setSigma(qreal sigma);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QRectF sourceRect() const { return m_sourceRect; }
    int copies() const { return m_copies; }

    // What is drawn: the blurred part of the backdrop under the surface at the window's
    // pixel density, transparent outside the rounded rectangle; null while nothing is.
    QImage surfaceImage() const { return m_surface; }

Q_SIGNALS:
    void backdropChanged();
    void sigmaChanged();
    void radiusChanged();
    void sourceRectChanged();
    void copiesChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void watchWindow(QQuickWindow* window);
    // Asks for a new copy of the backdrop; several asks before it starts make one copy.
    void requestCopy();
    void startCopy();
    void takeCopy();
    // Builds the surface image anew when what it shows has changed since the last build.
    void refreshSurface();
    void dropSurface();

    QPointer<QQuickItem> m_backdrop;
    QPointer<QQuickWindow> m_window;
    QList<QMetaObject::Connection> m_backdropConnections;
    QList<QMetaObject::Connection> m_windowConnections;
    qreal m_sigma = 0;
    qreal m_radius = 0;

    bool m_copyWanted = false;
    bool m_copyQueued = false;
    QSharedPointer<QQuickItemGrabResult> m_grab;
    // The blurred copy of the whole backdrop.
    QImage m_blurred;
    int m_copies = 0;

    QRectF m_sourceRect;
    QImage m_surface;
    // What the surface image was built from, so an unchanged frame builds nothing.
    struct SurfaceKey {
        QRectF backdropInItem;
        QSizeF size;
        qreal radius = 0;
        qreal pixelRatio = 1;
        int copy = 0;
        bool operator==(const SurfaceKey&) const = default;
    };
    SurfaceKey m_surfaceKey;
    bool m_surfaceChanged = false;
};

} // namespace vandrel
