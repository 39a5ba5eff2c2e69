#include "fuzz_support.h"
#include "records/im/im_artifact_envelope.h"

#include <exception>
#include <string_view>

using namespace vandrel;

// Message content that may hold an artifact descriptor or file metadata, read through the
// envelope's own text entry, and the repeated-key scan it runs first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    hasUniqueTopLevelJsonObjectKeys(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        ImArtifactEnvelope::fromContent(fuzz::text(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
