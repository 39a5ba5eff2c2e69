/*
 * Turns a captured camera file into one in-memory JPEG attachment.
 * pendingImagesFromCameraCapture() reads the file on the thread pool and passes its bytes to
 * normalizeCameraCapture(), which decodes, shrinks and converts the picture, then has libjpeg
 * encode it with metadata taken from the original bytes. Failures inside libjpeg come back as an
 * empty array, which becomes an exception there; that exception crosses the thread pool to the
 * coroutine, which deletes the file before passing it on.
 */
#include "ui/composer/camera_photo.h"

#include "base/errors.h"
#include "base/platform/stored_file.h"
#include "base/platform/thread_pool.h"
#include "records/composer/jpeg_exif.h"
#include "records/im/attachment_rules.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace vandrel {

namespace {

struct CameraJpegError {
    // Has to stay the first member: libjpeg hands back a pointer to it, and cameraJpegErrorExit()
    // casts that to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void cameraJpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<CameraJpegError*>(info->err)->jump, 1);
}

void cameraJpegQuietMessage(j_common_ptr) {}

// Encodes `image` (RGB888) as a baseline JPEG with every component at full resolution, the
// EXIF data and colour profile given written after its header. Empty on failure. No C++
// object is made or destroyed between the setjmp and the end of the encoder's work, so the
// encoder's error exit may jump back over it.
QByteArray encodeCameraJpeg(const QImage& image, const QByteArray& exif, const QByteArray& iccProfile)
{
    jpeg_compress_struct info{};
    CameraJpegError error{};
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // The default handlers end the process on an error and print messages to stderr, so both are
    // replaced. This and the setjmp come before jpeg_create_compress(), which can already raise an
    // error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = cameraJpegErrorExit;
    error.manager.output_message = cameraJpegQuietMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(output);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output, &outputSize);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets quality and sampling, so both are chosen
    // after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kCameraPhotoQuality, TRUE);
    for (int component = 0; component < info.num_components; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    // Extra markers are accepted only between jpeg_start_compress() and the first scanline.
    if (!exif.isEmpty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                          static_cast<unsigned int>(exif.size()));
    if (!iccProfile.isEmpty())
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET*>(iccProfile.constData()),
                               static_cast<unsigned int>(iccProfile.size()));
    while (info.next_scanline < info.image_height) {
        // Rows are fetched one by one because QImage pads each to a multiple of 4 bytes: 2047
        // pixels take 6141 bytes but 6144 in memory. The encoder only reads them, so the
        // const_cast changes nothing.
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The size is final once jpeg_finish_compress() has run. QByteArray copies the bytes, so the C
    // buffer is freed separately.
    QByteArray encoded(reinterpret_cast<const char*>(output), qsizetype(outputSize));
    std::free(output);
    return encoded;
}

// The APP1 segment's content for the photo's EXIF data without its orientation; empty when
// there is none or it would not fit one segment.
QByteArray cameraExifSegment(const QByteArray& original)
{
    const std::optional<QByteArray> exif = jpegExifPayload(original);
    if (!exif)
        return {};
    // The pixels are already turned upright, so a kept orientation would make viewers turn them a
    // second time.
    const std::optional<QByteArray> upright = exifWithoutOrientation(*exif);
    if (!upright)
        return {};
    const QByteArray segment = QByteArray("Exif\0\0", 6) + *upright;
    // A segment's 16-bit length counts its own two bytes, leaving 65535 - 2 = 65533 for content,
    // including the 6-byte prefix.
    return segment.size() <= 65533 ? segment : QByteArray();
}

} // namespace

QByteArray normalizeCameraCapture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The reader applies the EXIF orientation as the EXIF standard defines it.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throw FormatError(QStringLiteral("camera image decode failed"));
    // The encoder sees bare pixel values, so the profile that gives their colours meaning travels
    // separately.
    const QByteArray iccProfile =
        image.colorSpace().isValid() ? image.colorSpace().iccProfile() : QByteArray();
    const int longSide = std::max(image.width(), image.height());
    if (longSide > kCameraPhotoLongSide) {
        // 4000 x 3000 becomes 2048 x 1536. For 10000 x 2 the height rounds to 0, which the max
        // below raises to 1.
        const int width = int(std::lround(double(image.width()) * kCameraPhotoLongSide / longSide));
        const int height = int(std::lround(double(image.height()) * kCameraPhotoLongSide / longSide));
        image = image.scaled(std::max(width, 1), std::max(height, 1), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    // The encoder is set up for three bytes per pixel in R, G, B order and would misread any other
    // layout.
    image = image.convertToFormat(QImage::Format_RGB888);
    const QByteArray encoded = encodeCameraJpeg(image, cameraExifSegment(bytes), iccProfile);
    if (encoded.isEmpty())
        throw StateError(QStringLiteral("camera image encode failed"));
    return encoded;
}

QCoro::Task<QList<PendingImage>> pendingImagesFromCameraCapture(QString capturedPath, Clock* clock)
{
    // Read before the first wait, so the file name carries the time of the call and the clock need
    // not outlive it.
    const qint64 epochMs = (clock ? *clock : Clock::instance()).nowMs();
    std::exception_ptr failure;
    QByteArray jpeg;
    try {
        QByteArray normalised = co_await runOnThreadPool([capturedPath] {
            const StoredFileContent content = readStoredFile(capturedPath, kImFileSizeLimit);
            if (content.status != StoredFileContent::Status::ok)
                throw StateError(QStringLiteral("camera image unreadable"));
            return normalizeCameraCapture(content.bytes);
        });
        jpeg = std::move(normalised);
    } catch (...) {
        // Kept instead of thrown on, so the file is removed on both paths before the failure
        // continues.
        failure = std::current_exception();
    }
    QFile::remove(capturedPath);
    if (failure)
        std::rethrow_exception(failure);
    co_return QList<PendingImage>{PendingImage{
        .bytes = jpeg, .fileName = attachFilename(0, QStringLiteral("jpg"), epochMs), .extension = "jpg"}};
}

} // namespace vandrel
