#include "fuzz_support.h"
#include "records/composer/composer_preference_files.h"

#include <cmath>

using namespace vandrel;

// The composer's two preference files. Whatever they hold, a height read from them lies in
// 96..2000 and a recents list holds at most 64 strings, none empty; what is written for either
// reads back as the same value and writes the same bytes again; nothing throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size).toByteArray();
    if (const std::optional<double> height = decodeComposerHeightFile(bytes)) {
        if (!std::isfinite(*height) || *height < kComposerHeightMinStored
            || *height > kComposerHeightMaxStored)
            __builtin_trap();
        const QByteArray written = encodeComposerHeightFile(*height);
        if (decodeComposerHeightFile(written) != height || encodeComposerHeightFile(*height) != written)
            __builtin_trap();
    }
    const QStringList recents = decodeEmojiRecentsFile(bytes);
    if (recents.size() > kEmojiRecentsMaxRead)
        __builtin_trap();
    for (const QString& emoji : recents) {
        if (emoji.isEmpty())
            __builtin_trap();
    }
    const QByteArray written = encodeEmojiRecentsFile(recents);
    if (decodeEmojiRecentsFile(written) != recents
        || encodeEmojiRecentsFile(decodeEmojiRecentsFile(written)) != written)
        __builtin_trap();
    return 0;
}
