#include "host/status/status_badge.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vandrel::status_badge {

namespace {

// The bubbles take the workspace's accent, which reads on light and dark panels alike; the
// badge is the red that desktops give counts of unread things.
const QColor kBubbleFront(0xD9, 0x77, 0x57);
const QColor kBubbleBack(0xB5, 0x5E, 0x42);
const QColor kBadgeFill(0xE5, 0x39, 0x35);
const QColor kBadgeText(Qt::white);

// One speech bubble: a rounded body with a small tail at its lower left (`mirrored`: lower
// right), in a square of side `side` at `origin`.
QPainterPath bubble(QPointF origin, qreal side, bool mirrored)
{
    const QRectF body(origin.x(), origin.y(), side, side * 0.74);
    QPainterPath path;
    path.addRoundedRect(body, side * 0.24, side * 0.24);
    QPainterPath tail;
    const qreal baseY = body.bottom() - side * 0.02;
    if (!mirrored) {
        tail.moveTo(body.left() + side * 0.18, baseY);
        tail.lineTo(body.left() + side * 0.10, body.bottom() + side * 0.22);
        tail.lineTo(body.left() + side * 0.42, baseY);
    } else {
        tail.moveTo(body.right() - side * 0.18, baseY);
        tail.lineTo(body.right() - side * 0.10, body.bottom() + side * 0.22);
        tail.lineTo(body.right() - side * 0.42, baseY);
    }
    tail.closeSubpath();
    return path.united(tail);
}

} // namespace

std::optional<qint64> unreadCountArgument(const channels::ChannelValue& arguments)
{
    if (!arguments.isMap())
        return std::nullopt;
    const channels::ChannelValue& count = arguments.value(QStringLiteral("unread_count"));
    if (count.isInt())
        return count.toInt64();
    if (count.isBool())
        return count.toBool() ? 1 : 0;
    if (!count.isDouble() || std::isnan(count.toDouble()))
        return std::nullopt;
    const double number = std::trunc(count.toDouble());
    // 2^63 is the first double past the range; converting one at or beyond it is undefined.
    constexpr double kLimit = 9223372036854775808.0;
    if (number >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (number < -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

QString badgeText(qint64 count)
{
    if (count <= 0)
        return {};
    if (count > 99)
        return QStringLiteral("99+");
    return QString::number(count);
}

QString accessibleLabel(qint64 count)
{
    if (count <= 0)
        return QStringLiteral("VandrelAI，无未读消息");
    return QStringLiteral("VandrelAI，") + QString::number(count) + QStringLiteral(" 条未读消息");
}

QImage iconImage(qint64 count, int size)
{
    size = std::max(size, 8);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The back bubble up right, the front one down left over it, as the chat symbol draws them.
    // A gap in the panel's own colour would need to know that colour: the bubble in front cuts a
    // ring out of what lies behind it instead, and so does the badge.
    const qreal s = size;
    QPainterPathStroker ring;
    ring.setWidth(s * 0.08);
    const auto cutRingAround = [&](const QPainterPath& shape) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawPath(ring.createStroke(shape).united(shape));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    };
    painter.setBrush(kBubbleBack);
    painter.drawPath(bubble(QPointF(s * 0.34, s * 0.04), s * 0.64, true));
    const QPainterPath front = bubble(QPointF(s * 0.02, s * 0.28), s * 0.68, false);
    cutRingAround(front);
    painter.setBrush(kBubbleFront);
    painter.drawPath(front);

    const QString text = badgeText(count);
    if (!text.isEmpty()) {
        // Down right, where the bubbles leave the most of themselves in view.
        QFont font;
        font.setBold(true);
        font.setPixelSize(std::max(6, int(s * (text.size() > 2 ? 0.34 : 0.42))));
        const QFontMetricsF metrics(font);
        const qreal height = s * 0.54;
        const qreal width = std::min(s, std::max(height, metrics.horizontalAdvance(text) + s * 0.14));
        const QRectF area(s - width, s - height, width, height);
        QPainterPath badge;
        badge.addRoundedRect(area, height / 2, height / 2);
        cutRingAround(badge);
        painter.setBrush(kBadgeFill);
        painter.drawPath(badge);
        painter.setFont(font);
        painter.setPen(kBadgeText);
        painter.drawText(area, Qt::AlignCenter, text);
    }
    painter.end();
    return image;
}

QIcon icon(qint64 count)
{
    QIcon result;
    constexpr std::array kSizes{16, 22, 24, 32, 48, 64};
    for (const int size : kSizes)
        result.addPixmap(QPixmap::fromImage(iconImage(count, size)));
    return result;
}

} // namespace vandrel::status_badge
