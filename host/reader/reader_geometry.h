#pragma once

#include <QRect>

#include <optional>
#include <vector>

// Where the reader window goes and how its text sits in it, as plain functions of rectangles and
// widths in logical pixels.
namespace vandrel::LargeTextReaderGeometry {

inline constexpr int kFirstWidth = 720;
inline constexpr int kFirstHeight = 520;
inline constexpr int kMinimumWidth = 420;
inline constexpr int kMinimumHeight = 300;
inline constexpr qreal kWidestColumn = 900;

// `frame` made to lie inside `bounds`: shrunk only as far as it must, then moved by the least.
QRect fittedFrame(const QRect& frame, const QRect& bounds);

// The first window: at most 720 × 520, centred on `anchor`.
QRect firstFrame(const QRect& anchor);

// Where a window at `frame` goes when it is shown again: nowhere else while it touches a screen;
// otherwise fitted into `anchor`, or without one into the first screen; none when it stays.
std::optional<QRect> keptOnScreen(const QRect& frame, const std::vector<QRect>& screens,
                                  const std::optional<QRect>& anchor);

// The margins of the text in a text area `width` wide: a column of at most 900 centred in wide
// windows, else 5.5 % of the width at each side kept within 22..40; top and bottom 5 % kept
// within 22..34.
qreal horizontalInset(qreal width);
qreal verticalInset(qreal width);

// A vertical scroll offset kept within what a document of `contentHeight` in a view of
// `viewHeight` can show.
qreal clampedScroll(qreal offset, qreal contentHeight, qreal viewHeight);

} // namespace vandrel::LargeTextReaderGeometry
