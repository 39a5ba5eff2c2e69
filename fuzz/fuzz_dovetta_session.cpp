#include "fuzz_support.h"
#include "records/json_input.h"
#include "records/provider/dovetta_session.h"

#include <exception>

using namespace vandrel;

// The Dovetta session as it is kept in secure storage. Whatever the entry holds, reading it
// never throws; a record that reads as a session writes the same text back and names the
// same identity.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::text(data, size);
    const DovettaSessionLoadResult result = decodeDovettaSessionRecord(text);
    if (result.status == DovettaSessionLoadStatus::absent)
        __builtin_trap();
    if ((result.status == DovettaSessionLoadStatus::valid) != result.session.has_value())
        __builtin_trap();
    if (result.session) {
        const DovettaBusinessSession& session = *result.session;
        const DovettaSessionLoadResult again = decodeDovettaSessionRecord(dovettaSessionRecordText(session));
        if (again.session != session || again.session->stableSubject() != session.stableSubject())
            __builtin_trap();
    }
    if (const std::optional<Json> json = parseOutsideJson(text))
        fuzz::checkRoundTrip<DovettaBusinessSession>(*json);
    return 0;
}
