#include "fuzz_support.h"
#include "records/desktop/desktop_preference_files.h"

#include <cmath>

using namespace vandrel;

// The two preference files of the desktop window. Whatever they hold, a text scale read from
// them is one of the allowed steps and a sidebar width a storable one, and what is written for
// either reads back as the same value and writes the same bytes again; nothing throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size).toByteArray();
    if (const std::optional<int> percent = decodeDesktopFontScaleFile(bytes)) {
        if (!isDesktopFontScalePercent(*percent))
            __builtin_trap();
        const QByteArray written = encodeDesktopFontScaleFile(*percent);
        if (decodeDesktopFontScaleFile(written) != percent || encodeDesktopFontScaleFile(*percent) != written)
            __builtin_trap();
    }
    if (const std::optional<double> width = decodeDesktopSidebarWidthFile(bytes)) {
        if (!isStorableSidebarWidth(*width))
            __builtin_trap();
        const QByteArray written = encodeDesktopSidebarWidthFile(*width);
        if (decodeDesktopSidebarWidthFile(written) != width
            || encodeDesktopSidebarWidthFile(*width) != written)
            __builtin_trap();
    }
    return 0;
}
