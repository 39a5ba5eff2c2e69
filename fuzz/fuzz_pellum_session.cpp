#include "fuzz_support.h"
#include "records/provider/pellum_session.h"

using namespace vandrel;

// The stored Pellum session record. A record that reads as a session writes a record that
// reads as the same session, holding no more addresses than a session keeps; nothing throws.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PellumSessionLoadResult result = decodePellumSessionRecord(fuzz::text(data, size));
    if ((result.status == PellumSessionLoadStatus::valid) != result.session.has_value())
        __builtin_trap();
    if (result.status == PellumSessionLoadStatus::absent)
        __builtin_trap();
    if (result.session && result.session->pellumBaseUrls().size() > PellumBusinessSession::kMaxBaseUrls)
        __builtin_trap();
    if (result.session) {
        const PellumSessionLoadResult back =
            decodePellumSessionRecord(pellumSessionRecordText(*result.session));
        if (back != result)
            __builtin_trap();
    }
    return 0;
}
