/*
 * Decodes an image with cropping and shrinking left to the reader where possible. The header's
 * size is checked first, then the clip and the scaled size are set on the reader, and only then is
 * the picture read. Clip and scale are worked out in the stored orientation, while the caller's
 * rules are asked about the upright one.
 */
#include "ui/imaging/bounded_image_decode.h"

#include <QImageReader>

#include <algorithm>

namespace vandrel {

QImage decodeBoundedImage(QIODevice* device, qint64 maxSourcePixels, const ImageScaleRule& scaleFor,
                          const ImageKeepRule& keep)
{
    if (!device)
        return {};
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (!original.isValid() || original.isEmpty())
        return {};
    // Widened before multiplying, since the product of two ints can overflow.
    if (maxSourcePixels > 0 && qint64(original.width()) * qint64(original.height()) > maxSourcePixels)
        return {};
    // The flag is set for both quarter turns, mirrored or not, so a stored 4000x3000 is offered to
    // the rules as 3000x4000; a square keep of 3000 then clips 3000x3000 from x 500.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize fullUpright = turned ? original.transposed() : original;
    // A centred part stays centred when the reader turns the picture, so it is clipped before.
    const QSize upright =
        keep ? keep(fullUpright).expandedTo(QSize(1, 1)).boundedTo(fullUpright) : fullUpright;
    const QSize kept = turned ? upright.transposed() : upright;
    if (kept != original)
        reader.setClipRect(QRect(
            QPoint((original.width() - kept.width()) / 2, (original.height() - kept.height()) / 2), kept));
    const qreal scale = std::clamp<qreal>(scaleFor(upright), 0.0, 1.0);
    // One scale for both sides, so it holds before and after the reader turns the picture.
    const QSize target(qMax(1, qRound(kept.width() * scale)), qMax(1, qRound(kept.height() * scale)));
    if (target != kept)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    const QSize shown = turned ? target.transposed() : target;
    if (image.width() > shown.width() || image.height() > shown.height()) {
        image = image.scaled(shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

qreal imageScaleToFit(QSize upright, QSize box)
{
    if (upright.isEmpty() || box.isEmpty())
        return 0;
    return std::min<qreal>(
        {1.0, qreal(box.width()) / upright.width(), qreal(box.height()) / upright.height()});
}

qreal imageScaleToWidth(QSize upright, int width)
{
    if (upright.isEmpty() || width < 1)
        return 0;
    return std::min<qreal>(1.0, qreal(width) / upright.width());
}

} // namespace vandrel
