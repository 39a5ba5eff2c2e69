#include "fuzz_support.h"
#include "records/im/im_room_records.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The room list and the single-room replies; the list re-encodes to JSON that decodes to the
// same list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImRoomListV2>(*json);
    try {
        ImRoomSetting::fromJson(*json);
        ImDirectRoom::fromJson(*json);
        ImCreatedRoom::fromJson(*json);
        ImRoomReadResult::fromJson(*json, QStringLiteral("room"), 1);
    } catch (const std::exception&) {
    }
    return 0;
}
