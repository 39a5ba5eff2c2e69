#pragma once

#include "records/wire_rules.h"

#include <QString>

#include <optional>

namespace vandrel {

// Small helpers shared by the room, member and agent records of the IM service.

// The nested-object rule: the value under `key` when it is a JSON object; otherwise (any
// other value, or absence) an empty object, so a malformed nested record decodes to its
// empty form instead of failing.
const Json& nestedObject(const Json& object, const char* key);

// Encoders for the record fields; a null optional is written as JSON null.
Json textJson(const QString& text);
Json optionalTextJson(const std::optional<QString>& text);
Json optionalIntJson(std::optional<qint64> value);
Json optionalBoolJson(std::optional<bool> value);

// A nested record that may be absent: its own toJson, or JSON null.
template <typename Record> Json optionalRecordJson(const std::optional<Record>& record)
{
    return record ? record->toJson() : Json(nullptr);
}

} // namespace vandrel
