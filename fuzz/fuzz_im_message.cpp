#include "fuzz_support.h"
#include "records/im/im_message.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// A message block as the IM service sends it: decodes or raises its wire type error, what
// decodes writes JSON that decodes to the same message, and the agent text kept with it is
// what a fresh decode of its content gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImMessage>(*json);
    try {
        const ImMessage message = ImMessage::fromJson(*json);
        if (message.isAgentEnvelope()) {
            const std::optional<ImAgentEnvelope> fresh = ImAgentEnvelope::tryDecode(message.content);
            if (message.decodedAgentText() != (fresh ? std::optional<QString>(fresh->text) : std::nullopt))
                __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
