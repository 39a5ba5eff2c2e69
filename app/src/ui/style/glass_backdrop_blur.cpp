#include "ui/style/glass_backdrop_blur.h"

#include "ui/style/glass_recipe.h"
#include "ui/style/image_blur.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

namespace vandrel {

GlassBackdropBlur::GlassBackdropBlur(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

GlassBackdropBlur::~GlassBackdropBlur()
{
    for (const QMetaObject::Connection& c : std::as_const(m_backdropConnections))
        disconnect(c);
    for (const QMetaObject::Connection& c : std::as_const(m_windowConnections))
        disconnect(c);
}

void GlassBackdropBlur::setBackdrop(QQuickItem* backdrop)
{
    if (backdrop == m_backdrop)
        return;
    for (const QMetaObject::Connection& c : std::as_const(m_backdropConnections))
        disconnect(c);
    m_backdropConnections.clear();
    m_backdrop = backdrop;
    m_blurred = {};
    if (backdrop) {
        // What changes the picture of a page background: its size and what it holds.
        m_backdropConnections
            << connect(backdrop, &QQuickItem::widthChanged, this, &GlassBackdropBlur::requestCopy)
            << connect(backdrop, &QQuickItem::heightChanged, this, &GlassBackdropBlur::requestCopy)
            << connect(backdrop, &QQuickItem::childrenChanged, this, &GlassBackdropBlur::requestCopy)
            << connect(backdrop, &QQuickItem::visibleChanged, this, &GlassBackdropBlur::requestCopy);
        requestCopy();
    }
    polish();
    Q_EMIT backdropChanged();
}

void GlassBackdropBlur::setSigma(qreal sigma)
{
    if (qFuzzyCompare(sigma, m_sigma))
        return;
    m_sigma = sigma;
    requestCopy();
    Q_EMIT sigmaChanged();
}

void GlassBackdropBlur::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    polish();
    Q_EMIT radiusChanged();
}

void GlassBackdropBlur::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemSceneChange:
        watchWindow(value.window);
        requestCopy();
        break;
    case ItemVisibleHasChanged:
        // A hidden surface neither copies nor follows; shown again, it catches up, copying
        // only if the backdrop changed meanwhile.
        if (m_copyWanted)
            requestCopy();
        polish();
        break;
    case ItemDevicePixelRatioHasChanged:
        requestCopy();
        polish();
        break;
    default:
        break;
    }
}

void GlassBackdropBlur::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    polish();
}

void GlassBackdropBlur::watchWindow(QQuickWindow* window)
{
    for (const QMetaObject::Connection& c : std::as_const(m_windowConnections))
        disconnect(c);
    m_windowConnections.clear();
    m_window = window;
    if (!window)
        return;
    // The surface may move without any of its own properties changing (an ancestor moves, a
    // list scrolls), so where it lies over the backdrop is looked at before every frame.
    // afterAnimating comes on this thread, before the frame takes the items' state.
    m_windowConnections << connect(window, &QQuickWindow::afterAnimating, this, [this] {
        if (isVisible())
            refreshSurface();
    }) << connect(window, &QWindow::visibleChanged, this, [this] {
        if (m_copyWanted)
            requestCopy();
    });
}

void GlassBackdropBlur::requestCopy()
{
    m_copyWanted = true;
    if (m_copyQueued)
        return;
    m_copyQueued = true;
    // After this turn of the event loop, so the changes of one layout pass make one copy.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_copyQueued = false;
            startCopy();
        },
        Qt::QueuedConnection);
}

