#pragma once

#include <QImage>
#include <QSize>

#include <functional>

class QIODevice;

namespace vandrel {

// The scale (at most 1) a picture of `upright` size, as it is shown after its own orientation,
// is drawn at.
using ImageScaleRule = std::function<qreal(QSize upright)>;

// The size of the centred part of a picture of `upright` size that is drawn at all (a square
// face filled with a photo shows its middle square); the rest is never decoded.
using ImageKeepRule = std::function<QSize(QSize upright)>;

// Decodes the picture `device` holds, scaled by `scaleFor` in the reader where the format can
// (JPEG decodes smaller directly), premultiplied for drawing. With `keep`, only the centred part
// it names is read (clipped in the reader) and `scaleFor` is asked about that part. Nothing when
// it is no picture, is empty, or its header promises more than `maxSourcePixels` pixels (0: only
// Qt's own allocation limit), since the reader allocates the whole source first. What was read
// is fitted to the promised scaled size again: frames can hold another size than the header says
// (a GIF's screen against its image).
QImage decodeBoundedImage(QIODevice* device, qint64 maxSourcePixels, const ImageScaleRule& scaleFor,
                          const ImageKeepRule& keep = {});

// Scales that fit a picture inside a box or to a width, never enlarging it.
qreal imageScaleToFit(QSize upright, QSize box);
qreal imageScaleToWidth(QSize upright, int width);

} // namespace vandrel
