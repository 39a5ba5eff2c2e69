#include "fuzz_support.h"
#include "records/im/doc_upload_records.h"

#include <exception>

using namespace vandrel;

// The document service's replies to "v3/upload.do" and "v3/urls.do": the shared envelope, then
// the document id and the download address read out of its data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const std::optional<DocServiceEnvelope> envelope =
            DocServiceEnvelope::fromBody(fuzz::bytes(data, size));
        if (!envelope)
            return 0;
        if (envelope->serviceCode && envelope->serviceCode->size() > 11)
            __builtin_trap();
        if (envelope->serviceMessageId && envelope->serviceMessageId->size() > 64)
            __builtin_trap();
        const std::optional<QString> docId = docIdFromUploadData(envelope->data);
        if (docId && docId->trimmed().isEmpty())
            __builtin_trap();
        const std::optional<QString> url = chooseDocDownloadUrl(envelope->data);
        if (url && !isImFileUrlAllowed(*url))
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
