/*
 * Paints the full-resolution picture over the preview's stage, following its zoom. A change of
 * address, attempt or active flag starts over: the held picture is dropped and the shared image
 * cache is asked again, and while the cache has no result the item waits for its end-of-load
 * signal. A change of zoom only repaints, without asking for the picture again.
 */
#include "ui/room/image_preview_detail.h"

#include "ui/room/image_preview_zoom.h"
#include "ui/room/room_image_cache.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>

namespace vandrel {

ImagePreviewDetail::ImagePreviewDetail(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ImagePreviewDetail::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT sourceChanged();
    request();
}

void ImagePreviewDetail::setAttempt(int attempt)
{
    // The number is not passed on to the cache: a new one only makes the same address be requested
    // again.
    if (attempt == m_attempt)
        return;
    m_attempt = attempt;
    Q_EMIT sourceChanged();
    request();
}

void ImagePreviewDetail::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT sourceChanged();
    request();
}

void ImagePreviewDetail::setZoom(ImagePreviewZoom* zoom)
{
    if (zoom == m_zoom)
        return;
    disconnect(m_zoomSubscription);
    m_zoom = zoom;
    if (zoom)
        m_zoomSubscription = connect(zoom, &ImagePreviewZoom::viewChanged, this, [this] { update(); });
    Q_EMIT zoomChanged();
    update();
}

void ImagePreviewDetail::request()
{
    // Dropped first, because a request that ends in loading connects again; otherwise one finished
    // load would call the handler several times.
    disconnect(m_subscription);
    m_image = QImage();
    if (!m_active || m_url.trimmed().isEmpty()) {
        setStatus(QStringLiteral("idle"));
        update();
        return;
    }
    RoomImageCache& cache = RoomImageCache::instance();
    m_image = cache.image(m_url, kRoomImageFullResolutionBox);
    if (!m_image.isNull()) {
        setStatus(QStringLiteral("ready"));
        update();
        return;
    }
    // Without a picture only a recorded failure ends the request here; any other status counts as
    // loading and waits for the signal.
    if (cache.statusOf(m_url, kRoomImageFullResolutionBox) == RoomImageCache::Status::failed) {
        setStatus(QStringLiteral("failed"));
        return;
    }
    setStatus(QStringLiteral("loading"));
    m_subscription =
        connect(&cache, &RoomImageCache::loadEnded, this, [this](const QString& url) { onLoadEnded(url); });
}

void ImagePreviewDetail::onLoadEnded(const QString& url)
{
    // The cache is shared, so the ends of other pictures' loads arrive here too.
    if (url != m_url.trimmed())
        return;
    RoomImageCache& cache = RoomImageCache::instance();
    // The handler gets only the address, not the size, so the status of the full-resolution entry
    // is looked up: if that one is still loading, the subscription stays.
    switch (cache.statusOf(m_url, kRoomImageFullResolutionBox)) {
    case RoomImageCache::Status::ready:
        disconnect(m_subscription);
        m_image = cache.image(m_url, kRoomImageFullResolutionBox);
        setStatus(m_image.isNull() ? QStringLiteral("failed") : QStringLiteral("ready"));
        update();
        return;
    case RoomImageCache::Status::failed:
        disconnect(m_subscription);
        setStatus(QStringLiteral("failed"));
        return;
    // Neither a picture nor a failure is recorded for this size, so the request is made anew,
    // which also renews the subscription.
    case RoomImageCache::Status::none:
        request();
        return;
    case RoomImageCache::Status::loading:
        return;
    }
}

void ImagePreviewDetail::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QTransform ImagePreviewDetail::pictureToStage(QSizeF source, QSizeF stage, qreal scale, qreal x, qreal y,
                                              int quarterTurns)
{
    // For a picture of 1200 by 600 in a stage of 800 by 600 turned once, the box becomes 600 by
    // 800 and the fit min(0.5, 1.33) = 0.5: the picture is 600 by 300 before the turn and 300 by
    // 600 after it, just as high as the stage.
    const bool sideways = quarterTurns % 2 == 1;
    const QSizeF box = sideways ? stage.transposed() : stage;
    // Both sides of the source must be above zero; paint() sees to that by returning on a null
    // picture.
    const qreal fit = std::min(box.width() / source.width(), box.height() / source.height());
    // Read from the right: the picture centred on the origin at its fitted size, turned, put in
    // the stage's centre, then zoomed and moved as the stage's content is.
    QTransform transform;
    transform.translate(x, y);
    transform.scale(scale, scale);
    transform.translate(stage.width() / 2, stage.height() / 2);
    transform.rotate(90.0 * (quarterTurns % 4));
    transform.scale(fit, fit);
    transform.translate(-source.width() / 2, -source.height() / 2);
    return transform;
}

void ImagePreviewDetail::paint(QPainter* painter)
{
    if (m_image.isNull() || !m_zoom || width() <= 0 || height() <= 0)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Combined with the painter's present transform instead of replacing it, so that any scaling
    // for the screen's pixel density is kept.
    painter->setTransform(pictureToStage(m_image.size(), QSizeF(width(), height()), m_zoom->scale(),
                                         m_zoom->translateX(), m_zoom->translateY(), m_zoom->quarterTurns()),
                          true);
    // Only the part within the stage is read from the picture: the raster engine clips first.
    painter->drawImage(QPointF(0, 0), m_image);
}

} // namespace vandrel
