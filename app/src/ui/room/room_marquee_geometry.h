#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>

// The geometry of the rubber band that selects messages on the desktop room page: mapping
// between the list's viewport and its content (which does not move as the list scrolls), the
// start slop, the speed of the auto-scroll near an edge, and which bubbles a band hits.
namespace vandrel {

// The direction in which a list's scroll offset grows, as seen on screen. The room list runs
// from its bottom up: offset 0 at the bottom, so its direction is up.
enum class RoomMarqueeAxis { up, down, left, right };

// One selectable bubble.
struct RoomMarqueeTarget {
    qint64 seq = 0;
    // The bubble in content coordinates.
    QRectF contentRect;
    // The bubble in viewport coordinates when it was measured.
    QRectF visualRect;

    friend bool operator==(const RoomMarqueeTarget&, const RoomMarqueeTarget&) = default;
};

struct RoomMarqueeHitResult {
    QList<RoomMarqueeTarget> targets;
    bool truncated = false;

    QList<qint64> selectedSeqs() const;
};

namespace RoomMarqueeGeometry {

// A distance strictly greater than this starts a band.
inline constexpr qreal kActivationSlop = 6;
inline constexpr qreal kEdgeZone = 64;
inline constexpr qreal kMaxAutoScrollSpeed = 720;
inline constexpr int kMaxHits = 100;
// The rightmost strip of the list (its scroll bar) never starts a band.
inline constexpr qreal kScrollBarStrip = 16;
// A measured bubble that moved or resized by more than this cancels the band.
inline constexpr qreal kLayoutShiftTolerance = 1;

bool isVertical(RoomMarqueeAxis axis);
QPointF viewportPointToContent(RoomMarqueeAxis axis, QPointF point, qreal offset, qreal extent);
QPointF contentPointToViewport(RoomMarqueeAxis axis, QPointF point, qreal offset, qreal extent);
QRectF contentRectToViewport(RoomMarqueeAxis axis, const QRectF& rect, qreal offset, qreal extent);
// The rectangle from the smaller to the larger coordinates of two points.
QRectF normalizedRect(QPointF a, QPointF b);
bool exceedsActivationSlop(QPointF start, QPointF current);
// Pixels per second the list scrolls with the pointer at `position` along the axis of a viewport
// `extent` long: up to 720 within the edge zone, 0 elsewhere or for unusable numbers.
qreal edgeVelocity(RoomMarqueeAxis axis, qreal position, qreal extent);
// The targets the band overlaps along the main axis (strictly; the first of a seq wins), those
// `maySelect` accepts, visually first first, at most 100.
RoomMarqueeHitResult hitTargets(RoomMarqueeAxis axis, const std::function<bool(qint64)>& maySelect,
                                const QRectF& band, const QList<RoomMarqueeTarget>& targets);
// A measured bubble moved or resized by more than a pixel.
bool layoutShifted(const QRectF& before, const QRectF& after);

} // namespace RoomMarqueeGeometry

} // namespace vandrel
