/*
 * Turns an image address into a square picture and paints it with rounded corners. Setting a
 * source clears the old picture and starts a coroutine that reads and decodes the bytes on the
 * thread pool, then stores the result, sets the status and asks for a repaint. Unreadable bytes
 * and undecodable ones take the same path: an empty byte array gives a null picture, which becomes
 * "error".
 */
#include "ui/composer/pending_image_thumbnail.h"

#include "base/platform/guarded_start.h"
#include "base/platform/thread_pool.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>

#include <cmath>

namespace vandrel {

namespace {

// Staged images are the user's own files; a thumbnail never reads more than this of one.
constexpr qint64 kMaxThumbnailSourceBytes = 104857600;

QByteArray thumbnailSourceBytes(const QUrl& source)
{
    if (source.isLocalFile()) {
        QFile file(source.toLocalFile());
        // The size is checked before anything is read, so an oversized file costs no memory and
        // ends like one that cannot be opened.
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxThumbnailSourceBytes)
            return {};
        return file.readAll();
    }
    if (source.scheme() == QLatin1String("data")) {
        const QByteArray text = source.toString(QUrl::FullyEncoded).toLatin1();
        const qsizetype comma = text.indexOf(',');
        if (comma < 0 || !text.left(comma).endsWith(";base64"))
            return {};
        // Percent escapes are undone first: base64 decoding skips a stray "%", so "%2B" would be
        // read as the data characters "2B" instead of "+".
        return QByteArray::fromBase64(QByteArray::fromPercentEncoding(text.mid(comma + 1)));
    }
    return {};
}

} // namespace

PendingImageThumbnail::PendingImageThumbnail(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PendingImageThumbnail::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_picture = QImage();
    setStatus(QStringLiteral("loading"));
    update();
    Q_EMIT sourceChanged();
    if (source.isEmpty())
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // A width below 48, such as 0 before layout, counts as 48, and the ratio as at least 2: width
    // 0 at ratio 1 gives 96 pixels.
    const int side = qMax(1, int(std::ceil(qMax(width(), qreal(48)) * qMax(ratio, qreal(2)))));
    guardedStart(load(source, side, ++m_generation), "composer.thumbnail");
}

void PendingImageThumbnail::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void PendingImageThumbnail::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QImage PendingImageThumbnail::decodeSquare(const QByteArray& bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    // Decoded straight at the cover size where the format allows it (a large JPEG is cut down
    // while it is read).
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    // Brings the picture to cover size even when the reader had no size to scale by: 400x300 at
    // side 96 becomes 128x96, and the cut below starts at x = 16.
    picture = picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return picture.copy((picture.width() - side) / 2, (picture.height() - side) / 2, side, side)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<> PendingImageThumbnail::load(QUrl source, int side, int generation)
{
    QPointer<PendingImageThumbnail> self(this);
    const QImage picture =
        co_await runOnThreadPool([source, side] { return decodeSquare(thumbnailSourceBytes(source), side); });
    // The item may be gone after the wait, so `self` is tested before any member is read.
    if (!self || generation != m_generation)
        co_return;
    m_picture = picture;
    setStatus(picture.isNull() ? QStringLiteral("error") : QStringLiteral("ready"));
    update();
}

void PendingImageThumbnail::paint(QPainter* painter)
{
    if (m_picture.isNull())
        return;
    const QRectF box(0, 0, width(), height());
    // Filled through a brush rather than clipped, so the rounded edge is smooth.
    QBrush brush(m_picture);
    // The brush would otherwise draw one picture pixel per unit: a 96-pixel picture in a box 48
    // wide needs a scale of 0.5.
    brush.setTransform(
        QTransform::fromScale(box.width() / m_picture.width(), box.height() / m_picture.height()));
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(box, m_radius, m_radius);
}

} // namespace vandrel
