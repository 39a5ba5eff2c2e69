#include "ui/room/room_network_image.h"

#include "ui/room/room_image_cache.h"
#include "ui/room/room_media_rules.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vandrel {

RoomNetworkImage::RoomNetworkImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoomNetworkImage::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT sourceChanged();
    request();
}

void RoomNetworkImage::setDecodeWidth(int width)
{
    if (width == m_decodeWidth)
        return;
    m_decodeWidth = width;
    Q_EMIT sourceChanged();
    request();
}

void RoomNetworkImage::setDecodeHeight(int height)
{
    if (height == m_decodeHeight)
        return;
    m_decodeHeight = height;
    Q_EMIT sourceChanged();
    request();
}

void RoomNetworkImage::setAttempt(int attempt)
{
    if (attempt == m_attempt)
        return;
    m_attempt = attempt;
    Q_EMIT sourceChanged();
    request();
}

void RoomNetworkImage::setCover(bool cover)
{
    if (cover == m_cover)
        return;
    m_cover = cover;
    Q_EMIT styleChanged();
    update();
}

void RoomNetworkImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT styleChanged();
    update();
}

void RoomNetworkImage::evict(const QString& url) { RoomImageCache::instance().evict(url); }

QSize RoomNetworkImage::box() const
{
    const int height = m_decodeHeight > 0
                           ? m_decodeHeight
                           : int(std::lround(m_decodeWidth * kRoomImageBubbleHeight / kRoomImageBubbleWidth));
    return QSize(m_decodeWidth, height);
}

void RoomNetworkImage::request()
{
    disconnect(m_subscription);
    m_image = QImage();
    if (m_url.trimmed().isEmpty() || m_decodeWidth < 1) {
        setStatus(QStringLiteral("failed"), false);
        update();
        return;
    }
    RoomImageCache& cache = RoomImageCache::instance();
    m_image = cache.image(m_url, box());
    if (!m_image.isNull()) {
        setStatus(QStringLiteral("ready"), true);
        update();
        return;
    }
    if (cache.statusOf(m_url, box()) == RoomImageCache::Status::failed) {
        setStatus(QStringLiteral("failed"), false);
        update();
        return;
    }
    setStatus(QStringLiteral("loading"), false);
    m_subscription =
        connect(&cache, &RoomImageCache::loadEnded, this, [this](const QString& url) { onLoadEnded(url); });
    update();
}

void RoomNetworkImage::onLoadEnded(const QString& url)
{
    if (url != m_url.trimmed())
        return;
    RoomImageCache& cache = RoomImageCache::instance();
    switch (cache.statusOf(m_url, box())) {
    case RoomImageCache::Status::ready:
        disconnect(m_subscription);
        m_image = cache.image(m_url, box());
        setStatus(QStringLiteral("ready"), false);
        update();
        return;
    case RoomImageCache::Status::failed:
        disconnect(m_subscription);
        setStatus(QStringLiteral("failed"), false);
        update();
        return;
    case RoomImageCache::Status::none:
        // Evicted meanwhile, or another size ended: ask again.
        request();
        return;
    case RoomImageCache::Status::loading:
        return;
    }
}

void RoomNetworkImage::setStatus(const QString& status, bool atOnce)
{
    if (status == m_status && atOnce == m_readyAtOnce)
        return;
    m_status = status;
    m_readyAtOnce = atOnce;
    Q_EMIT statusChanged();
}

void RoomNetworkImage::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF area(width(), height());
    const QSizeF source = m_image.size();
    const qreal scale = m_cover ? std::max(area.width() / source.width(), area.height() / source.height())
                                : std::min(area.width() / source.width(), area.height() / source.height());
    const QSizeF drawn = source * scale;
    const QRectF target((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2,
                        drawn.width(), drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(target.intersected(QRectF(QPointF(0, 0), area)), m_radius, m_radius);
        painter->setClipPath(clip);
    }
    painter->drawImage(target, m_image);
}

} // namespace vandrel