void GlassBackdropBlur::startCopy()
{
    if (!m_copyWanted || m_grab)
        return;
    if (!m_backdrop || !m_window || m_backdrop->window() != m_window || !m_window->isVisible() || !isVisible()
        || !(m_sigma > 0))
        return;
    const QSizeF backdropSize = m_backdrop->size();
    if (backdropSize.isEmpty())
        return;
    // A blur keeps no fine detail, so the copy is made small; the kernel says how small.
    const GlassBlurKernel kernel = glassBlurKernel(m_sigma);
    if (kernel.isNone())
        return;
    const qreal pixelsPerPoint = m_window->effectiveDevicePixelRatio() / kernel.downscale;
    const QSize target(qMax(1, int(std::ceil(backdropSize.width() * pixelsPerPoint))),
                       qMax(1, int(std::ceil(backdropSize.height() * pixelsPerPoint))));
    m_grab = m_backdrop->grabToImage(target);
    if (!m_grab)
        return;
    m_copyWanted = false;
    // The deviation in pixels of the small copy.
    const qreal deviation = m_sigma * target.width() / backdropSize.width();
    connect(m_grab.data(), &QQuickItemGrabResult::ready, this, [this, deviation] {
        const QImage image = m_grab ? m_grab->image() : QImage();
        m_grab.reset();
        if (!image.isNull()) {
            m_blurred = gaussianBlurred(image, deviation);
            ++m_copies;
            Q_EMIT copiesChanged();
            polish();
        }
        if (m_copyWanted)
            requestCopy();
    });
}

void GlassBackdropBlur::updatePolish()
{
    // A hidden surface draws nothing; it catches up when it is shown again.
    if (isVisible())
        refreshSurface();
}

void GlassBackdropBlur::dropSurface()
{
    if (m_surface.isNull())
        return;
    m_surface = {};
    m_surfaceKey = {};
    m_surfaceChanged = true;
    update();
}

void GlassBackdropBlur::refreshSurface()
{
    if (!m_backdrop || !m_window) {
        dropSurface();
        return;
    }
    const QRectF source = mapRectToItem(m_backdrop, boundingRect());
    if (source != m_sourceRect) {
        m_sourceRect = source;
        Q_EMIT sourceRectChanged();
    }
    const qreal ratio = m_window->effectiveDevicePixelRatio();
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (m_blurred.isNull() || pixels.isEmpty()) {
        dropSurface();
        return;
    }
    const SurfaceKey key{m_backdrop->mapRectToItem(this, QRectF(QPointF(0, 0), m_backdrop->size())), size(),
                         m_radius, ratio, m_copies};
    if (key == m_surfaceKey && !m_surface.isNull())
        return;

    QImage surface(pixels, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    {
        QPainter painter(&surface);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF backdrop(key.backdropInItem.topLeft() * ratio, key.backdropInItem.size() * ratio);
        // Past the backdrop's edges there is nothing to read: the surface stays clear there.
        painter.setClipRect(backdrop);
        QBrush copy(m_blurred);
        copy.setTransform(
            QTransform::fromTranslate(backdrop.x(), backdrop.y())
                .scale(backdrop.width() / m_blurred.width(), backdrop.height() / m_blurred.height()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(copy);
        const qreal corner = qBound<qreal>(0, m_radius, qMin(width(), height()) / 2) * ratio;
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), corner, corner);
    }
    m_surface = surface;
    m_surfaceKey = key;
    m_surfaceChanged = true;
    update();
}

QSGNode* GlassBackdropBlur::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    if (m_surface.isNull() || !window()) {
        delete oldNode;
        return nullptr;
    }
    const qreal ratio = m_surfaceKey.pixelRatio;
    const QRectF rect(0, 0, m_surface.width() / ratio, m_surface.height() / ratio);
    if (oldNode && !m_surfaceChanged) {
        static_cast<QSGImageNode*>(oldNode)->setRect(rect);
        return oldNode;
    }
    delete oldNode;
    m_surfaceChanged = false;
    QSGImageNode* node = window()->createImageNode();
    node->setTexture(window()->createTextureFromImage(m_surface, QQuickWindow::TextureHasAlphaChannel));
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    node->setRect(rect);
    return node;
}

} // namespace vandrel
