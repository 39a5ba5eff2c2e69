/*
 * Feeds arbitrary JSON to the parsers of resolve and upload prepare answers and traps when an
 * accepted one breaks a promise. Input that is not JSON ends the run early.
 */
#include "fuzz_support.h"
#include "records/artifact/artifact_transfer_records.h"
#include "records/json_input.h"

#include <exception>

using namespace vandrel;

namespace {

// What every accepted ready answer promises its fetcher.
void checkResolved(const ResolveResultV1& result)
{
    const ResolvedArtifactAccess* access = result.ready();
    if (access == nullptr) {
        // Without an access there is one rule left: only a preview may be converting.
        if (result.state() == ArtifactResolveState::converting
            && result.purpose() != ArtifactPurpose::preview)
            __builtin_trap();
        return;
    }
    // The host is the only one in the list passed below, so this check suits only a result parsed
    // with that list.
    if (access->accessUrl.scheme() != QLatin1String("https") || access->accessUrl.hasQuery()
        || access->accessUrl.host() != QLatin1String("im.example.com"))
        __builtin_trap();
    // A range can be asked for only when the whole length is known.
    if (access->supportsRange && !access->contentLength)
        __builtin_trap();
    if (access->contentLength && (*access->contentLength < 0 || *access->contentLength > kArtifactMaxBytes))
        __builtin_trap();
}

} // namespace

// The answers of an artifact service: resolve results (with and without a host list) and
// upload prepare answers. Only ArtifactFormatException may refuse them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<Json> json = parseOutsideJson(fuzz::text(data, size));
    if (!json)
        return 0;
    // Each parse has its own try block, so a refusal by one does not skip the next. An exception
    // of another type escapes and ends the run as a crash.
    try {
        checkResolved(ResolveResultV1::fromJson(*json, QSet<QString>{QStringLiteral("im.example.com")}));
    } catch (const ArtifactFormatException&) {
    }
    try {
        (void)ResolveResultV1::fromJson(*json);
    } catch (const ArtifactFormatException&) {
    }
    try {
        const ArtifactUploadPrepareResponseV1 prepared = ArtifactUploadPrepareResponseV1::fromJson(*json);
        if (!isArtifactSize(prepared.maxBytes) || prepared.expiresAt.timeSpec() != Qt::UTC)
            __builtin_trap();
    } catch (const ArtifactFormatException&) {
    }
    return 0;
}
