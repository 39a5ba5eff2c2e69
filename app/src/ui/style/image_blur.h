#pragma once

#include <QImage>

#include <array>

namespace vandrel {

// `image` blurred by a Gaussian of deviation `sigma` pixels, come close to by three box
// passes each way, which cost the same whatever the deviation. Pixels past the edges count
// as the edge's own, so a blurred page background keeps its colour up to its border.
// The result is premultiplied ARGB32 of the same size; zero or a negative sigma, or an
// empty image, gives the image back in that format unblurred.
QImage gaussianBlurred(const QImage& image, qreal sigma);

// The widths of the three box passes whose sum comes closest to a Gaussian of `sigma`:
// odd, each at least 1, in the order they run.
std::array<int, 3> gaussianBoxWidths(qreal sigma);

} // namespace vandrel
