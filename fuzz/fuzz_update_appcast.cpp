#include "fuzz_support.h"
#include "host/update/appcast.h"

using namespace vandrel;

// The appcast as the update server sends it: the signature comment is split off, the rest read
// as RSS. Every item that is read names a version and an archive address it may be fetched from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray feed = fuzz::bytes(data, size).toByteArray();
    const SignedFeed split = splitFeedSignature(feed);
    if (split.body.size() > feed.size())
        __builtin_trap();
    const std::optional<QList<AppcastItem>> items = parseAppcast(split.body);
    if (!items)
        return 0;
    for (const AppcastItem& item : *items) {
        if (item.version.isEmpty() || !item.archiveUrl.isValid() || item.archiveLength < 0)
            __builtin_trap();
        const QString scheme = item.archiveUrl.scheme();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            __builtin_trap();
        compareUpdateVersions(item.version, QStringLiteral("57"));
    }
    return 0;
}
