#include "fuzz_support.h"
#include "records/composer/image_signature.h"
#include "records/composer/jpeg_exif.h"

using namespace vandrel;

// What pasted, dropped and photographed images are read by before any decoder sees them: the
// signature that names their format, and the EXIF block of a camera photo with its orientation
// taken out. Whatever the bytes, nothing reads past them or throws; an EXIF block found lies
// inside the photo; taking the orientation out keeps the block's size, leaves no orientation
// behind and changes nothing a second time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size).toByteArray();
    if (const std::optional<ImClipboardImageFormat> format = detectImClipboardImageFormat(bytes)) {
        if (format->extension.isEmpty() || !format->mime.startsWith(QStringLiteral("image/")))
            __builtin_trap();
    }
    // The bytes as a whole JPEG, and as an EXIF block on their own.
    for (const std::optional<QByteArray>& exif : {jpegExifPayload(bytes), std::optional<QByteArray>(bytes)}) {
        if (!exif)
            continue;
        if (exif->size() > bytes.size())
            __builtin_trap();
        const std::optional<int> orientation = exifOrientation(*exif);
        if (orientation && (*orientation < 1 || *orientation > 8))
            __builtin_trap();
        const std::optional<QByteArray> upright = exifWithoutOrientation(*exif);
        if (!upright)
            continue;
        if (upright->size() != exif->size() || exifOrientation(*upright).has_value())
            __builtin_trap();
        const std::optional<QByteArray> again = exifWithoutOrientation(*upright);
        if (!again || *again != *upright)
            __builtin_trap();
    }
    return 0;
}
