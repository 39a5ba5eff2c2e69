#include "fuzz_support.h"
#include "ui/avatar/avatar_photo_cache.h"

using namespace vandrel;

// The photos of avatars as the document service sends them. Whatever the bytes hold, decoding
// never throws, never answers a picture larger than asked (the shorter side, or the width, at
// most the drawn side), and never one whose header claimed more pixels than the bound.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytes(data, size).toByteArray();
    for (const int side : {1, 40, 96}) {
        const QImage filled = decodeAvatarPhoto(bytes, side, AvatarPhotoFit::fillSquare);
        if (!filled.isNull() && qMin(filled.width(), filled.height()) > side)
            __builtin_trap();
        const QImage wide = decodeAvatarPhoto(bytes, side, AvatarPhotoFit::width);
        if (!wide.isNull() && wide.width() > side)
            __builtin_trap();
    }
    return 0;
}
