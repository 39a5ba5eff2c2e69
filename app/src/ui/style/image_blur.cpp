#include "ui/style/image_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vandrel {

namespace {

// One running-sum box pass of `width` (odd) over every channel of premultiplied pixels,
// along rows or along columns; `from` and `to` hold the same number of pixels.
void boxPass(const quint32* from, quint32* to, int w, int h, int width, bool alongRows)
{
    const int reach = width / 2;
    const int lines = alongRows ? h : w;
    const int length = alongRows ? w : h;
    const int step = alongRows ? 1 : w;
    std::vector<quint32> line(std::size_t(length) + 2 * reach);
    for (int l = 0; l < lines; ++l) {
        const int start = alongRows ? l * w : l;
        // The line with its edge pixels repeated `reach` times on either side.
        for (int i = 0; i < length; ++i)
            line[std::size_t(i + reach)] = from[start + i * step];
        std::fill(line.begin(), line.begin() + reach, line[std::size_t(reach)]);
        std::fill(line.end() - reach, line.end(), line[std::size_t(reach + length - 1)]);

        quint32 sum[4] = {0, 0, 0, 0};
        for (int i = 0; i < width; ++i) {
            for (int c = 0; c < 4; ++c)
                sum[c] += (line[std::size_t(i)] >> (8 * c)) & 0xFF;
        }
        for (int i = 0; i < length; ++i) {
            quint32 pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel |= ((sum[c] + quint32(width) / 2) / quint32(width)) << (8 * c);
            to[start + i * step] = pixel;
            if (i + 1 < length) {
                const quint32 out = line[std::size_t(i)];
                const quint32 in = line[std::size_t(i + width)];
                for (int c = 0; c < 4; ++c)
                    sum[c] += ((in >> (8 * c)) & 0xFF) - ((out >> (8 * c)) & 0xFF);
            }
        }
    }
}

} // namespace

std::array<int, 3> gaussianBoxWidths(qreal sigma)
{
    // Three boxes of widths wl and wl + 2 whose variances add up to sigma squared (the
    // variance of a box of width w is (w * w - 1) / 12).
    constexpr int n = 3;
    if (!(sigma > 0) || !std::isfinite(sigma))
        return {1, 1, 1};
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(1, lower);
    const int upper = lower + 2;
    const double m =
        (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int lowerCount = std::clamp(int(std::lround(m)), 0, n);
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i)
        widths[std::size_t(i)] = i < lowerCount ? lower : upper;
    return widths;
}

QImage gaussianBlurred(const QImage& image, qreal sigma)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull() || !(sigma > 0) || !std::isfinite(sigma))
        return result;
    const int w = result.width();
    const int h = result.height();
    // The pixels of a scan line follow each other without padding in this format, so the
    // image is one array of w * h pixels.
    std::vector<quint32> scratch(std::size_t(w) * h);
    auto* pixels = reinterpret_cast<quint32*>(result.bits());
    for (const int width : gaussianBoxWidths(sigma)) {
        if (width <= 1)
            continue;
        boxPass(pixels, scratch.data(), w, h, width, true);
        boxPass(scratch.data(), pixels, w, h, width, false);
    }
    return result;
}

} // namespace vandrel
