#include "fuzz_support.h"
#include "records/im/im_live_frames.h"

#include <exception>

using namespace vandrel;

// A text frame from the live room channel, read through the frame decoder's own text entry; a
// frame it accepts writes text it accepts again as the same frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const std::optional<ImDownFrame> frame = ImDownFrame::parse(fuzz::text(data, size));
        if (!frame)
            return 0;
        const std::optional<ImDownFrame> again = ImDownFrame::parse(ImUpFrame::encode(frame->toJson()));
        if (again != frame)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
