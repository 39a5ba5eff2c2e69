/*
 * The functions here keep no state and only turn their arguments into results. Pointer positions
 * go from viewport to content coordinates, where a band and the bubbles can be compared whatever
 * the scroll offset, and a content rectangle comes back through contentRectToViewport. Both
 * directions must get the same axis, offset and extent, or a point does not return to where it
 * came from.
 */
#include "ui/room/room_marquee_geometry.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace vandrel {

QList<qint64> RoomMarqueeHitResult::selectedSeqs() const
{
    QList<qint64> seqs;
    seqs.reserve(targets.size());
    for (const RoomMarqueeTarget& target : targets)
        seqs.append(target.seq);
    return seqs;
}

namespace RoomMarqueeGeometry {

bool isVertical(RoomMarqueeAxis axis) { return axis == RoomMarqueeAxis::up || axis == RoomMarqueeAxis::down; }

// For up, content y counts from the bottom of the list and grows upward. With offset 100 and
// extent 600, a pointer at y 550 is 50 above the viewport's bottom edge and maps to 100 + 600 -
// 550 = 150.
QPointF viewportPointToContent(RoomMarqueeAxis axis, QPointF point, qreal offset, qreal extent)
{
    switch (axis) {
    case RoomMarqueeAxis::up:
        return {point.x(), offset + extent - point.y()};
    case RoomMarqueeAxis::down:
        return {point.x(), offset + point.y()};
    case RoomMarqueeAxis::right:
        return {offset + point.x(), point.y()};
    case RoomMarqueeAxis::left:
        return {offset + extent - point.x(), point.y()};
    }
    return point;
}

// The exact inverse of viewportPointToContent: for up with offset 100 and extent 600, content y
// 150 gives 600 - (150 - 100) = 550.
QPointF contentPointToViewport(RoomMarqueeAxis axis, QPointF point, qreal offset, qreal extent)
{
    switch (axis) {
    case RoomMarqueeAxis::up:
        return {point.x(), extent - (point.y() - offset)};
    case RoomMarqueeAxis::down:
        return {point.x(), point.y() - offset};
    case RoomMarqueeAxis::right:
        return {point.x() - offset, point.y()};
    case RoomMarqueeAxis::left:
        return {extent - (point.x() - offset), point.y()};
    }
    return point;
}

QRectF contentRectToViewport(RoomMarqueeAxis axis, const QRectF& rect, qreal offset, qreal extent)
{
    // Up and left mirror the main axis, so the corners swap and the size would turn negative
    // without normalizing: content y 100 to 150 at offset 0 and extent 600 maps to 500 and 450.
    return normalizedRect(contentPointToViewport(axis, rect.topLeft(), offset, extent),
                          contentPointToViewport(axis, rect.bottomRight(), offset, extent));
}

QRectF normalizedRect(QPointF a, QPointF b)
{
    const QPointF topLeft(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
    const QPointF bottomRight(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
    return QRectF(topLeft, bottomRight);
}

bool exceedsActivationSlop(QPointF start, QPointF current)
{
    const QPointF delta = current - start;
    return std::hypot(delta.x(), delta.y()) > kActivationSlop;
}

qreal edgeVelocity(RoomMarqueeAxis axis, qreal position, qreal extent)
{
    if (!std::isfinite(position) || !std::isfinite(extent) || extent <= 0)
        return 0;
    // In a viewport shorter than two zones each zone takes half, so the two never overlap: an
    // extent of 100 gives zones of 50.
    const qreal zone = std::min(extent / 2, kEdgeZone);
    qreal factor = 0;
    qreal speed = 0;
    if (position < zone) {
        factor = (zone - position) / zone;
        speed = -kMaxAutoScrollSpeed;
    } else if (position > extent - zone) {
        factor = (position - (extent - zone)) / zone;
        speed = kMaxAutoScrollSpeed;
    } else {
        return 0;
    }
    // A pointer dragged outside the viewport would give a factor above 1; the clamp holds it at
    // full speed.
    factor = std::clamp<qreal>(factor, 0, 1);
    const bool forward = axis == RoomMarqueeAxis::down || axis == RoomMarqueeAxis::right;
    // The sign is that of the offset change. At position 16 of 600 the factor is 48 / 64 = 0.75,
    // which gives -540 for down but +540 for up, whose offset grows toward the top.
    return forward ? factor * speed : -(factor * speed);
}

RoomMarqueeHitResult hitTargets(RoomMarqueeAxis axis, const std::function<bool(qint64)>& maySelect,
                                const QRectF& band, const QList<RoomMarqueeTarget>& targets)
{
    const bool vertical = isVertical(axis);
    QSet<qint64> seen;
    QList<RoomMarqueeTarget> kept;
    for (const RoomMarqueeTarget& target : targets) {
        if (seen.contains(target.seq))
            continue;
        seen.insert(target.seq);
        if (maySelect && !maySelect(target.seq))
            continue;
        const QRectF& r = target.contentRect;
        // The cross axis is ignored, and edges that merely touch do not count. A band of zero
        // height inside a bubble still hits it.
        const bool overlaps = vertical ? band.top() < r.bottom() && band.bottom() > r.top()
                                       : band.left() < r.right() && band.right() > r.left();
        if (overlaps)
            kept.append(target);
    }
    const bool ascending = axis == RoomMarqueeAxis::down || axis == RoomMarqueeAxis::right;
    std::stable_sort(kept.begin(), kept.end(), [vertical, ascending](const auto& a, const auto& b) {
        const qreal mainA = vertical ? a.contentRect.center().y() : a.contentRect.center().x();
        const qreal mainB = vertical ? b.contentRect.center().y() : b.contentRect.center().x();
        if (mainA != mainB)
            return ascending ? mainA < mainB : mainA > mainB;
        const qreal crossA = vertical ? a.contentRect.center().x() : a.contentRect.center().y();
        const qreal crossB = vertical ? b.contentRect.center().x() : b.contentRect.center().y();
        if (crossA != crossB)
            return crossA < crossB;
        return a.seq < b.seq;
    });
    RoomMarqueeHitResult result;
    if (kept.size() > kMaxHits) {
        // The cut comes after the sort, so the visually first hits survive whatever order the
        // targets came in.
        kept.resize(kMaxHits);
        result.truncated = true;
    }
    result.targets = std::move(kept);
    return result;
}

bool layoutShifted(const QRectF& before, const QRectF& after)
{
    const QPointF delta = after.topLeft() - before.topLeft();
    return std::hypot(delta.x(), delta.y()) > kLayoutShiftTolerance
           || std::abs(after.width() - before.width()) > kLayoutShiftTolerance
           || std::abs(after.height() - before.height()) > kLayoutShiftTolerance;
}

} // namespace RoomMarqueeGeometry

} // namespace vandrel
