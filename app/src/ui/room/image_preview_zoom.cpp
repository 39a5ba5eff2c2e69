/*
 * Keeps the scale, offset and quarter turns of the image preview's stage. Zooming, panning,
 * resetting and resizing all end in setView(), which clamps the offset and signals only a real
 * change, while the scale is clamped beforehand in zoomAt().
 */
#include "ui/room/image_preview_zoom.h"

#include <algorithm>

namespace vandrel {

ImagePreviewZoom::ImagePreviewZoom(QObject* parent)
    : QObject(parent)
{
}

void ImagePreviewZoom::setStageWidth(qreal width)
{
    if (qFuzzyCompare(width, m_stageWidth))
        return;
    m_stageWidth = width;
    Q_EMIT stageChanged();
    setView(m_scale, m_x, m_y);
}

void ImagePreviewZoom::setStageHeight(qreal height)
{
    if (qFuzzyCompare(height, m_stageHeight))
        return;
    m_stageHeight = height;
    Q_EMIT stageChanged();
    setView(m_scale, m_x, m_y);
}

void ImagePreviewZoom::setView(qreal scale, qreal x, qreal y)
{
    // The scaled content always covers the stage: its edges never come inside it.
    const qreal clampedX = std::clamp(x, m_stageWidth - m_stageWidth * scale, 0.0);
    // At scale 2 a stage 600 high allows offsets from -600 to 0; at scale 1 only 0 is left.
    const qreal clampedY = std::clamp(y, m_stageHeight - m_stageHeight * scale, 0.0);
    // The added 1 is needed because qFuzzyCompare does not work against 0, the offset of an
    // unzoomed view.
    if (qFuzzyCompare(scale, m_scale) && qFuzzyCompare(1 + clampedX, 1 + m_x)
        && qFuzzyCompare(1 + clampedY, 1 + m_y))
        return;
    m_scale = scale;
    m_x = clampedX;
    m_y = clampedY;
    Q_EMIT viewChanged();
}

void ImagePreviewZoom::zoomBy(qreal factor) { zoomAt(factor, m_stageWidth / 2, m_stageHeight / 2); }

void ImagePreviewZoom::zoomAt(qreal factor, qreal x, qreal y)
{
    if (!laidOut() || !(factor > 0))
        return;
    const qreal target = std::clamp(factor * m_scale, kMinScale, kMaxScale);
    if (qFuzzyCompare(target, m_scale))
        return;
    const qreal ratio = target / m_scale;
    // From scale 1 and offset 0, doubling about x = 600 gives 600 - 600 * 2 = -600, and the
    // content point 600 then lies at 600 * 2 - 600 = 600, where it was.
    setView(target, x - (x - m_x) * ratio, y - (y - m_y) * ratio);
}

void ImagePreviewZoom::toggleDoubleTap()
{
    if (m_scale > 1)
        resetView();
    else
        zoomBy(2);
}

void ImagePreviewZoom::rotate()
{
    m_quarterTurns = (m_quarterTurns + 1) % 4;
    // Sent here as well, because resetView() stays silent when the view is already at scale 1
    // without an offset.
    Q_EMIT viewChanged();
    resetView();
}

void ImagePreviewZoom::resetView() { setView(1, 0, 0); }

void ImagePreviewZoom::panBy(qreal dx, qreal dy)
{
    if (laidOut())
        setView(m_scale, m_x + dx, m_y + dy);
}

bool ImagePreviewZoom::compactFor(qreal windowWidth, qreal windowHeight)
{
    return std::min(windowWidth, windowHeight) < 600;
}

} // namespace vandrel
