#include "fuzz_support.h"
#include "ui/room/room_image_cache.h"

using namespace vandrel;

// The pictures of room messages as the document service sends them. Whatever the bytes hold,
// decoding never throws and never answers a picture that overflows the box it was asked to fit
// (the bubble's, the preview window's), whatever way the picture's orientation turns it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes = fuzz::bytes(data, size).toByteArray();
    for (const QSize box : {QSize(1, 1), QSize(190, 260), QSize(380, 520), QSize(64, 2000)}) {
        const QImage image = decodeRoomImage(bytes, box);
        if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
            __builtin_trap();
    }
    return 0;
}
