#include "fuzz_support.h"
#include "records/im/im_file_records.h"
#include "records/im/im_url_allow_lists.h"

#include <exception>

using namespace vandrel;

// File message content, read through the file records' own text entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString content = fuzz::text(data, size);
    try {
        ImFileMeta::fromContent(content, ImUrlAllowLists::instance());
    } catch (const std::exception&) {
    }
    try {
        ImFilePresentationFacts::fromContent(content);
    } catch (const std::exception&) {
    }
    return 0;
}
