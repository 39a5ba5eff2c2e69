#include "fuzz_support.h"
#include "records/im/im_governance_results.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <exception>

using namespace vandrel;

// The replies of the group governance commands; each re-encodes to JSON that decodes to the
// same record (a finalized reply writes its result alone).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json || !json->is_object())
        return 0;
    fuzz::checkRoundTrip<ImRoomRenameResponse>(*json);
    fuzz::checkRoundTrip<ImBatchMutationResponse>(*json);
    fuzz::checkRoundTrip<ImOwnerTransferResult>(*json);
    fuzz::checkRoundTrip<ImMemberLeaveResult>(*json);
    fuzz::checkRoundTrip<ImRoomDisbandResult>(*json);
    fuzz::checkRoundTrip<ImMemberRoleSetResult>(*json);
    fuzz::checkRoundTrip<ImTerminalAckResult>(*json);
    return 0;
}
