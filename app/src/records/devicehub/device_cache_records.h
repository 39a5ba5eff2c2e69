#pragma once

// The files the device workspace keeps per identity, as they are read back: the offline cache's
// projection journal and snapshot units, and the four small preference files. Every reader here
// takes bytes or JSON from disk and never fails: what it cannot use reads as "nothing".

#include "base/json.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

// The device set of a committed projection journal; none for any other journal (in progress,
// unreadable, or a device list that is not all non-empty texts), which blocks loads.
std::optional<QSet<QString>> decodeCommittedProjection(QByteArrayView bytes);

// A snapshot unit or a transcript meta file: each field as far as it has its type.
struct OfflineCacheFileRecord {
    std::optional<QString> deviceId;
    // "saved_at" truncated to whole seconds.
    std::optional<qint64> savedAt;
    std::optional<Json> payload;
};
// None when the bytes are not one JSON object.
std::optional<OfflineCacheFileRecord> decodeOfflineCacheFile(QByteArrayView bytes);

enum class AgentDeviceDisplayMode { allDevices, switchDevice };

QString agentDeviceDisplayModeName(AgentDeviceDisplayMode mode);
// "AgentDeviceDisplayMode." followed by the value's name.
QString toString(AgentDeviceDisplayMode mode);

struct AgentListPreferences {
    AgentDeviceDisplayMode displayMode = AgentDeviceDisplayMode::allDevices;
    std::optional<QString> selectedDeviceId;

    // Never fails: anything unusable reads as the default.
    static AgentListPreferences fromJson(const Json& json);
    Json toJson() const;
    friend bool operator==(const AgentListPreferences&, const AgentListPreferences&) = default;
};

// Ordered entries of a preference map, as the file listed them.
using PreferenceEntries = std::vector<std::pair<QString, qint64>>;

// "selected_device_id" when it is a non-empty text.
std::optional<QString> decodeDeviceSelection(const Json& object);
// The numeric entries of "hidden_at", truncated to integers.
PreferenceEntries decodeHiddenDirectories(const Json& object);
// The valid entries of a version 1 file; empty for any other version.
PreferenceEntries decodeDismissedSessions(const Json& object);
// An entry key of exactly three non-empty parts joined by NUL, and a whole value of at least 0.
bool isValidDismissedEntry(const QString& key, const Json& value);

} // namespace vandrel
