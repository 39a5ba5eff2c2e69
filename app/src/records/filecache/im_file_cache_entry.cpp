/*
 * Writes the metadata record of a cached message file and reads such records back from disk.
 * Reading is split by need: tryParse settles the identity and size and answers nothing for a
 * record it cannot accept, storedImFileText fetches one text field and raises on a wrong type, and
 * storedImFileSavedAt works on the raw bytes and falls back to 0. The URL allow-lists both check
 * the address and, for records without a storage kind, help to find that kind.
 */
#include "records/filecache/im_file_cache_entry.h"

#include "base/errors.h"
#include "records/im/im_url_allow_lists.h"
#include "records/json_input.h"

#include <cmath>
#include <limits>

namespace vandrel {

namespace {

std::optional<QString> nonEmptyJsonText(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return std::nullopt;
    QString text = QString::fromStdString(it->get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool isAbsentOrNull(const Json& record, const char* key)
{
    const auto it = record.find(key);
    return it == record.end() || it->is_null();
}

} // namespace

Json ImFileCacheEntry::toJson() const
{
    Json json = Json::object();
    json["storage_kind"] = storageKind.toStdString();
    json["resource_id"] = resourceId.toStdString();
    json["name"] = name.toStdString();
    json["mime"] = mime.toStdString();
    json["size"] = size;
    json["url"] = url.toStdString();
    json["saved_at"] = savedAt;
    return json;
}

QByteArray ImFileCacheEntry::encode() const { return QByteArray::fromStdString(toJson().dump()); }

std::optional<StoredImFileIdentity> StoredImFileIdentity::tryParse(const Json& record)
{
    if (!record.is_object())
        return std::nullopt;
    // "doc_id" stands in only when "resource_id" is absent or null. A "resource_id" that is empty
    // or not a string makes the record unusable even if a "doc_id" is there.
    const std::optional<QString> resourceId = isAbsentOrNull(record, "resource_id")
                                                  ? nonEmptyJsonText(record, "doc_id")
                                                  : nonEmptyJsonText(record, "resource_id");
    const std::optional<QString> url = nonEmptyJsonText(record, "url");
    const auto sizeIt = record.find("size");
    if (!resourceId || !url || sizeIt == record.end() || !sizeIt->is_number_integer())
        return std::nullopt;
    // An unsigned JSON integer above the signed range is no size either.
    if (sizeIt->is_number_unsigned() && sizeIt->get<std::uint64_t>() > std::uint64_t(kImFileMaxBytes))
        return std::nullopt;
    // An unsigned value is at most kImFileMaxBytes by now, so the conversion keeps it; zero and
    // negative sizes fall to the range check.
    const qint64 size = sizeIt->get<qint64>();
    if (!isImFileSizeInRange(size))
        return std::nullopt;

    bool isVod = false;
    const auto kindIt = record.find("storage_kind");
    if (kindIt != record.end() && !kindIt->is_null()) {
        if (*kindIt == "doc")
            isVod = false;
        else if (*kindIt == "vod")
            isVod = true;
        else
            return std::nullopt;
    } else if (nonEmptyJsonText(record, "doc_id")) {
        // A record with a "doc_id" and no kind is taken as "doc" without asking the allow-lists;
        // the check further down still tests its URL.
        isVod = false;
    } else {
        const bool asFile = isImFileUrlAllowed(*url);
        const bool asVod = isImVodUrlAllowed(*url);
        // The URL decides the kind only if exactly one list accepts it. When both or neither do,
        // there is no way to choose.
        if (asFile == asVod)
            return std::nullopt;
        isVod = asVod;
    }
    // For a stated kind or a "doc_id" record this is the first test of the URL, so it must stay
    // after the branches above.
    if (!(isVod ? isImVodUrlAllowed(*url) : isImFileUrlAllowed(*url)))
        return std::nullopt;
    return StoredImFileIdentity{.identity = {.resourceId = *resourceId, .url = *url, .isVod = isVod},
                                .size = size};
}

QString storedImFileText(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw FormatError(QStringLiteral("cache record field is not text"));
    return QString::fromStdString(it->get<std::string>());
}

qint64 storedImFileSavedAt(QByteArrayView recordBytes)
{
    const std::optional<Json> json = parseOutsideJson(recordBytes);
    if (!json || !json->is_object())
        return 0;
    const auto it = json->find("saved_at");
    if (it == json->end() || !it->is_number())
        return 0;
    if (it->is_number_integer())
        return it->is_number_unsigned() ? qint64(
                   std::min<std::uint64_t>(it->get<std::uint64_t>(), std::numeric_limits<qint64>::max()))
                                        : it->get<qint64>();
    // Fractions are cut toward zero: 1700000000.9 gives 1700000000. The 9.0e18 bound below lies
    // under 2^63 (about 9.22e18), so the final cast stays in range.
    const double seconds = std::trunc(it->get<double>());
    // A real outside the integer range saturates rather than overflowing the conversion.
    if (!(seconds > -9.0e18 && seconds < 9.0e18))
        return seconds > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return qint64(seconds);
}

} // namespace vandrel
