/*
 * Reads and writes the stored read state. Bytes go through decode to fromJson, which filters each
 * entry by itself, so one bad entry costs only that entry. On the way out encode dumps toJson,
 * which sorts the room ids first. Reading checks the entries but writing does not: a cursor of 0
 * put into the hash would be written and then dropped at the next read.
 */
#include "records/im/im_read_cursor_file.h"

#include "records/im/im_record_json.h"
#include "records/json_input.h"
#include "records/wire_rules.h"

#include <QStringList>

#include <algorithm>
#include <string>

namespace vandrel {

namespace {

// A string member that is not empty; none for anything else.
std::optional<QString> nonEmptyReadCursorText(const Json& object, const char* key)
{
    const Json* value = imField(object, key);
    // The type test has to come before get_ref, which throws when the value is not a string.
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    return qStringOf(value->get_ref<const std::string&>());
}

// A number's integer part when it is above 0; none for anything else (booleans included).
std::optional<qint64> positiveReadCursorNumber(const Json* value)
{
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    // The fraction is cut before the comparison: 0.9 becomes 0 and is refused, while 1.9 is kept
    // as 1.
    const qint64 integer = truncatedInteger(*value);
    if (integer <= 0)
        return std::nullopt;
    return integer;
}

// The keys of a room-keyed collection in ascending code-unit order (QString's own order).
template <typename Collection> QStringList sortedReadCursorKeys(const Collection& collection)
{
    // QHash iterates in no fixed order, so without the sort equal states could be written as
    // different bytes.
    QStringList keys(collection.keyBegin(), collection.keyEnd());
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

std::optional<ImPendingRead> ImPendingRead::tryFromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> principal = nonEmptyReadCursorText(value, "principal");
    const std::optional<QString> roomId = nonEmptyReadCursorText(value, "room_id");
    const std::optional<qint64> seq = positiveReadCursorNumber(imField(value, "pending_seq"));
    const std::optional<QString> requestId = nonEmptyReadCursorText(value, "client_request_id");
    // A report is kept whole or not at all; no field gets a default.
    if (!principal || !roomId || !seq || !requestId)
        return std::nullopt;
    // The order must match the member declarations. Three of the four are QString, so a swap would
    // still compile.
    return ImPendingRead{*principal, *roomId, *seq, *requestId};
}

Json ImPendingRead::toJson() const
{
    Json json = Json::object();
    json["principal"] = textJson(principal);
    json["room_id"] = textJson(roomId);
    json["pending_seq"] = pendingSeq;
    json["client_request_id"] = textJson(clientRequestId);
    return json;
}

ImReadCursorFile ImReadCursorFile::fromJson(const Json& value)
{
    ImReadCursorFile file;
    if (!value.is_object())
        return file;
    // Each member is tested on its own, so one of the wrong type does not stop the other two from
    // being read.
    if (const Json* cursors = imField(value, "cursors"); cursors != nullptr && cursors->is_object()) {
        for (auto it = cursors->begin(); it != cursors->end(); ++it) {
            if (it.key().empty())
                continue;
            if (const std::optional<qint64> cursor = positiveReadCursorNumber(&it.value()))
                file.cursors.insert(qStringOf(it.key()), *cursor);
        }
    }
    if (const Json* pending = imField(value, "pending_reads"); pending != nullptr && pending->is_object()) {
        for (auto it = pending->begin(); it != pending->end(); ++it) {
            const std::optional<ImPendingRead> read = ImPendingRead::tryFromJson(it.value());
            const QString roomId = qStringOf(it.key());
            // The room id is stored twice, as the key and inside the report. A report for room "b"
            // under key "a" is dropped, so a lookup by room cannot return another room's report.
            if (read && read->roomId == roomId)
                file.pendingReads.insert(roomId, *read);
        }
    }
    if (const Json* marked = imField(value, "marked_unread"); marked != nullptr && marked->is_array()) {
        for (const Json& entry : *marked) {
            // The set folds duplicates: ["r1", "", "r1"] leaves just r1.
            if (entry.is_string() && !entry.get_ref<const std::string&>().empty())
                file.markedUnread.insert(qStringOf(entry.get_ref<const std::string&>()));
        }
    }
    return file;
}

std::optional<ImReadCursorFile> ImReadCursorFile::decode(QByteArrayView bytes)
{
    const std::optional<Json> json = parseOutsideJson(bytes);
    // fromJson would turn a non-object into an empty state. Testing here lets the caller tell the
    // two apart: [] gives none, {} gives an empty state.
    if (!json || !json->is_object())
        return std::nullopt;
    return fromJson(*json);
}

Json ImReadCursorFile::toJson() const
{
    Json json = Json::object();
    Json cursorsJson = Json::object();
    for (const QString& roomId : sortedReadCursorKeys(cursors))
        cursorsJson[utf8Of(roomId)] = cursors.value(roomId);
    json["cursors"] = std::move(cursorsJson);
    // Unlike the cursors, which are written even when empty, the next two members are left out;
    // fromJson reads a missing member as empty, so nothing is lost.
    if (!pendingReads.isEmpty()) {
        Json pendingJson = Json::object();
        for (const QString& roomId : sortedReadCursorKeys(pendingReads))
            pendingJson[utf8Of(roomId)] = pendingReads.value(roomId).toJson();
        json["pending_reads"] = std::move(pendingJson);
    }
    if (!markedUnread.isEmpty()) {
        QStringList rooms(markedUnread.begin(), markedUnread.end());
        std::sort(rooms.begin(), rooms.end());
        Json markedJson = Json::array();
        for (const QString& roomId : rooms)
            markedJson.push_back(textJson(roomId));
        json["marked_unread"] = std::move(markedJson);
    }
    return json;
}

QByteArray ImReadCursorFile::encode() const
{
    const std::string text = toJson().dump();
    // The byte array copies the text, so it does not depend on the local string.
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace vandrel
