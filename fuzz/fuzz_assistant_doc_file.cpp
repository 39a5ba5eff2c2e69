#include "fuzz_support.h"
#include "records/assistant/assistant_doc_file.h"
#include "records/json_input.h"

using namespace vandrel;

// Assistant document files as servers and the history file carry them: one record decodes
// strictly or refuses with its format error, and what decodes writes JSON that decodes to the
// same record; a list keeps at most three and never throws a format error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::bytes(data, size));
    if (!json)
        return 0;
    try {
        const AssistantDocFileV1 file = AssistantDocFileV1::fromJson(*json);
        if (!(AssistantDocFileV1::fromJson(file.toJson()) == file) || file.size < 1
            || file.size > AssistantDocFileV1::kMaxBytes)
            __builtin_trap();
    } catch (const AssistantDocFormatException&) {
    }
    const QList<AssistantDocFileV1> files = AssistantDocFileV1::decodeList(*json);
    if (files.size() > AssistantDocFileV1::kMaxListSize)
        __builtin_trap();
    return 0;
}
