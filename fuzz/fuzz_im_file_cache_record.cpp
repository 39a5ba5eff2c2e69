#include "base/errors.h"
#include "fuzz_support.h"
#include "records/filecache/im_file_cache_entry.h"
#include "records/json_input.h"

using namespace vandrel;

// A file cache record read back from disk. Whatever it holds, a record that vouches for a file
// names a resource and a URL and a size within the cap; an entry written from what it vouches
// for vouches for the same again; reading its age and its text fields never raises anything but
// a format error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes = fuzz::bytes(data, size);
    (void)storedImFileSavedAt(bytes);
    const std::optional<Json> json = parseOutsideJson(bytes);
    if (!json)
        return 0;
    try {
        (void)storedImFileText(*json, "name");
        (void)storedImFileText(*json, "mime");
    } catch (const FormatError&) {
    }
    const std::optional<StoredImFileIdentity> stored = StoredImFileIdentity::tryParse(*json);
    if (!stored)
        return 0;
    if (stored->identity.resourceId.isEmpty() || stored->identity.url.isEmpty()
        || !isImFileSizeInRange(stored->size))
        __builtin_trap();
    const ImFileCacheEntry entry{.storageKind =
                                     stored->identity.isVod ? QStringLiteral("vod") : QStringLiteral("doc"),
                                 .resourceId = stored->identity.resourceId,
                                 .name = {},
                                 .mime = {},
                                 .size = stored->size,
                                 .url = stored->identity.url,
                                 .savedAt = storedImFileSavedAt(bytes)};
    const std::optional<Json> again = parseOutsideJson(entry.encode());
    if (!again || StoredImFileIdentity::tryParse(*again) != stored)
        __builtin_trap();
    return 0;
}
