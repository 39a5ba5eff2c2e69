/*
 * Turns the device workspace's stored JSON back into plain values. Two readers take raw bytes and
 * parse them first; the others take JSON that is already parsed. A value's type is checked before
 * it is read, so a wrong type gives an empty result instead of an exception. What one bad part
 * costs differs: a bad id voids the whole journal, while a bad entry in a preference map is
 * skipped alone. The functions share no state and need no order of calls.
 */
#include "records/devicehub/device_cache_records.h"

#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace vandrel {

namespace {

// A missing key, a wrong type and an empty text all give nullopt, so callers have a single case
// for "nothing selected".
std::optional<QString> nonEmptyDeviceCacheText(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return qStringOf(it->get_ref<const std::string&>());
}

} // namespace

std::optional<QSet<QString>> decodeCommittedProjection(QByteArrayView bytes)
{
    const std::optional<Json> journal = parseOutsideJson(bytes);
    if (!journal || !journal->is_object())
        return std::nullopt;
    const auto state = journal->find("state");
    if (state == journal->end() || !state->is_string() || *state != "committed")
        return std::nullopt;
    const auto ids = journal->find("device_ids");
    if (ids == journal->end() || !ids->is_array())
        return std::nullopt;
    QSet<QString> committed;
    // One bad id discards those gathered so far, since a partial set would pass for the complete
    // one: ["a","a"] gives a set of one, ["a",""] gives nullopt. An empty array still gives an
    // engaged, empty set.
    for (const Json& id : *ids) {
        if (!id.is_string() || id.get_ref<const std::string&>().empty())
            return std::nullopt;
        committed.insert(qStringOf(id.get_ref<const std::string&>()));
    }
    return committed;
}

std::optional<OfflineCacheFileRecord> decodeOfflineCacheFile(QByteArrayView bytes)
{
    const std::optional<Json> json = parseOutsideJson(bytes);
    if (!json || !json->is_object())
        return std::nullopt;
    // From here on nullopt is no longer possible: {"device_id":7,"saved_at":12.9} gives a record
    // with savedAt 12 and the other two fields unset.
    OfflineCacheFileRecord record;
    const auto id = json->find("device_id");
    if (id != json->end() && id->is_string())
        record.deviceId = qStringOf(id->get_ref<const std::string&>());
    const auto savedAt = json->find("saved_at");
    if (savedAt != json->end() && savedAt->is_number())
        record.savedAt = truncatedInteger(*savedAt);
    const auto payload = json->find("payload");
    if (payload != json->end() && payload->is_object())
        record.payload = *payload;
    return record;
}

// The name is also the stored "device_display_mode", which fromJson compares with a literal of its
// own, so both spellings must change together.
QString agentDeviceDisplayModeName(AgentDeviceDisplayMode mode)
{
    return mode == AgentDeviceDisplayMode::switchDevice ? QStringLiteral("switchDevice")
                                                        : QStringLiteral("allDevices");
}

QString toString(AgentDeviceDisplayMode mode)
{
    return QStringLiteral("AgentDeviceDisplayMode.") + agentDeviceDisplayModeName(mode);
}

AgentListPreferences AgentListPreferences::fromJson(const Json& json)
{
    AgentListPreferences preferences;
    if (!json.is_object())
        return preferences;
    const auto mode = json.find("device_display_mode");
    if (mode != json.end() && mode->is_string() && *mode == "switchDevice")
        preferences.displayMode = AgentDeviceDisplayMode::switchDevice;
    preferences.selectedDeviceId = nonEmptyDeviceCacheText(json, "selected_device_id");
    return preferences;
}

Json AgentListPreferences::toJson() const
{
    Json json = Json::object();
    json["device_display_mode"] = utf8Of(agentDeviceDisplayModeName(displayMode));
    if (selectedDeviceId)
        json["selected_device_id"] = utf8Of(*selectedDeviceId);
    return json;
}

std::optional<QString> decodeDeviceSelection(const Json& object)
{
    return nonEmptyDeviceCacheText(object, "selected_device_id");
}

PreferenceEntries decodeHiddenDirectories(const Json& object)
{
    PreferenceEntries entries;
    if (!object.is_object())
        return entries;
    const auto hidden = object.find("hidden_at");
    if (hidden == object.end() || !hidden->is_object())
        return entries;
    // Entries are dropped one by one: {"a":5.9,"b":"x"} yields only ("a", 5).
    for (auto it = hidden->begin(); it != hidden->end(); ++it) {
        if (it.value().is_number())
            entries.emplace_back(qStringOf(it.key()), truncatedInteger(it.value()));
    }
    return entries;
}

bool isValidDismissedEntry(const QString& key, const Json& value)
{
    // Unsigned values go first because is_number_integer() is true for them too, and the limit
    // must be compared before conversion to qint64: 9223372036854775807 passes, one more fails. A
    // real such as 5.0 fails in the second branch.
    if (value.is_number_unsigned()) {
        if (value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return false;
    } else if (!value.is_number_integer() || value.get<qint64>() < 0) {
        return false;
    }
    // split() keeps empty parts, so two NULs in a row yield an empty part that the check below
    // refuses.
    const QStringList parts = key.split(QChar(0));
    return parts.size() == 3
           && std::none_of(parts.begin(), parts.end(), [](const QString& p) { return p.isEmpty(); });
}

PreferenceEntries decodeDismissedSessions(const Json& object)
{
    PreferenceEntries entries;
    if (!object.is_object())
        return entries;
    const auto version = object.find("version");
    const auto list = object.find("entries");
    // The type test is what refuses 1.0, which would compare equal to 1.
    if (version == object.end() || !version->is_number_integer() || *version != 1 || list == object.end()
        || !list->is_object())
        return entries;
    for (auto it = list->begin(); it != list->end(); ++it) {
        const QString key = qStringOf(it.key());
        if (isValidDismissedEntry(key, it.value()))
            entries.emplace_back(key, it.value().get<qint64>());
    }
    return entries;
}

} // namespace vandrel
