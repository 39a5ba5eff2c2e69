#pragma once

#include "base/clock.h"
#include "state/composer/attachment_picking.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

namespace vandrel {

// A photo from the in-app camera made ready to attach: decoded, turned upright by its EXIF
// orientation, scaled down to at most 2048 pixels on its long side with averaging, and
// re-encoded as a baseline JPEG at quality 80 with full-resolution colour (4:4:4), carrying the
// photo's other EXIF data and its colour profile.

inline constexpr int kCameraPhotoLongSide = 2048;
inline constexpr int kCameraPhotoQuality = 80;

// The JPEG bytes of the normalised photo. Throws FormatError "camera image decode failed" when
// no decoder takes the bytes, StateError "camera image encode failed" when the encoder fails.
// Blocking: run it on the thread pool.
QByteArray normalizeCameraCapture(const QByteArray& bytes);

// The one pending image of a captured photo: read, normalised on the thread pool, named
// attachFilename(0, "jpg") at the clock's now. The captured file is deleted afterwards, also
// when this fails (the failure then goes on to the caller).
QCoro::Task<QList<PendingImage>> pendingImagesFromCameraCapture(QString capturedPath, Clock* clock = nullptr);

} // namespace vandrel
