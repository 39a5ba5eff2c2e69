#include "fuzz_support.h"
#include "records/identity/login_result.h"
#include "records/identity/me.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The current identity (strict) and the sign-in reply's identity part. An identity that is
// accepted writes JSON that is accepted as the same identity.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json)
        return 0;
    try {
        const Me me = Me::fromJsonStrict(*json);
        if (Me::fromJsonStrict(me.toJson()) != me)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    try {
        const QString session = stringOrEmpty(*json, "app_session");
        const QString url = stringOrEmpty(*json, "identity_api_url");
        const Json* me = imField(*json, "me");
        LoginResult::v2(session, url, me != nullptr ? *me : *json);
    } catch (const std::exception&) {
    }
    return 0;
}
