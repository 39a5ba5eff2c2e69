/*
 * Computes window rectangles, text margins and scroll limits from plain numbers, without keeping
 * state. keptOnScreen decides whether a window must move and leaves the fitting to fittedFrame;
 * the other functions stand alone.
 */
#include "host/reader/reader_geometry.h"

#include <algorithm>

namespace vandrel::LargeTextReaderGeometry {

QRect fittedFrame(const QRect& frame, const QRect& bounds)
{
    const int width = std::min(frame.width(), bounds.width());
    const int height = std::min(frame.height(), bounds.height());
    // QRect's right and bottom are the last pixel inside; the edges here are one past it.
    const int boundsRight = bounds.x() + bounds.width();
    const int boundsBottom = bounds.y() + bounds.height();
    // The width is already at most that of the bounds, so the upper limit never falls below the
    // left edge. In bounds from 0 to 1000, a frame 300 wide at 900 moves to 700.
    const int x = std::min(boundsRight - width, std::max(bounds.x(), frame.x()));
    const int y = std::min(boundsBottom - height, std::max(bounds.y(), frame.y()));
    return QRect(x, y, width, height);
}

QRect firstFrame(const QRect& anchor)
{
    QRect frame(0, 0, std::min(kFirstWidth, anchor.width()), std::min(kFirstHeight, anchor.height()));
    // Centred as the midpoints say, the odd pixel to the left and top.
    frame.moveTopLeft(QPoint(anchor.x() + (anchor.width() - frame.width()) / 2,
                             anchor.y() + (anchor.height() - frame.height()) / 2));
    return frame;
}

std::optional<QRect> keptOnScreen(const QRect& frame, const std::vector<QRect>& screens,
                                  const std::optional<QRect>& anchor)
{
    // An overlap of one pixel is enough to leave the window where it is.
    if (std::any_of(screens.cbegin(), screens.cend(),
                    [&](const QRect& screen) { return screen.intersects(frame); }))
        return std::nullopt;
    std::optional<QRect> target = anchor;
    if (!target && !screens.empty())
        target = screens.front();
    if (!target)
        return std::nullopt;
    return fittedFrame(frame, *target);
}

qreal horizontalInset(qreal width)
{
    // At 1200 wide the centring gives 150 and wins over 40; at 600 it is negative and the clamped
    // 33 counts.
    return std::max((width - kWidestColumn) / 2, std::clamp(0.055 * width, 22.0, 40.0));
}

qreal verticalInset(qreal width) { return std::clamp(0.05 * width, 22.0, 34.0); }

qreal clampedScroll(qreal offset, qreal contentHeight, qreal viewHeight)
{
    // Content shorter than the view makes the upper limit 0, which pins the text to the top.
    return std::min(std::max(offset, 0.0), std::max(contentHeight - viewHeight, 0.0));
}

} // namespace vandrel::LargeTextReaderGeometry
