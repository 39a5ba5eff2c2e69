#include "fuzz_support.h"
#include "net/artifact/io_artifact_content_transport.h"

#include <cstdlib>

using namespace vandrel;

// The "content-range" header of an artifact host: a range that parses has a start, and a
// total only when the header gave a number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString header = fuzz::text(data, size);
    const ArtifactContentRange range = ArtifactContentRange::parse(header);
    if (range.total && !range.start)
        std::abort();
    if (range.start && (*range.start < 0 || (range.total && *range.total < 0)))
        std::abort();
    return 0;
}
