#include "fuzz_support.h"
#include "records/im/im_errors.h"

#include <exception>

using namespace vandrel;

// The body of an IM error reply, read through the error body's own text entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        ImErrorBody::parse(fuzz::text(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
