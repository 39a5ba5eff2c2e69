#pragma once

#include "base/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vandrel {

// The largest file the IM file cache keeps, and the bound of every size it accepts.
inline constexpr qint64 kImFileMaxBytes = 104857600;

inline bool isImFileSizeInRange(qint64 size) { return size >= 1 && size <= kImFileMaxBytes; }

// What a request for a cached file names: the same resource from the same address in the same
// storage. The size is not part of it.
struct ImFileIdentity {
    QString resourceId;
    QString url;
    bool isVod = false;

    friend bool operator==(const ImFileIdentity&, const ImFileIdentity&) = default;
};

// The record written beside a complete payload ("<key>.meta.json"), keys in this order.
struct ImFileCacheEntry {
    QString storageKind; // "vod" or "doc"
    QString resourceId;
    QString name;
    QString mime;
    qint64 size = 0;
    QString url;
    qint64 savedAt = 0; // whole seconds since the epoch

    Json toJson() const;
    QByteArray encode() const;

    friend bool operator==(const ImFileCacheEntry&, const ImFileCacheEntry&) = default;
};

// What a stored record vouches for. Records of older layouts (a "doc_id", no "storage_kind")
// are read too.
struct StoredImFileIdentity {
    ImFileIdentity identity;
    qint64 size = 0;

    // Nothing for a record that names no resource or URL, a size out of range, an unknown
    // storage kind, or a URL its storage kind's allow-list refuses. Never raises.
    static std::optional<StoredImFileIdentity> tryParse(const Json& record);

    friend bool operator==(const StoredImFileIdentity&, const StoredImFileIdentity&) = default;
};

// A text field of a stored record ("name", "mime"): absent or null gives "". Raises
// FormatError for any other type, which makes the record unusable until housekeeping drops it.
QString storedImFileText(const Json& record, const char* key);

// The record's "saved_at" in whole seconds; 0 for anything unreadable (bad JSON, not an object,
// not a number), so that housekeeping treats the entry as the oldest there is.
qint64 storedImFileSavedAt(QByteArrayView recordBytes);

} // namespace vandrel
