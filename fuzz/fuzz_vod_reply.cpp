#include "fuzz_support.h"
#include "records/im/vod_records.h"

#include <exception>

using namespace vandrel;

// The video upload's reply decoders (signature, ApplyUploadUGC, CommitUploadUGC) and the expiry
// read out of a signature. A refusal is always a VodUploadException that is never ambiguous; an
// accepted apply reply always yields an object storage address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzz::bytes(data, size).toByteArray();
    const auto checkRefusal = [](const VodUploadException& error) {
        if (error.ambiguous() || error.code().isEmpty())
            __builtin_trap();
    };
    try {
        const QString signature = parseVodSignResponse(body);
        if (signature.isEmpty() || signature != signature.trimmed())
            __builtin_trap();
        (void)parseVodSignExpireTime(signature);
    } catch (const VodUploadException& error) {
        checkRefusal(error);
    }
    try {
        const VodApplyOutcome outcome = parseVodApplyResponse(body);
        if (!outcome.putUri().startsWith(QStringLiteral("https://")) || outcome.objectKey.isEmpty())
            __builtin_trap();
        (void)outcome.authorizationAt(1700000000);
    } catch (const VodUploadException& error) {
        checkRefusal(error);
    }
    try {
        const VodCommitOutcome outcome = parseVodCommitResponse(body);
        if (outcome.fileId.isEmpty() || !outcome.url.startsWith(QStringLiteral("https://")))
            __builtin_trap();
    } catch (const VodUploadException& error) {
        checkRefusal(error);
    }
    (void)parseVodSignExpireTime(fuzz::text(data, size));
    return 0;
}
